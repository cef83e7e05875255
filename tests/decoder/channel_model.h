// Test support: one channel's coded fields, written with the bit writer, and
// the spectrum they must decode to, worked out straight from the coding
// rules (band of each coefficient, step 10^(0.0664 i), one rounding).
#ifndef TARQA_TESTS_DECODER_CHANNEL_MODEL_H
#define TARQA_TESTS_DECODER_CHANNEL_MODEL_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "decoder/decoder_record.h"
#include "encoder/bit_writer.h"

struct band_layout {
    uint32_t frame_length = 0;
    uint32_t band_count = 0;
    uint32_t band_edges[DECODER_BAND_EDGE_SLOTS] = {};

    static band_layout of(const decoder_record &r) {
        band_layout layout;
        layout.frame_length = r.frame_length;
        layout.band_count = r.band_count;
        for (uint32_t j = 0; j <= r.band_count; ++j) layout.band_edges[j] = r.band_edges[j];
        return layout;
    }
};

inline float step_for_index(uint32_t index) {
    return (float)std::pow(10.0, 0.0664 * (double)(index > 95 ? 95 : index));
}

inline const uint8_t RUN_LENGTH_UNITS[16] = {2,  3,  4,  5,  6,  8,  9,  10,
                                             11, 12, 13, 14, 15, 16, 32, 64};

struct channel_fields {
    float_field c0, c1;
    std::vector<uint32_t> indices;  // one per band
    std::vector<coded_run> runs;

    void write(bit_writer &w) const {
        w.put_float_field(c0);
        w.put_float_field(c1);
        for (uint32_t index : indices) w.put_quantiser_index(index);
        for (const coded_run &run : runs) w.put_run(run);
    }

    // The spectrum these fields decode to.
    std::vector<float> spectrum(const band_layout &layout) const {
        const uint32_t n = layout.frame_length;
        std::vector<float> out(n, 0.0f);
        out[0] = (float)float_field_value(c0);
        out[1] = (float)float_field_value(c1);
        uint32_t i = 2;
        for (const coded_run &run : runs) {
            uint32_t end =
                i + 8u * (run.length_index < 0 ? 1u : RUN_LENGTH_UNITS[run.length_index]);
            if (end > n) end = n;
            for (uint32_t k = 0; i < end; ++i, ++k) {
                if (run.width == 0) continue;
                const int32_t v = run.values[k];
                if (v == 0) continue;
                // Step of the band that holds coefficient i (0 below band 0 or
                // without bands).
                float step = 0.0f;
                for (uint32_t j = 0; j < layout.band_count; ++j) {
                    if (2 * layout.band_edges[j] <= i) step = step_for_index(indices[j]);
                }
                const float magnitude = (float)((double)step * (double)std::abs(v));
                out[i] = v < 0 ? -magnitude : magnitude;
            }
        }
        return out;
    }
};

// A random run covering the coefficients from `start` on.
inline coded_run random_run(std::mt19937 &rng, uint32_t start, uint32_t frame_length) {
    coded_run run;
    run.length_index = (int)(rng() % 20) - 4;  // about one run in five is short
    if (run.length_index < 0) run.length_index = -1;
    const uint32_t kind = rng() % 8;
    run.width = kind == 0 ? 0 : kind == 1 ? 15 : 1 + rng() % 10;
    uint32_t end = start + 8u * (run.length_index < 0 ? 1u : RUN_LENGTH_UNITS[run.length_index]);
    if (end > frame_length) end = frame_length;
    if (run.width > 0) {
        const int32_t top = (1 << run.width) - 1;
        for (uint32_t i = start; i < end; ++i) {
            int32_t v = (int32_t)(rng() % (uint32_t)(top + 1));
            if (rng() % 4 == 0) v = 0;
            run.values.push_back(rng() % 2 ? -v : v);
        }
    }
    return run;
}

inline uint32_t run_end(const coded_run &run, uint32_t start, uint32_t frame_length) {
    uint32_t end = start + 8u * (run.length_index < 0 ? 1u : RUN_LENGTH_UNITS[run.length_index]);
    return end > frame_length ? frame_length : end;
}

inline float_field random_float_field(std::mt19937 &rng) {
    float_field f;
    f.sign = rng() % 2;
    f.mantissa = rng() & 0x7FFFFFu;
    f.exponent = rng() % 32;
    return f;
}

// Random fields for a whole channel of `layout`.
inline channel_fields random_channel(std::mt19937 &rng, const band_layout &layout) {
    channel_fields ch;
    ch.c0 = random_float_field(rng);
    ch.c1 = random_float_field(rng);
    for (uint32_t j = 0; j < layout.band_count; ++j) ch.indices.push_back(rng() % 256);
    for (uint32_t i = 2; i < layout.frame_length;) {
        ch.runs.push_back(random_run(rng, i, layout.frame_length));
        i = run_end(ch.runs.back(), i, layout.frame_length);
    }
    return ch;
}

// All-zero fields for a channel: every coefficient 0.0, eight bits per run.
inline channel_fields silent_channel(const band_layout &layout) {
    channel_fields ch;
    ch.indices.assign(layout.band_count, 0);
    for (uint32_t i = 2; i < layout.frame_length;) {
        coded_run run;
        run.length_index = 15;
        ch.runs.push_back(run);
        i = run_end(run, i, layout.frame_length);
    }
    return ch;
}

#endif
