// Crossfade of a frame's start with the tail held back from the previous
// frame. For i = 0 .. 2^shift - 1:
//   output[i] = tail[i] + ((i * (output[i] - tail[i])) >> shift)
// in signed 32-bit arithmetic, the shift rounding toward minus infinity. The
// difference is taken at full width; the result lies between the old and the
// new value, so it needs no saturation. Every form gives identical results.
#ifndef TARQA_DECODER_CROSSFADE_H
#define TARQA_DECODER_CROSSFADE_H

#include <stdint.h>

#include "decoder/simd_entry.h"

// One value per step; any alignment.
void crossfade_tail_plain(int16_t *output, const int16_t *tail, uint32_t shift);
// Four values per step; leaves the MMX state empty.
void crossfade_tail_mmx(int16_t *output, const int16_t *tail, uint32_t shift);
// Eight values per step; output and tail 16-byte aligned.
SIMD_ENTRY void crossfade_tail_sse2(int16_t *output, const int16_t *tail, uint32_t shift);

#endif
