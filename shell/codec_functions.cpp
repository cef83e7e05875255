// The codec-level functions of "UXA codec": start-up, error report and
// shut-down. They touch nothing but the error text.
#include "shell/error_text.h"
#include "shell/plugin_api.h"

extern "C" {

uint32_t TQ_CALL UXA_startup(void) {
    error_text_clear();
    return 0;
}

const char *TQ_CALL UXA_error(void) { return error_text_report(); }

uint32_t TQ_CALL UXA_shutdown(void) { return 0; }

}  // extern "C"
