// Plain PCM conversion: the reference form and the fallback for processors
// without SSE2. Compiled without auto-vectorisation.
//
// On the x87 unit it needs rounding to nearest-even and a precision of at
// least 53 bits in the control word, which the decoding region sets for the
// whole frame (transform/x87_precision.h); elsewhere it depends on no
// floating-point setting.
#include "decoder/pcm_convert.h"

#include "transform/x87_precision.h"

namespace {

#if TARQA_X87_MATH

// x * scale, formed exactly (24-bit by 24-bit mantissas, in the 53-bit
// precision in force), saturated, then rounded by one fistp under the
// control word's rounding, nearest with ties to even. The clamp comes first:
// fistp would turn NaN and values beyond the 32-bit range into 0x80000000.
// NaN compares false and lands on -32768, as out-of-range values saturate by
// sign. A plain (int32_t) cast would switch the control word to truncation
// and back around every value.
inline int16_t pcm_from_sample(float x, float scale) {
    double p = (double)x * (double)scale;
    p = p >= -32768.0 ? p : -32768.0;  // NaN compares false and lands here
    p = p <= 32767.0 ? p : 32767.0;
    int32_t rounded;
    __asm__("fistpl %0" : "=m"(rounded) : "t"(p) : "st");
    return (int16_t)rounded;
}

#else

// x * scale, formed exactly in double (24-bit by 24-bit mantissas), rounded
// once to the nearest integer with ties to even and saturated. Out-of-range
// values saturate by sign; NaN gives -32768. The rounding does not depend on
// the floating-point environment's rounding mode.
inline int16_t pcm_from_sample(float x, float scale) {
    double p = (double)x * (double)scale;
    p = p >= -32768.0 ? p : -32768.0;  // NaN compares false and lands here
    p = p <= 32767.0 ? p : 32767.0;
    const int32_t t = (int32_t)p;    // toward zero, exact in this range
    const double d = p - (double)t;  // exact, -1 < d < 1
    // A fraction beyond one half moves t away from zero; exactly one half
    // does so only when t is odd, which lands on the even neighbour.
    const int32_t odd = t & 1;
    const int32_t up = (d > 0.5) | ((d >= 0.5) & odd);
    const int32_t down = (d < -0.5) | ((d <= -0.5) & odd);
    return (int16_t)(t + up - down);
}

#endif

}  // namespace

void float_to_pcm_mono_plain(const float *samples, uint32_t count, float scale, int16_t *out) {
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        out[i] = pcm_from_sample(samples[i], scale);
        out[i + 1] = pcm_from_sample(samples[i + 1], scale);
    }
    if (i < count) out[i] = pcm_from_sample(samples[i], scale);
}

void float_to_pcm_stereo_plain(const float *left, const float *right, uint32_t frames, float scale,
                               int16_t *out) {
    for (uint32_t k = 0; k < frames; ++k) {
        out[2 * k] = pcm_from_sample(left[k], scale);
        out[2 * k + 1] = pcm_from_sample(right[k], scale);
    }
}
