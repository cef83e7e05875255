/*
 * Turns known spectra into a block payload. spectrum_payload opens a section for each pair of
 * channels and put_channel writes each channel's fields into it: the two float fields, the
 * quantiser indices, then runs from coefficient 2 to the frame end. Stretches of zeros go out as
 * long runs of width 0, all else in runs of 8. The remaining functions give callers the band
 * layout and step sizes needed to build such spectra.
 */
#include "encoder/spectrum_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "decoder/decoder_record.h"
#include "decoder/decoder_setup.h"
#include "encoder/container_writer.h"

namespace tarqa {

namespace {

// Coefficients per run for run-length indices 0..15, divided by 8.
const uint32_t run_lengths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

bool all_zero(const std::vector<int32_t> &v, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        if (v[i] != 0) return false;
    return true;
}

struct run_choice {
    int length_index;  // -1: a run of 8 without an index
    uint32_t coefficients;
};

// The run that codes the zeros from `at` up to `zeros_end`: the longest one
// that stays within them, or, when the zeros reach the frame end, the
// shortest one that reaches it (runs are cut at the frame end).
run_choice zero_run(uint32_t at, uint32_t zeros_end, uint32_t frame_length) {
    // For 30 zeros, the search at the frame end picks index 2 (32 coefficients, cut to 30), while
    // the one in mid-frame picks index 1 (24) and leaves 6 zeros for the next run.
    const uint32_t zeros = zeros_end - at;
    if (zeros_end == frame_length) {
        if (zeros <= 8) return {-1, 8};
        for (int k = 0; k < 16; ++k)
            if (8 * run_lengths[k] >= zeros) return {k, 8 * run_lengths[k]};
        return {15, 8 * run_lengths[15]};
    }
    // In mid-frame the caller has already seen 8 zeros, so the fallback run of 8 cannot cover a
    // non-zero value.
    for (int k = 15; k >= 0; --k)
        if (8 * run_lengths[k] <= zeros) return {k, 8 * run_lengths[k]};
    return {-1, 8};
}

}  // namespace

uint32_t band_count_for(uint32_t sample_rate) { return band_count_for_rate(sample_rate); }

std::vector<uint32_t> band_edges_for(uint32_t sample_rate) {
    uint32_t edges[DECODER_BAND_EDGE_SLOTS];
    const uint32_t count = band_edges_for_rate(sample_rate, edges);
    return std::vector<uint32_t>(edges, edges + count + 1);
}

uint32_t band_of(const std::vector<uint32_t> &edges, uint32_t index) {
    // Edges count pairs of coefficients, hence the doubling: with edges {0, 4, 8}, index 7 is in
    // band 0 and index 8 in band 1. An index past the last edge stays in the last band.
    uint32_t band = 0;
    while (band + 2 < edges.size() && index >= 2 * edges[band + 1]) ++band;
    return band;
}

float quantiser_step(uint32_t index) {
    return static_cast<float>(std::pow(10.0, 0.0664 * (index > 95 ? 95 : index)));
}

channel_spectrum silent_spectrum(uint32_t sample_rate) {
    channel_spectrum c;
    c.quantisers.assign(band_count_for(sample_rate), 0);
    c.values.assign(frame_length_for(sample_rate), 0);
    return c;
}

// Opens and closes no section; the caller does, so that two channels can share one without padding
// between them.
void put_channel(bit_writer &writer, const channel_spectrum &channel, uint32_t frame_length) {
    if (channel.values.size() != frame_length)
        throw std::invalid_argument("a channel needs frame_length values");
    writer.put_float_field(channel.coefficient0);
    writer.put_float_field(channel.coefficient1);
    for (uint8_t q : channel.quantisers) writer.put_quantiser_index(q);

    const std::vector<int32_t> &v = channel.values;
    uint32_t i = 2;
    while (i < frame_length) {
        if (all_zero(v, i, std::min(i + 8, frame_length))) {
            uint32_t zeros_end = i;
            while (zeros_end < frame_length && v[zeros_end] == 0) ++zeros_end;
            const run_choice run = zero_run(i, zeros_end, frame_length);
            writer.put_run_header(run.length_index, 0);
            // Zeros beyond the longest run, 512 coefficients, are picked up by the next pass of
            // the loop.
            i = std::min(i + run.coefficients, frame_length);
            continue;
        }
        const uint32_t end = std::min(i + 8, frame_length);
        uint32_t width = 0;
        for (uint32_t k = i; k < end; ++k) {
            // Widened first because negating the smallest 32-bit value would overflow. The run
            // header has 4 bits for the width, which limits magnitudes to 15 bits.
            if (std::abs(static_cast<int64_t>(v[k])) > 32767)
                throw std::invalid_argument("magnitude above 15 bits");
            width = std::max(width, magnitude_width(v[k]));
        }
        writer.put_run_header(-1, width);
        for (uint32_t k = i; k < end; ++k) writer.put_magnitude(v[k], width);
        i = end;
    }
}

std::vector<uint8_t> spectrum_payload(const std::vector<channel_spectrum> &channels,
                                      uint32_t sample_rate) {
    const uint32_t frame_length = frame_length_for(sample_rate);
    bit_writer writer;
    for (size_t first = 0; first < channels.size(); first += 2) {
        writer.start_section();
        put_channel(writer, channels[first], frame_length);
        if (first + 1 < channels.size()) put_channel(writer, channels[first + 1], frame_length);
        writer.finish_section();
    }
    return writer.bytes();
}

}  // namespace tarqa
