// SSE2 PCM conversion: single-precision products, clamped to the int16 range
// before cvtps2dq (round to nearest even), then packed with signed
// saturation. Clamping first makes values beyond the 32-bit range saturate by
// sign instead of turning into the integer-indefinite value; max(p, -32768)
// returns -32768 when p is NaN, as the plain form does.
#include <emmintrin.h>

#include "decoder/pcm_convert.h"
#include "decoder/sse_rounding.h"

namespace {

inline __m128i pcm32_from_samples(__m128 x, __m128 scale, __m128 low, __m128 high) {
    __m128 p = _mm_mul_ps(x, scale);
    p = _mm_max_ps(p, low);
    p = _mm_min_ps(p, high);
#if defined(__wasm_simd128__)
    // WebAssembly's SIMD has no cvtps2dq: its compiler's stand-in converts
    // lane by lane through lrint. The SIMD's own rounding to nearest-even
    // gives the same integers (the clamped value is then whole, so the
    // truncating conversion is exact), four lanes at once.
    return (__m128i)wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest((v128_t)p));
#else
    return _mm_cvtps_epi32(p);
#endif
}

// One sample the way the vector lanes treat it, for counts that do not fill
// a whole step.
inline int16_t pcm_from_sample(float x, __m128 scale, __m128 low, __m128 high) {
    const __m128i v = pcm32_from_samples(_mm_set_ss(x), scale, low, high);
    return (int16_t)_mm_cvtsi128_si32(v);
}

}  // namespace

SIMD_ENTRY void float_to_pcm_mono_sse2(const float *samples, uint32_t count, float scale,
                                       int16_t *out) {
    const uint32_t host_mxcsr = sse_rounding_begin();
    const __m128 vscale = _mm_set1_ps(scale);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = pcm32_from_samples(_mm_load_ps(samples + i), vscale, low, high);
        const __m128i b = pcm32_from_samples(_mm_load_ps(samples + i + 4), vscale, low, high);
        _mm_store_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
    }
    for (; i < count; ++i) out[i] = pcm_from_sample(samples[i], vscale, low, high);
    sse_rounding_end(host_mxcsr);
}

SIMD_ENTRY void float_to_pcm_stereo_sse2(const float *left, const float *right, uint32_t frames,
                                         float scale, int16_t *out) {
    const uint32_t host_mxcsr = sse_rounding_begin();
    const __m128 vscale = _mm_set1_ps(scale);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    uint32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128i l = pcm32_from_samples(_mm_load_ps(left + k), vscale, low, high);
        const __m128i r = pcm32_from_samples(_mm_load_ps(right + k), vscale, low, high);
        const __m128i first = _mm_unpacklo_epi32(l, r);   // l0 r0 l1 r1
        const __m128i second = _mm_unpackhi_epi32(l, r);  // l2 r2 l3 r3
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_packs_epi32(first, second));
    }
    for (; k < frames; ++k) {
        out[2 * k] = pcm_from_sample(left[k], vscale, low, high);
        out[2 * k + 1] = pcm_from_sample(right[k], vscale, low, high);
    }
    sse_rounding_end(host_mxcsr);
}
