// The block loop of stream_process for one block, decoding to the caller's
// destination instead of the PCM buffer.
#include "stream/next_block.h"

#include "stream/block_framing.h"
#include "stream/block_reader.h"
#include "stream/decode_block.h"

uint32_t stream_decode_next_block(stream_record *s, void *destination) {
    for (;;) {
        const uint32_t empty_fetches = s->input_ended;
        if (!buffer_block(s)) return 0;
        // An empty fetch raises input_ended and a non-empty one zeroes it, so a rise means
        // buffer_block got nothing.
        const int ran_dry = s->input_ended > empty_fetches;
        switch (frame_block(s)) {
        case BLOCK_READY: return decode_block_to(s, static_cast<uint8_t *>(destination));
        case BLOCK_WAIT: break;
        case BLOCK_LOST: s->resync_pending = 1; return 0;
        }
        // Tested after framing, so a block already complete is still decoded.
        if (ran_dry) return 0;
    }
}

uint32_t stream_block_write_bytes(const stream_record *s) {
    uint32_t bytes = 0;
    for (uint32_t g = 0; g < s->group_count; ++g) {
        const decoder_record *d = s->group_decoder[g];
        // Two groups of 5000 bytes with 1000-byte tails give 4000 + 4000, plus the last tail:
        // 9000.
        bytes += d->frame_bytes - d->tail_bytes;
    }
    // Open refuses zero channels, so group_count - 1 cannot wrap.
    return bytes + s->group_decoder[s->group_count - 1]->tail_bytes;
}
