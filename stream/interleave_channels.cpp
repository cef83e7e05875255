// In-place interleave in two steps per group of 8 sample frames.
//
// The buffer is seen as units of 8 samples (16 bytes). In planar order unit
// u*K + k holds samples 8k..8k+7 of channel u (K = N / 8). First the units
// are permuted, by following cycles, so that units k*C .. k*C + C - 1 hold
// samples 8k..8k+7 of every channel; then that block of 8*C samples is
// transposed into 8 frames. A flag per unit records which units already hold
// their final content, so a cycle never disturbs a transposed block.
#include "stream/interleave_channels.h"

#include <string.h>

namespace {

const uint32_t UNIT_SAMPLES = 8;
const uint32_t UNIT_BYTES = UNIT_SAMPLES * sizeof(int16_t);
const uint32_t MAX_UNITS = 1920;

// ceil(65536 / C) for C = 3..8: (b * R) >> 16 is b / C for every b < 4096.
const uint32_t reciprocal[9] = {0, 0, 0, 21846, 16384, 13108, 10923, 9363, 8192};

struct unit_flags {
    uint8_t bits[MAX_UNITS / 8];
};

inline int is_placed(const unit_flags *f, uint32_t b) { return (f->bits[b >> 3] >> (b & 7)) & 1; }

inline void mark_placed(unit_flags *f, uint32_t b) {
    f->bits[b >> 3] = (uint8_t)(f->bits[b >> 3] | (1u << (b & 7)));
}

// The planar unit that belongs at interleaved unit position b.
inline uint32_t unit_source(uint32_t b, uint32_t channels, uint32_t r, uint32_t k_count) {
    const uint32_t quotient = (b * r) >> 16;
    return (b - quotient * channels) * k_count + quotient;
}

inline int16_t *unit_at(int16_t *pcm, uint32_t index) { return pcm + index * UNIT_SAMPLES; }

}  // namespace

void interleave_channels(int16_t *pcm, uint32_t samples_per_channel, uint32_t channels) {
    if (channels < 3 || channels > 8) return;
    const uint32_t k_count = samples_per_channel / UNIT_SAMPLES;
    if (k_count * channels > MAX_UNITS) return;
    const uint32_t r = reciprocal[channels];

    unit_flags flags;
    memset(&flags, 0, sizeof flags);

    for (uint32_t k = 0; k < k_count; ++k) {
        const uint32_t first = k * channels;
        for (uint32_t b = first; b < first + channels; ++b) {
            if (is_placed(&flags, b)) continue;
            uint32_t c = unit_source(b, channels, r, k_count);
            if (c == b) {
                mark_placed(&flags, b);
                continue;
            }
            int16_t aside[UNIT_SAMPLES];
            memcpy(aside, unit_at(pcm, b), UNIT_BYTES);
            uint32_t at = b;
            while (c != b) {
                memcpy(unit_at(pcm, at), unit_at(pcm, c), UNIT_BYTES);
                mark_placed(&flags, at);
                at = c;
                c = unit_source(at, channels, r, k_count);
            }
            memcpy(unit_at(pcm, at), aside, UNIT_BYTES);
            mark_placed(&flags, at);
        }

        // Channel after channel -> frame after frame, for 8 frames.
        int16_t block[UNIT_SAMPLES * 8];
        int16_t *samples = unit_at(pcm, first);
        memcpy(block, samples, UNIT_BYTES * channels);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            for (uint32_t s = 0; s < UNIT_SAMPLES; ++s) {
                samples[s * channels + ch] = block[ch * UNIT_SAMPLES + s];
            }
        }
    }
}
