// Stack-protection support for the Windows module.
//
// -fstack-protector-strong makes the compiler place a copy of
// __stack_chk_guard in every protected frame and call __stack_chk_fail when
// the copy is damaged on return. The toolchain's own support library would
// seed the value from a static constructor through the cryptography API and
// report to a terminal through the C runtime, which drags advapi32 and
// msvcrt into a module that otherwise needs only the host and kernel32 and
// user32. So the module supplies the two symbols itself: the value is seeded
// at process attach from the tick count and the cursor position (plus the
// addresses of the module and of the loader's stack), and a damaged stack is
// reported with a message box, after which the process is ended at once.
//
// This file is built without stack protection: the seeding function changes
// the value that a protected frame of its own would be checked against.
#include <windows.h>

#include "shell/stack_guard.h"

extern "C" {

// Non-zero before seeding, so a damaged frame is caught even then. The low
// byte is kept zero after seeding, so a string copy cannot reproduce it.
uintptr_t __stack_chk_guard = 0x2f8a6100u;

__attribute__((noreturn)) void __stack_chk_fail(void) {
    MessageBoxA(0, "Stack damage detected in tarqawin.uxa; the process will end.",
                "KTR Tarq Audio Decoder", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) {
    }
}

}  // extern "C"

void stack_guard_seed(void *module) {
    POINT cursor = {0, 0};
    if (!GetCursorPos(&cursor)) {
        cursor.x = 0;
        cursor.y = 0;
    }
    uint32_t seed = GetTickCount();
    seed ^= ((uint32_t)cursor.x << 16) ^ (uint32_t)cursor.y;
    seed ^= (uint32_t)(uintptr_t)module;
    seed ^= (uint32_t)(uintptr_t)&cursor;
    // Spread the bits (a 32-bit integer hash), then keep the low byte zero.
    seed ^= seed >> 16;
    seed *= 0x7feb352du;
    seed ^= seed >> 15;
    seed *= 0x846ca68bu;
    seed ^= seed >> 16;
    seed &= ~(uint32_t)0xff;
    if (seed == 0) {
        seed = 0x2f8a6100u;
    }
    __stack_chk_guard = seed;
}
