// UXA_stream_seek empties the stream's buffers and may set its input
// position; UXA_stream_close hands the stream's one allocation back to the
// host.
#include "shell/plugin_api.h"
#include "stream/stream_control.h"
#include "stream/stream_open.h"

namespace {

const uint32_t SEEK_EMPTY_BUFFERS = 0xFFFFFFFFu;  // -1
const uint32_t SEEK_EMPTY_INPUT = 0xFFFFFFFEu;    // -2

}  // namespace

extern "C" uint32_t TQ_CALL UXA_stream_seek(void *stream, uint32_t position) {
    stream_record *s = static_cast<stream_record *>(stream);
    if (position != SEEK_EMPTY_INPUT && position != SEEK_EMPTY_BUFFERS) {
        stream_set_input_position(s, position);
    }
    // The host may have moved its input.
    stream_input_moved(s, position != SEEK_EMPTY_INPUT);
    return 0;
}

extern "C" uint32_t TQ_CALL UXA_stream_close(void *stream) {
    HOV_mem_free_lock(stream_close(static_cast<stream_record *>(stream)));
    return 0;
}
