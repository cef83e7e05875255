/*
 * Turns a frame into coefficients with a forward DCT, then rescales them to cancel the synthesis
 * gain.
 */
#include "encoder/frame_analysis.h"

#include <math.h>

#include "encoder/forward_dct.h"
#include "transform/transform_table.h"

float synthesis_scale(uint32_t frame_length) { return (float)(2.0 / sqrt((double)frame_length)); }

void analyse_frame(float *frame, uint32_t frame_length) {
    forward_dct(frame, frame_length, TRANSFORM_COS_COUNT, transform_table);
    // For F = 1024 the scale is 0.0625 and norm is 64, so the factors are 1/64 and 1/32.
    const double norm = (double)frame_length * (double)synthesis_scale(frame_length);
    const float first = (float)(1.0 / norm);
    const float rest = (float)(2.0 / norm);
    frame[0] *= first;
    for (uint32_t j = 1; j < frame_length; ++j) frame[j] *= rest;
}
