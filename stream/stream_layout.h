// Where each part of a stream's one host allocation lies, worked out from
// the container header before anything is allocated.
#ifndef TARQA_STREAM_STREAM_LAYOUT_H
#define TARQA_STREAM_STREAM_LAYOUT_H

#include <stdint.h>

#include "stream/stream_record.h"

// Every part starts at a multiple of this many bytes from the block start.
#define STREAM_PART_ALIGN 64u

struct stream_layout {
    uint32_t frame_length;
    uint32_t group_count;
    uint32_t group_channels[CONTAINER_MAX_GROUPS];
    uint32_t group_record_bytes[CONTAINER_MAX_GROUPS];
    uint32_t block_ends_offset;  // block_ends: 4 * seek_entry_count bytes
    uint32_t input_offset;       // the input buffer
    uint32_t input_capacity;     // 2 * (largest_block + 4)
    uint32_t decoder_offset;     // the decoder records, back to back
    uint32_t decoder_bytes;
    uint32_t pcm_offset;  // the decoded-PCM buffer
    uint32_t pcm_bytes;
    uint32_t total_bytes;  // end of the PCM buffer rounded up to 64
};

// Fills `out` for a stream record of `record_bytes` bytes and returns 1, or
// returns 0 when the header values are refused: channels 0 or above 8,
// sample rate 0, or any size or offset that does not fit in 32 bits.
int stream_layout_compute(uint32_t record_bytes, uint32_t channels, uint32_t sample_rate,
                          uint32_t largest_block, uint32_t seek_entry_count, stream_layout *out);

#endif
