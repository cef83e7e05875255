// Constant tables of the payload's coefficient coding.
#ifndef TARQA_DECODER_COEFFICIENT_TABLES_H
#define TARQA_DECODER_COEFFICIENT_TABLES_H

#include <stdint.h>

#define EXPONENT_SCALE_COUNT 32u
#define QUANTISER_STEP_COUNT 96u
#define QUANTISER_INDEX_MAX 95u
#define RUN_LENGTH_COUNT 16u

// Float-field exponents: entry e is 2^(e - 23) for e <= 23, 0.0 above.
extern const float exponent_scales[EXPONENT_SCALE_COUNT];
// Quantiser steps: entry i is 10^(0.0664 i), evaluated in double and rounded
// to single precision.
extern const float quantiser_steps[QUANTISER_STEP_COUNT];
// Run lengths in units of 8 coefficients, by run-length index.
extern const uint8_t run_lengths[RUN_LENGTH_COUNT];

#endif
