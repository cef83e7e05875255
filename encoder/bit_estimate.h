// A cheap estimate of the bits a channel's frame takes for a choice of
// quantiser indices, for the rate search: it does not quantise or plan
// runs. It keeps, per frame, the largest magnitude of each piece of a grid
// cell that lies in one band (a cell's width is that of its largest
// quantised magnitude) and, per band, how many coefficients stay non-zero
// at each quantiser index (each costs a sign bit). Runs are priced as if
// cells of equal width shared one header and zero cells ran together.
#ifndef TARQA_ENCODER_BIT_ESTIMATE_H
#define TARQA_ENCODER_BIT_ESTIMATE_H

#include <stdint.h>

#include "encoder/band_layout.h"
#include "encoder/run_plan.h"

#define BIT_ESTIMATE_MAX_PIECES (RUN_PLAN_MAX_CELLS + BAND_LAYOUT_MAX_BANDS)
#define BIT_ESTIMATE_LEVELS 97u  // quantiser indices 0..95, and "never"

struct bit_estimate {
    uint32_t cells;
    uint32_t band_count;
    uint32_t fixed_bits;  // float fields and quantiser indices
    uint32_t piece_count;
    float piece_peak[BIT_ESTIMATE_MAX_PIECES];
    uint8_t piece_band[BIT_ESTIMATE_MAX_PIECES];
    uint16_t piece_cell[BIT_ESTIMATE_MAX_PIECES];
    // nonzero_from[b][q]: coefficients of band b still non-zero at index q.
    uint16_t nonzero_from[BAND_LAYOUT_MAX_BANDS][BIT_ESTIMATE_LEVELS];
};

void bit_estimate_prepare(const float *coefficients, const band_layout *layout, bit_estimate *out);

uint32_t bit_estimate_bits(const bit_estimate *e, const uint8_t *indices);

#endif
