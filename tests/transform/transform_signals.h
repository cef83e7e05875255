// Test inputs for the transforms: impulses, single cosines and random
// spectra, including the extreme magnitudes that decoded coefficients can
// reach (quantiser step 2032357 times magnitude 32767) and tiny float-field
// values (mantissa 1 times 2^-23).
#ifndef TARQA_TESTS_TRANSFORM_TRANSFORM_SIGNALS_H
#define TARQA_TESTS_TRANSFORM_TRANSFORM_SIGNALS_H

#include <cstdint>
#include <string>
#include <vector>

enum class signal_kind {
    impulse,     // one value 1 at a position away from the start
    cosine,      // a single cosine across the whole array
    uniform,     // random values in [-1, 1)
    decoded,     // random quantised spectrum: step x magnitude, mostly small, some zero
    extreme,     // random signs, magnitudes spread log-uniformly from 2^-23 to 2032357 x 32767
    full_scale,  // every value +-2032357 x 32767
    tiny,        // every value a small multiple of 2^-23
};

inline constexpr signal_kind all_signal_kinds[] = {
    signal_kind::impulse, signal_kind::cosine,     signal_kind::uniform, signal_kind::decoded,
    signal_kind::extreme, signal_kind::full_scale, signal_kind::tiny,
};

inline constexpr float largest_coefficient = 2032357.0f * 32767.0f;

std::string signal_name(signal_kind kind);

// n values of the given kind, reproducible from the seed.
std::vector<float> make_signal(signal_kind kind, std::uint32_t n, std::uint32_t seed);

#endif
