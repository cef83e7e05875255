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

// One slot per output being written at a time (-j is at most 64). Each
// holds its name in a buffer of its own, so that nothing is allocated or
// freed while a handler may be reading it.
const int slot_count = 64;
const size_t name_capacity = 4096;
enum slot_state : int { slot_free, slot_filling, slot_active };
struct cleanup_slot {
    std::atomic<int> state{slot_free};
    native_char name[name_capacity];
};
cleanup_slot slots[slot_count];

void remove_registered() {
    for (cleanup_slot &slot : slots) {
        if (slot.state.load() != slot_active) continue;
        const native_char *name = slot.name;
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
    const std::wstring name = widen(path);
#else
    const std::string &name = path;
#endif
    if (name.size() >= name_capacity) return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = slot_free;
        if (!slots[i].state.compare_exchange_strong(expected, slot_filling)) continue;
        std::memcpy(slots[i].name, name.c_str(), (name.size() + 1) * sizeof(native_char));
        slots[i].state.store(slot_active);
        return i;
    }
    return -1;
}

void unregister_cleanup(int slot) {
    if (slot >= 0 && slot < slot_count) slots[slot].state.store(slot_free);
}
