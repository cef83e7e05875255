// The input side of an open stream: keeps the input buffer filled through
// the host's fetch callback, finds the block framing again after it was
// lost, carries out a requested seek and throws input away.
//
// Invariant: 0 <= input_read <= input_fill <= input_capacity. The unread
// bytes are those from input_read to input_fill; nothing here reads or
// writes outside the input buffer.
#ifndef TARQA_STREAM_BLOCK_READER_H
#define TARQA_STREAM_BLOCK_READER_H

#include <stdint.h>

#include "shell/stream_record.h"

// Most possible blocks that one pass of resynchronisation remembers.
#define RESYNC_CANDIDATES 8u

// The bytes buffer_block wants unread before the block at the read position
// is framed: the block and the next block's header when the read position
// holds a sync word and that is less than max_block_bytes, else
// max_block_bytes.
uint32_t wanted_block_bytes(const stream_record *s);

// Tries to have the block at the read position, with the next block's
// header, buffered; makes at most one fetch. Returns 1 when any unread byte
// is buffered.
int buffer_block(stream_record *s);

// Finds the next framed block and leaves it at offset 0 of the buffer, or
// empties the buffer when the input ends first. Clears resync_pending.
void resync_stream(stream_record *s);

// Skips the input from input_position forward to the next block boundary of
// the seek table, then clears seek_pending (with an empty table nothing is
// skipped and the seek stays pending).
void apply_pending_seek(stream_record *s);

// Reads `count` bytes into the buffer's storage and throws them away, in
// chunks of at most input_capacity; each chunk counts as skipped whatever
// the fetch delivers. Once a fetch delivers nothing, no more are made and
// the rest of `count` counts as skipped too.
void discard_input(stream_record *s, uint32_t count);

#endif
