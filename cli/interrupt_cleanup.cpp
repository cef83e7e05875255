#include "cli/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "cli/native_file.h"
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using native_char = wchar_t;
#else
using native_char = char;
#endif

// One slot per output being written at a time (-j is capped well below).
const int slot_count = 128;
// Each slot points at a name built when it was registered. Names are never
// freed: a handler running on another thread may still be reading one.
std::atomic<const native_char *> slots[slot_count];

void remove_registered() {
    for (auto &slot : slots) {
        const native_char *name = slot.load();
        if (name == nullptr) continue;
#if defined(_WIN32)
        // The file is open with FILE_SHARE_DELETE: it goes when the process
        // closes its handle on the way out.
        DeleteFileW(name);
#else
        unlink(name);
#endif
    }
}

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD) {
    remove_registered();
    return FALSE;  // the default handler then ends the process
}
#else
void on_signal(int signal_number) {
    remove_registered();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered with its default action once this returns
}
#endif

}  // namespace

void install_interrupt_cleanup() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int register_cleanup(const std::string &path) {
#if defined(_WIN32)
    const std::wstring wide = widen(path);
    native_char *name = new native_char[wide.size() + 1];
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(native_char));
#else
    native_char *name = new native_char[path.size() + 1];
    std::memcpy(name, path.c_str(), path.size() + 1);
#endif
    for (int i = 0; i < slot_count; ++i) {
        const native_char *empty = nullptr;
        if (slots[i].compare_exchange_strong(empty, name)) return i;
    }
    delete[] name;
    return -1;
}

void unregister_cleanup(int slot) {
    if (slot >= 0 && slot < slot_count) slots[slot].store(nullptr);
}
