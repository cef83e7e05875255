// One channel's spectrum of one frame from the block payload's bitstream.
#ifndef TARQA_DECODER_COEFFICIENT_DECODING_H
#define TARQA_DECODER_COEFFICIENT_DECODING_H

#include <stdint.h>

#include "decoder/bit_reader.h"

// Decodes frame_length coefficients into `coefficients`, reading from
// `reader` (shared by the channels of a group, left after the last bit
// consumed). `band_edges` holds band_count + 1 strictly rising edges in
// units of two coefficients, the last being frame_length / 2. Returns 1 when
// every coefficient was decoded, 0 when the payload ran out first; the
// coefficients not reached are then left as they were.
int decode_coefficients(float *coefficients, uint32_t frame_length, uint32_t band_count,
                        bit_reader *reader, const uint32_t *band_edges, const uint8_t *payload_end);

#endif
