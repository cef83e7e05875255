// Where an encoder's bytes go. The encoder core hands over each block as it
// is made and the head (header and seek table) at the end; these place them
// in the output so that the head comes first:
// - memory: the blocks are appended to a buffer that grows through the
//   handle's allocator, and the head is put in front of them at the end;
// - a seekable output with a hint of the frames to come: a head with room
//   for the expected blocks is reserved first, the blocks follow it
//   directly, and at the end the output goes back and the head is written
//   into the reserved room (see encoder_output_fit_head);
// - otherwise: the blocks wait in an anonymous temporary file and are copied
//   behind the head at the end.
#ifndef TARQA_LIB_ENCODER_OUTPUT_H
#define TARQA_LIB_ENCODER_OUTPUT_H

#include <stdint.h>

#include "lib/encoder_state.h"

// Output callbacks over a C library FILE, the user value being the FILE.
extern const tarqa_write_callbacks lib_file_write_callbacks;

// Chooses where the blocks wait and, for a reserved head, writes the room
// for it. Returns 0 or a TARQA_ERR_* code.
int encoder_output_begin(tarqa_encoder *e, uint64_t expected_frames);

// The encoder core's block and head callbacks; their user value is the
// handle. They return 1 when the bytes went out, else 0 with
// e->output_error set.
int encoder_output_block(void *user, const uint8_t *bytes, uint32_t count);
int encoder_output_head(void *user, const uint8_t *bytes, uint32_t count);

// Blocks of the seek table reserved for `expected_frames` frames at
// `sample_rate`: one per block, as the core writes them, for at most the
// frames a container can hold.
uint32_t encoder_output_reserved_blocks(uint64_t expected_frames, uint32_t sample_rate);

// Rewrites `head`, the core's head for `block_count` blocks, as a head
// whose seek table holds the leading entry and `table_blocks` more entries,
// into `out` (24 + 2 (table_blocks + 1) bytes). Entries left over stay 0: a
// zero-length stretch holds no block and ends where the blocks end. With
// more blocks than entries, the last entry's stretch takes as many further
// whole blocks as a 16-bit length holds; the blocks behind it lie in no
// stretch (a seek into them goes on to the end of the file, and the
// library's block walk still reaches them). `block_bytes` is the bytes of
// all blocks. Returns 0, or TARQA_ERR_TOO_LONG when the file would reach
// 2^32 bytes.
int encoder_output_fit_head(const uint8_t *head, uint32_t block_count, uint32_t table_blocks,
                            uint64_t block_bytes, uint8_t *out);

#endif
