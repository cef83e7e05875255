// Unscaled DCT-II, in place, for n = 512, 1024 or 2048:
//   out[j] = sum_k in[k] * cos(pi * j * (k + 1/2) / n)
// It is the transpose of inverse_dct, computed by running the transposes of
// inverse_dct's passes in the opposite order on the same FFT core and
// transform table (`cos_count` 2048, `table` the transform table).
#ifndef TARQA_ENCODER_FORWARD_DCT_H
#define TARQA_ENCODER_FORWARD_DCT_H

#include <stdint.h>

void forward_dct(float *a, uint32_t n, uint32_t cos_count, const float *table);

#endif
