// Per-channel-group decoder state, followed in the same memory by the tail
// buffer of held-back PCM.
#ifndef TARQA_DECODER_DECODER_RECORD_H
#define TARQA_DECODER_DECODER_RECORD_H

#include <stdint.h>

#define DECODER_FLAG_PLANAR 2u
#define DECODER_BAND_EDGE_SLOTS 26u

// The fixed part. Its 16-byte alignment rounds its size up to a multiple of
// 16, so the tail right behind it stays 16-byte aligned for the vector paths:
// 160 bytes with 32-bit pointers, 176 on x86-64.
struct alignas(16) decoder_record {
    int16_t *tail;                 // tail buffer, right after the fixed part
    const float *transform_table;  // the shared transform table
    uint32_t frame_length;         // 512, 1024 or 2048
    float output_scale;            // 2 / sqrt(frame_length)
    uint32_t frame_bytes;          // frame_length * channels * 2
    uint32_t tail_bytes;           // frame_bytes / 16
    uint32_t crossfade_shift;      // log2(tail_bytes / 2) for 32..256 samples, else 0
    uint32_t channel_count;        // 1 or 2
    uint32_t first_frame;          // 1 until the group's first block is decoded
    uint32_t band_count;           // 0..25
    uint32_t cos_count;            // 2048
    uint32_t flags;                // DECODER_FLAG_PLANAR, dropped for mono
    uint32_t record_size;          // fixed part + tail, rounded up to 16
    uint32_t band_edges[DECODER_BAND_EDGE_SLOTS];
};

#define DECODER_FIXED_BYTES ((uint32_t)sizeof(decoder_record))

static_assert(DECODER_FIXED_BYTES % 16 == 0, "the tail must stay 16-byte aligned");
static_assert(sizeof(void *) != 4 || DECODER_FIXED_BYTES == 160, "32-bit fixed part is 160 bytes");
static_assert(sizeof(void *) != 8 || DECODER_FIXED_BYTES == 176, "x86-64 fixed part is 176 bytes");

#endif
