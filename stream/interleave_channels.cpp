// Interleave through a scratch copy: the planar samples are copied aside in
// one block move, then written back frame by frame, each frame taking one
// sample from each channel's run in the copy.
//
// The copy lives in the block decode's synthesis scratch, which is free once
// the last group is synthesised, so the interleave needs no memory beyond
// what a block decode already holds. Moving units along the permutation's
// cycles in place (one flag bit per unit and one unit aside) needs no copy,
// but its transposes of 8 frames stay scalar stores and its cycles jump
// through the buffer: a block of 8 channels cost 4.4 to 4.5 times a stereo
// block that way, and 4.0 to 4.2 times this way (module_bench, x86-64).
//
// Each channel count 3..8 has its own instance of the loop, the count a
// compile-time constant, so that a frame is C stores at constant offsets
// and the loop over frames has fixed strides on both sides, which the
// compiler's loop vectoriser turns into vector loads, shuffles and stores on
// x86-64 (this file is compiled at -O3 in optimised builds; GCC 12 does so
// for 3, 4 and 8 channels and leaves 5 to 7 to scalar stores at constant
// offsets). A run-time count would leave one scalar 16-bit store with a
// variable stride per sample.
#include "stream/interleave_channels.h"

#include <stddef.h>
#include <string.h>

namespace {

template <uint32_t C>
void interleave_fixed(int16_t *__restrict pcm, size_t n, int16_t *__restrict copy) {
    memcpy(copy, pcm, n * C * sizeof(int16_t));
    const int16_t *__restrict run[C];
    for (size_t ch = 0; ch < C; ++ch) run[ch] = copy + ch * n;
    for (size_t s = 0; s < n; ++s) {
#pragma GCC unroll 8
        for (size_t ch = 0; ch < C; ++ch) pcm[s * C + ch] = run[ch][s];
    }
}

}  // namespace

void interleave_channels(int16_t *pcm, uint32_t samples_per_channel, uint32_t channels,
                         int16_t *scratch) {
    if (channels < 3 || channels > 8) return;
    if (samples_per_channel > INTERLEAVE_MAX_VALUES / channels) return;
    const size_t n = samples_per_channel;
    switch (channels) {
    case 3: interleave_fixed<3>(pcm, n, scratch); break;
    case 4: interleave_fixed<4>(pcm, n, scratch); break;
    case 5: interleave_fixed<5>(pcm, n, scratch); break;
    case 6: interleave_fixed<6>(pcm, n, scratch); break;
    case 7: interleave_fixed<7>(pcm, n, scratch); break;
    default: interleave_fixed<8>(pcm, n, scratch); break;
    }
}
