// The 4-byte block header: the sync word, then the payload's size in bytes.
// A block is framed when its header carries the sync word and the next
// block's sync word (or the end of the input) stands right behind its
// payload.
#ifndef TARQA_FORMAT_BLOCK_HEADER_H
#define TARQA_FORMAT_BLOCK_HEADER_H

#include <stdint.h>

#include "format/byte_order.h"
#include "format/container_format.h"

// Whether the two bytes at `p` are the sync word.
static inline int block_sync_at(const uint8_t *p) { return read_u16le(p) == BLOCK_SYNC_WORD; }

// The payload size of the block header at `p`.
static inline uint32_t block_payload_size(const uint8_t *p) { return read_u16le(p + 2); }

// Bytes of the block whose header is at `p`, its header included.
static inline uint32_t block_total_bytes(const uint8_t *p) {
    return BLOCK_HEADER_BYTES + block_payload_size(p);
}

// The header of a block with a payload of `payload_size` bytes (at most
// BLOCK_PAYLOAD_LARGEST).
static inline void block_header_write(uint8_t raw[BLOCK_HEADER_BYTES], uint32_t payload_size) {
    write_u16le(raw, BLOCK_SYNC_WORD);
    write_u16le(raw + 2, payload_size);
}

#endif
