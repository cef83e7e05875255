// The seek skip: from the position the host wrote through "Stream seek
// position" forward to the next block boundary of the seek table.
#include "stream/block_reader.h"

namespace {

// The block boundary a seek to `position` lands on: entry 0 for any
// position up to entry 0, else the first later entry above the position,
// else the end of the file.
uint32_t seek_target(const stream_record *s, uint32_t position) {
    const uint32_t count = s->header.seek_entry_count;
    if (position <= s->block_ends[0]) return s->block_ends[0];
    for (uint32_t k = 1; k < count; ++k) {
        if (s->block_ends[k] > position) return s->block_ends[k];
    }
    return s->header.file_size;
}

}  // namespace

void apply_pending_seek(stream_record *s) {
    if (s->header.seek_entry_count == 0) return;

    // The host has moved its input to input_position; whatever is still
    // buffered came from before that position and would be taken for the
    // bytes behind it. It is dropped before the skip (the skip reads
    // through the buffer's storage). Decoded PCM is kept.
    s->input_fill = 0;
    s->input_read = 0;

    const uint32_t position = s->input_position;
    const uint32_t target = seek_target(s, position);
    if (target > position) discard_input(s, target - position);
    s->seek_pending = 0;
}

void discard_input(stream_record *s, uint32_t count) {
    while (count != 0) {
        const uint32_t chunk = count < s->input_capacity ? count : s->input_capacity;
        fetch_input(s, s->input_buffer, chunk);
        s->input_position += chunk;
        count -= chunk;
        // The input has ended: the rest counts as skipped without asking
        // for it chunk by chunk. A header may claim a file size of 4 GiB
        // over a buffer of a few bytes; asking on would keep the host busy
        // with hundreds of millions of empty fetches in one process call.
        // One empty fetch alone is a short read like any other.
        if (input_has_ended(s)) {
            s->input_position += count;
            return;
        }
    }
}
