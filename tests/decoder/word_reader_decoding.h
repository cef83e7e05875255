// Test support: coefficient decoding with nothing but the word-at-a-time
// bit reader, field by field. The product's decoder must agree with it on
// every payload, clean or damaged: same coefficients, same result, same
// reader state afterwards.
#ifndef TARQA_TESTS_DECODER_WORD_READER_DECODING_H
#define TARQA_TESTS_DECODER_WORD_READER_DECODING_H

#include <stdint.h>

#include "decoder/bit_reader.h"

int decode_coefficients_word_at_a_time(float *coefficients, uint32_t frame_length,
                                       uint32_t band_count, bit_reader *reader,
                                       const uint32_t *band_edges, const uint8_t *payload_end);

#endif
