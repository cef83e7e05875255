// Which table entries each transform length reads, and that the transforms
// never write the table. An entry counts as read when poisoning it alone
// (with a NaN) changes the result of a transform of random input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "tests/transform/transform_signals.h"
#include "transform/cfft.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

namespace {

using table_copy = std::vector<float>;

table_copy fresh_table() {
    return table_copy(transform_table, transform_table + TRANSFORM_TABLE_SIZE);
}

void add_range(std::set<std::uint32_t> &set, std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t i = first; i < end; ++i) set.insert(i);
}

// Entries of sub-table T_s: entry 1 (cos pi/4) and all pairs from entry 4 on.
void add_pairs(std::set<std::uint32_t> &set, std::uint32_t s) {
    const std::uint32_t start = TRANSFORM_TWIDDLE_COUNT - 2 * s;
    set.insert(start + 1);
    add_range(set, start + 4, start + s);
}

// The twiddle entries the FFT of n values reads: T_(n/8) in the first split
// (with its midpoint factors), T_(m/4) and T_(m/2) in the type-1 and type-2
// splits of each block size m, and the leaves' constants.
std::set<std::uint32_t> fft_reads(std::uint32_t n) {
    std::set<std::uint32_t> reads;
    const std::uint32_t first = TRANSFORM_TWIDDLE_COUNT - n / 4;
    add_range(reads, first + 1, first + n / 8);
    std::vector<std::uint32_t> split_blocks;
    if (n == 512)
        split_blocks = {128};
    else
        split_blocks = {n / 4, n / 16};
    for (const std::uint32_t m : split_blocks) {
        add_pairs(reads, m / 4);
        add_pairs(reads, m / 2);
    }
    const std::uint32_t t4 = TRANSFORM_TWIDDLE_COUNT - 8, t8 = TRANSFORM_TWIDDLE_COUNT - 16,
                        t16 = TRANSFORM_TWIDDLE_COUNT - 32;
    if (n == 1024) {
        // 8-point leaves: cos(pi/4) and e^(i pi/8) from T_8.
        reads.insert({t8 + 1, t8 + 4, t8 + 5});
    } else {
        // 16-point leaves: T_4 entries 1 and 2, T_16 entries 1 and 4 to 9.
        reads.insert({t4 + 1, t4 + 2, t16 + 1});
        add_range(reads, t16 + 4, t16 + 10);
    }
    return reads;
}

// The inverse DCT adds the cosine entries of its pre-rotation and split pass.
std::set<std::uint32_t> inverse_dct_reads(std::uint32_t n) {
    std::set<std::uint32_t> reads = fft_reads(n);
    const std::uint32_t c = TRANSFORM_TWIDDLE_COUNT;
    const std::uint32_t s = TRANSFORM_COS_COUNT / n, s2 = 4 * TRANSFORM_COS_COUNT / n;
    reads.insert(c);
    for (std::uint32_t j = 1; j < n / 2; ++j) {
        reads.insert({c + j * s, c + TRANSFORM_COS_COUNT - j * s});
    }
    for (std::uint32_t t = 1; t < n / 4; ++t) {
        reads.insert({c + t * s2, c + TRANSFORM_COS_COUNT - t * s2});
    }
    return reads;
}

std::vector<float> transformed(bool dct, const std::vector<float> &input, const table_copy &table) {
    std::vector<float> a = input;
    const auto n = static_cast<std::uint32_t>(a.size());
    if (dct)
        inverse_dct(a.data(), n, TRANSFORM_COS_COUNT, table.data());
    else
        cfft_plus(a.data(), n, TRANSFORM_TWIDDLE_COUNT, table.data());
    return a;
}

bool same_bits(const std::vector<float> &x, const std::vector<float> &y) {
    return std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
}

class TableUse : public ::testing::TestWithParam<std::uint32_t> {};

void check_reads(bool dct, std::uint32_t n, const std::set<std::uint32_t> &expected) {
    const std::vector<float> input = make_signal(signal_kind::uniform, n, 7);
    table_copy table = fresh_table();
    const std::vector<float> reference = transformed(dct, input, table);
    for (std::uint32_t i = 0; i < TRANSFORM_TABLE_SIZE; ++i) {
        const float kept = table[i];
        table[i] = std::numeric_limits<float>::quiet_NaN();
        const bool read = !same_bits(reference, transformed(dct, input, table));
        table[i] = kept;
        EXPECT_EQ(expected.count(i) == 1, read)
            << "entry " << i << (read ? " is" : " is not") << " read";
    }
}

TEST_P(TableUse, FftReadsItsSubTablesOnly) {
    check_reads(false, GetParam(), fft_reads(GetParam()));
}

TEST_P(TableUse, InverseDctReadsItsCosinesAndTheFftEntriesOnly) {
    check_reads(true, GetParam(), inverse_dct_reads(GetParam()));
}

// The transforms only read their table: a writable copy is bit-identical
// after many transforms of every length.
TEST_P(TableUse, TableIsNeverWritten) {
    const std::uint32_t n = GetParam();
    const table_copy table = fresh_table();
    table_copy used = table;
    std::vector<float> a = make_signal(signal_kind::decoded, n, 3);
    for (int i = 0; i < 50; ++i) {
        inverse_dct(a.data(), n, TRANSFORM_COS_COUNT, used.data());
        cfft_plus(a.data(), n, TRANSFORM_TWIDDLE_COUNT, used.data());
        a = make_signal(signal_kind::decoded, n, static_cast<std::uint32_t>(i));
    }
    EXPECT_TRUE(same_bits(table, used));
}

INSTANTIATE_TEST_SUITE_P(Lengths, TableUse, ::testing::Values(512u, 1024u, 2048u),
                         [](const auto &info) { return "n" + std::to_string(info.param); });

}  // namespace
