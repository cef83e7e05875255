/*
 * Holds the plain and vector forms of two synthesis steps, the crossfade and the float to 16-bit
 * conversion, to the same expected results. Tables of function pointers list the forms, and the
 * tests walk them, passing over forms the running processor lacks. Crossfade forms must agree bit
 * for bit with a formula worked out in the test. Conversion forms may differ by one unit where
 * single-precision rounding moves a product, and a separate test pins down where that happens. The
 * last test checks which form is picked for a given feature word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/pcm_convert.h"
#include "decoder/synthesis_forms.h"

namespace {

uint32_t running_features() { return probe_cpu_features(); }

// 16-byte aligned storage for the vector forms.
template <typename T>
struct aligned_array {
    // The extra 16 bytes leave room to move the start up to a multiple of 16: an address ending in
    // hex 4 moves up by 12, one ending in 0 stays. The move is at most 15 bytes, so n elements
    // still fit behind it.
    explicit aligned_array(size_t n) : storage(n + 16 / sizeof(T)) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(storage.data());
        data = reinterpret_cast<T *>((p + 15) & ~uintptr_t(15));
    }
    T &operator[](size_t i) { return data[i]; }
    std::vector<T> storage;
    // Points into storage, so storage must not be resized, and a copy of the struct would still
    // point at the first one's buffer.
    T *data;
};

// ---- Crossfade ------------------------------------------------------------

struct crossfade_form {
    const char *name;
    crossfade_fn run;
    uint32_t needs;  // CPU feature bit the form needs, 0 for none
};
// The table test and the formula test both walk this list, so a form added here is covered by
// both. The plain row needs no feature and therefore runs on any processor.
const crossfade_form crossfade_forms[] = {
    {"plain", crossfade_tail_plain, 0},
    {"mmx", crossfade_tail_mmx, CPU_MMX},
    {"sse2", crossfade_tail_sse2, CPU_SSE2},
};

struct blend_case {
    uint32_t shift;
    int16_t old_value, new_value;
    uint32_t at;
    int16_t expected;
};

// Blends constant frames and checks the values the weighting predicts.
TEST(Crossfade, WeightsClimbFromZeroAndShiftRoundsDown) {
    // The result is old + floor(at * (new - old) / 2^shift). For the third row that is 31 * -2000
    // / 32 = -1937.5, floored to -1938, and 1000 - 1938 = -938. The last two rows show the
    // direction of rounding: -1/128 becomes -1, while 127/128 becomes 0.
    const blend_case cases[] = {
        {5, 1000, -1000, 0, 1000},
        {5, 1000, -1000, 16, 0},
        {5, 1000, -1000, 31, -938},
        {8, 32767, -32768, 128, -1},
        {8, 32767, -32768, 0, 32767},
        {8, 32767, -32768, 255, -32513},
        {8, -32768, 32767, 255, 32511},
        {6, -5, 6, 63, 5},
        {7, 0, -1, 1, -1},
        {7, 0, 1, 127, 0},
    };
    for (const crossfade_form &form : crossfade_forms) {
        // A form whose instructions the processor lacks would crash the test program, so it is
        // passed over, not counted as a failure.
        if (form.needs && !(running_features() & form.needs)) continue;
        for (const blend_case &c : cases) {
            const uint32_t n = 1u << c.shift;
            aligned_array<int16_t> out(n), tail(n);
            for (uint32_t i = 0; i < n; ++i) {
                // The output buffer goes in holding the new frame and is blended in place with the
                // old tail.
                out[i] = c.new_value;
                tail[i] = c.old_value;
            }
            form.run(out.data, tail.data, c.shift);
            EXPECT_EQ(c.expected, out[c.at])
                << form.name << " shift " << c.shift << " old " << c.old_value << " new "
                << c.new_value << " at " << c.at;
            EXPECT_EQ(c.old_value, tail[c.at]) << "the tail is only read";
        }
    }
}

TEST(Crossfade, EveryFormGivesIdenticalResults) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated from the
    // shift and round it prints.
    std::mt19937 rng(2024);
    // The decoder's shifts are 4 to 8; 14 and 15 lie on either side of the
    // largest shift whose weights 2^shift - i still fit 16 bits.
    for (uint32_t shift : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 14u, 15u}) {
        const uint32_t n = 1u << shift;
        // The large shifts blend 16384 and 32768 values per round, so three rounds are enough
        // there.
        const int rounds = shift <= 8 ? 200 : 3;
        for (int round = 0; round < rounds; ++round) {
            aligned_array<int16_t> fresh(n), tail(n), reference(n);
            for (uint32_t i = 0; i < n; ++i) {
                // About one value in four is an extreme, so that full-range differences of 65535
                // either way, which do not fit 16 bits, come up often.
                const uint32_t kind = rng() % 8;
                fresh[i] = kind == 0 ? 32767 : kind == 1 ? -32768 : (int16_t)rng();
                const uint32_t other = rng() % 8;
                tail[i] = other == 0 ? -32768 : other == 1 ? 32767 : (int16_t)rng();
            }
            // The defining formula, value by value.
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t d = (int32_t)fresh[i] - tail[i];
                // Fits 32 bits even at the largest shift: 32767 * 65535 = 2147385345, just below
                // 2^31.
                const int32_t product = (int32_t)i * d;
                // Integer division would round toward zero and turn -1/128 into 0, where the forms
                // give -1. The double quotient is exact because n is a power of two.
                const int32_t floor_div = (int32_t)std::floor((double)product / (double)n);
                reference[i] = (int16_t)(tail[i] + floor_div);
            }
            for (const crossfade_form &form : crossfade_forms) {
                if (form.needs && !(running_features() & form.needs)) continue;
                aligned_array<int16_t> out(n);
                // The forms overwrite their first argument, so each one starts from its own copy
                // of the new frame.
                std::memcpy(out.data, fresh.data, n * sizeof(int16_t));
                form.run(out.data, tail.data, shift);
                ASSERT_EQ(0, std::memcmp(reference.data, out.data, n * sizeof(int16_t)))
                    << form.name << " shift " << shift << " round " << round;
            }
        }
    }
}

// The MMX form leaves the MMX state empty, so x87 code after it still works.
TEST(Crossfade, MmxFormLeavesFloatingPointUsable) {
    if (!(running_features() & CPU_MMX)) GTEST_SKIP() << "no MMX";
    aligned_array<int16_t> out(256), tail(256);
    for (int i = 0; i < 256; ++i) {
        out[i] = (int16_t)(i * 100);
        tail[i] = (int16_t)(-i * 50);
    }
    crossfade_tail_mmx(out.data, tail.data, 8);
    // The MMX registers share the x87 register stack; were it left marked as in use, loads would
    // give NaN. Volatile keeps the sums from being worked out at compile time, and 4.75 and 3.0
    // are exact, so equality is a fair check.
    volatile long double x = 1.5L;
    volatile long double y = x * 3.0L + 0.25L;
    EXPECT_EQ(4.75L, y);
    volatile double z = std::sqrt((double)x * 6.0);
    EXPECT_EQ(3.0, z);
}

// ---- Conversion -----------------------------------------------------------

struct convert_form {
    const char *name;
    pcm_mono_fn mono;
    pcm_stereo_fn stereo;
    uint32_t needs;
};
const convert_form convert_forms[] = {
    {"plain", float_to_pcm_mono_plain, float_to_pcm_stereo_plain, 0},
    {"sse2", float_to_pcm_mono_sse2, float_to_pcm_stereo_sse2, CPU_SSE2},
};

// Scaled values and their PCM: ties to even, saturation by sign beyond the
// int16 range and beyond the 32-bit range, NaN as -32768 (the value the
// vector conversion's clamp yields; the plain form matches it).
TEST(PcmConvert, RoundingAndSaturation) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The scale passed below is 1, so these inputs are the scaled values themselves. 0.49999997
    // catches rounding by adding a half, since the single-precision sum is already 1. 3.0e9
    // catches a bare SSE2 conversion, which gives the most negative 32-bit integer for anything
    // out of range, whatever its sign.
    const struct {
        float scaled;
        int16_t pcm;
    } cases[] = {
        {0.5f, 0},           {1.5f, 2},           {2.5f, 2},         {-2.5f, -2},
        {-0.5f, 0},          {-1.5f, -2},         {0.49999997f, 0},  {-3.5f, -4},
        {1.25f, 1},          {-1.75f, -2},        {32766.5f, 32766}, {32767.0f, 32767},
        {32767.5f, 32767},   {32768.0f, 32767},   {40000.0f, 32767}, {-32767.5f, -32768},
        {-32768.5f, -32768}, {-40000.0f, -32768}, {3.0e9f, 32767},   {-3.0e9f, -32768},
        {1.0e30f, 32767},    {-1.0e30f, -32768},  {inf, 32767},      {-inf, -32768},
        {nan, -32768},       {-nan, -32768},      {0.0f, 0},         {-0.0f, 0},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    for (const convert_form &form : convert_forms) {
        if (form.needs && !(running_features() & form.needs)) continue;
        // Counts that fill whole vector steps and ones that leave a rest.
        for (size_t n : {count, (size_t)8, (size_t)13}) {
            aligned_array<float> in(n), left(n), right(n);
            for (size_t i = 0; i < n; ++i) {
                in[i] = cases[i % count].scaled;
                left[i] = cases[i % count].scaled;
                // The right channel runs five cases ahead, so swapped or repeated channels show:
                // at i = 0 the left is 0.5, giving 0, and the right is -1.5, giving -2.
                right[i] = cases[(i + 5) % count].scaled;
            }
            aligned_array<int16_t> mono(n), stereo(2 * n);
            form.mono(in.data, (uint32_t)n, 1.0f, mono.data);
            form.stereo(left.data, right.data, (uint32_t)n, 1.0f, stereo.data);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(cases[i % count].pcm, mono[i])
                    << form.name << " mono " << cases[i % count].scaled;
                EXPECT_EQ(cases[i % count].pcm, stereo[2 * i])
                    << form.name << " left " << cases[i % count].scaled;
                EXPECT_EQ(cases[(i + 5) % count].pcm, stereo[2 * i + 1])
                    << form.name << " right " << cases[(i + 5) % count].scaled;
            }
        }
    }
}

// Round half to even of an exactly known value.
int32_t round_even(double v) {
    double r = std::floor(v);
    const double frac = v - r;
    // A tie goes up only from an odd floor. For -2.5 the floor is -3 and the remainder 0.5, so the
    // result is -2; for 2.5 the floor is 2, which stays. Comparing fmod with 0 also works for
    // negative floors, where it gives -1.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
    // The value must fit 32 bits; the callers stay near 45000 at most.
    return (int32_t)r;
}
// Clamps in 64 bits before narrowing, so 40000 becomes 32767 instead of wrapping to a negative
// value.
int16_t saturate(int64_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The plain form rounds the exact product; the SSE2 form rounds the single-
// precision product. Where those differ, the forms differ by one unit; the
// test checks that each value follows its form's rule and counts the
// differences, on inputs spread over the range and on inputs aimed at
// half-integers, where they concentrate.
TEST(PcmConvert, VectorFormMatchesPlainExceptSinglePrecisionRounding) {
    if (!(running_features() & CPU_SSE2)) GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(77);
    // The middle scale is a power of two, so its single-precision products are exact and the forms
    // agree there. The differences counted below come from the other two.
    const float scales[] = {0.0883883476f, 0.0625f, 0.0441941738f};
    const size_t n = 2048;
    uint64_t compared[2] = {0, 0}, differing[2] = {0, 0};  // [spread, aimed at halves]
    for (float scale : scales) {
        for (int round = 0; round < 60; ++round) {
            aligned_array<float> left(n), right(n);
            aligned_array<uint8_t> aimed(2 * n);
            for (size_t i = 0; i < 2 * n; ++i) {
                const uint32_t kind = rng() % 4;
                double target;
                if (kind == 0) {
                    target = ((double)rng() / 4294967296.0 - 0.5) * 90000.0;  // some saturate
                } else if (kind == 1) {
                    target = ((double)rng() / 4294967296.0 - 0.5) * 200.0;  // quiet
                } else {
                    // Half-integers from -32767.5 to 32767.5. Dividing by the scale and rounding
                    // to float shifts many of them slightly, which leaves the exact product just
                    // beside the tie.
                    target = (double)(rng() % 65536) - 32768.0 + 0.5;
                }
                aimed[i] = kind >= 2;
                (i % 2 ? right[i / 2] : left[i / 2]) = (float)(target / scale);
            }
            aligned_array<int16_t> plain(2 * n), vector(2 * n);
            float_to_pcm_stereo_plain(left.data, right.data, n, scale, plain.data);
            float_to_pcm_stereo_sse2(left.data, right.data, n, scale, vector.data);
            aligned_array<int16_t> plain_mono(n), vector_mono(n);
            float_to_pcm_mono_plain(left.data, n, scale, plain_mono.data);
            float_to_pcm_mono_sse2(left.data, n, scale, vector_mono.data);
            for (size_t i = 0; i < 2 * n; ++i) {
                const float x = i % 2 ? right[i / 2] : left[i / 2];
                // Two 24-bit significands multiply to at most 48 bits, which a double holds
                // exactly, so this is the true product.
                const double exact = (double)x * (double)scale;
                volatile float rounded = x * scale;  // single precision, also on x87
                const float single = rounded;
                ASSERT_EQ(saturate(round_even(exact)), plain[i]) << "plain at " << x;
                ASSERT_EQ(saturate(round_even((double)single)), vector[i]) << "sse2 at " << x;
                // Even positions hold the left channel, which is also what the mono forms were
                // given, so mono must repeat those values.
                if (i % 2 == 0) {
                    ASSERT_EQ(plain[i], plain_mono[i / 2]);
                    ASSERT_EQ(vector[i], vector_mono[i / 2]);
                }
                ++compared[aimed[i]];
                if (plain[i] != vector[i]) {
                    ++differing[aimed[i]];
                    // The two products lie so close together that they can only fall on either
                    // side of one half-integer, hence a gap of exactly one unit.
                    ASSERT_EQ(1, std::abs(plain[i] - vector[i])) << "at " << x;
                }
            }
        }
    }
    std::printf(
        "conversion forms differ in %llu of %llu spread values, %llu of %llu aimed at "
        "half-integers\n",
        (unsigned long long)differing[0], (unsigned long long)compared[0],
        (unsigned long long)differing[1], (unsigned long long)compared[1]);
    // Spread values rarely land within a single-precision rounding of a
    // half-integer; values aimed at one often do, so the forms must part there.
    EXPECT_LT(differing[0] * 500, compared[0]);
    EXPECT_GT(differing[1], 0u);
}

TEST(SynthesisForms, ChosenFromTheCpuVariantWord) {
    const synthesis_forms none = synthesis_forms_for_cpu(0);
    EXPECT_EQ(float_to_pcm_mono_plain, none.float_to_pcm_mono);
    EXPECT_EQ(float_to_pcm_stereo_plain, none.float_to_pcm_stereo);
    EXPECT_EQ(crossfade_tail_plain, none.crossfade_tail);
    // Neither SSE nor 3DNow has a form of its own here, so without MMX or SSE2 the choice stays
    // plain.
    const synthesis_forms probed_only = synthesis_forms_for_cpu(CPU_PROBED | CPU_SSE | CPU_3DNOW);
    EXPECT_EQ(crossfade_tail_plain, probed_only.crossfade_tail);
    EXPECT_EQ(float_to_pcm_mono_plain, probed_only.float_to_pcm_mono);
    // MMX changes the crossfade alone; the conversions stay plain until SSE2 is there.
    const synthesis_forms mmx = synthesis_forms_for_cpu(CPU_PROBED | CPU_MMX | CPU_SSE);
    EXPECT_EQ(float_to_pcm_mono_plain, mmx.float_to_pcm_mono);
    EXPECT_EQ(float_to_pcm_stereo_plain, mmx.float_to_pcm_stereo);
    EXPECT_EQ(crossfade_tail_mmx, mmx.crossfade_tail);
    // With both bits set, the SSE2 crossfade wins over the MMX one.
    const synthesis_forms sse2 = synthesis_forms_for_cpu(CPU_PROBED | CPU_MMX | CPU_SSE | CPU_SSE2);
    EXPECT_EQ(float_to_pcm_mono_sse2, sse2.float_to_pcm_mono);
    EXPECT_EQ(float_to_pcm_stereo_sse2, sse2.float_to_pcm_stereo);
    EXPECT_EQ(crossfade_tail_sse2, sse2.crossfade_tail);
}

}  // namespace
