// Block walk over a container in memory. A block is framed when its header
// carries the sync word, its payload fits in the data, and the next sync
// word (or the end of the data) stands right behind it; anything else is a
// damaged stretch, which ends at the next place where a framed block
// starts.
#include "web/block_walk.h"

#include <emscripten/emscripten.h>

#include "format/block_header.h"
#include "format/container_header.h"
#include "format/seek_table.h"

namespace {

// Whether a framed block starts at `offset`.
int framed_at(const uint8_t *data, size_t size, size_t offset) {
    if (offset + BLOCK_HEADER_BYTES > size) return 0;
    if (!block_sync_at(data + offset)) return 0;
    const size_t end = offset + block_total_bytes(data + offset);
    if (end > size) return 0;
    return end == size || (end + 2 <= size && block_sync_at(data + end));
}

void put(uint32_t *out, uint32_t capacity, int index, uint32_t kind, size_t offset, size_t bytes) {
    if ((uint32_t)index >= capacity) return;
    out[3 * index] = kind;
    out[3 * index + 1] = (uint32_t)offset;
    out[3 * index + 2] = (uint32_t)bytes;
}

int read_header(const uint8_t *data, size_t size, container_header *header) {
    if (size < CONTAINER_HEADER_BYTES) return 0;
    *header = container_header_read(data);
    return container_header_has_magic(header);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_block_walk(const uint8_t *data, size_t size, uint32_t *out,
                                        uint32_t capacity) {
    container_header header;
    if (!read_header(data, size, &header)) return -1;
    const uint64_t first = container_first_block_offset(header.seek_entry_count);
    if (first >= size) return 0;
    int count = 0;
    size_t offset = (size_t)first;
    while (offset < size) {
        if (framed_at(data, size, offset)) {
            const size_t bytes = block_total_bytes(data + offset);
            put(out, capacity, count++, BLOCK_WALK_BLOCK, offset, bytes);
            offset += bytes;
            continue;
        }
        size_t next = offset + 1;
        while (next < size && !framed_at(data, size, next)) ++next;
        put(out, capacity, count++, BLOCK_WALK_DAMAGED, offset, next - offset);
        offset = next;
    }
    return count;
}

EMSCRIPTEN_KEEPALIVE int web_seek_ends(const uint8_t *data, size_t size, uint32_t *out,
                                       uint32_t capacity) {
    container_header header;
    if (!read_header(data, size, &header)) return -1;
    const uint64_t first = container_first_block_offset(header.seek_entry_count);
    if (first > size) return 0;
    const uint32_t count = header.seek_entry_count;
    const uint32_t written = count < capacity ? count : capacity;
    seek_table_read_ends(data + CONTAINER_HEADER_BYTES, written, (uint32_t)first, out);
    return (int)count;
}

}  // extern "C"
