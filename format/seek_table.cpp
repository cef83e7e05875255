/*
 * Turns seek entries into file offsets; feeding the returned end back in as `end` reads a table in
 * pieces.
 */
#include "format/seek_table.h"

#include "format/byte_order.h"

uint64_t container_first_block_offset(uint32_t seek_entry_count) {
    return CONTAINER_HEADER_BYTES + (uint64_t)SEEK_ENTRY_BYTES * seek_entry_count;
}

uint32_t seek_table_read_ends(const uint8_t *entries, uint32_t count, uint32_t end,
                              uint32_t *block_ends) {
    for (uint32_t i = 0; i < count; ++i) {
        // With two entries, 100 and 50, blocks start at 28 and the ends are 128 and 178.
        end += read_u16le(entries + SEEK_ENTRY_BYTES * i);
        block_ends[i] = end;
    }
    return end;
}

void seek_entry_write(uint8_t raw[SEEK_ENTRY_BYTES], uint32_t length) { write_u16le(raw, length); }
