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

// Reads the block header at `at`; returns the bytes read (4 for a whole
// header).
uint32_t header_at(tarqa_file *f, uint64_t at, uint8_t header[BLOCK_HEADER_BYTES]) {
    if (lib_input_seek(&f->input, at) != 0) return 0;
    return lib_fetch(reinterpret_cast<tq_word>(&f->input), header, BLOCK_HEADER_BYTES,
                     TQ_FETCH_CONTINUE);
}

// Whether the input holds every byte before `at`: the block in front of an
// empty header read is whole only then. Moves the input.
int input_ends_at(tarqa_file *f, uint64_t at) {
    if (at <= first_block_offset(f)) return 1;
    uint8_t last;
    return lib_input_seek(&f->input, at - 1) == 0 &&
           lib_fetch(reinterpret_cast<tq_word>(&f->input), &last, 1, TQ_FETCH_CONTINUE) == 1;
}

// The size of the block whose header is at `at`, or 0 when there is no
// block header there. A read that finds no byte at all at the walk's front
// is the end of the input: the walk then knows the block count.
uint32_t block_bytes_at(tarqa_file *f, uint64_t at) {
    uint8_t header[BLOCK_HEADER_BYTES];
    const uint32_t got = header_at(f, at, header);
    if (got == 0 && at == f->walk_offset && !f->input.failed && input_ends_at(f, at)) {
        f->walk_ended = 1;
        f->block_count = (int64_t)f->walk_block;
    }
    if (got != BLOCK_HEADER_BYTES || !block_sync_at(header)) return 0;
    return block_total_bytes(header);
}

// Walks from the furthest block reached up to `offset` at most.
void walk_towards(tarqa_file *f, uint64_t offset) {
    while (f->walk_offset < offset) {
        note_stretches(f);
        const uint32_t bytes = block_bytes_at(f, f->walk_offset);
        if (bytes == 0) break;
        f->walk_offset += bytes;
        ++f->walk_block;
    }
    note_stretches(f);
}

}  // namespace

void block_starts_reset(tarqa_file *f) {
    f->stretches_seen = 0;
    f->walk_block = 0;
    f->walk_offset = first_block_offset(f);
    f->walk_ended = 0;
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

void block_starts_reachable(tarqa_file *f, uint64_t *block, uint64_t *offset) {
    uint64_t b = *block;
    if (block_starts_offset(f, b, offset)) {
        // The walk trusts each size up to the block; its own header shows
        // whether a block is there.
        if (block_bytes_at(f, *offset) != 0) return;
    } else if (b < f->walk_block) {
        // Behind the front only a failing input stops the walk.
        b = 0;
    } else {
        b = f->walk_block;
    }
    // Every block before `b` has a header the walk passed: the one in front
    // of it is where a decode from the start meets the damage too.
    if (b == 0) {
        *block = 0;
        *offset = first_block_offset(f);
        return;
    }
    *block = b - 1;
    if (!block_starts_offset(f, *block, offset)) {
        *block = 0;
        *offset = first_block_offset(f);
    }
}

int block_starts_number_at(tarqa_file *f, uint64_t offset, uint64_t *block) {
    if (f->walk_offset <= offset) {
        walk_towards(f, offset);
        if (f->walk_offset == offset) {
            *block = f->walk_block;
            return 1;
        }
        if (f->walk_offset > offset) return 0;
        // The walk stopped at a header it cannot pass.
        uint8_t header[BLOCK_HEADER_BYTES];
        if (header_at(f, f->walk_offset, header) == BLOCK_HEADER_BYTES && !block_sync_at(header) &&
            f->walk_offset + block_total_bytes(header) == offset) {
            *block = f->walk_block + 1;
            return 1;
        }
        return 0;
    }
    // Behind the front: from the last stretch known to begin at or before it.
    uint64_t b = 0;
    uint64_t at = first_block_offset(f);
    for (uint32_t e = f->stretches_seen; e-- > 0;) {
        const uint32_t first = f->stretch_first_block[e];
        if (first != LIB_NO_BLOCK && stretch_start(f, e) <= offset) {
            b = first;
            at = stretch_start(f, e);
            break;
        }
    }
    while (at < offset) {
        const uint32_t bytes = block_bytes_at(f, at);
        if (bytes == 0) return 0;
        at += bytes;
        ++b;
    }
    if (at != offset) return 0;
    *block = b;
    return 1;
}

void block_starts_from_table(tarqa_file *f) {
    const uint32_t count = f->plan.header.seek_entry_count;
    if (f->input.kind != LIB_SOURCE_MEMORY || count == 0) return;
    const uint8_t *data = f->input.data;
    const uint64_t size = f->input.data_size;
    uint64_t at = first_block_offset(f);
    for (uint32_t e = 0; e < count; ++e) {
        const uint64_t end = f->stream->block_ends[e];
        if (end == at) continue;
        if (end < at || at + BLOCK_HEADER_BYTES > size || !block_sync_at(data + at) ||
            at + block_total_bytes(data + at) != end) {
            return;
        }
        at = end;
    }
    if (at != size) return;
    uint32_t blocks = 0;
    at = first_block_offset(f);
    for (uint32_t e = 0; e < count; ++e) {
        f->stretch_first_block[e] = blocks;
        if (f->stream->block_ends[e] != at) ++blocks;
        at = f->stream->block_ends[e];
    }
    f->stretches_seen = count;
    f->walk_block = blocks;
    f->walk_offset = at;
    f->walk_ended = 1;
    f->block_count = blocks;
}
