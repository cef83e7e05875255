// Unscaled DCT-III with the first coefficient at full weight, in place:
//   out[k] = sum_j in[j] * cos(pi * j * (k + 1/2) / n)
// for n = 512, 1024 or 2048. `cos_count` is 2048 and `table` the transform
// table; the arguments are not validated.
#ifndef TARQA_TRANSFORM_INVERSE_DCT_H
#define TARQA_TRANSFORM_INVERSE_DCT_H

#include <stdint.h>

void inverse_dct(float *a, uint32_t n, uint32_t cos_count, const float *table);

#endif
