// The plug-in loader: loads a module by path, calls ZEB_Main(provider, 1),
// and at unload ZEB_Main(provider, 0), then checks that the plug-in left
// nothing behind (registrations, allocator blocks).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "host/host_internal.h"
#include "host/ktr32.h"

// One loaded module and what its unload needs. ktr_load_plugin allocates it, the caller holds it,
// and ktr_unload_plugin deletes it.
struct ktr_plugin {
    void *module;
    zeb_main_fn main;
    tq_word provider;
    uint32_t load_result;
    uint64_t first_serial;  // allocator serial at load
    std::string path;
};

namespace {

std::mutex error_lock;
// Holds the last failure only; vsnprintf cuts longer text to 1023 characters and a terminator. A
// successful load leaves the old text in place.
char last_error[1024] = "";

void set_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char *format, ...) {
    std::lock_guard<std::mutex> hold(error_lock);
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error, sizeof last_error, format, args);
    va_end(args);
}

// Provider handles are plain numbers, not addresses: a plug-in must only hand
// them back.
std::atomic<uint32_t> next_provider{0x5A100000u};

#if defined(_WIN32)
void *open_module(const char *path) { return reinterpret_cast<void *>(LoadLibraryA(path)); }
void *module_symbol(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void close_module(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string module_error() {
    char text[256];
    DWORD code = GetLastError();
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    return "error " + std::to_string(code) + (n ? ": " + std::string(text, n) : std::string());
}
std::string executable_path() {
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit comes back with n equal to the buffer size, so it yields an empty
    // string rather than a cut path.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}
#else
// A bare file name means the file in the current directory, not a search of
// the library path.
void *open_module(const char *path) {
    std::string file = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    // RTLD_NOW makes an unresolved function fail here and not in a later call; RTLD_LOCAL keeps
    // the module's symbols from modules loaded after it.
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void *module_symbol(void *module, const char *name) { return dlsym(module, name); }
void close_module(void *module) { dlclose(module); }
std::string module_error() {
    const char *text = dlerror();
    return text ? text : "unknown error";
}
std::string executable_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts silently, so the length is passed on and a completely
    // filled buffer counts as failure.
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, n) : std::string();
}
#endif

}  // namespace

extern "C" {

KTR_API ktr_plugin *ktr_load_plugin(const char *path) {
    if (path == nullptr || *path == '\0') {
        set_error("no plug-in path given");
        return nullptr;
    }
    void *module = open_module(path);
    if (module == nullptr) {
        set_error("cannot load %s: %s", path, module_error().c_str());
        return nullptr;
    }
    void *entry = module_symbol(module, "ZEB_Main");
    if (entry == nullptr) {
        set_error("%s does not export ZEB_Main", path);
        close_module(module);
        return nullptr;
    }
    ktr_plugin *plugin = new ktr_plugin;
    plugin->module = module;
    plugin->main = reinterpret_cast<zeb_main_fn>(entry);
    plugin->path = path;
    // fetch_add returns the value before the addition: the first plug-in gets 0x5A100000, the next
    // 0x5A100001, even when both come from the same path.
    plugin->provider = tq_word_from_u32(next_provider.fetch_add(1));
    // Taken before ZEB_Main runs, so that blocks allocated during that call count as the plug-in's
    // own at unload.
    plugin->first_serial = ktr::allocation_serial();
    // The result is only stored: whatever ZEB_Main returns, the load succeeds, and judging the
    // value is left to the caller.
    plugin->load_result = plugin->main(plugin->provider, 1);
    return plugin;
}

// The order matters. ZEB_Main(provider, 0) needs the module still loaded and gives it the chance
// to unregister and free. Closing may run the module's own destructors, so leaked blocks are
// counted only after it. The record goes last because its path and serial are used until then.
KTR_API uint32_t ktr_unload_plugin(ktr_plugin *plugin) {
    if (plugin == nullptr) return 0;
    plugin->main(plugin->provider, 0);
    uint32_t left = ktr::forget_provider(plugin->provider);
    if (left != 0)
        ktr::report("%s left %u entries registered after ZEB_Main(provider, 0)",
                    plugin->path.c_str(), left);
    close_module(plugin->module);
    uint32_t leaked = ktr::reclaim_blocks_since(plugin->first_serial, plugin->path.c_str());
    delete plugin;
    return leaked;
}

KTR_API tq_word ktr_plugin_provider(const ktr_plugin *plugin) { return plugin->provider; }

KTR_API void *ktr_plugin_module(const ktr_plugin *plugin) { return plugin->module; }

KTR_API uint32_t ktr_plugin_load_result(const ktr_plugin *plugin) { return plugin->load_result; }

KTR_API uint32_t ktr_plugin_call_main(ktr_plugin *plugin, uint32_t flag) {
    return plugin->main(plugin->provider, flag);
}

KTR_API const char *ktr_default_plugin_path(void) {
    // Built on the first call and kept until the process exits, so the returned pointer stays
    // valid.
    static std::string path = [] {
        std::string exe = executable_path();
        size_t slash = exe.find_last_of("/\\");
        // An unknown executable path is empty and has no slash either, so the plug-in is then
        // sought in the current directory.
        std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
#if defined(_WIN32)
        return dir + "\\tarqawin.uxa";
#else
        return dir + "/tarqawin.uxa";
#endif
    }();
    return path.c_str();
}

KTR_API const char *ktr_last_error(void) {
    std::lock_guard<std::mutex> hold(error_lock);
    return last_error;
}

}  // extern "C"
