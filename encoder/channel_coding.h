// One channel's fields in the payload, in the order the decoder reads them:
// coefficients 0 and 1 as float fields, one 8-bit quantiser index per band,
// then the runs with their magnitudes and sign bits.
#ifndef TARQA_ENCODER_CHANNEL_CODING_H
#define TARQA_ENCODER_CHANNEL_CODING_H

#include <stdint.h>

#include "encoder/band_layout.h"
#include "encoder/float_field.h"
#include "encoder/payload_bit_writer.h"
#include "encoder/run_plan.h"

// A channel's frame, quantised and planned.
struct coded_channel {
    coded_float first;   // coefficient 0
    coded_float second;  // coefficient 1
    uint8_t indices[BAND_LAYOUT_MAX_BANDS];
    const int32_t *values;  // F signed magnitudes; 0 and 1 unused
    uint32_t nonzero;       // non-zero values, one sign bit each
    run_plan plan;
};

// Bits the channel's fields take.
uint32_t coded_channel_bits(const coded_channel *channel, const band_layout *layout);

void coded_channel_write(const coded_channel *channel, const band_layout *layout,
                         payload_bit_writer *writer);

#endif
