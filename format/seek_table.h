// The seek table behind the header: seek_entry_count 16-bit entries, each
// the byte length of a stretch of consecutive blocks. The first block lies
// right behind the table; the running sums of the entries from there are the
// stretches' ends, the boundaries a seek may land on.
#ifndef TARQA_FORMAT_SEEK_TABLE_H
#define TARQA_FORMAT_SEEK_TABLE_H

#include <stdint.h>

#include "format/container_format.h"

// Offset of the first block: 24 + 2 * seek_entry_count. 64-bit, since a
// header may claim any count.
uint64_t container_first_block_offset(uint32_t seek_entry_count);

// Adds `count` entries read from `entries` to the running end `end` (the
// end of the stretch before them, or the first block's offset) and stores
// each stretch's end in block_ends[0..count-1]. Returns the last end. The
// sums keep unsigned 32-bit arithmetic.
uint32_t seek_table_read_ends(const uint8_t *entries, uint32_t count, uint32_t end,
                              uint32_t *block_ends);

// One entry: a stretch of `length` bytes (at most 65,535).
void seek_entry_write(uint8_t raw[SEEK_ENTRY_BYTES], uint32_t length);

#endif
