// The memory of an encoder session: every byte comes from the caller's
// allocator, a pair of functions and the caller's value handed back to both.
#ifndef TARQA_ENCODER_ENCODER_MEMORY_H
#define TARQA_ENCODER_ENCODER_MEMORY_H

#include <stddef.h>

// `allocate` returns `bytes` bytes aligned to at least 16, or 0 when it
// refuses; `release` takes back a block that `allocate` gave.
struct encoder_allocator {
    void *(*allocate)(void *user, size_t bytes);
    void (*release)(void *user, void *block);
    void *user;
};

#endif
