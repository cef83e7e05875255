// Reader of a block payload's bitstream: little-endian 32-bit words, bits
// taken from the least significant upward, every field served from one
// 32-bit buffer plus at most one new word.
#ifndef TARQA_DECODER_BIT_READER_H
#define TARQA_DECODER_BIT_READER_H

#include <stdint.h>
#include <string.h>

struct bit_reader {
    uint32_t bit_buffer;       // fetched bits not yet consumed, next bit at bit 0
    const uint8_t *next_word;  // next word to fetch, at any byte address
    uint32_t bit_count;        // valid bits in bit_buffer, 0..32
};

// The word at `p`, which lies before `end`. A word that reaches past `end`
// (a payload whose size is not a multiple of 4) takes only the bytes before
// `end`; the missing bytes read as zero, so nothing outside the payload is
// ever touched.
static inline uint32_t bit_reader_load_word(const uint8_t *p, const uint8_t *end) {
    const uintptr_t available = (uintptr_t)end - (uintptr_t)p;
    uint32_t word = 0;
    if (available >= 4) {
        memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap32(word);
#endif
    } else {
        for (uintptr_t i = 0; i < available; ++i) word |= (uint32_t)p[i] << (8 * i);
    }
    return word;
}

// Fetches the next word, advancing next_word by 4 even when the word was cut
// short by `end`, so that the bytes consumed still show the overrun. Returns
// 0 when next_word is not before `end`: the payload is exhausted.
static inline int bit_reader_fetch(bit_reader *r, const uint8_t *end, uint32_t *word) {
    if ((uintptr_t)r->next_word >= (uintptr_t)end) return 0;
    *word = bit_reader_load_word(r->next_word, end);
    r->next_word = (const uint8_t *)((uintptr_t)r->next_word + 4);
    return 1;
}

// Reads an n-bit field, 1 <= n <= 29, into *value. Returns 0 when a word is
// needed and the payload is exhausted; the reader is then unchanged.
static inline int bit_reader_read(bit_reader *r, uint32_t n, const uint8_t *end, uint32_t *value) {
    const uint32_t mask = (1u << n) - 1u;
    if (r->bit_count >= n) {
        *value = r->bit_buffer & mask;
        r->bit_buffer >>= n;
        r->bit_count -= n;
        return 1;
    }
    uint32_t word;
    if (!bit_reader_fetch(r, end, &word)) return 0;
    *value = (r->bit_buffer | (word << r->bit_count)) & mask;
    r->bit_buffer = word >> (n - r->bit_count);
    r->bit_count += 32u - n;
    return 1;
}

// Reads one bit (run flags and sign bits) into *bit. Returns 0 when the
// buffer is empty and the payload is exhausted.
static inline int bit_reader_read_bit(bit_reader *r, const uint8_t *end, uint32_t *bit) {
    if (r->bit_count == 0) {
        if (!bit_reader_fetch(r, end, &r->bit_buffer)) return 0;
        r->bit_count = 32;
    }
    *bit = r->bit_buffer & 1u;
    r->bit_buffer >>= 1;
    r->bit_count -= 1;
    return 1;
}

#endif
