// A faster reader of the same bitstream as bit_reader: a wide window of bits
// refilled a few bytes at a time without a branch, used while the payload
// has a comfortable margin left beyond the bytes it loads. Near the payload's
// end the decoder hands its position back to the word-at-a-time bit_reader,
// in exactly the state that reader would have reached after consuming the
// same bits, so that next_word, the bits consumed and the point where a
// damaged payload runs out are all those of the word-at-a-time reader.
//
// The window is 64 bits wide where a 64-bit register exists; on 32-bit
// processors, where it would take two registers, it is 32 bits wide (there
// the coefficient decoder reads with the word-at-a-time reader alone, which
// measures faster than either width).
#ifndef TARQA_DECODER_WIDE_BIT_READER_H
#define TARQA_DECODER_WIDE_BIT_READER_H

#include <stdint.h>
#include <string.h>

#include "decoder/bit_reader.h"

#ifndef TARQA_WIDE_WINDOW_BITS
#if UINTPTR_MAX > 0xFFFFFFFFu
#define TARQA_WIDE_WINDOW_BITS 64
#else
#define TARQA_WIDE_WINDOW_BITS 32
#endif
#endif

#if TARQA_WIDE_WINDOW_BITS == 64
typedef uint64_t bit_window;
#else
typedef uint32_t bit_window;
#endif

enum {
    // Bits in the window.
    BIT_WINDOW_BITS = (int)(8 * sizeof(bit_window)),
    // Bits a refill guarantees: the window less one byte.
    WIDE_READER_REFILLED_BITS = BIT_WINDOW_BITS - 8,
    // The window is refilled only while at least this many bytes of the
    // payload remain at the next byte to load; every load then lies well
    // inside the payload, and no field can run past its end.
    WIDE_READER_MARGIN = 24
};

struct wide_bit_reader {
    bit_window window;         // bits not yet consumed, next bit at bit 0
    uint32_t bit_count;        // valid bits in window, below BIT_WINDOW_BITS
    const uint8_t *next_byte;  // next byte to load into the window
};

// The window-sized little-endian value at p.
static inline bit_window wide_reader_load(const uint8_t *p) {
    bit_window value;
    memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#if TARQA_WIDE_WINDOW_BITS == 64
    value = __builtin_bswap64(value);
#else
    value = __builtin_bswap32(value);
#endif
#endif
    return value;
}

// Takes over a word-at-a-time reader whose bit_count is below 32 (true after
// any field of more than one bit has been read). The bits of its buffer
// above bit_count are zero, as that reader always leaves them.
static inline wide_bit_reader wide_reader_begin(const bit_reader *r) {
    wide_bit_reader w;
    w.window = r->bit_buffer;
    w.bit_count = r->bit_count;
    w.next_byte = r->next_word;
    return w;
}

// Whether the window may be refilled: at least WIDE_READER_MARGIN bytes
// remain from next_byte to `end`. next_byte may lie past `end` (a reader
// that has fetched a word cut short by the end): the distance is then
// negative.
static inline int wide_reader_can_refill(const wide_bit_reader *w, const uint8_t *end) {
    return (intptr_t)((uintptr_t)end - (uintptr_t)w->next_byte) >= WIDE_READER_MARGIN;
}

// Tops the window up to at least WIDE_READER_REFILLED_BITS bits with whole
// bytes. The loaded value's bytes beyond those counted are the payload's own
// next bytes at their own places, so loading them again later ORs equal bits.
static inline void wide_reader_refill(wide_bit_reader *w) {
    w->window |= wide_reader_load(w->next_byte) << w->bit_count;
    w->next_byte += (BIT_WINDOW_BITS - 1 - w->bit_count) >> 3;
    w->bit_count |= WIDE_READER_REFILLED_BITS;
}

// The n-bit field `skip` bits on, 0 <= n, n + skip < BIT_WINDOW_BITS, without
// consuming it.
static inline uint32_t wide_reader_peek(const wide_bit_reader *w, uint32_t skip, uint32_t n) {
    return (uint32_t)((w->window >> skip) & (((bit_window)1 << n) - 1u));
}

// Consumes n bits, 0 <= n <= bit_count.
static inline void wide_reader_skip(wide_bit_reader *w, uint32_t n) {
    w->window >>= n;
    w->bit_count -= n;
}

// Takes an n-bit field, 0 <= n < BIT_WINDOW_BITS, n <= bit_count.
static inline uint32_t wide_reader_take(wide_bit_reader *w, uint32_t n) {
    const uint32_t value = wide_reader_peek(w, 0, n);
    wide_reader_skip(w, n);
    return value;
}

// The word-at-a-time reader's state after it has consumed, from `start`
// (the reader `w` began from), the bits `w` has consumed. That reader
// fetches a word only when a field needs bits beyond its buffer, so the
// state depends only on the number of bits consumed.
static inline bit_reader wide_reader_hand_back(const wide_bit_reader *w, const bit_reader *start,
                                               const uint8_t *end) {
    const uint64_t loaded = (uint64_t)((uintptr_t)w->next_byte - (uintptr_t)start->next_word);
    const uint64_t consumed = 8u * loaded + start->bit_count - w->bit_count;
    bit_reader r;
    if (consumed <= start->bit_count) {
        r.bit_buffer = (uint32_t)((uint64_t)start->bit_buffer >> consumed);
        r.next_word = start->next_word;
        r.bit_count = start->bit_count - (uint32_t)consumed;
        return r;
    }
    const uint64_t words = (consumed - start->bit_count + 31u) / 32u;
    const uint8_t *last_word = start->next_word + 4u * (words - 1u);
    r.next_word = last_word + 4;
    r.bit_count = (uint32_t)(start->bit_count + 32u * words - consumed);
    r.bit_buffer =
        r.bit_count == 0 ? 0u : bit_reader_load_word(last_word, end) >> (32u - r.bit_count);
    return r;
}

#endif
