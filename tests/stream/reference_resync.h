// The block reader's first resynchronisation, kept as a reference.
#ifndef TARQA_TESTS_STREAM_REFERENCE_RESYNC_H
#define TARQA_TESTS_STREAM_REFERENCE_RESYNC_H

#include "stream/stream_record.h"

// Finds the next framed block as resync_stream does, in one call however
// much input that takes, and empties the buffer at the first refill that
// delivers nothing.
void reference_resync_stream(stream_record *s);

#endif
