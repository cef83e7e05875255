// The walk of the block headers behind seeking, and the first block number
// of each seek-table stretch it records on the way.
#include "lib/block_starts.h"

#include "format/block_header.h"
#include "format/seek_table.h"
#include "lib/lib_input.h"

namespace {

uint64_t first_block_offset(const tarqa_file *f) {
    return container_first_block_offset(f->plan.header.seek_entry_count);
}

// The input offset where stretch `e` begins.
uint64_t stretch_start(const tarqa_file *f, uint32_t e) {
    return e == 0 ? first_block_offset(f) : f->stream->block_ends[e - 1];
}

// Records every stretch that begins at or before the walk's offset.
void note_stretches(tarqa_file *f) {
    const uint32_t count = f->plan.header.seek_entry_count;
    while (f->stretches_seen < count && stretch_start(f, f->stretches_seen) <= f->walk_offset) {
        const int here =
            stretch_start(f, f->stretches_seen) == f->walk_offset && f->walk_block < LIB_NO_BLOCK;
        f->stretch_first_block[f->stretches_seen] = here ? (uint32_t)f->walk_block : LIB_NO_BLOCK;
        ++f->stretches_seen;
    }
}

// The size of the block whose header is at `at`, or 0 when there is no
// block header there.
uint32_t block_bytes_at(tarqa_file *f, uint64_t at) {
    uint8_t header[BLOCK_HEADER_BYTES];
    if (lib_input_seek(&f->input, at) != 0) return 0;
    if (lib_fetch(reinterpret_cast<tq_word>(&f->input), header, BLOCK_HEADER_BYTES,
                  TQ_FETCH_CONTINUE) != BLOCK_HEADER_BYTES ||
        !block_sync_at(header)) {
        return 0;
    }
    return block_total_bytes(header);
}

}  // namespace

void block_starts_reset(tarqa_file *f) {
    f->stretches_seen = 0;
    f->walk_block = 0;
    f->walk_offset = first_block_offset(f);
}

int block_starts_offset(tarqa_file *f, uint64_t block, uint64_t *offset) {
    if (block >= f->walk_block) {
        // On from the furthest block reached, recording the stretches passed.
        while (f->walk_block < block) {
            note_stretches(f);
            const uint32_t bytes = block_bytes_at(f, f->walk_offset);
            if (bytes == 0) return 0;
            f->walk_offset += bytes;
            ++f->walk_block;
        }
        note_stretches(f);
        *offset = f->walk_offset;
        return 1;
    }
    // From the last stretch known to begin at or before the block.
    uint64_t b = 0;
    uint64_t at = first_block_offset(f);
    for (uint32_t e = f->stretches_seen; e-- > 0;) {
        const uint32_t first = f->stretch_first_block[e];
        if (first != LIB_NO_BLOCK && first <= block) {
            b = first;
            at = stretch_start(f, e);
            break;
        }
    }
    for (; b < block; ++b) {
        const uint32_t bytes = block_bytes_at(f, at);
        if (bytes == 0) return 0;
        at += bytes;
    }
    *offset = at;
    return 1;
}
