#include "stream/block_framing.h"

#include "format/block_header.h"
#include "stream/block_reader.h"

block_framing frame_block(const stream_record *s) {
    const uint32_t unread = s->input_fill - s->input_read;
    // buffer_block reads again only while it holds less than it wants; once
    // it holds that much, or the input has ended, the bytes at the read
    // position will not grow.
    const int more_may_come = !input_has_ended(s) && unread < wanted_block_bytes(s);

    if (unread < BLOCK_HEADER_BYTES) return more_may_come ? BLOCK_WAIT : BLOCK_LOST;

    const uint8_t *block = s->input_buffer + s->input_read;
    if (!block_sync_at(block)) return BLOCK_LOST;

    const uint32_t end = s->input_read + BLOCK_HEADER_BYTES + block_payload_size(block);
    if (end > s->input_fill) return more_may_come ? BLOCK_WAIT : BLOCK_LOST;
    if (end == s->input_fill) return BLOCK_READY;
    if (end + 1 == s->input_fill) {
        // Only one byte of the next sync word is here: wait for the rest,
        // and decode the block as the last one as soon as a fetch delivers
        // nothing.
        return more_may_come && s->input_ended == 0 ? BLOCK_WAIT : BLOCK_READY;
    }
    return block_sync_at(s->input_buffer + end) ? BLOCK_READY : BLOCK_LOST;
}
