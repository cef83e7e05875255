// MMX crossfade, four values per step. pmaddwd on the interleaved pairs
// (new, old) with the weights (i, 2^shift - i) gives
//   new * i + old * (2^shift - i) = old * 2^shift + i * (new - old)
// exactly in 32 bits, and since old * 2^shift is a multiple of 2^shift the
// arithmetic shift of that sum is old + ((i * (new - old)) >> shift): the
// result itself, which lies between the two values and so packs to 16 bits
// without saturating. Shifts above 14, where 2^shift - i would not fit a
// 16-bit weight, take the value-by-value loop.
#include <mmintrin.h>

#include "decoder/crossfade.h"

namespace {

const uint32_t LARGEST_PAIRED_SHIFT = 14;

}  // namespace

void crossfade_tail_mmx(int16_t *output, const int16_t *tail, uint32_t shift) {
    const uint32_t count = 1u << shift;
    uint32_t i = 0;
    if (shift <= LARGEST_PAIRED_SHIFT) {
        const __m64 amount = _mm_cvtsi32_si64((int)shift);
        const int16_t whole = (int16_t)count;
        // Weights for values i, i + 1 (low pair) and i + 2, i + 3 (high pair).
        __m64 weights_low = _mm_set_pi16((int16_t)(whole - 1), 1, whole, 0);
        __m64 weights_high = _mm_set_pi16((int16_t)(whole - 3), 3, (int16_t)(whole - 2), 2);
        const __m64 advance = _mm_set_pi16(-4, 4, -4, 4);
        for (; i + 4 <= count; i += 4) {
            __m64 new_values, old_values;
            __builtin_memcpy(&new_values, output + i, 8);
            __builtin_memcpy(&old_values, tail + i, 8);
            const __m64 pairs_low = _mm_unpacklo_pi16(new_values, old_values);
            const __m64 pairs_high = _mm_unpackhi_pi16(new_values, old_values);
            const __m64 low = _mm_sra_pi32(_mm_madd_pi16(pairs_low, weights_low), amount);
            const __m64 high = _mm_sra_pi32(_mm_madd_pi16(pairs_high, weights_high), amount);
            const __m64 result = _mm_packs_pi32(low, high);
            __builtin_memcpy(output + i, &result, 8);
            weights_low = _mm_add_pi16(weights_low, advance);
            weights_high = _mm_add_pi16(weights_high, advance);
        }
        _mm_empty();
    }
    for (; i < count; ++i) {
        const int32_t old_value = tail[i];
        const int32_t difference = (int32_t)output[i] - old_value;
        output[i] = (int16_t)(old_value + (((int32_t)i * difference) >> shift));
    }
}
