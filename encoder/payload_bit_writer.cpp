/*
 * Gathers bit fields in a 64-bit accumulator and moves its low 32 bits to the buffer whenever a
 * whole word is ready.
 */
#include "encoder/payload_bit_writer.h"

namespace {

void emit_word(payload_bit_writer *w, uint32_t word) {
    if (w->size + 4 > w->capacity) {
        w->overflow = 1;
        return;
    }
    uint8_t *p = w->bytes + w->size;
    p[0] = (uint8_t)word;
    p[1] = (uint8_t)(word >> 8);
    p[2] = (uint8_t)(word >> 16);
    p[3] = (uint8_t)(word >> 24);
    w->size += 4;
}

}  // namespace

void payload_writer_start(payload_bit_writer *w, uint8_t *bytes, uint32_t capacity) {
    w->bytes = bytes;
    // Rounds down to whole words: 10 bytes become 8.
    w->capacity = capacity & ~3u;
    w->size = 0;
    w->pending = 0;
    w->pending_bits = 0;
    w->overflow = 0;
}

void payload_writer_put(payload_bit_writer *w, uint32_t value, uint32_t bits) {
    if (bits == 0) return;
    // Shifting a 32-bit 1 by 32 is undefined, so full-width values skip the mask.
    const uint64_t field = bits >= 32 ? (uint64_t)value : (uint64_t)(value & ((1u << bits) - 1u));
    // At most 31 bits wait here, so a 32-bit field brings the total to 63 and always fits.
    w->pending |= field << w->pending_bits;
    w->pending_bits += bits;
    if (w->pending_bits >= 32) {
        emit_word(w, (uint32_t)w->pending);
        w->pending >>= 32;
        w->pending_bits -= 32;
    }
}

void payload_writer_finish_section(payload_bit_writer *w) {
    if (w->pending_bits == 0) return;
    emit_word(w, (uint32_t)w->pending);
    w->pending = 0;
    w->pending_bits = 0;
}
