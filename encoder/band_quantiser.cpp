/*
 * Turns coefficients into signed integers under one table step per band, and measures the error
 * that leaves. Two searches map a band's peak or a wanted step size to a table index. The chosen
 * indices then drive the quantising pass, and the noise measurement must be given those same
 * indices and the values that pass produced, or its result describes a different coding.
 */
#include "encoder/band_quantiser.h"

#include <math.h>

#include "decoder/coefficient_tables.h"

uint32_t finest_quantiser_index(float peak) {
    uint32_t index = 0;
    // The test is the one quantise_frame relies on: peak / step <= 32767,
    // so no magnitude rounds above 32767.
    while (index < QUANTISER_INDEX_MAX &&
           (double)peak > (double)QUANTISER_MAGNITUDE_MAX * (double)quantiser_steps[index]) {
        ++index;
    }
    return index;
}

uint32_t quantiser_index_at_most(double step) {
    // Written as a negated comparison so that a NaN step also returns 0 and never reaches the
    // logarithm.
    if (!(step >= (double)quantiser_steps[0])) return 0;
    // Start from the logarithm, then settle on the table's own values.
    int index = (int)(log10(step) / 0.0664);
    // Both clamps keep the table reads of the two loops below in bounds; the loops then correct an
    // estimate that is off in either direction.
    if (index > (int)QUANTISER_INDEX_MAX) index = (int)QUANTISER_INDEX_MAX;
    if (index < 0) index = 0;
    while (index > 0 && (double)quantiser_steps[index] > step) --index;
    while (index < (int)QUANTISER_INDEX_MAX && (double)quantiser_steps[index + 1] <= step) ++index;
    return (uint32_t)index;
}

uint32_t quantise_frame(const float *coefficients, const band_layout *layout,
                        const uint8_t *indices, double one_threshold, int32_t *values) {
    values[0] = 0;
    values[1] = 0;
    uint32_t nonzero = 0;
    for (uint32_t b = 0; b < layout->band_count; ++b) {
        const double inverse = 1.0 / (double)quantiser_steps[indices[b]];
        for (uint32_t j = layout->band_start[b]; j < layout->band_start[b + 1]; ++j) {
            const double x = (double)coefficients[j] * inverse;
            const double m = fabs(x);
            int32_t v = (int32_t)(m + 0.5);
            // Only a magnitude of 1 is affected: with a threshold of 0.65, 0.6 rounds to 1 and is
            // dropped to 0, while 0.7 stays 1 and 1.5 still becomes 2.
            if (v == 1 && m < one_threshold) v = 0;
            if (v > QUANTISER_MAGNITUDE_MAX) v = QUANTISER_MAGNITUDE_MAX;
            nonzero += v != 0;
            values[j] = x < 0 ? -v : v;
        }
    }
    // Without bands (no rate this low occurs in practice) the decoder sets
    // every coefficient from 2 on to zero.
    for (uint32_t j = layout->band_start[layout->band_count]; j < layout->frame_length; ++j)
        values[j] = 0;
    // With no bands, band_start[0] already equals the frame length, so the loop above does nothing
    // and this one does the clearing.
    if (layout->band_count == 0)
        for (uint32_t j = 2; j < layout->frame_length; ++j) values[j] = 0;
    return nonzero;
}

double band_noise(const float *coefficients, const band_layout *layout, uint32_t band,
                  const uint8_t *indices, const int32_t *values) {
    const float step = quantiser_steps[indices[band]];
    double noise = 0.0;
    for (uint32_t j = layout->band_start[band]; j < layout->band_start[band + 1]; ++j) {
        // The product is rounded to single precision before the subtraction, so that rounding
        // counts as noise too.
        const double d = (double)coefficients[j] - (double)(float)(step * (float)values[j]);
        noise += d * d;
    }
    return noise;
}
