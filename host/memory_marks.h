// Marks the allocator's own bytes around a block (guards and slack) as
// off-limits for the memory checkers that run the tests: no-access for
// valgrind's memcheck, poisoned for AddressSanitizer. Without them, a read
// of a guard byte is a read of memory the host owns and goes unseen; a write
// is still caught by the guard check at free.
//
// Everything here compiles to nothing when the build has neither: memcheck's
// marks come with TARQA_HAVE_MEMCHECK, which the build defines when it found
// valgrind's client-request header at configure time (host/CMakeLists.txt);
// AddressSanitizer's interface comes with the compiler.
#ifndef TARQA_HOST_MEMORY_MARKS_H
#define TARQA_HOST_MEMORY_MARKS_H

#include <cstddef>

#ifdef TARQA_HAVE_MEMCHECK
#include <valgrind/memcheck.h>
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace ktr {

// The bytes may not be touched by anyone until they are opened again.
inline void mark_no_access(const void *address, size_t size) {
    if (size == 0) return;
#ifdef TARQA_HAVE_MEMCHECK
    (void)VALGRIND_MAKE_MEM_NOACCESS(address, size);
#endif
    ASAN_POISON_MEMORY_REGION(address, size);
}

// The host itself is about to read or rewrite bytes it marked (or that the
// plug-in poisoned inside its block); their contents stay as they are.
inline void mark_accessible(const void *address, size_t size) {
    if (size == 0) return;
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#ifdef TARQA_HAVE_MEMCHECK
    (void)VALGRIND_MAKE_MEM_DEFINED(address, size);
#endif
}

// A fresh block holds a fill pattern, but to the plug-in it is memory it has
// not written: memcheck reports any use of it before a write.
inline void mark_uninitialised(const void *address, size_t size) {
#ifdef TARQA_HAVE_MEMCHECK
    if (size != 0) (void)VALGRIND_MAKE_MEM_UNDEFINED(address, size);
#else
    (void)address;
    (void)size;
#endif
}

}  // namespace ktr

#endif
