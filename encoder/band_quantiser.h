// Quantisation of one channel's frame: one quantiser index per band (the
// decoder's step table), the coefficients of the band as signed integer
// magnitudes of at most 15 bits.
#ifndef TARQA_ENCODER_BAND_QUANTISER_H
#define TARQA_ENCODER_BAND_QUANTISER_H

#include <stdint.h>

#include "encoder/band_layout.h"

#define QUANTISER_MAGNITUDE_MAX 32767

// The smallest index whose step is at least max(1, peak / 32767): the
// finest step that keeps every magnitude of a band with this peak within
// 15 bits. This is the highest quality a band can be coded at.
uint32_t finest_quantiser_index(float peak);

// The index whose step is the largest not above `step` (0 below the first
// step, 95 above the last).
uint32_t quantiser_index_at_most(double step);

// The plain nearest integer: a magnitude of 1 from half a step on.
#define QUANTISER_PLAIN_ROUNDING 0.5
// A wider dead zone for coarse coding: a lone +-1 costs a sign bit and
// often a wider run, more than the little noise it removes is worth
// (measured on music-like material: about 0.5 dB more SNR at the same
// bitrate from 64 to 320 kbit/s).
#define QUANTISER_DEAD_ZONE_ROUNDING 0.65

// Quantises coefficients 2 onward band by band with the steps of
// `indices`, to the nearest integer, except that a magnitude below
// `one_threshold` steps becomes 0; `values` gets F entries, 0 and 1 set to
// 0. Returns the number of non-zero values.
uint32_t quantise_frame(const float *coefficients, const band_layout *layout,
                        const uint8_t *indices, double one_threshold, int32_t *values);

// Energy of the difference between the coefficients of band b and what the
// decoder reconstructs from `values` with the band's step.
double band_noise(const float *coefficients, const band_layout *layout, uint32_t band,
                  const uint8_t *indices, const int32_t *values);

#endif
