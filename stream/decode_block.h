// Decoding the framed block at the read position for every channel group.
#ifndef TARQA_STREAM_DECODE_BLOCK_H
#define TARQA_STREAM_DECODE_BLOCK_H

#include "stream/stream_record.h"

// Appends the block's PCM to pcm_buffer (interleaved for every channel
// count) and moves the read position past the block. A group whose payload
// runs past the block end marks the block damaged: resync_pending is set,
// the read position goes to the block end and no PCM of the block counts.
void decode_block(stream_record *s);

// The same with the PCM written at `output` (16-byte aligned, with room for
// the block's PCM and the last group's tail behind it) instead of appended
// to pcm_buffer. Returns the block's PCM bytes, 0 for a damaged block.
uint32_t decode_block_to(stream_record *s, uint8_t *output);

#endif
