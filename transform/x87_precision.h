// The x87 control word around the plug-in's floating-point work on 32-bit
// x86 without SSE2 arithmetic.
//
// There the scalar code runs on the x87 unit, which rounds every result to
// the precision in its control word: the host's choice, usually 53 or 64
// bits, sometimes 24. Single-precision code (the transforms) then keeps
// intermediates wider than a float and its results differ in the last bits
// from a build whose arithmetic is IEEE single throughout, and code that
// needs a wide exact product (the plain PCM conversion) or double arithmetic
// (setup) breaks if the host has chosen 24 bits. So each such region sets
// the precision it needs, rounding to nearest-even and all exceptions
// masked, and gives the caller's control word back on the way out.
//
// With 24-bit precision every x87 operation rounds to a float's 24-bit
// significand; the exponent range stays wider, which makes no difference
// as long as no result overflows or falls below the float normal range.
//
// Everywhere else (x86-64, or i686 code compiled for SSE2 arithmetic) these
// helpers do nothing: the arithmetic already has the precision its types
// say, and the rounding mode is the platform default.
#ifndef TARQA_TRANSFORM_X87_PRECISION_H
#define TARQA_TRANSFORM_X87_PRECISION_H

#include <stdint.h>

#if defined(__i386__) && !defined(__SSE2_MATH__)
#define TARQA_X87_MATH 1
#else
#define TARQA_X87_MATH 0
#endif

// Precision-control field values (bits 8 and 9 of the control word).
#define X87_PRECISION_SINGLE 0x0000u    // 24-bit significand
#define X87_PRECISION_DOUBLE 0x0200u    // 53-bit significand
#define X87_PRECISION_EXTENDED 0x0300u  // 64-bit significand

// The caller's control word, kept for the end of the region.
typedef struct x87_saved_control {
    uint16_t control;
} x87_saved_control;

#if TARQA_X87_MATH

// Sets the precision (one of the X87_PRECISION_ values), rounding to
// nearest-even and every exception masked; returns what was there.
static inline x87_saved_control x87_precision_begin(uint16_t precision) {
    x87_saved_control saved;
    uint16_t control;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved.control));
    // Keep the reserved and infinity bits; precision as asked, rounding
    // field 0 (nearest-even), mask bits 0 to 5 set.
    control = (uint16_t)((saved.control & 0xf0c0u) | precision | 0x003fu);
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
    return saved;
}

// Gives the caller's control word back. If the region raised an exception
// that the caller has unmasked, the flags are cleared first, so that the
// caller's next x87 instruction does not trap on what this region did.
static inline void x87_precision_end(x87_saved_control saved) {
    uint16_t status;
    __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
    if ((status & ~saved.control & 0x003fu) != 0) {
        __asm__ __volatile__("fnclex" : : : "memory");
    }
    __asm__ __volatile__("fldcw %0" : : "m"(saved.control) : "memory");
}

// The current control word (for tests).
static inline uint16_t x87_control_word(void) {
    uint16_t control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
}

// Loads a control word (for tests that play a host with other settings).
static inline void x87_set_control_word(uint16_t control) {
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
}

#else

static inline x87_saved_control x87_precision_begin(uint16_t precision) {
    (void)precision;
    x87_saved_control saved = {0};
    return saved;
}
static inline void x87_precision_end(x87_saved_control saved) { (void)saved; }

#endif

#endif
