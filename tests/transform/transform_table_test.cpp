#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/transform_table_rules.h"
#include "transform/transform_table.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Parses a published decimal; nine significant digits identify one float.
float decimal(const char *text) { return std::strtof(text, nullptr); }

const float *sub_table(std::uint32_t s) {
    return transform_table + TRANSFORM_TWIDDLE_COUNT - 2 * s;
}

const float *cosines() { return transform_table + TRANSFORM_TWIDDLE_COUNT; }

TEST(TransformTable, StoredValuesAreThoseTheRulesProduce) {
    const transform_table_values generated = build_transform_table(angle_steps::rounded);
    int mismatches = 0;
    for (std::uint32_t i = 0; i < TRANSFORM_TABLE_SIZE; ++i) {
        if (bits(generated[i]) != bits(transform_table[i])) {
            ++mismatches;
            ADD_FAILURE() << "index " << i << ": stored " << std::hexfloat << transform_table[i]
                          << ", rules give " << generated[i];
            if (mismatches == 10) break;
        }
    }
}

struct published_row {
    std::uint32_t first;
    const char *values[8];
};

// The rows of nine-digit values the table is known by.
TEST(TransformTable, PublishedValues) {
    const std::uint32_t c = TRANSFORM_TWIDDLE_COUNT;
    const published_row rows[] = {
        {0,
         {"1", "0.707106769", "0.500009418", "0.500084698", "0.999924719", "0.0122715384",
          "0.999322355", "0.0368072242"}},
        {496,
         {"1", "0.707106769", "0.509795606", "0.601344883", "0.923879504", "0.382683456",
          "0.382683396", "0.923879564"}},
        {504, {"1", "0.707106769", "0.541196108", "1.30656314"}},
        {508, {"1", "0.707106769"}},
        {c + 0, {"0.707106769", "0.499999851", "0.499999404", "0.499998689"}},
        {c + 1023, {"0.353824437", "0.353553385", "0.353282124"}},
        {c + 2047, {"0.000383495179"}},
    };
    for (const published_row &row : rows) {
        for (std::uint32_t i = 0; i < 8 && row.values[i]; ++i) {
            EXPECT_EQ(bits(decimal(row.values[i])), bits(transform_table[row.first + i]))
                << "index " << row.first + i << " should be " << row.values[i] << ", is "
                << transform_table[row.first + i];
        }
    }
}

TEST(TransformTable, SpecialEntries) {
    for (std::uint32_t s = 256; s >= 2; s /= 2) {
        EXPECT_EQ(0x3F800000u, bits(sub_table(s)[0])) << "T_" << s << "[0]";
        EXPECT_EQ(0x3F3504F3u, bits(sub_table(s)[1])) << "T_" << s << "[1]";
    }
    EXPECT_EQ(0x3F3504F3u, bits(cosines()[0]));
    EXPECT_EQ(0x3EB504F3u, bits(cosines()[1024]));
    EXPECT_EQ(0.0f, transform_table[510]);
    EXPECT_EQ(0.0f, transform_table[511]);
    // In T_8, sin(pi/8) and cos(3pi/8) come from different products of the
    // rounded step and stay different.
    EXPECT_NE(bits(sub_table(8)[5]), bits(sub_table(8)[6]));
}

// Every smaller sub-table repeats T_256 bit for bit at a doubled stride.
TEST(TransformTable, SubTablesCopyTheLargestAtDoubledStride) {
    for (std::uint32_t s = 128; s >= 8; s /= 2) {
        const std::uint32_t stride = 256 / s;
        for (std::uint32_t j = 4; j + 4 <= s; j += 4) {
            for (std::uint32_t e = 0; e < 4; e += 2) {
                EXPECT_EQ(bits(sub_table(256)[stride * j + e]), bits(sub_table(s)[j + e]))
                    << "T_" << s << "[" << j + e << "]";
                EXPECT_EQ(bits(sub_table(256)[stride * j + e + 1]), bits(sub_table(s)[j + e + 1]))
                    << "T_" << s << "[" << j + e + 1 << "]";
            }
        }
    }
}

// What every entry means, checked against the exact angle: a half-unit
// rounding, plus the error of the rounded step (relative 2^-25 or less,
// times angles below 3pi/4), plus for the midpoint factors the error of
// their stored divisors; 4 units of 2^-24 (relative above 1) cover all.
TEST(TransformTable, EntriesMeanTheirAngles) {
    auto near = [](float stored, double exact, const std::string &where) {
        EXPECT_LE(std::fabs(stored - exact), 4.0 * 0x1p-24 * std::fmax(1.0, std::fabs(exact)))
            << where << ": " << stored << " vs " << exact;
    };
    for (std::uint32_t s = 256; s >= 2; s /= 2) {
        const float *t = sub_table(s);
        const double d = pi / (4.0 * s);
        const std::string name = "T_" + std::to_string(s);
        near(t[1], std::cos(pi / 4), name + "[1]");
        if (s >= 4) {
            near(t[2], 0.5 / std::cos(2 * d), name + "[2]");
            near(t[3], 0.5 / std::cos(6 * d), name + "[3]");
        }
        for (std::uint32_t j = 4; j + 4 <= s; j += 4) {
            near(t[j], std::cos(j * d), name + "[" + std::to_string(j) + "]");
            near(t[j + 1], std::sin(j * d), name + "[" + std::to_string(j + 1) + "]");
            near(t[j + 2], std::cos(3 * j * d), name + "[" + std::to_string(j + 2) + "]");
            near(t[j + 3], std::sin(3 * j * d), name + "[" + std::to_string(j + 3) + "]");
        }
    }
    near(cosines()[0], std::cos(pi / 4), "C[0]");
    for (std::uint32_t i = 1; i < TRANSFORM_COS_COUNT; ++i) {
        near(cosines()[i], 0.5 * std::cos(i * pi / 4096), "C[" + std::to_string(i) + "]");
    }
}

// The rounding of the angle steps is part of the rule: with the exact steps
// several hundred values come out different, each only in its last bits.
TEST(TransformTable, UnroundedStepsChangeSeveralHundredValues) {
    const transform_table_values rounded = build_transform_table(angle_steps::rounded);
    const transform_table_values exact = build_transform_table(angle_steps::exact);
    int changed = 0;
    for (std::uint32_t i = 0; i < TRANSFORM_TABLE_SIZE; ++i) {
        if (bits(rounded[i]) != bits(exact[i])) {
            ++changed;
            EXPECT_LE(std::fabs(rounded[i] - exact[i]), 0x1p-23) << "index " << i;
        }
    }
    EXPECT_GE(changed, 300);
    EXPECT_LE(changed, 1000);
    RecordProperty("changed_by_exact_steps", changed);
}

}  // namespace
