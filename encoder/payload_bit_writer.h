// Writer of the block payload bitstream into the caller's word buffer:
// fields least significant bit first, packed into little-endian 32-bit words,
// the order in which the decoder's reader takes them.
#ifndef TARQA_ENCODER_PAYLOAD_BIT_WRITER_H
#define TARQA_ENCODER_PAYLOAD_BIT_WRITER_H

#include <stdint.h>

struct payload_bit_writer {
    uint8_t *bytes;         // the payload, whole words, little-endian
    uint32_t capacity;      // bytes available at `bytes` (a multiple of 4)
    uint32_t size;          // bytes of whole words written
    uint64_t pending;       // bits not yet in a whole word, LSB first
    uint32_t pending_bits;  // 0..31
    int overflow;           // set when a word did not fit; later words are dropped
};

void payload_writer_start(payload_bit_writer *w, uint8_t *bytes, uint32_t capacity);
// Appends the low `bits` bits of `value` (bits from 0 to 32).
void payload_writer_put(payload_bit_writer *w, uint32_t value, uint32_t bits);
// Pads the last partial word with zero bits, so that the words written are
// exactly the words a reader of all the bits fetches.
void payload_writer_finish_section(payload_bit_writer *w);

#endif
