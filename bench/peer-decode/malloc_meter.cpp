// The allocator wrappers behind malloc_meter.h. Each block's size is taken
// with malloc_usable_size, so a free needs no table; counts are plain
// integers, the program being single-threaded.
#include "bench/peer-decode/malloc_meter.h"

#include <malloc.h>

extern "C" {
// The C library's own entry points; calling plain malloc or free inside the wrappers would come
// back to the wrappers and recurse.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

// Runs from program start and is not reset by a new metering, since blocks taken earlier may still
// be freed later.
int64_t live_bytes = 0;
int64_t start_bytes = 0;
int64_t peak_bytes = 0;
uint64_t allocations = 0;

void grew(void *block) {
    if (block == nullptr) return;
    live_bytes += static_cast<int64_t>(malloc_usable_size(block));
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    ++allocations;
}

void shrinks(void *block) {
    if (block != nullptr) live_bytes -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    grew(block);
    return block;
}

void *calloc(size_t count, size_t size) {
    void *block = __libc_calloc(count, size);
    grew(block);
    return block;
}

void *realloc(void *block, size_t size) {
    // Taken off first, while the old block's size can still be read; growing 100 usable bytes to
    // 160 then raises the total by 60, and a copy held during a move is not in the peak.
    shrinks(block);
    void *moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        // Counts as one more allocation, even if the block stayed in place.
        grew(moved);
    } else if (block != nullptr && size != 0) {
        // Size 0 is left out because there glibc frees the block and returns null.
        live_bytes += static_cast<int64_t>(malloc_usable_size(block));  // left as it was
    }
    return moved;
}

void *memalign(size_t alignment, size_t size) {
    void *block = __libc_memalign(alignment, size);
    grew(block);
    return block;
}

// Counted once, inside memalign.
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    void *block = memalign(alignment, size);
    if (block == nullptr) return 12;  // ENOMEM
    *out = block;
    return 0;
}

void free(void *block) {
    // Must come before the free, after which the size can't be read.
    shrinks(block);
    __libc_free(block);
}

}  // extern "C"

void malloc_meter_start() {
    start_bytes = live_bytes;
    // With 1000 bytes live here and a later high of 1500, the reading is 500; if the total only
    // falls, it is 0.
    peak_bytes = live_bytes;
    allocations = 0;
}

malloc_meter_reading malloc_meter_read() { return {peak_bytes - start_bytes, allocations}; }
