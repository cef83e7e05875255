/*
 * Counts and writes the payload fields of one channel that has already been quantised and planned.
 * The size function adds up fixed fields, the plan's bits and the sign bits, while the writer
 * walks the plan's runs over the values with one running coefficient position. Both depend on
 * indices, values, non-zero count and plan coming from the same quantisation.
 */
#include "encoder/channel_coding.h"

uint32_t coded_channel_bits(const coded_channel *channel, const band_layout *layout) {
    return 2 * 29 + 8 * layout->band_count + channel->plan.bits + channel->nonzero;
}

namespace {

void put_float(payload_bit_writer *w, const coded_float &f) {
    payload_writer_put(w, f.exponent, 5);
    payload_writer_put(w, f.mantissa, 23);
    payload_writer_put(w, f.sign, 1);
}

}  // namespace

void coded_channel_write(const coded_channel *channel, const band_layout *layout,
                         payload_bit_writer *w) {
    put_float(w, channel->first);
    put_float(w, channel->second);
    for (uint32_t b = 0; b < layout->band_count; ++b) payload_writer_put(w, channel->indices[b], 8);
    const uint32_t frame_length = layout->frame_length;
    // Coefficients 0 and 1 went out as float fields, so the runs begin at 2.
    uint32_t i = 2;
    for (uint32_t r = 0; r < channel->plan.run_count; ++r) {
        const coded_run_choice &run = channel->plan.runs[r];
        if (run.length_index < 0) {
            payload_writer_put(w, 0, 1);
        } else {
            payload_writer_put(w, 1, 1);
            payload_writer_put(w, (uint32_t)run.length_index, 4);
        }
        payload_writer_put(w, run.width, 4);
        uint32_t end = i + 8u * run.cells;
        // Cells from 2 in steps of 8 can pass the frame's end: for 2048 coefficients, 256 cells
        // reach 2050 and are cut to 2048.
        if (end > frame_length) end = frame_length;
        if (run.width != 0) {
            for (uint32_t k = i; k < end; ++k) {
                const int32_t v = channel->values[k];
                const uint32_t magnitude = (uint32_t)(v < 0 ? -v : v);
                // Magnitude and its sign bit in one field when there is one.
                if (magnitude != 0) {
                    // The sign sits just above the magnitude: -5 at width 3 becomes 5 | 8 = 13 in
                    // 4 bits.
                    payload_writer_put(w, magnitude | ((v < 0 ? 1u : 0u) << run.width),
                                       run.width + 1);
                } else {
                    payload_writer_put(w, 0, run.width);
                }
            }
        }
        i = end;
    }
}
