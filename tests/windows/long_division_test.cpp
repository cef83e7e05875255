// The module's own 64-bit division helpers (shell/long_division_win32.cpp),
// linked into this program in place of the compiler's: every quotient must
// be the one a bit-by-bit long division gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

extern "C" {
uint64_t __udivdi3(uint64_t dividend, uint64_t divisor);
int64_t __divdi3(int64_t dividend, int64_t divisor);
}

namespace {

// Restoring division, one quotient bit a step: shifts and subtractions
// only, so nothing here calls the helpers under test.
uint64_t long_division(uint64_t dividend, uint64_t divisor) {
    uint64_t quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rest >> 63) != 0;
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (carry || rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t(1) << bit;
        }
    }
    return quotient;
}

int64_t signed_long_division(int64_t dividend, int64_t divisor) {
    const uint64_t n = dividend < 0 ? 0 - uint64_t(dividend) : uint64_t(dividend);
    const uint64_t d = divisor < 0 ? 0 - uint64_t(divisor) : uint64_t(divisor);
    const uint64_t q = long_division(n, d);
    return (dividend < 0) != (divisor < 0) ? int64_t(0 - q) : int64_t(q);
}

const uint64_t MAX = ~uint64_t(0);

// Divisors at the edges of the two ways the helper divides (fitting in 32
// bits or not), and dividends around multiples of them, where a quotient
// estimate that is one off shows.
TEST(LongDivision, UnsignedEdges) {
    const uint64_t divisors[] = {1,
                                 2,
                                 3,
                                 1000,
                                 0x7FFFFFFFu,
                                 0x80000000u,
                                 0xFFFFFFFFu,
                                 0x100000000ull,
                                 0x100000001ull,
                                 0x1FFFFFFFFull,
                                 0x80000000FFFFFFFFull,
                                 0x8000000000000000ull,
                                 0xFFFFFFFF00000000ull,
                                 0xFFFFFFFFFFFFFFFEull,
                                 MAX,
                                 0x00000001FFFFFFFFull,
                                 0x0000DEADBEEF1234ull};
    const uint64_t dividends[] = {0,
                                  1,
                                  0xFFFFFFFFu,
                                  0x100000000ull,
                                  0x7FFFFFFFFFFFFFFFull,
                                  0x8000000000000000ull,
                                  MAX - 1,
                                  MAX,
                                  0x123456789ABCDEF0ull};
    for (uint64_t d : divisors) {
        for (uint64_t n : dividends) {
            EXPECT_EQ(long_division(n, d), __udivdi3(n, d)) << n << " / " << d;
        }
        // Around the multiples k * d for a few k.
        for (uint64_t k : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(0xFFFF), MAX / d}) {
            if (k == 0 || k > MAX / d) continue;
            const uint64_t m = k * d;
            for (uint64_t n : {m - 1, m, m + (m != MAX ? 1 : 0)}) {
                EXPECT_EQ(long_division(n, d), __udivdi3(n, d)) << n << " / " << d;
            }
        }
    }
}

// Random operands of every pair of bit lengths.
TEST(LongDivision, UnsignedRandomLengths) {
    std::mt19937_64 rng(486);
    uint64_t wrong = 0;
    for (int dividend_bits = 1; dividend_bits <= 64; ++dividend_bits) {
        for (int divisor_bits = 1; divisor_bits <= 64; ++divisor_bits) {
            for (int i = 0; i < 40; ++i) {
                const uint64_t n = (rng() | (uint64_t(1) << 63)) >> (64 - dividend_bits);
                const uint64_t d = (rng() | (uint64_t(1) << 63)) >> (64 - divisor_bits);
                if (__udivdi3(n, d) != long_division(n, d) && wrong++ < 10) {
                    ADD_FAILURE() << n << " / " << d << ": " << __udivdi3(n, d) << ", not "
                                  << long_division(n, d);
                }
            }
        }
    }
    EXPECT_EQ(0u, wrong);
}

// Truncation toward zero for every combination of signs.
TEST(LongDivision, Signed) {
    const int64_t MIN = INT64_MIN;
    const struct {
        int64_t n, d, q;
    } cases[] = {
        {7, 2, 3},
        {-7, 2, -3},
        {7, -2, -3},
        {-7, -2, 3},
        {0, -5, 0},
        {-1, 2, 0},
        {MIN, 1, MIN},
        {MIN, 2, MIN / 2},
        {MIN, MIN, 1},
        {INT64_MAX, MIN, 0},
        {MIN, INT64_MAX, -1},
        {-(int64_t(1) << 40), 3, -366503875925},
        {int64_t(0x123456789ABCDEF0ll), -0x100000001ll, -0x12345678},
    };
    for (const auto &c : cases) EXPECT_EQ(c.q, __divdi3(c.n, c.d)) << c.n << " / " << c.d;

    std::mt19937_64 rng(1486);
    for (int i = 0; i < 20000; ++i) {
        const int64_t n = int64_t(rng()) >> (rng() % 64);
        int64_t d = int64_t(rng()) >> (rng() % 64);
        if (d == 0 || (n == MIN && d == -1)) continue;
        ASSERT_EQ(signed_long_division(n, d), __divdi3(n, d)) << n << " / " << d;
    }
}

}  // namespace
