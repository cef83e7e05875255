// The module's load-time work: on Windows the DLL entry point's process
// attach, on Linux a load-time constructor. Either way the plug-in asks the
// host for no thread notifications, handing it its own module handle.
//
// On Linux the C library seeds the stack-protector guard value
// (-fstack-protector-strong) before this code runs; on Windows the entry
// point seeds it first thing (shell/stack_guard_win32.cpp).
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

#else
#include <dlfcn.h>

namespace {

// The handle the loader got for this module: opening the module again
// without loading finds it (and takes a reference, given back at once; the
// loader's own reference keeps the handle valid). When that fails, the
// module's load address stands in, as a Windows module handle is one.
void *own_module_handle() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&own_module_handle), &info) == 0) return nullptr;
    void *handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return info.dli_fbase;
    dlclose(handle);
    return handle;
}

__attribute__((constructor)) void module_attach() {
    KTRDisableThreadLibraryCalls(own_module_handle());
}

}  // namespace
#endif
