// Band layout: taken from the decoder's own rules for the rate, so the
// encoder codes exactly the layout the decoder reads.
#include "encoder/band_layout.h"

#include "decoder/decoder_setup.h"

void band_layout_for_rate(uint32_t sample_rate, band_layout *out) {
    const uint32_t frame_length = frame_length_for_rate(sample_rate);
    out->sample_rate = sample_rate;
    out->frame_length = frame_length;
    out->hop = block_frames_for_rate(sample_rate);
    uint32_t edges[DECODER_BAND_EDGE_SLOTS];
    const uint32_t count = band_edges_for_rate(sample_rate, edges);
    out->band_count = count;
    // The decoder counts edges in pairs of coefficients.
    for (uint32_t b = 0; b <= count; ++b) out->band_start[b] = 2 * edges[b];
    for (uint32_t b = 0; b < count; ++b) out->band_frequency[b] = band_lower_frequency(b);
}
