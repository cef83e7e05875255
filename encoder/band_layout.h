// The frame length and quantiser bands the decoder derives from a sample
// rate: the encoder codes exactly the layout the decoder will read.
#ifndef TARQA_ENCODER_BAND_LAYOUT_H
#define TARQA_ENCODER_BAND_LAYOUT_H

#include <stdint.h>

#define BAND_LAYOUT_MAX_BANDS 25u

struct band_layout {
    uint32_t sample_rate;
    uint32_t frame_length;  // 512, 1024 or 2048
    uint32_t hop;           // samples per channel one block delivers: 15/16 of the frame
    uint32_t band_count;    // 0..25
    // Band b covers coefficients band_start[b] up to band_start[b + 1]
    // (exclusive); band_start[0] is 2 and band_start[band_count] the frame
    // length. Coefficients 0 and 1 belong to no band.
    uint32_t band_start[BAND_LAYOUT_MAX_BANDS + 1];
    // Lower edge of each band in Hz.
    uint32_t band_frequency[BAND_LAYOUT_MAX_BANDS];
};

void band_layout_for_rate(uint32_t sample_rate, band_layout *out);

#endif
