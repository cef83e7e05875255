// Buffering the block at the read position.
#include <string.h>

#include "format/block_header.h"
#include "stream/block_reader.h"

// Keeps enough input unread for a block to be framed: the first function sets the target, the
// second compacts and fetches towards it. The target counts two headers, the block's own and the
// next one's, and never exceeds max_block_bytes.
uint32_t wanted_block_bytes(const stream_record *s) {
    const uint32_t max_block = s->header.max_block_bytes;
    if (s->input_fill - s->input_read < BLOCK_HEADER_BYTES) return max_block;
    const uint8_t *block = s->input_buffer + s->input_read;
    if (!block_sync_at(block)) return max_block;
    const uint32_t with_next_header = block_payload_size(block) + 2 * BLOCK_HEADER_BYTES;
    return with_next_header < max_block ? with_next_header : max_block;
}

int buffer_block(stream_record *s) {
    // Without this clamp the unsigned subtractions below would wrap to huge counts.
    if (s->input_read > s->input_fill) s->input_read = s->input_fill;
    const uint32_t wanted = wanted_block_bytes(s);
    if (s->input_fill - s->input_read >= wanted) return 1;

    // Move the unread bytes down only when the block cannot fit behind the
    // read position.
    if (s->input_capacity - s->input_read < wanted && s->input_read != 0) {
        // The ranges may overlap, hence memmove.
        memmove(s->input_buffer, s->input_buffer + s->input_read, s->input_fill - s->input_read);
        s->input_fill -= s->input_read;
        s->input_read = 0;
    }

    if (s->input_fill < s->input_capacity) {
        // Asks for all the free space, not just the shortfall.
        const uint32_t got =
            fetch_input(s, s->input_buffer + s->input_fill, s->input_capacity - s->input_fill);
        s->input_fill += got;
        s->input_position += got;
    }
    return s->input_fill != s->input_read;
}
