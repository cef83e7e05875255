// The module's load-time work: on Windows the DLL entry point's process
// attach, on Linux a load-time constructor.
#include "shell/host_abi.h"
#include "shell/plugin_api.h"

#if defined(_WIN32)

#include "shell/stack_guard.h"

// The module links no C runtime start-up code, so this is the DLL's entry
// point itself (named on the link line). On process attach it seeds the
// stack-guard value, runs the module's static constructors, if any, and
// switches off thread notifications; every reason returns 1.
//
// Built without stack protection, like the seeding: the guard value changes
// during this call.

extern "C" {
// The linker's table of static constructors: a -1 marker, the constructors,
// then a 0 terminator.
typedef void (*module_constructor)(void);
extern module_constructor __CTOR_LIST__[];

uint32_t TQ_CALL tarqa_dll_entry(void *module, uint32_t reason, void *reserved);
}

#define DLL_REASON_PROCESS_ATTACH 1u

static void run_module_constructors(void) {
    uint32_t count = 0;
    while (__CTOR_LIST__[count + 1] != 0) {
        ++count;
    }
    // Same order as the toolchain's own start-up: last entry first.
    while (count != 0) {
        __CTOR_LIST__[count]();
        --count;
    }
}

extern "C" uint32_t TQ_CALL tarqa_dll_entry(void *module, uint32_t reason, void *reserved) {
    (void)reserved;
    if (reason == DLL_REASON_PROCESS_ATTACH) {
        stack_guard_seed(module);
        run_module_constructors();
        KTRDisableThreadLibraryCalls(module);
    }
    return 1;
}

#endif
