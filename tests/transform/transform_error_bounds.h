// Error bounds for single-precision transforms, from the unit roundoff
// u = 2^-24 and the number of butterfly stages.
//
// Normwise (worst case): a radix-2 FFT stage in floating point with twiddle
// factors of relative error mu adds at most eta = mu + gamma_4 (sqrt(2) + mu)
// relative error to the vector's 2-norm, gamma_4 = 4u / (1 - 4u); over L
// stages the error is at most L eta / (1 - L eta) of the result's norm.
// A radix-4 split does the work of two radix-2 stages, so L = log2(points).
// The table's twiddles are within 4u of their exact values (checked in
// transform_table_test), so mu = 4u and eta < 10u.
//
// Per value (typical): the rounding errors of the L stages are independent
// and add like a random walk, so a value's error is about sqrt(L) u of the
// largest output; the largest of all n errors stays below four times that.
#ifndef TARQA_TESTS_TRANSFORM_TRANSFORM_ERROR_BOUNDS_H
#define TARQA_TESTS_TRANSFORM_TRANSFORM_ERROR_BOUNDS_H

#include <cmath>
#include <cstdint>

inline constexpr double unit_roundoff = 0x1p-24;
inline constexpr double stage_error = 10.0 * unit_roundoff;

// Butterfly stages of the complex FFT of `points` points.
inline double fft_stages(std::uint32_t points) { return std::log2(static_cast<double>(points)); }

// Stages of the inverse DCT of n values: its FFT of n/2 points plus the
// pre-rotation, the split pass and the fold, each no worse than one stage.
inline double dct_stages(std::uint32_t n) { return fft_stages(n / 2) + 3.0; }

// Relative normwise bound after `stages` stages.
inline double normwise_bound(double stages) {
    return stages * stage_error / (1.0 - stages * stage_error);
}

// Bound on the largest value error, relative to the largest output magnitude.
inline double per_value_bound(double stages) { return 4.0 * std::sqrt(stages) * unit_roundoff; }

#endif
