// SSE2 crossfade, eight values per step with aligned accesses. Each product
// i * (new - old) is formed by pmaddwd on the interleaved pair (new, old)
// with the weights (i, -i), which gives the full-width difference without
// widening first.
#include <emmintrin.h>

#include "decoder/crossfade.h"

SIMD_ENTRY void crossfade_tail_sse2(int16_t *output, const int16_t *tail, uint32_t shift) {
    const uint32_t count = 1u << shift;
    const __m128i amount = _mm_cvtsi32_si128((int)shift);
    __m128i weights_low = _mm_set_epi16(-3, 3, -2, 2, -1, 1, 0, 0);
    __m128i weights_high = _mm_set_epi16(-7, 7, -6, 6, -5, 5, -4, 4);
    const __m128i advance = _mm_set_epi16(-8, 8, -8, 8, -8, 8, -8, 8);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i new_values = _mm_load_si128(reinterpret_cast<const __m128i *>(output + i));
        const __m128i old_values = _mm_load_si128(reinterpret_cast<const __m128i *>(tail + i));
        const __m128i pairs_low = _mm_unpacklo_epi16(new_values, old_values);
        const __m128i pairs_high = _mm_unpackhi_epi16(new_values, old_values);
        const __m128i step_low = _mm_sra_epi32(_mm_madd_epi16(pairs_low, weights_low), amount);
        const __m128i step_high = _mm_sra_epi32(_mm_madd_epi16(pairs_high, weights_high), amount);
        const __m128i old_low = _mm_srai_epi32(_mm_unpacklo_epi16(old_values, old_values), 16);
        const __m128i old_high = _mm_srai_epi32(_mm_unpackhi_epi16(old_values, old_values), 16);
        const __m128i result =
            _mm_packs_epi32(_mm_add_epi32(old_low, step_low), _mm_add_epi32(old_high, step_high));
        _mm_store_si128(reinterpret_cast<__m128i *>(output + i), result);
        weights_low = _mm_add_epi16(weights_low, advance);
        weights_high = _mm_add_epi16(weights_high, advance);
    }
    for (; i < count; ++i) {
        const int32_t old_value = tail[i];
        const int32_t difference = (int32_t)output[i] - old_value;
        output[i] = (int16_t)(old_value + (((int32_t)i * difference) >> shift));
    }
}
