// The stream functions of "UXA stream". Every call is refused: open returns
// no stream, and the others deliver and answer nothing.
#include "shell/plugin_api.h"

extern "C" {

void *TQ_CALL UXA_stream_open(tq_word, tq_fetch_fn, tq_word) { return nullptr; }

uint32_t TQ_CALL UXA_stream_process(void *, void *, uint32_t) { return 0; }

uint32_t TQ_CALL UXA_stream_property(void *, int32_t, tq_word *, const void *, void *) { return 0; }

uint32_t TQ_CALL UXA_stream_seek(void *, uint32_t) { return 0; }

uint32_t TQ_CALL UXA_stream_close(void *) { return 0; }

}  // extern "C"
