#include "shell/host_abi.h"
#include "shell/plugin_api.h"

extern "C" uint32_t TQ_CALL ZEB_Main(tq_word provider, uint32_t flag) {
    (void)provider;
    (void)flag;
    return 1;
}
