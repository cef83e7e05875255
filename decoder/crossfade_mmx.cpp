// MMX crossfade, four values per step. Each product i * (new - old) is
// formed by pmaddwd on the interleaved pair (new, old) with the weights
// (i, -i), which gives the full-width difference without widening first.
#include <mmintrin.h>

#include "decoder/crossfade.h"

void crossfade_tail_mmx(int16_t *output, const int16_t *tail, uint32_t shift) {
    const uint32_t count = 1u << shift;
    const __m64 amount = _mm_cvtsi32_si64((int)shift);
    // Weights for values i, i + 1 (low pair) and i + 2, i + 3 (high pair).
    __m64 weights_low = _mm_set_pi16(-1, 1, 0, 0);
    __m64 weights_high = _mm_set_pi16(-3, 3, -2, 2);
    const __m64 advance = _mm_set_pi16(-4, 4, -4, 4);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m64 new_values, old_values;
        __builtin_memcpy(&new_values, output + i, 8);
        __builtin_memcpy(&old_values, tail + i, 8);
        const __m64 pairs_low = _mm_unpacklo_pi16(new_values, old_values);
        const __m64 pairs_high = _mm_unpackhi_pi16(new_values, old_values);
        const __m64 step_low = _mm_sra_pi32(_mm_madd_pi16(pairs_low, weights_low), amount);
        const __m64 step_high = _mm_sra_pi32(_mm_madd_pi16(pairs_high, weights_high), amount);
        // The old values sign-extended to 32 bits.
        const __m64 old_low = _mm_srai_pi32(_mm_unpacklo_pi16(old_values, old_values), 16);
        const __m64 old_high = _mm_srai_pi32(_mm_unpackhi_pi16(old_values, old_values), 16);
        const __m64 result =
            _mm_packs_pi32(_mm_add_pi32(old_low, step_low), _mm_add_pi32(old_high, step_high));
        __builtin_memcpy(output + i, &result, 8);
        weights_low = _mm_add_pi16(weights_low, advance);
        weights_high = _mm_add_pi16(weights_high, advance);
    }
    _mm_empty();
    for (; i < count; ++i) {
        const int32_t old_value = tail[i];
        const int32_t difference = (int32_t)output[i] - old_value;
        output[i] = (int16_t)(old_value + (((int32_t)i * difference) >> shift));
    }
}
