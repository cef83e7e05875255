// The masking model's constants and its per-frame evaluation.
#include "encoder/masking_model.h"

#include <math.h>

namespace {

// Full-scale sine (amplitude 32768) taken as this sound pressure level.
const double full_scale_spl_db = 96.0;
// The threshold of hearing is capped here: above about 16 kHz it climbs so
// steeply that it would silence whole bands of audible material.
const double quiet_threshold_cap_db = 40.0;
// Spreading slopes in dB per Bark, towards higher and lower maskees, and
// the level below which a masker's contribution is dropped.
const double spread_upward_db_per_bark = 12.0;
const double spread_downward_db_per_bark = 25.0;
const double spread_floor_db = -60.0;
// Masker-to-threshold offsets for noise-like and tone-like bands.
const double noise_offset_db = 6.0;
const double tone_offset_db = 18.0;

double bark(double hz) {
    return 13.0 * atan(0.00076 * hz) + 3.5 * atan((hz / 7500.0) * (hz / 7500.0));
}

// Threshold of hearing in dB SPL at `hz`.
double quiet_threshold_db(double hz) {
    double k = hz / 1000.0;
    if (k < 0.05) k = 0.05;
    const double db =
        3.64 * pow(k, -0.8) - 6.5 * exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
    return db < quiet_threshold_cap_db ? db : quiet_threshold_cap_db;
}

}  // namespace

void masking_tables_for(const band_layout *layout, masking_tables *out) {
    const uint32_t count = layout->band_count;
    const double nyquist = layout->sample_rate / 2.0;
    double centre_bark[BAND_LAYOUT_MAX_BANDS];
    out->band_count = count;
    // Noise of variance v in the time domain gives F v / 2 of coefficient
    // energy over the frame; a sine of amplitude A has variance A^2 / 2.
    const double zero_spl_amplitude = 32768.0 * pow(10.0, -full_scale_spl_db / 20.0);
    for (uint32_t b = 0; b < count; ++b) {
        const double low = layout->band_frequency[b];
        double high = b + 1 < count ? layout->band_frequency[b + 1] : nyquist;
        if (high > nyquist) high = nyquist;
        const double centre = 0.5 * (low + high);
        centre_bark[b] = bark(centre);
        const double variance = zero_spl_amplitude * zero_spl_amplitude / 2.0 *
                                pow(10.0, quiet_threshold_db(centre) / 10.0);
        out->quiet_threshold[b] = (float)(layout->frame_length * variance / 2.0);
        out->coefficient_count[b] = (float)(layout->band_start[b + 1] - layout->band_start[b]);
    }
    for (uint32_t maskee = 0; maskee < count; ++maskee) {
        for (uint32_t masker = 0; masker < count; ++masker) {
            const double d = centre_bark[maskee] - centre_bark[masker];
            double db = d >= 0 ? -spread_upward_db_per_bark * d : spread_downward_db_per_bark * d;
            out->spreading[maskee][masker] =
                db < spread_floor_db ? 0.0f : (float)pow(10.0, db / 10.0);
        }
    }
}

void masking_model_run(const float *coefficients, const band_layout *layout,
                       const masking_tables *tables, band_masking *out) {
    const uint32_t count = layout->band_count;
    float offset[BAND_LAYOUT_MAX_BANDS];
    for (uint32_t b = 0; b < count; ++b) {
        float energy = 0.0f, peak = 0.0f;
        for (uint32_t j = layout->band_start[b]; j < layout->band_start[b + 1]; ++j) {
            const float c = coefficients[j];
            energy += c * c;
            const float m = fabsf(c);
            if (m > peak) peak = m;
        }
        out->energy[b] = energy;
        out->peak[b] = peak;
        // Tonality from the peak-to-mean power ratio: about 2 ln n for noise
        // over n coefficients, n for a lone tone.
        const float n = tables->coefficient_count[b];
        float tonality = 0.0f;
        if (energy > 0.0f && n > 2.0f) {
            const float ratio = peak * peak * n / energy;
            const float noise_ratio = 2.0f * logf(n) + 1.0f;
            tonality = (ratio - noise_ratio) / (n - noise_ratio);
            if (tonality < 0.0f) tonality = 0.0f;
            if (tonality > 1.0f) tonality = 1.0f;
        }
        offset[b] = (float)pow(
            10.0, -(noise_offset_db + (tone_offset_db - noise_offset_db) * tonality) / 10.0);
    }
    for (uint32_t b = 0; b < count; ++b) {
        float spread = 0.0f;
        for (uint32_t k = 0; k < count; ++k) spread += tables->spreading[b][k] * out->energy[k];
        float mask = spread * offset[b];
        if (mask < tables->quiet_threshold[b]) mask = tables->quiet_threshold[b];
        out->mask[b] = mask;
    }
}
