// Analysis of one channel's frame: the coefficients that the decoder turns
// back into the same samples. The decoder's synthesis is the unscaled DCT-III
// followed by the output scale s = 2/sqrt(F) (in single precision), so for
// a frame y of F samples in 16-bit units
//   c[0] = sum_k y[k] / (F s),  c[j] = 2 sum_k y[k] cos(pi j (k + 1/2) / F) / (F s).
#ifndef TARQA_ENCODER_FRAME_ANALYSIS_H
#define TARQA_ENCODER_FRAME_ANALYSIS_H

#include <stdint.h>

// The decoder's output scale for a frame length, as the decoder rounds it.
float synthesis_scale(uint32_t frame_length);

// Replaces the F samples at `frame` by their coefficients, in place.
void analyse_frame(float *frame, uint32_t frame_length);

#endif
