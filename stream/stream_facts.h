// What an open stream reports about itself beyond its header.
#ifndef TARQA_STREAM_STREAM_FACTS_H
#define TARQA_STREAM_STREAM_FACTS_H

#include <stdint.h>

#include "stream/stream_record.h"

// Bytes of input per second: the file size over the duration. A stream
// shorter than one millisecond has no rate to report: 0.
uint32_t stream_input_bit_rate(const stream_record *s);

// Bytes held: the decoded PCM not yet delivered, or when there is none, the
// unread input.
uint32_t stream_output_reservoir(const stream_record *s);

// The input read so far as a percentage of the file size, 0 before any
// input or for a file size of 0. Computed in double precision and rounded
// to nearest whatever the caller's x87 control word says.
float stream_percent_done(const stream_record *s);

#endif
