// UXA_stream_property: what the host may ask about an open stream, and the
// one property it may set, "Stream seek position".
#include "shell/plugin_api.h"
#include "shell/property_tokens.h"
#include "stream/stream_control.h"
#include "stream/stream_facts.h"

namespace {

// Answers one property per call, picked by its token. The settable token is dealt with first; the
// others share a read path that builds one tq_word from the stream's header, its counters or a
// helper, and copies it out at the end. A return of 0 means the request was refused and value_out
// was left untouched.
const uint32_t SAMPLE_WIDTH_BITS = 16;
const uint32_t SPU_FLAGS = 0x40000000u;

}  // namespace

extern "C" uint32_t TQ_CALL UXA_stream_property(void *stream, int32_t token, void *value_out,
                                                const void *new_value, void *extra_out) {
    stream_record *s = static_cast<stream_record *>(stream);

    // Tested ahead of the read check below, which would refuse the new_value that this token
    // needs. value_out and extra_out are ignored here.
    if (token == PROPERTY_STREAM_SEEK_POSITION) {
        if (!new_value) return 0;
        uint32_t position;
        memcpy(&position, new_value, sizeof position);
        stream_request_seek(s, position);
        return 1;
    }

    if (!value_out || new_value || extra_out) return 0;
    const stream_header *h = &s->header;
    tq_word value;
    switch (token) {
    case PROPERTY_INPUT_BIT_RATE: value = tq_word_from_u32(stream_input_bit_rate(s)); break;
    case PROPERTY_INPUT_SAMPLE_RATE: value = tq_word_from_u32(h->sample_rate); break;
    case PROPERTY_INPUT_SAMPLE_WIDTH: value = tq_word_from_u32(SAMPLE_WIDTH_BITS); break;
    case PROPERTY_INPUT_CHANNELS: value = tq_word_from_u32(h->channels); break;
    case PROPERTY_OUTPUT_BIT_RATE:
        // Bits per second of the decoded PCM: 44100 Hz with 2 channels gives 44100 * 2 * 16 =
        // 1411200.
        value = tq_word_from_u32((uint32_t)h->sample_rate * h->channels * SAMPLE_WIDTH_BITS);
        break;
    case PROPERTY_OUTPUT_SAMPLE_RATE: value = tq_word_from_u32(h->sample_rate); break;
    case PROPERTY_OUTPUT_SAMPLE_WIDTH: value = tq_word_from_u32(SAMPLE_WIDTH_BITS); break;
    case PROPERTY_OUTPUT_CHANNELS: value = tq_word_from_u32(h->channels); break;
    case PROPERTY_OUTPUT_RESERVOIR: value = tq_word_from_u32(stream_output_reservoir(s)); break;
    case PROPERTY_POSITION: value = tq_word_from_u32(s->input_position); break;
    case PROPERTY_PERCENT_DONE: value = tq_word_from_float(stream_percent_done(s)); break;
    case PROPERTY_SPU_FLAGS: value = tq_word_from_u32(SPU_FLAGS); break;
    // Leaves before the copy, so value is never read unset.
    default: return 0;
    }
    // The host's slot may lie at any address.
    memcpy(value_out, &value, sizeof value);
    return 1;
}
