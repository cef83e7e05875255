// Where the blocks of a file start, for seeking. The seek table's entries
// are byte lengths of stretches of blocks and say nothing of how many
// blocks a stretch holds, so the handle keeps each stretch's first block
// number (one 32-bit value per entry, in its allocation), filled by a walk
// of the block headers as far as seeks have needed. A later seek walks on
// from the furthest block reached, or from the start of the last stretch
// that begins at or before its block. A stretch whose boundary is not where
// a block starts is not used; a zero-length stretch holds no block, and the
// stretch behind it starts at the same block. With no seek table the walk
// goes on from the furthest block reached, or from the first block.
#ifndef TARQA_LIB_BLOCK_STARTS_H
#define TARQA_LIB_BLOCK_STARTS_H

#include <stdint.h>

#include "lib/lib_state.h"

// A stretch whose boundary is not a block start.
#define LIB_NO_BLOCK 0xFFFFFFFFu

// Sets the walk to the first block; no stretch known yet.
void block_starts_reset(tarqa_file *f);

// Finds the input offset of block `block`. Returns 0 when a header on the
// way has no sync word or cannot be read. Moves the input.
int block_starts_offset(tarqa_file *f, uint64_t block, uint64_t *offset);

// Finds the number of the block at or before `*block` that lies nearest to
// it and whose start the walk reaches, and its offset; a block whose
// header the walk cannot pass is stepped back from, to the block in front
// of it, so that decoding from there meets the damage as a decode from the
// start does. Moves the input.
void block_starts_reachable(tarqa_file *f, uint64_t *block, uint64_t *offset);

// Finds the number of the block that starts at input offset `offset`,
// where decoding picked up again after a loss: by walking the headers to
// it from the furthest block reached, or from the last stretch known to
// begin at or before it. One header on the way whose sync word is broken
// counts as one block when its size leads exactly to `offset`. Returns 0
// when the headers do not lead there (a size that is itself damaged, bytes
// inserted or cut out). Moves the input.
int block_starts_number_at(tarqa_file *f, uint64_t offset, uint64_t *block);

// For an input held in memory: when every seek-table stretch that is not
// empty holds exactly one block (a sync word at its start, and that block's
// size its length) and the last stretch ends where the input ends, records
// every stretch's first block and the block count. Reads only the block
// headers at the stretch starts.
void block_starts_from_table(tarqa_file *f);

#endif
