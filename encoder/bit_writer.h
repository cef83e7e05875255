// Writer of the block payload bitstream: fields least significant bit first,
// packed into little-endian 32-bit words, exactly as the decoder reads them.
#ifndef TARQA_ENCODER_BIT_WRITER_H
#define TARQA_ENCODER_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A 29-bit float field: value = mantissa * 2^(exponent - 23), negated when
// sign is 1; exponents 24..31 give 0.
struct float_field {
    uint32_t sign = 0;      // 0 or 1
    uint32_t mantissa = 0;  // 23 bits, no hidden bit
    uint32_t exponent = 0;  // 5 bits
};

// The value a float field decodes to.
double float_field_value(const float_field &field);
// The field nearest to `value` (|value| below 2^23), choosing the smallest
// exponent that holds it so the mantissa keeps the most bits.
float_field float_field_nearest(double value);

// One run of coefficients: `length_index` < 0 writes run flag 0 (8
// coefficients), 0..15 writes flag 1 and that run-length index. `values` are
// signed magnitudes, one per coefficient the run covers (none for width 0).
struct coded_run {
    int length_index = -1;
    uint32_t width = 0;
    std::vector<int32_t> values;
};

class bit_writer {
public:
    // Appends the low `bits` bits of `value` (0 <= bits <= 32).
    void put(uint32_t value, uint32_t bits);
    void put_bit(uint32_t bit) { put(bit & 1u, 1); }
    void put_float_field(const float_field &field);
    void put_quantiser_index(uint32_t index) { put(index, 8); }
    // The run flag, the run-length index when there is one, and the width.
    void put_run_header(int length_index, uint32_t width);
    // A magnitude of `width` bits and, when it is not 0, its sign bit.
    void put_magnitude(int32_t value, uint32_t width);
    void put_run(const coded_run &run);
    // Codes `count` values as runs of 8 (the last one possibly cut short),
    // each with the smallest width that holds its magnitudes.
    void put_values_in_short_runs(const int32_t *values, size_t count);

    // A channel group's section starts with two bits that carry nothing.
    void start_section() { put(0, 2); }
    // Pads with zero bits to the next word boundary.
    void finish_section();

    // Bits written so far.
    uint64_t bit_position() const { return bits_written_; }
    // The words written so far, the last partial word padded with zeros.
    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> full_words_;
    uint64_t pending_ = 0;       // bits not yet in a whole word, LSB first
    uint32_t pending_bits_ = 0;  // 0..31
    uint64_t bits_written_ = 0;
};

// Bits needed for the magnitude |value| (0 for 0).
uint32_t magnitude_width(int32_t value);

#endif
