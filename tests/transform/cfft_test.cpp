/*
 * Checks cfft_plus, which transforms n floats in place as n/2 interleaved complex points, in two
 * ways. The accuracy tests run generated signals over several seeds and hold the result to a
 * double-precision direct sum, while the exact tests use inputs whose transform is known in closed
 * form. Every input passes through run_cfft, which transforms a guarded copy, so the caller's
 * vector stays intact for computing the reference and a write into the guards fails the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "tests/transform/direct_transforms.h"
#include "tests/transform/guarded_run.h"
#include "tests/transform/transform_error_bounds.h"
#include "tests/transform/transform_signals.h"
#include "transform/cfft.h"
#include "transform/transform_table.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The length passed on counts floats, not complex points: 512 values are a 256-point transform.
std::vector<float> run_cfft(const std::vector<float> &input) {
    return run_guarded(input, [](float *a, std::uint32_t n) {
        cfft_plus(a, n, TRANSFORM_TWIDDLE_COUNT, transform_table);
    });
}

// Widening both parts to double is exact, so the later subtraction from the reference adds no
// single-precision rounding to the measured error.
std::complex<double> point(const std::vector<float> &a, std::uint32_t k) {
    return {a[2 * k], a[2 * k + 1]};
}

class CfftAccuracy : public ::testing::TestWithParam<std::tuple<std::uint32_t, signal_kind>> {};

// Against the direct sum: the normwise worst-case bound, and the largest
// single error against the largest output (see transform_error_bounds.h).
TEST_P(CfftAccuracy, MatchesDirectDft) {
    const auto [n, kind] = GetParam();
    const std::uint32_t points = n / 2;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<float> input = make_signal(kind, n, seed);
        const std::vector<std::complex<double>> expected = direct_dft_plus(input);
        const std::vector<float> out = run_cfft(input);

        double error_sq = 0.0, norm_sq = 0.0, largest_error = 0.0, largest = 0.0;
        std::uint32_t worst = 0;
        for (std::uint32_t k = 0; k < points; ++k) {
            const double e = std::abs(point(out, k) - expected[k]);
            error_sq += e * e;
            norm_sq += std::norm(expected[k]);
            largest = std::max(largest, std::abs(expected[k]));
            if (e > largest_error) largest_error = e, worst = k;
        }
        // Stages follow the number of points, not of floats: n = 512 gives log2(256) = 8, hence a
        // normwise bound near 4.8e-6 and a per-value bound near 6.7e-7.
        const double stages = fft_stages(points);
        // The reference norm multiplies the bound instead of dividing the error, so a zero
        // reference would demand a zero error rather than divide by zero.
        EXPECT_LE(std::sqrt(error_sq), normwise_bound(stages) * std::sqrt(norm_sq))
            << "seed " << seed;
        // Errors are measured against the largest output because a small output can be the
        // near-cancelled sum of large terms and still carry their rounding error.
        EXPECT_LE(largest_error, per_value_bound(stages) * largest)
            << "seed " << seed << ", worst at k = " << worst << ": " << point(out, worst) << " vs "
            << expected[worst];
    }
}

// The generated names, such as n512_impulse, must be unique and use only letters, digits and
// underscores, or the test framework rejects them.
INSTANTIATE_TEST_SUITE_P(LengthsAndSignals, CfftAccuracy,
                         ::testing::Combine(::testing::Values(512u, 1024u, 2048u),
                                            ::testing::ValuesIn(all_signal_kinds)),
                         [](const auto &info) {
                             return "n" + std::to_string(std::get<0>(info.param)) + "_" +
                                    signal_name(std::get<1>(info.param));
                         });

class CfftExact : public ::testing::TestWithParam<std::uint32_t> {};

// z[1] = 1 gives the N-th roots of unity in natural order; every output has
// magnitude 1, so the per-value bound applies to each one directly.
TEST_P(CfftExact, SecondPointGivesRootsOfUnity) {
    const std::uint32_t n = GetParam();
    const std::uint32_t points = n / 2;
    std::vector<float> input(n, 0.0f);
    // Index 2 is the real part of point 1. This input also fixes the sign of the exponent: with
    // 256 points, k = 64 must give +i, where the opposite sign would give -i.
    input[2] = 1.0f;
    const std::vector<float> out = run_cfft(input);
    const double bound = per_value_bound(fft_stages(points));
    for (std::uint32_t k = 0; k < points; ++k) {
        const double angle = 2.0 * pi * k / points;
        const std::complex<double> expected{std::cos(angle), std::sin(angle)};
        ASSERT_LE(std::abs(point(out, k) - expected), bound) << "k = " << k;
    }
}

// A constant input c gives N*c at k = 0 and zeros elsewhere, exactly: every
// difference in the butterflies cancels to 0 and every sum doubles.
TEST_P(CfftExact, ConstantInputGivesScaledDcAndExactZeros) {
    const std::uint32_t n = GetParam();
    const std::uint32_t points = n / 2;
    const std::complex<float> constants[] = {
        {1.0f, 0.0f}, {0.75f, -1.5f}, {-3.1f, 0.2f}, {largest_coefficient, -largest_coefficient}};
    for (const std::complex<float> c : constants) {
        std::vector<float> input(n);
        for (std::uint32_t j = 0; j < points; ++j)
            input[2 * j] = c.real(), input[2 * j + 1] = c.imag();
        const std::vector<float> out = run_cfft(input);
        // The point count is a power of two, so this product only shifts the exponent and is
        // itself exact, which allows a comparison without tolerance.
        EXPECT_EQ(c.real() * static_cast<float>(points), out[0]) << c;
        EXPECT_EQ(c.imag() * static_cast<float>(points), out[1]) << c;
        // Equality treats -0.0f as zero, so the sign of a cancelled difference does not matter.
        for (std::uint32_t i = 2; i < n; ++i) ASSERT_EQ(0.0f, out[i]) << c << " at " << i;
    }
}

// A bound relative to the largest output would be zero here, so the zeros are compared directly.
TEST_P(CfftExact, ZeroInputGivesZeros) {
    const std::uint32_t n = GetParam();
    const std::vector<float> out = run_cfft(std::vector<float>(n, 0.0f));
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(0.0f, out[i]) << "at " << i;
}

// An impulse at the first point gives all ones, exactly (no twiddle
// multiplies anything but zero).
TEST_P(CfftExact, FirstPointGivesAllOnes) {
    const std::uint32_t n = GetParam();
    std::vector<float> input(n, 0.0f);
    input[0] = 1.0f;
    const std::vector<float> out = run_cfft(input);
    for (std::uint32_t k = 0; k < n / 2; ++k) {
        ASSERT_EQ(1.0f, out[2 * k]) << "k = " << k;
        ASSERT_EQ(0.0f, out[2 * k + 1]) << "k = " << k;
    }
}

// These are 256, 512 and 1024 points, so both even and odd powers of two are covered.
INSTANTIATE_TEST_SUITE_P(Lengths, CfftExact, ::testing::Values(512u, 1024u, 2048u),
                         [](const auto &info) { return "n" + std::to_string(info.param); });

}  // namespace
