// Processor probe and the CPU variant word it fills once per process.
#include "decoder/cpu_probe.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

const uint32_t LEAF1_EDX_MMX = 1u << 23;
const uint32_t LEAF1_EDX_SSE = 1u << 25;
const uint32_t LEAF1_EDX_SSE2 = 1u << 26;
const uint32_t EXT1_EDX_3DNOW = 1u << 31;
const uint32_t EXTENDED_BASE = 0x80000000u;

// The one process-wide word. Every thread that finds it 0 computes the same
// value, so a plain atomic store publishes it without a lock.
std::atomic<uint32_t> cpu_variant{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the word must be published without a lock");

#if defined(__i386__) || defined(__x86_64__)
void query_running_cpu(void *, uint32_t leaf, cpuid_regs *out) {
    uint32_t a, b, c, d;
    __cpuid_count(leaf, 0, a, b, c, d);
    out->eax = a;
    out->ebx = b;
    out->ecx = c;
    out->edx = d;
}

// Whether the CPUID instruction exists: on i686 only if the ID bit (21) of
// EFLAGS can be toggled; every x86-64 processor has it.
int running_cpu_has_cpuid() {
#if defined(__i386__)
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000u) != 0;
#else
    return 1;
#endif
}
#endif

}  // namespace

uint32_t cpu_features_from_cpuid(int has_cpuid, cpuid_query_fn query, void *context) {
    if (!has_cpuid) return 0;
    cpuid_regs regs;
    query(context, 1, &regs);
    if ((regs.edx & LEAF1_EDX_MMX) == 0) return 0;
    uint32_t features = CPU_MMX;
    if (regs.edx & LEAF1_EDX_SSE) {
        features |= CPU_SSE;
        if (regs.edx & LEAF1_EDX_SSE2) features |= CPU_SSE2;
    }
    query(context, EXTENDED_BASE, &regs);
    if (regs.eax > EXTENDED_BASE) {
        query(context, EXTENDED_BASE + 1, &regs);
        if (regs.edx & EXT1_EDX_3DNOW) features |= CPU_3DNOW;
    }
    return features;
}

uint32_t probe_cpu_features(void) {
#if defined(__i386__) || defined(__x86_64__)
    return cpu_features_from_cpuid(running_cpu_has_cpuid(), query_running_cpu, nullptr);
#elif defined(__wasm__)
    // The WebAssembly build compiles the SSE2 forms for its 128-bit SIMD,
    // which every engine it runs on has, so they always run: the same
    // single-precision conversion, and so the same PCM, as x86-64.
    return CPU_SSE2;
#else
    return 0;
#endif
}

uint32_t cpu_variant_word(void) { return cpu_variant.load(std::memory_order_acquire); }

uint32_t cpu_variant_fill(void) {
    uint32_t word = cpu_variant.load(std::memory_order_acquire);
    if (word == 0) {
        word = probe_cpu_features() | CPU_PROBED;
        cpu_variant.store(word, std::memory_order_release);
    }
    return word;
}

void cpu_variant_override(uint32_t word) { cpu_variant.store(word, std::memory_order_release); }
