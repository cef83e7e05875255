#include "tools/painted_stack.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(__x86_64__) && !defined(__i386__)
#error "painted_stack switches stacks with x86 instructions"
#endif

namespace {

constexpr uint8_t paint = 0xC7;
// Room above the stack top that the switch never writes; keeps the top of
// the measured area clear of anything the switch itself stores.
constexpr size_t headroom = 64;

// What the switch reads, through one register, while the stack moves.
struct switch_call {
    void (*fn)(void *);
    void *context;
    uint8_t *top;  // 16-byte aligned stack pointer at the call instruction
};

// Calls fn(context) with the stack pointer at `top`, then restores the
// caller's stack. The callee follows the platform's calling convention, so
// only the registers it may change are listed as clobbered.
void call_on(const switch_call *call) {
#if defined(__x86_64__)
    __asm__ volatile(
        "movq %%rsp, %%rbx\n\t"
        "movq 16(%%rsi), %%rsp\n\t"
        "movq 8(%%rsi), %%rdi\n\t"
        "callq *0(%%rsi)\n\t"
        "movq %%rbx, %%rsp\n\t"
        : "+S"(call)
        :
        : "rax", "rbx", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0",
          "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15");
#else
    // cdecl: the one argument on the stack, removed by restoring esp. This
    // target's own code keeps nothing in vector registers, so they need no
    // clobbers (nor may it name them).
    __asm__ volatile(
        "movl %%esp, %%ebx\n\t"
        "movl 8(%%esi), %%esp\n\t"
        "subl $12, %%esp\n\t"
        "pushl 4(%%esi)\n\t"
        "calll *0(%%esi)\n\t"
        "movl %%ebx, %%esp\n\t"
        : "+S"(call)
        :
        : "eax", "ebx", "ecx", "edx", "memory", "cc");
#endif
}

}  // namespace

painted_stack::painted_stack(size_t bytes)
    : storage_((bytes + headroom + 15) / 8 + 2), bytes_((bytes + 15) & ~size_t(15)) {}

size_t painted_stack::run(void (*fn)(void *), void *context) {
    uint8_t *const base = reinterpret_cast<uint8_t *>(storage_.data());
    uint8_t *const bottom =
        reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(base) + 15) & ~uintptr_t(15));
    uint8_t *const top = bottom + bytes_;
    std::memset(bottom, paint, bytes_);
    const switch_call call = {fn, context, top};
#if defined(_WIN32)
    // The thread's stack limits follow the stack pointer, as they do for a
    // fiber, for anything that checks the stack against them.
    // The thread information block addresses itself at fs:0x18.
    NT_TIB *tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    void *const saved_base = tib->StackBase;
    void *const saved_limit = tib->StackLimit;
    tib->StackBase = top;
    tib->StackLimit = bottom;
    call_on(&call);
    tib->StackBase = saved_base;
    tib->StackLimit = saved_limit;
#else
    call_on(&call);
#endif
    size_t untouched = 0;
    while (untouched < bytes_ && bottom[untouched] == paint) ++untouched;
    return bytes_ - untouched;
}
