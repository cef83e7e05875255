// The layout of a container in memory, for the page's block strip: each
// block's offset and size as its header states, found by walking the block
// headers from behind the seek table, and the stretches where no framed
// block stands (bytes skipped to reach the next sync word).
#ifndef TARQA_WEB_BLOCK_WALK_H
#define TARQA_WEB_BLOCK_WALK_H

#include <stddef.h>
#include <stdint.h>

// What one entry of the walk describes.
#define BLOCK_WALK_BLOCK 0u    // a framed block, its header included
#define BLOCK_WALK_DAMAGED 1u  // bytes with no framed block

extern "C" {

// Walks the `size` bytes at `data` and writes up to `capacity` entries to
// `out`, three 32-bit values each: kind, offset, bytes. Returns the number
// of entries the whole walk has (more than `capacity` when `out` is too
// short: call again with room for them), or -1 when the data do not start
// with a container header.
int web_block_walk(const uint8_t *data, size_t size, uint32_t *out, uint32_t capacity);

// The byte offsets where the seek table's stretches end, up to `capacity`
// of them; returns the number of entries, or -1 without a container header.
int web_seek_ends(const uint8_t *data, size_t size, uint32_t *out, uint32_t capacity);
}

#endif
