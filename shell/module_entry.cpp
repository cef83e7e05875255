// The module's load-time work: on Windows the DLL entry point's process
// attach, on Linux a load-time constructor. Either way the plug-in asks the
// host for no thread notifications, handing it its own module handle.
//
// The stack-protector guard value is seeded by the toolchain's runtime
// (-fstack-protector-strong) before this code runs.
#include "shell/host_abi.h"
#include "shell/plugin_api.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) KTRDisableThreadLibraryCalls(module);
    return TRUE;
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

__attribute__((constructor)) void module_attach() { KTRDisableThreadLibraryCalls(own_module_handle()); }

}  // namespace
#endif
