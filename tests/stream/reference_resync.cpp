// The block reader's resynchronisation as it was first written, kept as the
// reference the linear scan of stream/resync_stream.cpp is compared with:
// one unbounded call that rescans the whole buffer on every pass and takes
// the first empty refill for the end of the input.
//
// Each pass scans the buffered bytes for a sync word whose size field fits
// and behind whose payload the next sync word stands. Possible blocks that
// run past the buffered bytes are remembered and checked right after the
// refill; then the oldest max_block_bytes + 4 bytes are dropped and the
// next pass scans again from offset 0.
#include <string.h>

#include "tests/stream/reference_resync.h"

#include "format/byte_order.h"
#include "stream/block_reader.h"

namespace {

struct resync_candidate {
    uint32_t offset;
    uint32_t payload_size;
};

// Moves the bytes from `offset` to the fill end to the start of the buffer.
void move_to_start(stream_record *s, uint32_t offset) {
    memmove(s->input_buffer, s->input_buffer + offset, s->input_fill - offset);
    s->input_fill -= offset;
}

void found_block_at(stream_record *s, uint32_t offset) {
    move_to_start(s, offset);
    s->input_read = 0;
    s->resync_pending = 0;
}

uint32_t sync_at(const stream_record *s, uint32_t offset) {
    return read_u16le(s->input_buffer + offset);
}

}  // namespace

void reference_resync_stream(stream_record *s) {
    if (s->input_read > s->input_fill) s->input_read = s->input_fill;
    if (s->input_read != 0) {
        move_to_start(s, s->input_read);
        s->input_read = 0;
    }
    const uint32_t max_block = s->header.max_block_bytes;
    const uint32_t drop = max_block + BLOCK_HEADER_BYTES;

    for (;;) {
        resync_candidate candidates[RESYNC_CANDIDATES];
        uint32_t candidate_count = 0;

        // Scan: i + 4 < fill keeps the sync word and size field buffered.
        for (uint32_t i = 0; i + BLOCK_HEADER_BYTES < s->input_fill; ++i) {
            if (sync_at(s, i) != BLOCK_SYNC_WORD) continue;
            const uint32_t size = read_u16le(s->input_buffer + i + 2);
            if (size > max_block) continue;
            if (i + 8 + size <= s->input_fill) {
                if (sync_at(s, i + 4 + size) == BLOCK_SYNC_WORD) {
                    found_block_at(s, i);
                    return;
                }
            } else if (candidate_count < RESYNC_CANDIDATES) {
                candidates[candidate_count].offset = i;
                candidates[candidate_count].payload_size = size;
                ++candidate_count;
            }
        }

        uint32_t dropped = 0;
        if (s->input_fill > drop) {
            move_to_start(s, drop);
            dropped = drop;
        }

        const uint32_t room = s->input_capacity - s->input_fill;
        uint32_t got =
            s->fetch(s->user_value, s->input_buffer + s->input_fill, room, TQ_FETCH_CONTINUE);
        if (got > room) got = room;
        if (got == 0) {
            s->input_fill = 0;
            s->input_read = 0;
            s->input_ended = 1;
            s->resync_pending = 0;
            return;
        }
        s->input_fill += got;
        s->input_position += got;
        s->input_ended = 0;

        // Confirm: the following header must be buffered with at least one
        // byte behind it.
        for (uint32_t c = 0; c < candidate_count; ++c) {
            if (candidates[c].offset < dropped) continue;
            const uint32_t b = candidates[c].offset - dropped;
            const uint32_t size = candidates[c].payload_size;
            if (b + size + 8 < s->input_fill && sync_at(s, b + 4 + size) == BLOCK_SYNC_WORD) {
                found_block_at(s, b);
                return;
            }
        }
    }
}
