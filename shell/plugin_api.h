// The plug-in's functions as the host calls them. Only ZEB_Main is exported;
// the host reaches the others through the interface tables ZEB_Main registers.
#ifndef TARQA_SHELL_PLUGIN_API_H
#define TARQA_SHELL_PLUGIN_API_H

#include "shell/host_abi.h"

#if defined(_WIN32)
#define TQ_EXPORT
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Registration: flag 0 removes everything, any other flag registers.
TQ_EXPORT uint32_t TQ_CALL ZEB_Main(tq_word provider, uint32_t flag);

// "UXA codec"
uint32_t TQ_CALL PROVIDER_property(int32_t token, void *value_out, const void *new_value,
                                   void *extra_out);
uint32_t TQ_CALL UXA_startup(void);
const char *TQ_CALL UXA_error(void);
uint32_t TQ_CALL UXA_shutdown(void);

// "UXA stream"
void *TQ_CALL UXA_stream_open(tq_word user, tq_fetch_fn fetch, tq_word unused);
uint32_t TQ_CALL UXA_stream_process(void *stream, void *destination, uint32_t count);
uint32_t TQ_CALL UXA_stream_property(void *stream, int32_t token, void *value_out,
                                     const void *new_value, void *extra_out);
uint32_t TQ_CALL UXA_stream_seek(void *stream, uint32_t position);
uint32_t TQ_CALL UXA_stream_close(void *stream);
}

#endif
