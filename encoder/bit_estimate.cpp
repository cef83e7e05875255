/*
 * Prices one channel's frame for many candidate sets of quantiser indices from a summary taken
 * once. bit_estimate_prepare walks the coefficients a single time and reduces them to peaks per
 * piece and non-zero counts per band and index. bit_estimate_bits reads only that summary and the
 * given indices, so a search can call it again and again, provided prepare has run for the current
 * frame.
 */
#include "encoder/bit_estimate.h"

#include <string.h>

#include "decoder/coefficient_tables.h"
#include "encoder/band_quantiser.h"

namespace {

// log2(x) for x > 0 from the float's exponent and a quadratic in its
// mantissa (within 0.01).
inline float fast_log2(float x) {
    uint32_t bits;
    memcpy(&bits, &x, 4);
    const float e = (float)((int32_t)(bits >> 23) - 127);
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    memcpy(&m, &bits, 4);
    const float t = m - 1.0f;
    // The quadratic is 0 at t = 0 and 1 at t = 1, so the result stays continuous from one octave
    // to the next. For x = 3, e is 1 and t is 0.5, giving 1.587 against a true 1.585.
    return e + t * (1.3466f - 0.3466f * t);
}

// Quantiser indices per octave: 1 / (0.0664 log2(10)).
const float indices_per_octave = 4.53367f;

inline uint32_t width_of(uint32_t magnitude) {
    // __builtin_clz is undefined for 0, hence the separate case. A magnitude of 5 has width 3.
    return magnitude == 0 ? 0u : 32u - (uint32_t)__builtin_clz(magnitude);
}

}  // namespace

void bit_estimate_prepare(const float *c, const band_layout *layout, bit_estimate *out) {
    const uint32_t frame_length = layout->frame_length;
    out->cells = run_grid_cells(frame_length);
    out->band_count = layout->band_count;
    out->fixed_bits = 2 * 29 + 8 * layout->band_count;
    out->piece_count = 0;
    uint32_t counts[BIT_ESTIMATE_LEVELS];
    for (uint32_t b = 0; b < layout->band_count; ++b) {
        memset(counts, 0, sizeof counts);
        const uint32_t start = layout->band_start[b], end = layout->band_start[b + 1];
        uint32_t j = start;
        while (j < end) {
            // The grid starts at coefficient 2, so j must be at least 2 or the subtraction wraps.
            // A band edge inside a cell ends the piece early, and the next band's first piece then
            // carries the same cell number.
            const uint32_t cell = (j - 2) / 8;
            uint32_t stop = 2 + 8 * (cell + 1);
            if (stop > end) stop = end;
            float peak = 0.0f;
            for (; j < stop; ++j) {
                const float m = c[j] < 0 ? -c[j] : c[j];
                if (m > peak) peak = m;
                // Non-zero while |c| >= step / 2: up to the index floor(log(2|c|)).
                uint32_t level = 0;  // "never non-zero" sits at 0 after the shift below
                if (m >= 0.5f) {
                    const float l = fast_log2(2.0f * m) * indices_per_octave;
                    level =
                        l >= (float)QUANTISER_INDEX_MAX ? QUANTISER_INDEX_MAX + 1 : (uint32_t)l + 1;
                }
                ++counts[level];
            }
            out->piece_peak[out->piece_count] = peak;
            out->piece_band[out->piece_count] = (uint8_t)b;
            out->piece_cell[out->piece_count] = (uint16_t)cell;
            ++out->piece_count;
        }
        // counts[l] holds coefficients non-zero for indices 0..l-1.
        uint32_t running = 0;
        // Sums from the top down, so each entry holds the counts of all higher levels. With
        // counts[1] = 3 and counts[2] = 5 alone, index 0 gets 8, index 1 gets 5 and index 2 gets
        // 0.
        for (uint32_t q = BIT_ESTIMATE_LEVELS; q-- > 0;) {
            if (q + 1 < BIT_ESTIMATE_LEVELS) running += counts[q + 1];
            out->nonzero_from[b][q] = (uint16_t)running;
        }
    }
}

uint32_t bit_estimate_bits(const bit_estimate *e, const uint8_t *indices) {
    uint8_t widths[RUN_PLAN_MAX_CELLS];
    memset(widths, 0, e->cells);
    float inverse[BAND_LAYOUT_MAX_BANDS];
    uint32_t bits = e->fixed_bits;
    for (uint32_t b = 0; b < e->band_count; ++b) {
        inverse[b] = 1.0f / quantiser_steps[indices[b]];
        bits += e->nonzero_from[b][indices[b]];
    }
    for (uint32_t p = 0; p < e->piece_count; ++p) {
        uint32_t v = (uint32_t)(e->piece_peak[p] * inverse[e->piece_band[p]] + 0.5f);
        if (v > QUANTISER_MAGNITUDE_MAX) v = QUANTISER_MAGNITUDE_MAX;
        const uint8_t w = (uint8_t)width_of(v);
        // A cell split between bands takes the widest of its pieces, each scaled by its own band's
        // step.
        if (w > widths[e->piece_cell[p]]) widths[e->piece_cell[p]] = w;
    }
    // No width equals 0xFF, so a non-zero first cell pays for its header.
    uint32_t previous = 0xFF, zero_cells = 0;
    for (uint32_t m = 0; m < e->cells; ++m) {
        const uint32_t w = widths[m];
        if (w == 0) {
            // Zero cells: one 9-bit run per stretch of up to 64 cells.
            if (zero_cells % 64 == 0) bits += 9;
            ++zero_cells;
        } else {
            zero_cells = 0;
            if (w != previous) bits += 9;
            bits += 8 * w;
        }
        // Zero widths are remembered too, so the widths 3, 0, 3 cost three headers.
        previous = w;
    }
    return bits;
}
