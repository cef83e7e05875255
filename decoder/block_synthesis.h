// One channel group's frame of a block payload into 16-bit PCM.
#ifndef TARQA_DECODER_BLOCK_SYNTHESIS_H
#define TARQA_DECODER_BLOCK_SYNTHESIS_H

#include <stdint.h>

#include "decoder/synthesis_forms.h"

// Scratch that one group's decode needs: frame_length * channels floats.
// The stream's block decode provides at least this much, 16-byte aligned.
#define SYNTHESIS_SCRATCH_BYTES 65536u

// Decodes the group's section starting at `payload` (the block payload ends
// at `payload_end`), writes the frame's PCM at `output` and rewrites `tail`.
// Returns the payload bytes consumed, a multiple of 4; a result that takes
// the position past `payload_end` means the block is damaged.
uint32_t decode_group_frame(const uint8_t *payload, uint32_t frame_length, float output_scale,
                            uint32_t channel_count, uint32_t flags, uint32_t cos_count,
                            const float *transform_table, int16_t *output,
                            const uint8_t *payload_end, uint32_t band_count,
                            const uint32_t *band_edges, float *scratch, uint32_t tail_bytes,
                            uint32_t crossfade_shift, int16_t *tail);

// The same with the conversion and crossfade forms given by the caller
// instead of chosen from the CPU variant word; lets tests and benchmarks run
// every form on any processor.
uint32_t decode_group_frame_with_forms(
    const synthesis_forms *forms, const uint8_t *payload, uint32_t frame_length, float output_scale,
    uint32_t channel_count, uint32_t flags, uint32_t cos_count, const float *transform_table,
    int16_t *output, const uint8_t *payload_end, uint32_t band_count, const uint32_t *band_edges,
    float *scratch, uint32_t tail_bytes, uint32_t crossfade_shift, int16_t *tail);

#endif
