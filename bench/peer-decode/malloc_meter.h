// Bytes held through the C library's allocator while metering is on: the
// program replaces malloc, calloc, realloc and free with wrappers around the
// C library's own functions that add up each block's usable size.
#ifndef TARQA_BENCH_PEER_DECODE_MALLOC_METER_H
#define TARQA_BENCH_PEER_DECODE_MALLOC_METER_H

#include <cstddef>
#include <cstdint>

struct malloc_meter_reading {
    int64_t peak_bytes;    // highest live total since the start, above its level then
    uint64_t allocations;  // blocks handed out since the start
};

// Starts counting from the live total now.
void malloc_meter_start();
malloc_meter_reading malloc_meter_read();

#endif
