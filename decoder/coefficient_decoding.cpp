// Coefficient decoding: two float fields, one quantiser index per band, then
// runs of integer magnitudes sharing a bit width, scaled by the step of the
// band they fall in.
//
// The runs are read with the wide reader while the payload has a margin
// left, then, from the same point, with the word-at-a-time reader, which
// alone decides where a damaged payload runs out. Both produce the same
// values and leave the shared reader in the same state.
#include "decoder/coefficient_decoding.h"

#include <string.h>

#include "decoder/coefficient_tables.h"
#include "decoder/decoder_record.h"
#include "decoder/wide_bit_reader.h"

// Whether runs are read through the wide reader's window. On 32-bit
// processors the word-at-a-time reader alone measures faster: with so few
// registers, a window of either width costs more in refills and shifts than
// the branches it saves.
#ifndef TARQA_RUNS_THROUGH_WINDOW
#if UINTPTR_MAX > 0xFFFFFFFFu
#define TARQA_RUNS_THROUGH_WINDOW 1
#else
#define TARQA_RUNS_THROUGH_WINDOW 0
#endif
#endif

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

// Where the run decoding stands: the next coefficient i of the run that ends
// at run_end (i == run_end between runs) with its width, and the next band
// to enter, j, which begins at coefficient band_start.
struct run_position {
    uint32_t i;
    uint32_t run_end;
    uint32_t width;
    uint32_t j;
    uint32_t band_start;
    float step;
};

// The double product is exact; one rounding to single precision. The sign
// comes from a multiplication by +1 or -1, which is exact and needs no
// branch: the sign bits are random, so a branch on them is mispredicted half
// the time (the compiler branches here on x86-64 too, and the i486
// instruction set has no conditional move).
inline float scaled(float step, uint32_t magnitude, uint32_t negative) {
    const float value = (float)((double)step * (double)magnitude);
    return value * sign_factors[negative];
}

#if TARQA_RUNS_THROUGH_WINDOW
// The same value in single precision alone: a magnitude of at most 15 bits
// converts exactly, and the product of two floats is rounded once, as the
// double product (exact, 24 + 15 bits) is when it is narrowed. The sign bit
// is set by an exclusive or, which is what the multiplication by -1 does to
// every finite value, zero included. Saves the two conversions to and from
// double on the wide reader's path.
inline float scaled_single(float step, uint32_t magnitude, uint32_t negative) {
    const float value = step * (float)(int32_t)magnitude;
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    bits ^= negative << 31;
    float signed_value;
    memcpy(&signed_value, &bits, sizeof signed_value);
    return signed_value;
}
#endif

// Enters band j if the run's next coefficient begins it.
inline void enter_band_at(run_position *s, const float *band_steps, const uint32_t *band_edges) {
    if (s->i == s->band_start) {
        s->step = band_steps[s->j];
        ++s->j;
        s->band_start = 2 * band_edges[s->j];
    }
}

// A run of width 0: zeros up to run_end, then every band that begins before
// run_end is entered (one that begins exactly at run_end is entered by the
// next run).
inline void zero_run(run_position *s, float *coefficients, const float *band_steps,
                     const uint32_t *band_edges) {
    memset(coefficients + s->i, 0, (s->run_end - s->i) * sizeof(float));
    s->i = s->run_end;
    while (s->run_end > s->band_start) {
        s->step = band_steps[s->j];
        s->j++;
        s->band_start = 2 * band_edges[s->j];
    }
}

// The end of the stretch from i on that lies in one band: run_end, or the
// next band's start if that comes first.
inline uint32_t stretch_end(const run_position *s) {
    return s->band_start > s->i && s->band_start < s->run_end ? s->band_start : s->run_end;
}

#if TARQA_RUNS_THROUGH_WINDOW
// Coefficients of the widest magnitudes (15 bits and a sign) one refill of
// the window serves.
const uint32_t COEFFICIENTS_PER_REFILL = WIDE_READER_REFILLED_BITS / 16;

// A coefficient from the window: its magnitude, then a sign bit that
// follows a magnitude other than 0 only, both taken without a branch and
// consumed with one shift.
inline float next_coefficient(wide_bit_reader *w, uint32_t width, float step) {
    const uint32_t magnitude = wide_reader_peek(w, 0, width);
    const uint32_t present = magnitude != 0;
    const uint32_t negative = wide_reader_peek(w, width, 1) & present;
    wide_reader_skip(w, width + present);
    return scaled_single(step, magnitude, negative);
}

// Run decoding with the wide reader, as long as the window can be refilled.
// Returns 1 when the frame is complete, 0 when the payload's margin is
// reached; `s` then says where to go on.
int decode_runs_wide(float *coefficients, uint32_t frame_length, run_position *s,
                     wide_bit_reader *w, const float *band_steps, const uint32_t *band_edges,
                     const uint8_t *payload_end) {
    for (;;) {
        if (s->i == s->run_end) {
            if (s->i >= frame_length) return 1;
            // A run's head is at most 9 bits.
            if (!wide_reader_can_refill(w, payload_end)) return 0;
            wide_reader_refill(w);
            const uint32_t flag = wide_reader_take(w, 1);
            const uint32_t index = wide_reader_take(w, flag * RUN_INDEX_BITS);
            uint32_t run_end = s->i + SHORT_RUN * (flag ? run_lengths[index] : 1u);
            if (run_end > frame_length) run_end = frame_length;
            s->run_end = run_end;
            s->width = wide_reader_take(w, WIDTH_BITS);
            if (s->width == 0) {
                zero_run(s, coefficients, band_steps, band_edges);
                continue;
            }
        }

        enter_band_at(s, band_steps, band_edges);
        const uint32_t end = stretch_end(s);
        const uint32_t width = s->width;
        const float step = s->step;
        uint32_t i = s->i;
        // Whole batches first: a refill serves COEFFICIENTS_PER_REFILL
        // coefficients of at most 15 + 1 bits each.
        while (end - i >= COEFFICIENTS_PER_REFILL) {
            if (!wide_reader_can_refill(w, payload_end)) {
                s->i = i;
                return 0;
            }
            wide_reader_refill(w);
            for (uint32_t k = 0; k < COEFFICIENTS_PER_REFILL; ++k) {
                coefficients[i + k] = next_coefficient(w, width, step);
            }
            i += COEFFICIENTS_PER_REFILL;
        }
        for (; i < end; ++i) {
            if (!wide_reader_can_refill(w, payload_end)) {
                s->i = i;
                return 0;
            }
            wide_reader_refill(w);
            coefficients[i] = next_coefficient(w, width, step);
        }
        s->i = i;
    }
}

#endif

// Run decoding with the word-at-a-time reader, from wherever `s` stands.
// Returns 1 when the frame is complete, 0 when the payload ran out.
int decode_runs_exact(float *coefficients, uint32_t frame_length, run_position *s,
                      bit_reader *reader, const float *band_steps, const uint32_t *band_edges,
                      const uint8_t *payload_end) {
    for (;;) {
        if (s->i == s->run_end) {
            if (s->i >= frame_length) return 1;
            uint32_t flag, index, width;
            if (!bit_reader_read_bit(reader, payload_end, &flag)) return 0;
            uint32_t run_end;
            if (flag) {
                if (!bit_reader_read(reader, RUN_INDEX_BITS, payload_end, &index)) return 0;
                run_end = s->i + SHORT_RUN * run_lengths[index];
            } else {
                run_end = s->i + SHORT_RUN;
            }
            if (run_end > frame_length) run_end = frame_length;
            if (!bit_reader_read(reader, WIDTH_BITS, payload_end, &width)) return 0;
            s->run_end = run_end;
            s->width = width;
            if (width == 0) {
                zero_run(s, coefficients, band_steps, band_edges);
                continue;
            }
        }

        enter_band_at(s, band_steps, band_edges);
        const uint32_t end = stretch_end(s);
        for (; s->i < end; ++s->i) {
            uint32_t magnitude;
            if (!bit_reader_read(reader, s->width, payload_end, &magnitude)) return 0;
            if (magnitude == 0) {
                coefficients[s->i] = 0.0f;
                continue;
            }
            uint32_t negative;
            if (!bit_reader_read_bit(reader, payload_end, &negative)) return 0;
            coefficients[s->i] = scaled(s->step, magnitude, negative);
        }
    }
}

}  // namespace

int decode_coefficients(float *coefficients, uint32_t frame_length, uint32_t band_count,
                        bit_reader *reader, const uint32_t *band_edges,
                        const uint8_t *payload_end) {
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

    run_position s = {2, 2, 0, 0, 2 * band_edges[0], 0.0f};
#if TARQA_RUNS_THROUGH_WINDOW
    // The 29-bit fields leave fewer than 32 bits buffered.
    const bit_reader start = *reader;
    wide_bit_reader w = wide_reader_begin(&start);
    const int complete =
        decode_runs_wide(coefficients, frame_length, &s, &w, band_steps, band_edges, payload_end);
    *reader = wide_reader_hand_back(&w, &start, payload_end);
    if (complete) return 1;
#endif
    return decode_runs_exact(coefficients, frame_length, &s, reader, band_steps, band_edges,
                             payload_end);
}
