// One channel group's frame: coefficients, inverse transform, 16-bit PCM,
// crossfade with the previous frame's tail and the new tail held back.
#include "decoder/block_synthesis.h"

#include <string.h>

#include "decoder/bit_reader.h"
#include "decoder/coefficient_decoding.h"
#include "decoder/cpu_probe.h"
#include "decoder/decoder_record.h"
#include "transform/inverse_dct.h"
#include "transform/x87_precision.h"

uint32_t decode_group_frame_with_forms(
    const synthesis_forms *forms, const uint8_t *payload, uint32_t frame_length, float output_scale,
    uint32_t channel_count, uint32_t flags, uint32_t cos_count, const float *transform_table,
    int16_t *output, const uint8_t *payload_end, uint32_t band_count, const uint32_t *band_edges,
    float *scratch, uint32_t tail_bytes, uint32_t crossfade_shift, int16_t *tail) {
    if ((uintptr_t)payload >= (uintptr_t)payload_end) return 0;

    // Coefficient scaling and the plain conversion round to nearest and need
    // products at least double wide, whatever the host has set.
    const x87_saved_control host_x87 = x87_precision_begin(X87_PRECISION_DOUBLE);

    bit_reader reader = {0, payload, 0};
    uint32_t first_word;
    bit_reader_fetch(&reader, payload_end, &first_word);
    reader.bit_buffer = first_word >> 2;  // two bits that carry nothing
    reader.bit_count = 30;

    const uint32_t frame = frame_length;
    const uint32_t channels = channel_count == 2 ? 2 : 1;
    for (uint32_t c = 0; c < channels; ++c) {
        float *samples = scratch + c * frame;
        if (decode_coefficients(samples, frame, band_count, &reader, band_edges, payload_end)) {
            inverse_dct(samples, frame, cos_count, transform_table);
        } else {
            // A channel that cannot be decoded is silence for this frame; it
            // still fades the old tail out and leaves a silent tail.
            memset(samples, 0, frame * sizeof(float));
        }
    }

    const uint32_t tail_values = tail_bytes / 2;
    if (channels == 1) {
        forms->float_to_pcm_mono(scratch, frame, output_scale, output);
        if (crossfade_shift != 0) forms->crossfade_tail(output, tail, crossfade_shift);
        memcpy(tail, output + frame - tail_values, tail_bytes);
    } else if ((flags & DECODER_FLAG_PLANAR) == 0) {
        forms->float_to_pcm_stereo(scratch, scratch + frame, frame, output_scale, output);
        if (crossfade_shift != 0) forms->crossfade_tail(output, tail, crossfade_shift);
        memcpy(tail, output + 2 * frame - tail_values, tail_bytes);
    } else {
        // Channel 1 is written over channel 0's held-back end, which is saved
        // to the tail first; each channel blends with its half of the tail.
        const uint32_t half_tail = tail_values / 2;
        int16_t *second = output + frame - half_tail;
        forms->float_to_pcm_mono(scratch, frame, output_scale, output);
        if (crossfade_shift != 0) forms->crossfade_tail(output, tail, crossfade_shift - 1);
        memcpy(tail, output + frame - half_tail, half_tail * sizeof(int16_t));
        forms->float_to_pcm_mono(scratch + frame, frame, output_scale, second);
        if (crossfade_shift != 0) {
            forms->crossfade_tail(second, tail + half_tail, crossfade_shift - 1);
        }
        memcpy(tail + half_tail, second + frame - half_tail, half_tail * sizeof(int16_t));
    }

    x87_precision_end(host_x87);
    return (uint32_t)((uintptr_t)reader.next_word - (uintptr_t)payload);
}

uint32_t decode_group_frame(const uint8_t *payload, uint32_t frame_length, float output_scale,
                            uint32_t channel_count, uint32_t flags, uint32_t cos_count,
                            const float *transform_table, int16_t *output,
                            const uint8_t *payload_end, uint32_t band_count,
                            const uint32_t *band_edges, float *scratch, uint32_t tail_bytes,
                            uint32_t crossfade_shift, int16_t *tail) {
    const synthesis_forms forms = synthesis_forms_for_cpu(cpu_variant_word());
    return decode_group_frame_with_forms(&forms, payload, frame_length, output_scale, channel_count,
                                         flags, cos_count, transform_table, output, payload_end,
                                         band_count, band_edges, scratch, tail_bytes,
                                         crossfade_shift, tail);
}
