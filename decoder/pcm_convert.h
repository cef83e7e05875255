// Conversion of unscaled samples to 16-bit PCM: each sample x becomes
// x * scale rounded to the nearest integer, ties to even, saturated to
// -32768..32767.
//
// Scaled values beyond the 32-bit integer range saturate by their sign like
// any other out-of-range value, so a huge positive sample never flips to
// full negative scale; a scaled value that is not a number gives -32768.
// Both forms apply exactly this rule.
#ifndef TARQA_DECODER_PCM_CONVERT_H
#define TARQA_DECODER_PCM_CONVERT_H

#include <stdint.h>

#include "decoder/simd_entry.h"

// Plain forms: the product is formed exactly in double precision and rounded
// once. Any count, any alignment. On the x87 unit (32-bit x86 without SSE2
// arithmetic) they round under the control word in force, which must say
// round to nearest and at least 53-bit precision: the decoding region sets
// both (transform/x87_precision.h).
void float_to_pcm_mono_plain(const float *samples, uint32_t count, float scale, int16_t *out);
// Interleaves: out[2k] from left[k], out[2k + 1] from right[k].
void float_to_pcm_stereo_plain(const float *left, const float *right, uint32_t frames, float scale,
                               int16_t *out);

// SSE2 forms: the product is rounded to single precision first, so a result
// can differ from the plain form by one unit where that rounding moves the
// product across or onto a half-integer. Inputs and output 16-byte aligned.
SIMD_ENTRY void float_to_pcm_mono_sse2(const float *samples, uint32_t count, float scale,
                                       int16_t *out);
SIMD_ENTRY void float_to_pcm_stereo_sse2(const float *left, const float *right, uint32_t frames,
                                         float scale, int16_t *out);

#endif
