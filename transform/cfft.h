// Unscaled complex FFT with positive exponent, in place, on n floats forming
// n/2 complex points (n = 512, 1024 or 2048):
//   Z[k] = sum_j z[j] * exp(+2 pi i j k / N), N = n/2, natural order.
// `tw` is the twiddle table (the start of the transform table), `tw_count` 512.
#ifndef TARQA_TRANSFORM_CFFT_H
#define TARQA_TRANSFORM_CFFT_H

#include <stdint.h>

void cfft_plus(float *a, uint32_t n, uint32_t tw_count, const float *tw);

#endif
