// The payload's 29-bit float field: 5-bit exponent e, 23-bit mantissa m
// without hidden bit, sign bit; the value is m x 2^(e - 23), negated when
// the sign is set (exponents above 23 give 0).
#ifndef TARQA_ENCODER_FLOAT_FIELD_H
#define TARQA_ENCODER_FLOAT_FIELD_H

#include <stdint.h>

struct coded_float {
    uint32_t exponent;  // 0..23
    uint32_t mantissa;  // 23 bits
    uint32_t sign;      // 0 or 1
};

// The field nearest to `value`: the smallest exponent whose rounded mantissa
// fits in 23 bits, so the value keeps the finest grid that holds it.
// Magnitudes of 2^23 and above saturate to the largest field.
coded_float float_field_round(double value);

// The value the decoder reads back from the field.
double float_field_decoded(const coded_float *field);

#endif
