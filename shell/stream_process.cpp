// UXA_stream_process: the host's stream handle is the stream record.
#include "shell/plugin_api.h"
#include "stream/stream_process.h"

extern "C" uint32_t TQ_CALL UXA_stream_process(void *stream, void *destination, uint32_t count) {
    return stream_process(static_cast<stream_record *>(stream), destination, count);
}
