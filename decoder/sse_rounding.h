// MXCSR around the SSE2 conversion: the host may run with another rounding
// direction, with flush-to-zero or denormals-are-zero, or with exceptions
// unmasked. The conversion sets rounding to nearest-even, both flush modes
// off and every exception masked, and gives the host's value back, flags
// included, before it returns. Only for code compiled for SSE2.
#ifndef TARQA_DECODER_SSE_ROUNDING_H
#define TARQA_DECODER_SSE_ROUNDING_H

#include <stdint.h>
#include <xmmintrin.h>

#define SSE_ROUNDING_NEAREST_MASKED 0x1f80u

#if defined(__i386__) || defined(__x86_64__)

static inline uint32_t sse_rounding_begin(void) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(SSE_ROUNDING_NEAREST_MASKED);
    return saved;
}

static inline void sse_rounding_end(uint32_t saved) { _mm_setcsr(saved); }

#else

// WebAssembly, where the SSE2 intrinsics map onto its SIMD: arithmetic
// always rounds to nearest-even, keeps denormals and traps on nothing, so
// there is no state to set or give back.
static inline uint32_t sse_rounding_begin(void) { return SSE_ROUNDING_NEAREST_MASKED; }

static inline void sse_rounding_end(uint32_t saved) { (void)saved; }

#endif

#endif
