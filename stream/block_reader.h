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

#include "stream/stream_record.h"

// Most possible blocks that one pass of resynchronisation remembers.
#define RESYNC_CANDIDATES 8u

// The end of the input. A host reading from a pipe, a network or a slow
// device may deliver nothing on one fetch and bytes again on the next, so a
// single fetch that delivers nothing only ends the process call (nothing
// buffered is dropped); the input counts as ended at the second such fetch
// in a row, with no byte delivered between them, in this call or an earlier
// one. Two or more empty fetches in a row from a host whose input goes on
// are taken for the end all the same.
#define INPUT_END_EMPTY_FETCHES 2u

// One fetch of up to `count` bytes into `destination`, reading on. Returns
// the bytes delivered, held to `count` when the callback claims more, and
// keeps input_ended: counts an empty fetch, resets at a delivered byte.
uint32_t fetch_input(stream_record *s, uint8_t *destination, uint32_t count);

// Whether the input has ended (see INPUT_END_EMPTY_FETCHES).
int input_has_ended(const stream_record *s);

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
// empties the buffer when the input ends first; either clears
// resync_pending. It returns with resync_pending still set and framing still
// lost when a refill delivers nothing for now, or once the bytes the call has
// fetched and the offsets it has examined come to more than
// resync_call_budget; the next call carries on where it stopped, and finds
// what one unbounded call would have found.
void resync_stream(stream_record *s);

// The work one resync_stream call does before it returns between two passes:
// 4 x input_capacity bytes fetched and offsets examined, at least 65536.
uint32_t resync_call_budget(const stream_record *s);

// Skips the input from input_position forward to the next block boundary of
// the seek table, then clears seek_pending (with an empty table nothing is
// skipped and the seek stays pending).
void apply_pending_seek(stream_record *s);

// Reads `count` bytes into the buffer's storage and throws them away, in
// chunks of at most input_capacity; each chunk counts as skipped whatever
// the fetch delivers. Once the input has ended, no more fetches are made and
// the rest of `count` counts as skipped too.
void discard_input(stream_record *s, uint32_t count);

#endif
