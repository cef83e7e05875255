// A module that loads and answers ZEB_Main but registers nothing: the tarqa
// command must refuse it.
#include "shell/host_abi.h"

#if defined(_WIN32)
#define SILENT_EXPORT __declspec(dllexport)
#else
#define SILENT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SILENT_EXPORT uint32_t TQ_CALL ZEB_Main(tq_word, uint32_t) { return 1; }
