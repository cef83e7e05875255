// The forward transform against the direct double-precision DCT-II, and the
// analysis as the exact inverse of the decoder's synthesis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "encoder/forward_dct.h"
#include "encoder/frame_analysis.h"
#include "tests/transform/transform_error_bounds.h"
#include "tests/transform/transform_signals.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// out[j] = sum_k in[k] cos(pi j (k + 1/2) / n), in double precision.
std::vector<double> direct_dct2(const std::vector<float> &in) {
    const size_t n = in.size();
    std::vector<double> out(n);
    for (size_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k) {
            // The angle reduced modulo 2 pi in integers keeps it exact.
            const uint64_t phase = (uint64_t)j * (2 * k + 1) % (4 * n);
            sum += in[k] * std::cos(pi * (double)phase / (2.0 * n));
        }
        out[j] = sum;
    }
    return out;
}

double norm2(const std::vector<float> &v) {
    double s = 0.0;
    for (const float x : v) s += (double)x * x;
    return std::sqrt(s);
}

class ForwardDctAccuracy : public ::testing::TestWithParam<std::tuple<uint32_t, signal_kind>> {};

// The same bounds as the inverse transform's: the forward transform runs the
// same number of passes over the same FFT, each intermediate of norm at most
// sqrt(n) |in|.
TEST_P(ForwardDctAccuracy, MatchesDirectDct2) {
    const auto [n, kind] = GetParam();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<float> input = make_signal(kind, n, seed);
        const std::vector<double> expected = direct_dct2(input);
        std::vector<float> out = input;
        forward_dct(out.data(), n, TRANSFORM_COS_COUNT, transform_table);

        double error_sq = 0.0, largest_error = 0.0, largest = 0.0;
        uint32_t worst = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const double e = std::fabs(out[j] - expected[j]);
            error_sq += e * e;
            largest = std::max(largest, std::fabs(expected[j]));
            if (e > largest_error) largest_error = e, worst = j;
        }
        const double stages = dct_stages(n);
        EXPECT_LE(std::sqrt(error_sq), normwise_bound(stages) * std::sqrt(n) * norm2(input))
            << "seed " << seed;
        EXPECT_LE(largest_error, per_value_bound(stages) * largest)
            << "seed " << seed << ", worst at j = " << worst << ": " << out[worst] << " vs "
            << expected[worst];
    }
}

INSTANTIATE_TEST_SUITE_P(
    LengthsAndSignals, ForwardDctAccuracy,
    ::testing::Combine(::testing::Values(512u, 1024u, 2048u),
                       ::testing::Values(signal_kind::impulse, signal_kind::cosine,
                                         signal_kind::uniform, signal_kind::decoded,
                                         signal_kind::full_scale)),
    [](const auto &info) {
        return std::to_string(std::get<0>(info.param)) + "_" + signal_name(std::get<1>(info.param));
    });

class FrameAnalysis : public ::testing::TestWithParam<uint32_t> {};

// A constant frame has only coefficient 0, which the decoder turns back into
// the constant: c[0] = level / (F s) summed over F samples.
TEST_P(FrameAnalysis, ConstantFrameHasOnlyTheFirstCoefficient) {
    const uint32_t n = GetParam();
    std::vector<float> frame(n, 1000.0f);
    analyse_frame(frame.data(), n);
    const double expected = 1000.0 / synthesis_scale(n);
    EXPECT_NEAR(expected, frame[0], expected * 1e-6);
    for (uint32_t j = 1; j < n; ++j) ASSERT_NEAR(0.0, frame[j], 2e-3) << j;
}

// Synthesis as the decoder runs it (inverse DCT, then the output scale)
// gives back the analysed samples, to well within a 16-bit step.
TEST_P(FrameAnalysis, DecoderSynthesisReturnsTheSamples) {
    const uint32_t n = GetParam();
    uint32_t state = 12345u + n;
    std::vector<float> samples(n);
    for (float &v : samples) {
        state = state * 1664525u + 1013904223u;
        v = (float)((int32_t)(state >> 16) - 32768);  // full-scale 16-bit values
    }
    std::vector<float> coefficients = samples;
    analyse_frame(coefficients.data(), n);
    inverse_dct(coefficients.data(), n, TRANSFORM_COS_COUNT, transform_table);
    const float scale = synthesis_scale(n);
    double worst = 0.0;
    for (uint32_t k = 0; k < n; ++k)
        worst = std::max(worst, std::fabs((double)coefficients[k] * scale - samples[k]));
    EXPECT_LT(worst, 0.05);
}

// The scale is the decoder's: 2 / sqrt(F) rounded to single precision.
TEST(FrameAnalysisScale, IsTheDecodersOutputScale) {
    EXPECT_EQ(0.0625f, synthesis_scale(1024));
    EXPECT_EQ((float)(2.0 / std::sqrt(512.0)), synthesis_scale(512));
    EXPECT_EQ((float)(2.0 / std::sqrt(2048.0)), synthesis_scale(2048));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameAnalysis, ::testing::Values(512u, 1024u, 2048u),
                         [](const auto &info) { return std::to_string(info.param); });

}  // namespace
