#include "stream/decode_block.h"

#include <string.h>

#include "decoder/block_synthesis.h"
#include "format/block_header.h"
#include "stream/interleave_channels.h"

namespace {

// The block's decode for both entry points, inlined into each, so that the
// process call's stack and code stay as they were before the second one.
inline __attribute__((always_inline)) uint32_t decode_to(stream_record *s,
                                                         uint8_t *const pcm_start) {
    // Lives only for this block; each group's synthesis reuses it. The
    // vector code needs it 16-byte aligned, and a 32-bit host may call with
    // a stack aligned to 4 bytes only, so the alignment is made here rather
    // than assumed of the stack.
    uint8_t scratch_bytes[SYNTHESIS_SCRATCH_BYTES + 15];
    float *const scratch = reinterpret_cast<float *>(
        (reinterpret_cast<uintptr_t>(scratch_bytes) + 15) & ~static_cast<uintptr_t>(15));

    uint8_t *output = pcm_start;
    const uint8_t *const buffer = s->input_buffer;
    const uint32_t payload_size = block_payload_size(buffer + s->input_read);
    uint32_t position = s->input_read + BLOCK_HEADER_BYTES;
    const uint32_t end = position + payload_size;
    uint32_t total = 0;
    uint32_t share = 0;

    for (uint32_t g = 0; g < s->group_count; ++g) {
        decoder_record *d = s->group_decoder[g];
        const uint32_t shift = d->first_frame ? 0 : d->crossfade_shift;
        share = d->frame_bytes - d->tail_bytes;
        // A group with no payload left writes nothing; its share of the
        // block's PCM is delivered as silence rather than as whatever the
        // buffer held before.
        if (position >= end) memset(output, 0, share);
        const uint32_t consumed = decode_group_frame(
            buffer + position, d->frame_length, d->output_scale, d->channel_count, d->flags,
            d->cos_count, d->transform_table, reinterpret_cast<int16_t *>(output), buffer + end,
            d->band_count, d->band_edges, scratch, d->tail_bytes, shift, d->tail);
        position += consumed;
        d->first_frame = 0;
        if (position > end) {
            s->resync_pending = 1;
            s->input_read = end < s->input_fill ? end : s->input_fill;
            return 0;
        }
        output += share;
        total += share;
    }

    if (s->header.channels > 2) {
        const uint32_t last_channels = s->group_channels[s->group_count - 1];
        interleave_channels(reinterpret_cast<int16_t *>(pcm_start), share / 2 / last_channels,
                            s->header.channels);
    }
    s->input_read = position;
    return total;
}

}  // namespace

void decode_block(stream_record *s) {
    s->pcm_available += decode_to(s, reinterpret_cast<uint8_t *>(s->pcm_buffer) + s->pcm_available);
}

uint32_t decode_block_to(stream_record *s, uint8_t *output) { return decode_to(s, output); }
