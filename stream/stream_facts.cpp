#include "stream/stream_facts.h"

#include "transform/x87_precision.h"

uint32_t stream_input_bit_rate(const stream_record *s) {
    if (s->duration_ms == 0) return 0;
    return (uint32_t)((uint64_t)s->header.file_size * 1000 / s->duration_ms);
}

uint32_t stream_output_reservoir(const stream_record *s) {
    const uint32_t pcm_held = s->pcm_available - s->pcm_delivered;
    return pcm_held != 0 ? pcm_held : s->input_fill - s->input_read;
}

float stream_percent_done(const stream_record *s) {
    if (s->input_position == 0 || s->header.file_size == 0) return 0.0f;
    // In double precision and rounded to nearest, whatever the host has set;
    // the store rounds the quotient to single precision inside the region.
    const x87_saved_control host_x87 = x87_precision_begin(X87_PRECISION_DOUBLE);
    volatile float percent =
        (float)((double)s->input_position * 100.0 / (double)s->header.file_size);
    x87_precision_end(host_x87);
    return percent;
}
