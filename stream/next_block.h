// Decoding the stream's next block in one step, for a caller that wants the
// block's PCM somewhere other than where stream_process copies it from.
#ifndef TARQA_STREAM_NEXT_BLOCK_H
#define TARQA_STREAM_NEXT_BLOCK_H

#include <stdint.h>

#include "stream/stream_record.h"

// With no PCM held, no resynchronisation and no seek skip pending: fetches
// input until the next block is framed and decodes it straight to
// `destination` (16-byte aligned, room for the block's PCM and the last
// group's tail: stream_block_write_bytes). Returns the block's PCM bytes,
// or 0 where stream_process would have returned short: a fetch delivered
// nothing, or framing was lost (resync_pending is then set). The stream
// goes through the same states as stream_process delivering that block.
uint32_t stream_decode_next_block(stream_record *s, void *destination);

// The bytes stream_decode_next_block may write: the block's PCM and the last
// group's tail behind it.
uint32_t stream_block_write_bytes(const stream_record *s);

#endif
