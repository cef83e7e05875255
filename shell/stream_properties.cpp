// UXA_stream_property: what the host may ask about an open stream, and the
// one property it may set, "Stream seek position".
#include "shell/plugin_api.h"
#include "shell/property_tokens.h"
#include "stream/stream_record.h"
#include "transform/x87_precision.h"

namespace {

const uint32_t SAMPLE_WIDTH_BITS = 16;
const uint32_t SPU_FLAGS = 0x40000000u;

// Bytes of input per second. A stream shorter than one millisecond has no
// rate to report: 0.
uint32_t input_bit_rate(const stream_record *s) {
    if (s->duration_ms == 0) return 0;
    return (uint32_t)((uint64_t)s->header.file_size * 1000 / s->duration_ms);
}

uint32_t output_reservoir(const stream_record *s) {
    const uint32_t pcm_held = s->pcm_available - s->pcm_delivered;
    return pcm_held != 0 ? pcm_held : s->input_fill - s->input_read;
}

float percent_done(const stream_record *s) {
    if (s->input_position == 0 || s->header.file_size == 0) return 0.0f;
    // In double precision and rounded to nearest, whatever the host has set;
    // the store rounds the quotient to single precision inside the region.
    const x87_saved_control host_x87 = x87_precision_begin(X87_PRECISION_DOUBLE);
    volatile float percent = (float)((double)s->input_position * 100.0 / (double)s->header.file_size);
    x87_precision_end(host_x87);
    return percent;
}

}  // namespace

extern "C" uint32_t TQ_CALL UXA_stream_property(void *stream, int32_t token, void *value_out,
                                                const void *new_value, void *extra_out) {
    stream_record *s = static_cast<stream_record *>(stream);

    if (token == PROPERTY_STREAM_SEEK_POSITION) {
        if (!new_value) return 0;
        uint32_t position;
        memcpy(&position, new_value, sizeof position);
        s->input_position = position;
        s->seek_pending = 1;
        s->input_ended = 0;
        return 1;
    }

    if (!value_out || new_value || extra_out) return 0;
    const stream_header *h = &s->header;
    tq_word value;
    switch (token) {
    case PROPERTY_INPUT_BIT_RATE: value = tq_word_from_u32(input_bit_rate(s)); break;
    case PROPERTY_INPUT_SAMPLE_RATE: value = tq_word_from_u32(h->sample_rate); break;
    case PROPERTY_INPUT_SAMPLE_WIDTH: value = tq_word_from_u32(SAMPLE_WIDTH_BITS); break;
    case PROPERTY_INPUT_CHANNELS: value = tq_word_from_u32(h->channels); break;
    case PROPERTY_OUTPUT_BIT_RATE:
        value = tq_word_from_u32((uint32_t)h->sample_rate * h->channels * SAMPLE_WIDTH_BITS);
        break;
    case PROPERTY_OUTPUT_SAMPLE_RATE: value = tq_word_from_u32(h->sample_rate); break;
    case PROPERTY_OUTPUT_SAMPLE_WIDTH: value = tq_word_from_u32(SAMPLE_WIDTH_BITS); break;
    case PROPERTY_OUTPUT_CHANNELS: value = tq_word_from_u32(h->channels); break;
    case PROPERTY_OUTPUT_RESERVOIR: value = tq_word_from_u32(output_reservoir(s)); break;
    case PROPERTY_POSITION: value = tq_word_from_u32(s->input_position); break;
    case PROPERTY_PERCENT_DONE: value = tq_word_from_float(percent_done(s)); break;
    case PROPERTY_SPU_FLAGS: value = tq_word_from_u32(SPU_FLAGS); break;
    default: return 0;
    }
    // The host's slot may lie at any address.
    memcpy(value_out, &value, sizeof value);
    return 1;
}
