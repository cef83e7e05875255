// Opening a stream in two steps, so that whoever calls the core allocates
// its memory: stream_open_measure reads the container header and works out
// the one allocation the stream will ever use; the caller allocates it;
// stream_open_init lays the stream out in it, reads the seek table and sets
// up a decoder record per channel group. stream_close hands the allocation
// back.
//
// The stream record lies at the start of the allocation and its address is
// the stream. After open the stream reads its input only through the
// record's fetch callback, called with the record's user value. Both keep
// their offsets in the record (on i686 the record takes 124 bytes and the
// block-boundary table starts at 128), and the callback keeps the stdcall
// convention there. A caller with input functions of its own, or
// with more to keep per stream than one user value, allocates
// layout.total_bytes plus what it needs: the parts of the stream end at
// layout.total_bytes, a multiple of 64, and what lies behind is the caller's
// alone. Its fetch callback of type tq_fetch_fn then finds its state through
// the user value and calls its own functions from there.
#ifndef TARQA_STREAM_STREAM_OPEN_H
#define TARQA_STREAM_STREAM_OPEN_H

#include <stdint.h>

#include "stream/fetch_abi.h"
#include "stream/stream_layout.h"
#include "stream/stream_record.h"

// The alignment the allocation's start must have.
#define STREAM_BLOCK_ALIGN 16u

// What open has learnt from the header before anything is allocated.
struct stream_open_plan {
    stream_header header;  // as the record will keep it
    stream_layout layout;  // layout.total_bytes: the allocation to make
    uint32_t duration_ms;
};

// Reads the 24-byte header with one fetch at TQ_FETCH_START and fills
// `plan`. Returns 0 when the fetch comes back short, the header has no
// magic, or its values are refused: channels 0 or above 8, sample rate 0,
// a size that does not fit in 32 bits, or a duration in milliseconds that
// does not. A largest block above what any block can be is taken as the
// largest possible block.
int stream_open_measure(tq_fetch_fn fetch, tq_word user, stream_open_plan *plan);

// Lays the stream out in `block` (plan->layout.total_bytes bytes, aligned
// to STREAM_BLOCK_ALIGN), reads the seek table through `fetch` and sets up
// the decoders. Returns the stream record at the start of `block`, or null
// when the seek table comes back short; the caller then frees `block`,
// which open leaves as it was given.
stream_record *stream_open_init(void *block, const stream_open_plan *plan, tq_fetch_fn fetch,
                                tq_word user);

// Ends the stream. Returns the start of its allocation for the caller to
// free.
void *stream_close(stream_record *s);

#endif
