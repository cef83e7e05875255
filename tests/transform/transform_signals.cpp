/*
 * Builds the input vectors of the transform tests and the labels used in their test names. Each
 * call of make_signal seeds its own generator, so within one build the same kind, length and seed
 * give the same values, whatever was generated before.
 */
#include "tests/transform/transform_signals.h"

#include <cmath>
#include <random>

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

std::string signal_name(signal_kind kind) {
    switch (kind) {
    case signal_kind::impulse: return "impulse";
    case signal_kind::cosine: return "cosine";
    case signal_kind::uniform: return "uniform";
    case signal_kind::decoded: return "decoded";
    case signal_kind::extreme: return "extreme";
    case signal_kind::full_scale: return "full_scale";
    case signal_kind::tiny: return "tiny";
    }
    // Reached only for a value that is none of the cases above.
    return "unknown";
}

std::vector<float> make_signal(signal_kind kind, std::uint32_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::bernoulli_distribution negative(0.5);
    std::vector<float> v(n, 0.0f);
    switch (kind) {
    // The other values stay at their initial zero. Seeds 1, 2 and 3 set indices 10, 17 and 24, so
    // read as complex pairs the impulse falls on real and imaginary parts alike.
    case signal_kind::impulse: v[(seed * 7u + 3u) % n] = 1.0f; break;
    case signal_kind::cosine: {
        // A whole number of periods from 1 to n/4, for example 2 for seed 1. n must be at least 4,
        // or the remainder divides by zero.
        const double frequency = 1 + seed % (n / 4);
        for (std::uint32_t j = 0; j < n; ++j) {
            v[j] = static_cast<float>(std::cos(2.0 * pi * frequency * j / n + 0.3));
        }
        break;
    }
    case signal_kind::uniform:
        for (float &x : v) x = static_cast<float>(unit(rng));
        break;
    case signal_kind::decoded: {
        // Coefficients 0 and 1 are float fields (mantissa below 2^23 times a
        // power of two), the rest step[index] x magnitude with magnitudes that
        // are mostly small and sometimes zero.
        std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 23) - 1);
        std::uniform_int_distribution<int> exponent(0, 23);
        std::uniform_int_distribution<int> index(0, 95);
        std::geometric_distribution<int> magnitude(0.02);
        for (int i = 0; i < 2; ++i) {
            const double x = std::ldexp(static_cast<double>(mantissa(rng)), exponent(rng) - 23);
            v[i] = static_cast<float>(negative(rng) ? -x : x);
        }
        double step = 1.0;
        for (std::uint32_t j = 2; j < n; ++j) {
            // A step holds for 32 coefficients, 2 to 33, then 34 to 65 and so on. The first pass
            // has j = 2 and draws one, so the initial 1.0 is not used.
            if (j % 32 == 2) step = static_cast<float>(std::pow(10.0, 0.0664 * index(rng)));
            const int m = std::min(magnitude(rng), 32767);
            // The step has been rounded to float and m has at most 15 bits, so their product is
            // exact in double and is rounded just once, here.
            const float x = static_cast<float>(step * m);
            v[j] = negative(rng) ? -x : x;
        }
        break;
    }
    case signal_kind::extreme: {
        // Drawing the logarithm uniformly makes each power of two equally likely; a uniform draw
        // of the value itself would almost always land near the top of the range.
        const double lo = std::log(0x1p-23);
        const double hi = std::log(static_cast<double>(largest_coefficient));
        std::uniform_real_distribution<double> log_magnitude(lo, hi);
        for (float &x : v) {
            const float m = static_cast<float>(std::exp(log_magnitude(rng)));
            x = negative(rng) ? -m : m;
        }
        break;
    }
    case signal_kind::full_scale:
        // Only the signs are random, so every value has the largest magnitude.
        for (float &x : v) x = negative(rng) ? -largest_coefficient : largest_coefficient;
        break;
    case signal_kind::tiny: {
        // Starting at 1 keeps every value nonzero; magnitudes run from 2^-23 to 15 times that.
        std::uniform_int_distribution<int> mantissa(1, 15);
        for (float &x : v) {
            const float m = std::ldexp(static_cast<float>(mantissa(rng)), -23);
            x = negative(rng) ? -m : m;
        }
        break;
    }
    }
    return v;
}
