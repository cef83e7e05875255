// The process-wide CPU variant word and the processor probe that fills it.
#ifndef TARQA_DECODER_CPU_PROBE_H
#define TARQA_DECODER_CPU_PROBE_H

#include <stdint.h>

#define CPU_MMX 1u
#define CPU_3DNOW 2u
#define CPU_SSE 4u
#define CPU_SSE2 8u
#define CPU_PROBED 0x80000000u

// Register values one CPUID leaf returns.
struct cpuid_regs {
    uint32_t eax, ebx, ecx, edx;
};

// Runs CPUID for `leaf` (sub-leaf 0) into `out`; `context` is the caller's.
typedef void (*cpuid_query_fn)(void *context, uint32_t leaf, cpuid_regs *out);

// The feature bits (CPU_MMX, CPU_3DNOW, CPU_SSE, CPU_SSE2, never CPU_PROBED)
// of a processor whose CPUID instruction answers through `query`.
// `has_cpuid` 0 stands for a processor without the instruction: nothing is
// queried and the result is 0. Leaves are queried only as far as the rules
// go: leaf 1; then, with MMX, leaf 0x80000000 and, when it reports a higher
// extended leaf, 0x80000001.
uint32_t cpu_features_from_cpuid(int has_cpuid, cpuid_query_fn query, void *context);

// The feature bits of the running processor.
uint32_t probe_cpu_features(void);

// The CPU variant word: 0 until the first fill, then the probed features
// with CPU_PROBED. Safe to read from any thread.
uint32_t cpu_variant_word(void);

// Fills the word if it is still 0. Threads racing here all compute the same
// value and publish it with one atomic store, so no lock is needed. Returns
// the word.
uint32_t cpu_variant_fill(void);

// Sets the word outright, so that tools and tests can run each form in turn
// on one processor. The plug-in itself never calls it.
void cpu_variant_override(uint32_t word);

#endif
