#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "tests/transform/direct_transforms.h"
#include "tests/transform/guarded_run.h"
#include "tests/transform/transform_error_bounds.h"
#include "tests/transform/transform_signals.h"
#include "transform/cfft.h"
#include "transform/dct_passes.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<float> run_inverse_dct(const std::vector<float> &input) {
    return run_guarded(input, [](float *a, std::uint32_t n) {
        inverse_dct(a, n, TRANSFORM_COS_COUNT, transform_table);
    });
}

double norm2(const std::vector<float> &v) {
    double s = 0.0;
    for (const float x : v) s += static_cast<double>(x) * x;
    return std::sqrt(s);
}

class InverseDctAccuracy : public ::testing::TestWithParam<std::tuple<std::uint32_t, signal_kind>> {
};

// Against the direct sum. The normwise bound is taken relative to
// sqrt(n) |in|: every intermediate vector of the computation (rotated
// input, FFT output, split result) has a norm of at most that, and the
// DCT-III's own output norm lies between sqrt(n/2) |in| and sqrt(n) |in|.
TEST_P(InverseDctAccuracy, MatchesDirectDct3) {
    const auto [n, kind] = GetParam();
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<float> input = make_signal(kind, n, seed);
        const std::vector<double> expected = direct_dct3(input);
        const std::vector<float> out = run_inverse_dct(input);

        double error_sq = 0.0, largest_error = 0.0, largest = 0.0;
        std::uint32_t worst = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double e = std::fabs(out[k] - expected[k]);
            error_sq += e * e;
            largest = std::max(largest, std::fabs(expected[k]));
            if (e > largest_error) largest_error = e, worst = k;
        }
        const double stages = dct_stages(n);
        EXPECT_LE(std::sqrt(error_sq), normwise_bound(stages) * std::sqrt(n) * norm2(input))
            << "seed " << seed;
        EXPECT_LE(largest_error, per_value_bound(stages) * largest)
            << "seed " << seed << ", worst at k = " << worst << ": " << out[worst] << " vs "
            << expected[worst];
    }
}

INSTANTIATE_TEST_SUITE_P(LengthsAndSignals, InverseDctAccuracy,
                         ::testing::Combine(::testing::Values(512u, 1024u, 2048u),
                                            ::testing::ValuesIn(all_signal_kinds)),
                         [](const auto &info) {
                             return "n" + std::to_string(std::get<0>(info.param)) + "_" +
                                    signal_name(std::get<1>(info.param));
                         });

class InverseDctExact : public ::testing::TestWithParam<std::uint32_t> {};

// Only the first coefficient set: every sample equals it, exactly (the
// rotations and the split pass multiply only zeros, the FFT of a single
// first point is constant, and the fold adds zeros).
TEST_P(InverseDctExact, FirstCoefficientGivesConstantFrame) {
    const std::uint32_t n = GetParam();
    for (const float x : {1.0f, -0.375f, 3.0e-7f, largest_coefficient}) {
        std::vector<float> input(n, 0.0f);
        input[0] = x;
        const std::vector<float> out = run_inverse_dct(input);
        for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(x, out[k]) << "k = " << k;
    }
}

// in[1] = 1 gives half a cosine period over the frame.
TEST_P(InverseDctExact, SecondCoefficientGivesHalfCosine) {
    const std::uint32_t n = GetParam();
    std::vector<float> input(n, 0.0f);
    input[1] = 1.0f;
    const std::vector<float> out = run_inverse_dct(input);
    const double bound = per_value_bound(dct_stages(n));
    for (std::uint32_t k = 0; k < n; ++k) {
        ASSERT_NEAR(std::cos(pi * (k + 0.5) / n), out[k], bound) << "k = " << k;
    }
}

TEST_P(InverseDctExact, ZeroFrameGivesZeros) {
    const std::uint32_t n = GetParam();
    const std::vector<float> out = run_inverse_dct(std::vector<float>(n, 0.0f));
    for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(0.0f, out[k]) << "k = " << k;
}

// inverse_dct runs the split pass and the fold as one sweep; its results
// must be those of the four steps run one after another, bit for bit.
TEST_P(InverseDctExact, IsTheFourStepsInOrder) {
    const std::uint32_t n = GetParam();
    const float *cosines = transform_table + TRANSFORM_TWIDDLE_COUNT;
    for (const signal_kind kind :
         {signal_kind::uniform, signal_kind::decoded, signal_kind::extreme}) {
        const std::vector<float> input = make_signal(kind, n, 5);
        std::vector<float> steps = input;
        dct_pre_rotate(steps.data(), n, TRANSFORM_COS_COUNT, cosines);
        cfft_plus(steps.data(), n, TRANSFORM_TWIDDLE_COUNT, transform_table);
        rfft_post_plus(steps.data(), n, TRANSFORM_COS_COUNT, cosines);
        dct_post_fold(steps.data(), n);
        const std::vector<float> out = run_inverse_dct(input);
        EXPECT_EQ(0, std::memcmp(steps.data(), out.data(), n * sizeof(float))) << signal_name(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, InverseDctExact, ::testing::Values(512u, 1024u, 2048u),
                         [](const auto &info) { return "n" + std::to_string(info.param); });

}  // namespace
