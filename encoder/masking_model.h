// The psychoacoustic model: for each quantiser band of a channel's frame,
// the noise energy (in squared coefficient units, summed over the band) that
// the signal masks. A band's masker is the energy of every band spread over
// the Bark scale (steeper towards lower frequencies than towards higher
// ones), lowered by an offset that grows with the band's tonality (a tone
// masks noise less than noise does); the absolute threshold of hearing sets
// a floor.
#ifndef TARQA_ENCODER_MASKING_MODEL_H
#define TARQA_ENCODER_MASKING_MODEL_H

#include <stdint.h>

#include "encoder/band_layout.h"

// What the model derives from the band layout alone, once per session.
struct masking_tables {
    uint32_t band_count;
    float spreading[BAND_LAYOUT_MAX_BANDS][BAND_LAYOUT_MAX_BANDS];  // [maskee][masker]
    float quiet_threshold[BAND_LAYOUT_MAX_BANDS];  // energy at the threshold of hearing
    float coefficient_count[BAND_LAYOUT_MAX_BANDS];
};

// One channel's frame through the model.
struct band_masking {
    float energy[BAND_LAYOUT_MAX_BANDS];  // sum of c^2 over the band
    float peak[BAND_LAYOUT_MAX_BANDS];    // largest |c| in the band
    float mask[BAND_LAYOUT_MAX_BANDS];    // noise energy the band may carry unheard
};

void masking_tables_for(const band_layout *layout, masking_tables *out);

void masking_model_run(const float *coefficients, const band_layout *layout,
                       const masking_tables *tables, band_masking *out);

#endif
