// The run coding of a channel's integer coefficients 2 to F - 1 with the
// fewest bits. Runs start on the grid 2 + 8m, each covers 8 coefficients
// (run flag 0) or 8 x run_lengths[index] (run flag 1 and a 4-bit index), the
// last one cut at the frame end, and codes every magnitude with the run's
// 4-bit width (plus a sign bit for each non-zero one). Dynamic programming
// over the grid finds the cheapest sequence of runs.
#ifndef TARQA_ENCODER_RUN_PLAN_H
#define TARQA_ENCODER_RUN_PLAN_H

#include <stdint.h>

// Grid positions for the longest frame: (2048 - 2) / 8 rounded up.
#define RUN_PLAN_MAX_CELLS 256u

struct coded_run_choice {
    int8_t length_index;  // -1: run flag 0 (8 coefficients); else the run-length index
    uint8_t width;        // 0..15
    uint16_t cells;       // grid cells of 8 coefficients covered (the last one possibly short)
};

struct run_plan {
    uint32_t run_count;
    coded_run_choice runs[RUN_PLAN_MAX_CELLS];
    uint32_t bits;  // run headers, widths and magnitudes; sign bits not included
};

// Bits of a magnitude: 0 for 0, else the position of its highest set bit + 1.
uint32_t magnitude_bits(uint32_t magnitude);

// Cells of the grid for a frame length, and the width each cell needs.
uint32_t run_grid_cells(uint32_t frame_length);
void run_grid_widths(const int32_t *values, uint32_t frame_length, uint8_t *cell_widths);

// The cheapest plan for cells of the given widths.
void run_plan_best(const uint8_t *cell_widths, uint32_t frame_length, run_plan *out);

#endif
