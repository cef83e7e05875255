#include "stream/stream_control.h"

void stream_input_moved(stream_record *s, int drop_pcm) {
    if (drop_pcm) {
        s->pcm_available = 0;
        s->pcm_delivered = 0;
    }
    s->input_fill = 0;
    s->input_read = 0;
    s->input_ended = 0;
}

void stream_set_input_position(stream_record *s, uint32_t position) {
    s->input_position = position;
}

void stream_request_seek(stream_record *s, uint32_t position) {
    s->input_position = position;
    s->seek_pending = 1;
    // The skip reads from the new position on: what the last fetch said
    // about the end no longer holds.
    s->input_ended = 0;
}
