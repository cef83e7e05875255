// In AddressSanitizer builds, the padding between the parts of a stream's
// one allocation is poisoned from open to close, so an overrun from one part
// into the next is reported where it happens. In every other build both
// functions do nothing.
#ifndef TARQA_STREAM_STREAM_POISON_H
#define TARQA_STREAM_STREAM_POISON_H

#include <stdint.h>

#include "stream/stream_layout.h"

// Poisons the bytes of `block` that belong to no part of `layout`: behind
// the record of `record_bytes`, behind the table of `seek_entry_count`
// block ends and behind each later part up to the next (behind the last,
// up to the end of the block).
void stream_poison_gaps(uint8_t *block, uint32_t record_bytes, uint32_t seek_entry_count,
                        const stream_layout *layout);

// Unpoisons the whole allocation of an open stream before it goes back to
// the host.
void stream_unpoison(stream_record *s);

#endif
