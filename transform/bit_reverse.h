// The FFT's final permutation: position p of the n/2 complex points in `a`
// receives the point from position r(p), r reversing the bits of p.
#ifndef TARQA_TRANSFORM_BIT_REVERSE_H
#define TARQA_TRANSFORM_BIT_REVERSE_H

#include <stdint.h>

void bit_reverse(float *a, uint32_t n);

#endif
