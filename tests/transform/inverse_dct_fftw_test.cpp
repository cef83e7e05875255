// The inverse DCT against FFTW's REDFT01, an independent single-precision
// DCT-III. REDFT01 weights the first coefficient by 1 and the others by 2:
// Y[k] = X[0] + 2 sum_(j>=1) X[j] cos(pi j (k + 1/2) / n), so with
// X[0] = 2 in[0] and X[j] = in[j] it gives exactly twice our transform.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "tests/transform/transform_error_bounds.h"
#include "tests/transform/transform_signals.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

namespace {

std::vector<float> fftw_dct3(const std::vector<float> &input) {
    const int n = static_cast<int>(input.size());
    float *buffer = fftwf_alloc_real(input.size());
    fftwf_plan plan = fftwf_plan_r2r_1d(n, buffer, buffer, FFTW_REDFT01, FFTW_ESTIMATE);
    std::copy(input.begin(), input.end(), buffer);
    buffer[0] = 2.0f * input[0];
    fftwf_execute(plan);
    std::vector<float> out(input.size());
    for (std::size_t k = 0; k < input.size(); ++k) out[k] = 0.5f * buffer[k];
    fftwf_destroy_plan(plan);
    fftwf_free(buffer);
    return out;
}

class InverseDctVsFftw : public ::testing::TestWithParam<std::tuple<std::uint32_t, signal_kind>> {};

// Each transform is within the bounds of transform_error_bounds.h of the
// exact result (FFTW's own error is no larger), so the two differ by at
// most twice those bounds.
TEST_P(InverseDctVsFftw, AgreesWithRedft01) {
    const auto [n, kind] = GetParam();
    for (std::uint32_t seed = 11; seed <= 13; ++seed) {
        const std::vector<float> input = make_signal(kind, n, seed);
        const std::vector<float> expected = fftw_dct3(input);
        std::vector<float> out = input;
        inverse_dct(out.data(), n, TRANSFORM_COS_COUNT, transform_table);

        double diff_sq = 0.0, in_sq = 0.0, largest_diff = 0.0, largest = 0.0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double d = static_cast<double>(out[k]) - expected[k];
            diff_sq += d * d;
            in_sq += static_cast<double>(input[k]) * input[k];
            largest_diff = std::max(largest_diff, std::fabs(d));
            largest = std::max(largest, std::fabs(static_cast<double>(expected[k])));
        }
        const double stages = dct_stages(n);
        EXPECT_LE(std::sqrt(diff_sq), 2.0 * normwise_bound(stages) * std::sqrt(n * in_sq))
            << "seed " << seed;
        EXPECT_LE(largest_diff, 2.0 * per_value_bound(stages) * largest) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LengthsAndSignals, InverseDctVsFftw,
    ::testing::Combine(::testing::Values(512u, 1024u, 2048u),
                       ::testing::Values(signal_kind::impulse, signal_kind::uniform,
                                         signal_kind::decoded, signal_kind::extreme,
                                         signal_kind::full_scale)),
    [](const auto &info) {
        return "n" + std::to_string(std::get<0>(info.param)) + "_" +
               signal_name(std::get<1>(info.param));
    });

}  // namespace
