// The plug-in's functions as the host calls them.
#ifndef TARQA_SHELL_PLUGIN_API_H
#define TARQA_SHELL_PLUGIN_API_H

#include "shell/host_abi.h"

#if defined(_WIN32)
#define TQ_EXPORT
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
TQ_EXPORT uint32_t TQ_CALL ZEB_Main(tq_word provider, uint32_t flag);
}

#endif
