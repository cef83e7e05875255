// In-place interleave in two steps per group of 8 sample frames.
//
// The buffer is seen as units of 8 samples (16 bytes). In planar order unit
// u*K + k holds samples 8k..8k+7 of channel u (K = N / 8). First the units
// are permuted, by following cycles, so that units k*C .. k*C + C - 1 hold
// samples 8k..8k+7 of every channel; then that block of 8*C samples is
// transposed into 8 frames. A flag per unit records which units already hold
// their final content, so a cycle never disturbs a transposed block.
//
// Each channel count 3..8 has its own instance of the work, the count a
// compile-time constant: the unit arithmetic becomes constant division and
// the transpose a fixed pattern of loads and stores, which on x86-64 the
// compiler turns into vector shuffles. A run-time count would
// leave one scalar 16-bit store with a variable stride per sample.
#include "stream/interleave_channels.h"

#include <string.h>

namespace {

const uint32_t UNIT_SAMPLES = 8;
const uint32_t UNIT_BYTES = UNIT_SAMPLES * sizeof(int16_t);
const uint32_t MAX_UNITS = 1920;

// On x86-64 the transpose of a group is unrolled completely, which lets the
// compiler turn it into vector unpacks. The 32-bit build has no vector
// registers to use there (its baseline is the 486), and six unrolled
// instances would only make the module larger, so its loops stay loops.
#if defined(__x86_64__)
#define UNROLL_GROUP _Pragma("GCC unroll 8")
#else
#define UNROLL_GROUP
#endif

struct unit_flags {
    uint8_t bits[MAX_UNITS / 8];
};

inline int is_placed(const unit_flags *f, uint32_t b) { return (f->bits[b >> 3] >> (b & 7)) & 1; }

inline void mark_placed(unit_flags *f, uint32_t b) {
    f->bits[b >> 3] = (uint8_t)(f->bits[b >> 3] | (1u << (b & 7)));
}

// The planar unit that belongs at interleaved unit position b.
template <uint32_t C>
inline uint32_t unit_source(uint32_t b, uint32_t k_count) {
    return (b % C) * k_count + b / C;
}

inline int16_t *unit_at(int16_t *pcm, uint32_t index) { return pcm + index * UNIT_SAMPLES; }

// Brings the C units of group k (samples 8k..8k+7 of every channel) to
// positions k*C .. k*C + C - 1, following each cycle the permutation forms.
template <uint32_t C>
inline void gather_units(int16_t *pcm, uint32_t k, uint32_t k_count, unit_flags *flags) {
    const uint32_t first = k * C;
    for (uint32_t b = first; b < first + C; ++b) {
        if (is_placed(flags, b)) continue;
        uint32_t c = unit_source<C>(b, k_count);
        if (c == b) {
            mark_placed(flags, b);
            continue;
        }
        int16_t aside[UNIT_SAMPLES];
        memcpy(aside, unit_at(pcm, b), UNIT_BYTES);
        uint32_t at = b;
        while (c != b) {
            memcpy(unit_at(pcm, at), unit_at(pcm, c), UNIT_BYTES);
            mark_placed(flags, at);
            at = c;
            c = unit_source<C>(at, k_count);
        }
        memcpy(unit_at(pcm, at), aside, UNIT_BYTES);
        mark_placed(flags, at);
    }
}

// Channel after channel -> frame after frame, for 8 frames of C channels.
template <uint32_t C>
inline void transpose_group(int16_t *samples) {
    int16_t block[UNIT_SAMPLES * C];
    memcpy(block, samples, sizeof block);
    UNROLL_GROUP
    for (uint32_t s = 0; s < UNIT_SAMPLES; ++s) {
        UNROLL_GROUP
        for (uint32_t ch = 0; ch < C; ++ch) {
            samples[s * C + ch] = block[ch * UNIT_SAMPLES + s];
        }
    }
}

template <uint32_t C>
void interleave_fixed(int16_t *pcm, uint32_t k_count) {
    unit_flags flags;
    memset(&flags, 0, sizeof flags);
    for (uint32_t k = 0; k < k_count; ++k) {
        gather_units<C>(pcm, k, k_count, &flags);
        transpose_group<C>(unit_at(pcm, k * C));
    }
}

}  // namespace

void interleave_channels(int16_t *pcm, uint32_t samples_per_channel, uint32_t channels) {
    if (channels < 3 || channels > 8) return;
    const uint32_t k_count = samples_per_channel / UNIT_SAMPLES;
    if (k_count * channels > MAX_UNITS) return;
    switch (channels) {
    case 3: interleave_fixed<3>(pcm, k_count); break;
    case 4: interleave_fixed<4>(pcm, k_count); break;
    case 5: interleave_fixed<5>(pcm, k_count); break;
    case 6: interleave_fixed<6>(pcm, k_count); break;
    case 7: interleave_fixed<7>(pcm, k_count); break;
    default: interleave_fixed<8>(pcm, k_count); break;
    }
}
