// Plain crossfade: the reference form. Compiled without auto-vectorisation.
#include "decoder/crossfade.h"

void crossfade_tail_plain(int16_t *output, const int16_t *tail, uint32_t shift) {
    const uint32_t count = 1u << shift;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t old_value = tail[i];
        const int32_t difference = (int32_t)output[i] - old_value;  // full width
        // Right shift of a negative value is arithmetic (floor) with every
        // compiler we build with.
        output[i] = (int16_t)(old_value + (((int32_t)i * difference) >> shift));
    }
}
