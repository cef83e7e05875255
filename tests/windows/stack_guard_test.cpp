// The Windows module's stack-protection support: seeding the guard value,
// and ending the process when a protected frame finds its copy damaged.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "shell/stack_guard.h"

extern "C" uintptr_t __stack_chk_guard;

namespace {

// Built with stack protection (see CMakeLists.txt): the array makes the
// compiler guard this frame. The length comes through a volatile, so the
// compiler cannot see the overrun coming.
volatile size_t overrun_length = 0;

__attribute__((noinline)) uint32_t copy_into_frame(const char *source) {
    char frame_buffer[16];
    memcpy(frame_buffer, source, overrun_length);
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof frame_buffer; ++i) {
        sum += (unsigned char)frame_buffer[i];
    }
    return sum;
}

// This file is built with stack protection, so this test's own frame holds a
// copy of the guard value; it puts the old value back before returning.
TEST(StackGuard, SeedingGivesAFreshValueWithAZeroLowByte) {
    const uintptr_t before = __stack_chk_guard;
    EXPECT_NE(0u, before);

    int module_a = 0;
    int module_b = 0;
    stack_guard_seed(&module_a);
    const uintptr_t first = __stack_chk_guard;
    stack_guard_seed(&module_b);
    const uintptr_t second = __stack_chk_guard;

    EXPECT_NE(0u, first);
    EXPECT_EQ(0u, first & 0xffu);
    EXPECT_EQ(0u, second & 0xffu);
    EXPECT_NE(before, first);
    EXPECT_NE(first, second);  // different module addresses mix in differently

    // This frame is guarded with the value it found on entry.
    __stack_chk_guard = before;
}

TEST(StackGuard, IntactFrameReturnsNormally) {
    char source[64];
    memset(source, 1, sizeof source);
    overrun_length = 16;
    EXPECT_EQ(16u, copy_into_frame(source));
}

TEST(StackGuardDeathTest, DamagedFrameEndsTheProcessWithCode3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char source[256];
    memset(source, 0x5a, sizeof source);
    EXPECT_EXIT(
        {
            overrun_length = sizeof source;
            copy_into_frame(source);
            // Not reached when the damage is caught; exit code 0 would fail.
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
