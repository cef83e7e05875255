// The few C library functions that the compiler and the plug-in's code call,
// for the Windows module, which links no C runtime (it imports nothing but
// the host, kernel32 and user32): the block moves and fills (memcpy, memmove,
// memset, memcmp) and sqrt, which optimised code computes inline but
// unoptimised code calls.
//
// Built freestanding (no builtins, no loop-to-call rewriting), so these
// loops do not turn into calls of themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    unsigned char *d = (unsigned char *)destination;
    const unsigned char *s = (const unsigned char *)source;
    while (count != 0 && ((uintptr_t)d & 3) != 0) {
        *d++ = *s++;
        --count;
    }
    if (((uintptr_t)s & 3) == 0) {
        for (; count >= 4; count -= 4, d += 4, s += 4) {
            *(uint32_t *)d = *(const uint32_t *)s;
        }
    }
    while (count != 0) {
        *d++ = *s++;
        --count;
    }
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    unsigned char *d = (unsigned char *)destination;
    const unsigned char *s = (const unsigned char *)source;
    if (d == s || count == 0) {
        return destination;
    }
    if (d < s || d >= s + count) {
        // Forward copy is safe: toward lower addresses or no overlap.
        return memcpy(destination, source, count);
    }
    // Overlap with the destination above the source: copy backwards.
    d += count;
    s += count;
    while (count != 0) {
        *--d = *--s;
        --count;
    }
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    unsigned char *d = (unsigned char *)destination;
    const unsigned char byte = (unsigned char)value;
    while (count != 0 && ((uintptr_t)d & 3) != 0) {
        *d++ = byte;
        --count;
    }
    const uint32_t word = byte * 0x01010101u;
    for (; count >= 4; count -= 4, d += 4) {
        *(uint32_t *)d = word;
    }
    while (count != 0) {
        *d++ = byte;
        --count;
    }
    return destination;
}

int memcmp(const void *left, const void *right, size_t count) {
    const unsigned char *a = (const unsigned char *)left;
    const unsigned char *b = (const unsigned char *)right;
    for (; count != 0; --count, ++a, ++b) {
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
    }
    return 0;
}

// The x87 square root, rounded to the precision the caller has set: decoder
// setup computes in double precision (transform/x87_precision.h).
double sqrt(double x) {
    double root;
    __asm__("fsqrt" : "=t"(root) : "0"(x));
    return root;
}

}  // extern "C"
