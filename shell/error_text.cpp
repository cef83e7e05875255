// The process-wide error text. Written only by a stream open that the host
// refuses memory and by UXA_startup; no lock, like the rest of the plug-in.
//
// Opens on different threads may write it while others read it, so every
// access of the plug-in's own is atomic, byte by byte. A writer stores bytes
// 1 onwards first and byte 0 last with release order; the reader loads byte
// 0 with acquire order, so a reader that finds the text set also sees the
// bytes behind it. The text stays a plain char array, as the host reads it:
// what the host reads through the address it was given is its own affair.
#include "shell/error_text.h"

namespace {
char error_text[ERROR_TEXT_BYTES];

const char out_of_memory[] = "Out of memory";
static_assert(sizeof out_of_memory <= ERROR_TEXT_BYTES, "error text too long");
}  // namespace

void error_text_set_out_of_memory(void) {
    for (unsigned i = 1; i < sizeof out_of_memory; ++i) {
        __atomic_store_n(&error_text[i], out_of_memory[i], __ATOMIC_RELAXED);
    }
    __atomic_store_n(&error_text[0], out_of_memory[0], __ATOMIC_RELEASE);
}

void error_text_clear(void) { __atomic_store_n(&error_text[0], '\0', __ATOMIC_RELEASE); }

const char *error_text_report(void) {
    return __atomic_load_n(&error_text[0], __ATOMIC_ACQUIRE) != '\0' ? error_text : nullptr;
}
