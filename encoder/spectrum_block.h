// Block payloads from known spectra: each channel's two float-coded
// coefficients, its quantiser index per band and the signed integer
// magnitudes of coefficients 2 onward, coded into the payload bitstream.
#ifndef TARQA_ENCODER_SPECTRUM_BLOCK_H
#define TARQA_ENCODER_SPECTRUM_BLOCK_H

#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"

namespace tarqa {

// One channel's frame as the payload codes it.
struct channel_spectrum {
    float_field coefficient0;
    float_field coefficient1;
    std::vector<uint8_t> quantisers;  // one index per band
    std::vector<int32_t> values;      // frame_length entries; 0 and 1 unused;
                                      // |value| <= 32767
};

// Quantiser bands for a sample rate, and their edges in units of two
// coefficients (band_count + 1 entries).
uint32_t band_count_for(uint32_t sample_rate);
std::vector<uint32_t> band_edges_for(uint32_t sample_rate);
// The band that coefficient `index` (2 or above) belongs to.
uint32_t band_of(const std::vector<uint32_t> &edges, uint32_t index);
// The quantiser step of an index: 10^(0.0664 * min(index, 95)) in single
// precision.
float quantiser_step(uint32_t index);

// A frame of zeros with every quantiser 0.
channel_spectrum silent_spectrum(uint32_t sample_rate);

// Codes one channel's fields: both float fields, the quantisers and runs
// covering coefficients 2 to frame_length - 1 (zeros in long runs, the rest
// in runs of 8 with the smallest width that holds them).
void put_channel(bit_writer &writer, const channel_spectrum &channel, uint32_t frame_length);

// The payload of one block: the channels of the stream in order, coded in
// groups of two (the last alone when the count is odd), each group a
// section of whole words.
std::vector<uint8_t> spectrum_payload(const std::vector<channel_spectrum> &channels,
                                      uint32_t sample_rate);

}  // namespace tarqa

#endif
