// Test support: the coefficient decoder written with the word-at-a-time bit
// reader alone, one field at a time, as the reference the product's decoder
// is compared against.
#include "tests/decoder/word_reader_decoding.h"

#include <string.h>

#include "decoder/coefficient_tables.h"
#include "decoder/decoder_record.h"

namespace {

const uint32_t FLOAT_FIELD_BITS = 29;
const uint32_t QUANTISER_INDEX_BITS = 8;
const uint32_t RUN_INDEX_BITS = 4;
const uint32_t WIDTH_BITS = 4;
const uint32_t SHORT_RUN = 8;

// Indexed by a sign bit.
const float sign_factors[2] = {1.0f, -1.0f};

// A float field: exponent in bits 0-4, 23-bit mantissa without hidden bit
// in bits 5-27, sign in bit 28. m * 2^(e - 23) is exact in single precision.
float float_from_field(uint32_t field) {
    const uint32_t exponent = field & 31u;
    const uint32_t mantissa = (field >> 5) & 0x7FFFFFu;
    const float value = (float)mantissa * exponent_scales[exponent];
    return (field >> 28) ? -value : value;
}

}  // namespace

int decode_coefficients_word_at_a_time(float *coefficients, uint32_t frame_length,
                                       uint32_t band_count, bit_reader *reader,
                                       const uint32_t *band_edges, const uint8_t *payload_end) {
    uint32_t field;
    for (uint32_t c = 0; c < 2; ++c) {
        if (!bit_reader_read(reader, FLOAT_FIELD_BITS, payload_end, &field)) return 0;
        coefficients[c] = float_from_field(field);
    }

    float band_steps[DECODER_BAND_EDGE_SLOTS];
    for (uint32_t j = 0; j < band_count; ++j) {
        if (!bit_reader_read(reader, QUANTISER_INDEX_BITS, payload_end, &field)) return 0;
        band_steps[j] = quantiser_steps[field > QUANTISER_INDEX_MAX ? QUANTISER_INDEX_MAX : field];
    }

    // The next band to enter is j; it begins at coefficient band_start.
    float step = 0.0f;
    uint32_t j = 0;
    uint32_t band_start = 2 * band_edges[0];

    uint32_t i = 2;
    while (i < frame_length) {
        uint32_t flag, width;
        if (!bit_reader_read_bit(reader, payload_end, &flag)) return 0;
        uint32_t run_end;
        if (flag) {
            uint32_t index;
            if (!bit_reader_read(reader, RUN_INDEX_BITS, payload_end, &index)) return 0;
            run_end = i + SHORT_RUN * run_lengths[index];
        } else {
            run_end = i + SHORT_RUN;
        }
        if (run_end > frame_length) run_end = frame_length;
        if (!bit_reader_read(reader, WIDTH_BITS, payload_end, &width)) return 0;

        if (width == 0) {
            memset(coefficients + i, 0, (run_end - i) * sizeof(float));
            i = run_end;
            // A band that begins exactly at run_end is entered by the next run.
            while (run_end > band_start) {
                step = band_steps[j];
                ++j;
                band_start = 2 * band_edges[j];
            }
            continue;
        }

        for (; i < run_end; ++i) {
            if (i == band_start) {
                step = band_steps[j];
                ++j;
                band_start = 2 * band_edges[j];
            }
            uint32_t magnitude;
            if (!bit_reader_read(reader, width, payload_end, &magnitude)) return 0;
            if (magnitude == 0) {
                coefficients[i] = 0.0f;
                continue;
            }
            uint32_t negative;
            if (!bit_reader_read_bit(reader, payload_end, &negative)) return 0;
            // The double product is exact; one rounding to single precision.
            // The sign comes from a multiplication by +1 or -1, which is exact
            // and needs no branch: the sign bits are random, so a branch on
            // them is mispredicted half the time (the compiler branches here
            // on x86-64 too, and the i486 instruction set has no conditional
            // move).
            const float value = (float)((double)step * (double)magnitude);
            coefficients[i] = value * sign_factors[negative];
        }
    }
    return 1;
}
