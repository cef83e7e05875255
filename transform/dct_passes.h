// The three linear passes of the inverse DCT around its complex FFT, each in
// place on the n values of `a`. `c_table` is the cosine table C (the
// transform table from index cos_count/4 on), `cos_count` its length.
// Exposed so that tests and the benchmark can run them one by one.
#ifndef TARQA_TRANSFORM_DCT_PASSES_H
#define TARQA_TRANSFORM_DCT_PASSES_H

#include <stdint.h>

void dct_pre_rotate(float *a, uint32_t n, uint32_t cos_count, const float *c_table);
void rfft_post_plus(float *a, uint32_t n, uint32_t cos_count, const float *c_table);
void dct_post_fold(float *a, uint32_t n);

// rfft_post_plus followed by dct_post_fold, in one sweep with identical
// results; this is what inverse_dct runs.
void rfft_post_fold(float *a, uint32_t n, uint32_t cos_count, const float *c_table);

#endif
