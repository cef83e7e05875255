// UXA_stream_seek empties the stream's buffers and may set its input
// position; UXA_stream_close returns the stream's one allocation.
#include "shell/plugin_api.h"
#include "stream/stream_poison.h"
#include "stream/stream_record.h"

namespace {

const uint32_t SEEK_EMPTY_BUFFERS = 0xFFFFFFFFu;  // -1
const uint32_t SEEK_EMPTY_INPUT = 0xFFFFFFFEu;    // -2

}  // namespace

extern "C" uint32_t TQ_CALL UXA_stream_seek(void *stream, uint32_t position) {
    stream_record *s = static_cast<stream_record *>(stream);
    if (position != SEEK_EMPTY_INPUT) {
        s->pcm_available = 0;
        s->pcm_delivered = 0;
        if (position != SEEK_EMPTY_BUFFERS) s->input_position = position;
    }
    s->input_fill = 0;
    s->input_read = 0;
    // The host may have moved its input: what the last fetch said about the
    // end no longer holds.
    s->input_ended = 0;
    return 0;
}

extern "C" uint32_t TQ_CALL UXA_stream_close(void *stream) {
    stream_unpoison(static_cast<stream_record *>(stream));
    HOV_mem_free_lock(stream);
    return 0;
}
