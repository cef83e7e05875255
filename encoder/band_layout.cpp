// Band layout: the decoder's rule, band edges at the critical frequencies
// scaled to the frame's half length over the Nyquist frequency.
#include "encoder/band_layout.h"

#include "decoder/decoder_setup.h"

namespace {

const uint32_t critical_frequencies[BAND_LAYOUT_MAX_BANDS] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080,  1270,  1480,  1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500,
};

}  // namespace

void band_layout_for_rate(uint32_t sample_rate, band_layout *out) {
    const uint32_t frame_length = frame_length_for_rate(sample_rate);
    const uint32_t half = frame_length / 2;
    const uint32_t nyquist = (sample_rate + 1) / 2;
    out->sample_rate = sample_rate;
    out->frame_length = frame_length;
    out->hop = frame_length - frame_length / 16;
    uint32_t count = 0;
    while (count < BAND_LAYOUT_MAX_BANDS && critical_frequencies[count] < nyquist) ++count;
    out->band_count = count;
    for (uint32_t b = 0; b < count; ++b) {
        const uint32_t edge = critical_frequencies[b] * half / nyquist;
        out->band_start[b] = 2 * (edge == 0 ? 1 : edge);
        out->band_frequency[b] = critical_frequencies[b];
    }
    out->band_start[count] = frame_length;
}
