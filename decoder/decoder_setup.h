// Decoder setup for one channel group, and the process-wide CPU variant word.
#ifndef TARQA_DECODER_DECODER_SETUP_H
#define TARQA_DECODER_DECODER_SETUP_H

#include <stdint.h>

#include "decoder/decoder_record.h"

// Frame length chosen by the sample rate: 2048 at 44100 and above, 1024 at
// 22050 and above, else 512 (unsigned comparisons).
uint32_t frame_length_for_rate(uint32_t sample_rate);

// Frames one block delivers per channel: the frame length less the 1/16 the
// crossfade holds back for the next block.
uint32_t block_frames_for_rate(uint32_t sample_rate);

// Quantiser bands for a sample rate: one per critical frequency below the
// Nyquist frequency (sample_rate + 1) / 2, at most 25.
uint32_t band_count_for_rate(uint32_t sample_rate);

// The band edges in units of two coefficients, band_count_for_rate + 1 of
// them (the last is half the frame length), into `edges`. Returns the band
// count.
uint32_t band_edges_for_rate(uint32_t sample_rate, uint32_t edges[DECODER_BAND_EDGE_SLOTS]);

// The critical frequency in Hz at which band `band` (0 to 24) begins, the
// frequency its lower edge is derived from.
uint32_t band_lower_frequency(uint32_t band);

// Bytes of the decoder record for a group: fixed part + tail, rounded up to
// 16. This is what the caller allocates before setup; setup stores the same
// value in record_size.
uint32_t decoder_record_size(uint32_t sample_rate, uint32_t channels);

// Fills the record at `record` (caller's memory of decoder_record_size
// bytes, 16-byte aligned) and returns it. Cannot fail. The first setup in the
// process fills the CPU variant word.
decoder_record *decoder_setup(void *record, uint32_t sample_rate, uint32_t channels,
                              uint32_t flags);

#endif
