// Bit writer for block payloads.
#include "encoder/bit_writer.h"

#include <cmath>
#include <cstdlib>

// An exponent of 1 with mantissa 4194304 gives 2^22 * 2^-22 = 1.
double float_field_value(const float_field &field) {
    if (field.exponent > 23) return field.sign ? -0.0 : 0.0;
    const double value = std::ldexp((double)field.mantissa, (int)field.exponent - 23);
    return field.sign ? -value : value;
}

// Tries exponents upwards and tests the mantissa after rounding, because rounding can carry it to
// 2^23, one more than 23 bits hold. For 1.0, exponent 0 needs 8388608 and fails, so exponent 1
// with 4194304 is taken. Magnitudes that fit no exponent, and NaN, end at the largest field.
float_field float_field_nearest(double value) {
    float_field field;
    field.sign = std::signbit(value) ? 1u : 0u;
    const double magnitude = std::fabs(value);
    for (uint32_t exponent = 0; exponent <= 23; ++exponent) {
        const double mantissa = std::nearbyint(std::ldexp(magnitude, 23 - (int)exponent));
        if (mantissa < 8388608.0) {
            field.mantissa = (uint32_t)mantissa;
            field.exponent = exponent;
            return field;
        }
    }
    field.mantissa = 0x7FFFFFu;
    field.exponent = 23;
    return field;
}

uint32_t magnitude_width(int32_t value) {
    // Widening first lets the most negative int32_t be negated without overflow; its width is 32.
    uint32_t magnitude = (uint32_t)std::abs((int64_t)value);
    uint32_t width = 0;
    while (magnitude) {
        ++width;
        magnitude >>= 1;
    }
    return width;
}

void bit_writer::put(uint32_t value, uint32_t bits) {
    if (bits == 0) return;
    // Shifting a 32-bit value by 32 is undefined, so a full word skips the mask.
    const uint64_t field = bits == 32 ? value : (value & ((1u << bits) - 1u));
    // At most 31 bits wait here, so adding 32 more still fits the 64-bit accumulator.
    pending_ |= field << pending_bits_;
    pending_bits_ += bits;
    bits_written_ += bits;
    if (pending_bits_ >= 32) {
        for (int i = 0; i < 4; ++i) full_words_.push_back((uint8_t)(pending_ >> (8 * i)));
        pending_ >>= 32;
        pending_bits_ -= 32;
    }
}

void bit_writer::put_float_field(const float_field &field) {
    put(field.exponent, 5);
    put(field.mantissa, 23);
    put(field.sign, 1);
}

void bit_writer::put_run_header(int length_index, uint32_t width) {
    if (length_index < 0) {
        put_bit(0);
    } else {
        put_bit(1);
        put((uint32_t)length_index, 4);
    }
    put(width, 4);
}

void bit_writer::put_magnitude(int32_t value, uint32_t width) {
    const uint32_t magnitude = (uint32_t)std::abs((int64_t)value);
    put(magnitude, width);
    if (magnitude != 0) put_bit(value < 0 ? 1u : 0u);
}

void bit_writer::put_run(const coded_run &run) {
    put_run_header(run.length_index, run.width);
    if (run.width == 0) return;
    for (int32_t v : run.values) put_magnitude(v, run.width);
}

// Each group of eight is scanned for its width before its header goes out. A short last group
// writes only the magnitudes it has.
void bit_writer::put_values_in_short_runs(const int32_t *values, size_t count) {
    for (size_t start = 0; start < count; start += 8) {
        const size_t end = start + 8 < count ? start + 8 : count;
        uint32_t width = 0;
        for (size_t i = start; i < end; ++i) {
            const uint32_t w = magnitude_width(values[i]);
            if (w > width) width = w;
        }
        put_run_header(-1, width);
        if (width == 0) continue;
        for (size_t i = start; i < end; ++i) put_magnitude(values[i], width);
    }
}

void bit_writer::finish_section() {
    // Padding goes through put, which flushes the word and counts the padding in bits_written_. On
    // a word boundary nothing is added.
    if (pending_bits_ != 0) put(0, 32 - pending_bits_);
}

// Works on a copy and leaves the pending bits alone, so writing can go on afterwards.
std::vector<uint8_t> bit_writer::bytes() const {
    std::vector<uint8_t> out = full_words_;
    if (pending_bits_ != 0) {
        for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(pending_ >> (8 * i)));
    }
    return out;
}
