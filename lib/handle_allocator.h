// The allocator a handle uses: the caller's, when it gives both functions,
// else the C library's malloc and free.
#ifndef TARQA_LIB_HANDLE_ALLOCATOR_H
#define TARQA_LIB_HANDLE_ALLOCATOR_H

#include "lib/include/tarqa/tarqa.h"

tarqa_allocator allocator_or_default(const tarqa_allocator *given);

#endif
