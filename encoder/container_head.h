// The head of a container: the 24-byte header and the seek table, and the
// limits the header's fields set on what can be written.
//
// The seek table has one entry per block, each the block's length, behind a
// leading entry of 0. The leading entry makes the start of block 0 a block
// boundary of its own: the decoder's seek skip lands on the first boundary
// at or after the position it is given, so without it a seek to the start
// of the file would skip block 0 and resume with block 1.
#ifndef TARQA_ENCODER_CONTAINER_HEAD_H
#define TARQA_ENCODER_CONTAINER_HEAD_H

#include <stdint.h>

#include "encoder/encoder_status.h"

#define CONTAINER_HEAD_HEADER_BYTES 24u
#define CONTAINER_BLOCK_HEADER_BYTES 4u
// A block, header included, must fit a 16-bit seek entry, and a payload is
// whole words: at most 65528 payload bytes.
#define CONTAINER_MAX_PAYLOAD_BYTES 65528u
#define CONTAINER_SYNC_WORD 0x9999u
#define CONTAINER_LEADING_SEEK_ENTRIES 1u

struct container_facts {
    uint32_t channels;
    uint32_t sample_rate;
    uint64_t total_samples;  // L, sample frames per channel
    uint32_t block_count;    // B
    uint32_t largest_block;  // bytes of the largest block, its 4-byte header included
    uint64_t block_bytes;    // bytes of all blocks
};

// Entries of the seek table for B blocks.
uint64_t container_seek_entries(uint32_t block_count);
// Bytes of header and seek table.
uint64_t container_head_bytes(uint32_t block_count);
// Bytes of the whole container.
uint64_t container_file_bytes(const container_facts *facts);

// Whether L sample frames at `sample_rate` fit the header: fewer than 2^32,
// and a duration whose milliseconds (1000 L / rate, truncated) fit in 32 bits.
encoder_status container_check_length(uint64_t total_samples, uint32_t sample_rate);

// Writes the head: header fields from `facts`, then the seek table, its
// entry k + 1 being block_sizes[k]. `out` holds container_head_bytes.
// Refuses an empty input, lengths the header cannot state and a file of
// 2^32 bytes or more.
encoder_status container_write_head(const container_facts *facts, const uint16_t *block_sizes,
                                    uint8_t *out);

#endif
