/*
 * Chooses alloc and free as a pair: with either one missing, the caller's other function and user
 * value are dropped too, so allocation and release match.
 */
#include "lib/handle_allocator.h"

#include <stdlib.h>

namespace {

void *TARQA_CDECL default_alloc(void *, size_t size) { return malloc(size); }
void TARQA_CDECL default_free(void *, void *block) { free(block); }

}  // namespace

tarqa_allocator allocator_or_default(const tarqa_allocator *given) {
    tarqa_allocator a;
    if (given && given->alloc && given->free) {
        a = *given;
    } else {
        a.alloc = default_alloc;
        a.free = default_free;
        a.user = 0;
    }
    return a;
}
