// What the caller of an open stream may change: where its input stands, a
// seek skip to request, and the buffers to empty after it has moved its
// input.
#ifndef TARQA_STREAM_STREAM_CONTROL_H
#define TARQA_STREAM_STREAM_CONTROL_H

#include <stdint.h>

#include "stream/stream_record.h"

// The caller has moved its input: the buffered input is dropped, and what
// the last fetches said about the end no longer holds. With `drop_pcm` the
// decoded PCM not yet delivered goes too.
void stream_input_moved(stream_record *s, int drop_pcm);

// The running input byte count ("Position") is `position` from now on.
void stream_set_input_position(stream_record *s, uint32_t position);

// The caller has moved its input to `position`: the next process call skips
// forward from there to the next block boundary of the seek table.
void stream_request_seek(stream_record *s, uint32_t position);

#endif
