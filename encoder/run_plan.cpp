// Fewest-bits run coding. best[m] is the cost of coding cells m onward; a
// run from m that covers r cells costs its header (1 bit for r = 1, else the
// flag and a 4-bit index), a 4-bit width and width x coefficients covered.
// The sign bits do not depend on the runs and are left out.
#include "encoder/run_plan.h"

#include "decoder/coefficient_tables.h"

namespace {

struct run_option {
    int8_t length_index;
    uint16_t cells;
    uint8_t header_bits;  // run flag and index, width excluded
};

// Every run length, shortest first.
const run_option options[1 + RUN_LENGTH_COUNT] = {
    {-1, 1, 1},  {0, 2, 5},   {1, 3, 5},   {2, 4, 5},   {3, 5, 5},   {4, 6, 5},
    {5, 8, 5},   {6, 9, 5},   {7, 10, 5},  {8, 11, 5},  {9, 12, 5},  {10, 13, 5},
    {11, 14, 5}, {12, 15, 5}, {13, 16, 5}, {14, 32, 5}, {15, 64, 5},
};
const uint32_t option_count = 1 + RUN_LENGTH_COUNT;
const uint32_t width_bits = 4;

}  // namespace

uint32_t magnitude_bits(uint32_t magnitude) {
    uint32_t bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

uint32_t run_grid_cells(uint32_t frame_length) { return (frame_length - 2 + 7) / 8; }

void run_grid_widths(const int32_t *values, uint32_t frame_length, uint8_t *cell_widths) {
    const uint32_t cells = run_grid_cells(frame_length);
    for (uint32_t m = 0; m < cells; ++m) {
        const uint32_t start = 2 + 8 * m;
        const uint32_t end = start + 8 < frame_length ? start + 8 : frame_length;
        uint32_t any = 0;
        for (uint32_t i = start; i < end; ++i) {
            const int32_t v = values[i];
            any |= (uint32_t)(v < 0 ? -v : v);
        }
        // The highest set bit of the OR is that of the largest magnitude.
        cell_widths[m] = (uint8_t)magnitude_bits(any);
    }
}

void run_plan_best(const uint8_t *cell_widths, uint32_t frame_length, run_plan *out) {
    const uint32_t cells = run_grid_cells(frame_length);
    uint32_t best[RUN_PLAN_MAX_CELLS + 1];
    uint8_t choice[RUN_PLAN_MAX_CELLS];
    uint8_t width_of[RUN_PLAN_MAX_CELLS];
    best[cells] = 0;
    for (uint32_t m = cells; m-- > 0;) {
        const uint32_t start = 2 + 8 * m;
        uint32_t best_cost = 0xFFFFFFFFu;
        uint8_t best_option = 0, best_width = 0;
        uint32_t width = 0, covered = 0;
        for (uint32_t o = 0; o < option_count; ++o) {
            uint32_t end = m + options[o].cells;
            if (end > cells) end = cells;
            while (m + covered < end) {
                if (cell_widths[m + covered] > width) width = cell_widths[m + covered];
                ++covered;
            }
            uint32_t stop = 2 + 8 * end;
            if (stop > frame_length) stop = frame_length;
            const uint32_t cost =
                options[o].header_bits + width_bits + width * (stop - start) + best[end];
            if (cost < best_cost) {
                best_cost = cost;
                best_option = (uint8_t)o;
                best_width = (uint8_t)width;
            }
            // Longer runs from here cost the same header and reach no further.
            if (end == cells) break;
        }
        best[m] = best_cost;
        choice[m] = best_option;
        width_of[m] = best_width;
    }
    out->run_count = 0;
    out->bits = best[0];
    for (uint32_t m = 0; m < cells;) {
        const run_option &o = options[choice[m]];
        coded_run_choice &r = out->runs[out->run_count++];
        r.length_index = o.length_index;
        r.width = width_of[m];
        const uint32_t left = cells - m;
        r.cells = (uint16_t)(o.cells < left ? o.cells : left);
        m += r.cells;
    }
}
