// Decoder setup: the frame length, band layout, output scale and tail sizes
// of one channel group, derived from its sample rate and channel count.
#include "decoder/decoder_setup.h"

#include <math.h>
#include <string.h>

#include "decoder/cpu_probe.h"
#include "transform/transform_table.h"
#include "transform/x87_precision.h"

namespace {

// Lower ends of the quantiser bands, in Hz.
const uint32_t critical_frequencies[25] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270,  1480,  1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500,
};
const uint32_t CRITICAL_FREQUENCY_COUNT = 25;
static_assert(CRITICAL_FREQUENCY_COUNT + 1 == DECODER_BAND_EDGE_SLOTS, "one edge more than bands");

uint32_t tail_bytes_for(uint32_t frame_length, uint32_t channels) {
    // The 2 is the bytes in one 16-bit sample and the 16 is the share of the frame held back. A
    // stereo frame of 2048 gives 2048 * 2 * 2 / 16 = 512 bytes, or 256 samples counted over both
    // channels.
    return frame_length * channels * 2 / 16;
}

// Fixed part plus tail, rounded up to a multiple of 16.
uint32_t record_bytes_for(uint32_t tail_bytes) {
    return (tail_bytes + DECODER_FIXED_BYTES + 15u) & ~15u;
}

}  // namespace

uint32_t frame_length_for_rate(uint32_t sample_rate) {
    if (sample_rate >= 44100u) return 2048;
    if (sample_rate < 22050u) return 512;
    return 1024;
}

uint32_t block_frames_for_rate(uint32_t sample_rate) {
    const uint32_t frame_length = frame_length_for_rate(sample_rate);
    return frame_length - frame_length / 16;
}

uint32_t band_count_for_rate(uint32_t sample_rate) {
    const uint32_t nyquist = (sample_rate + 1) / 2;
    uint32_t band_count = 0;
    // The table ascends, so the first frequency at or above Nyquist ends the count. At 8000 Hz
    // Nyquist is 4000, the last entry below it is 3700, and the result is 18. If Nyquist comes out
    // as 0, even the entry 0 fails the test and there are no bands.
    while (band_count < CRITICAL_FREQUENCY_COUNT && critical_frequencies[band_count] < nyquist) {
        ++band_count;
    }
    return band_count;
}

uint32_t band_edges_for_rate(uint32_t sample_rate, uint32_t edges[DECODER_BAND_EDGE_SLOTS]) {
    const uint32_t band_count = band_count_for_rate(sample_rate);
    const uint32_t half = frame_length_for_rate(sample_rate) / 2;
    const uint32_t nyquist = (sample_rate + 1) / 2;
    for (uint32_t i = 0; i < band_count; ++i) {
        // The division is reached only with at least one band, which implies a Nyquist frequency
        // above 0. The product peaks at 15500 * 1024, well inside 32 bits. At 44100 Hz the 100 Hz
        // entry gives 102400 / 22050, truncated to 4.
        uint32_t edge = critical_frequencies[i] * half / nyquist;
        // An edge of 0 is raised to 1, which keeps the first pair of coefficients out of every
        // band.
        edges[i] = edge == 0 ? 1 : edge;
    }
    edges[band_count] = half;
    return band_count;
}

uint32_t band_lower_frequency(uint32_t band) {
    // An out-of-range band gives 0, which is also the true answer for band 0, so the result cannot
    // serve as a range check.
    return band < CRITICAL_FREQUENCY_COUNT ? critical_frequencies[band] : 0;
}

uint32_t decoder_record_size(uint32_t sample_rate, uint32_t channels) {
    return record_bytes_for(tail_bytes_for(frame_length_for_rate(sample_rate), channels));
}

decoder_record *decoder_setup(void *memory, uint32_t sample_rate, uint32_t channels,
                              uint32_t flags) {
    cpu_variant_fill();

    const uint32_t frame_length = frame_length_for_rate(sample_rate);
    const uint32_t frame_bytes = frame_length * channels * 2;

    decoder_record *record = static_cast<decoder_record *>(memory);
    // Only the fixed part is cleared; the tail buffer keeps whatever the caller's memory held.
    memset(record, 0, DECODER_FIXED_BYTES);
    // The pointer refers into this same block, so a record copied elsewhere byte by byte would
    // still use the old block's tail.
    record->tail =
        reinterpret_cast<int16_t *>(static_cast<uint8_t *>(memory) + DECODER_FIXED_BYTES);
    record->transform_table = transform_table;
    record->cos_count = TRANSFORM_COS_COUNT;
    record->frame_length = frame_length;
    record->frame_bytes = frame_bytes;
    record->tail_bytes = frame_bytes / 16;
    record->record_size = record_bytes_for(record->tail_bytes);
    record->flags = channels == 1 ? (flags & ~DECODER_FLAG_PLANAR) : flags;
    record->channel_count = channels;
    record->band_count = band_edges_for_rate(sample_rate, record->band_edges);

    // The count covers all channels together: 2048 mono holds back 128 samples and gets 7, 2048
    // stereo 256 and gets 8. The crossfade runs over 1 << shift samples, so the shift must match
    // the tail exactly.
    switch (record->tail_bytes / 2) {
    case 32: record->crossfade_shift = 5; break;
    case 64: record->crossfade_shift = 6; break;
    case 128: record->crossfade_shift = 7; break;
    case 256: record->crossfade_shift = 8; break;
    default: record->crossfade_shift = 0; break;
    }

    // In double precision and rounded to nearest, whatever the host has set.
    const x87_saved_control host_x87 = x87_precision_begin(X87_PRECISION_DOUBLE);
    record->output_scale = (float)(2.0 / sqrt((double)frame_length));
    x87_precision_end(host_x87);

    record->first_frame = 1;
    return record;
}
