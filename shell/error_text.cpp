// The process-wide error text. Written only by a stream open that the host
// refuses memory and by UXA_startup; no lock, like the rest of the plug-in.
#include "shell/error_text.h"

#include <string.h>

namespace {
char error_text[ERROR_TEXT_BYTES];

const char out_of_memory[] = "Out of memory";
static_assert(sizeof out_of_memory <= ERROR_TEXT_BYTES, "error text too long");
}  // namespace

void error_text_set_out_of_memory(void) { memcpy(error_text, out_of_memory, sizeof out_of_memory); }

void error_text_clear(void) { error_text[0] = '\0'; }

const char *error_text_report(void) { return error_text[0] != '\0' ? error_text : nullptr; }
