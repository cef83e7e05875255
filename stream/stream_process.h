// Decoding an open stream into the caller's buffer.
#ifndef TARQA_STREAM_STREAM_PROCESS_H
#define TARQA_STREAM_STREAM_PROCESS_H

#include <stdint.h>

#include "stream/stream_record.h"

// Copies up to `count` bytes of interleaved 16-bit PCM to `destination`
// (any address) and returns how many it copied: PCM decoded earlier first,
// then block after block, fetching input as it goes. A carried-over
// resynchronisation or a pending seek skip runs first. The call returns
// short when a fetch delivers nothing, when block framing is lost, or when
// a resynchronisation stops at its share of work for one call.
uint32_t stream_process(stream_record *s, void *destination, uint32_t count);

#endif
