/*
 * Checks how raw CPUID answers turn into a feature word, and how that word is first stored for the
 * whole process. The table test feeds made-up register values through a callback, so it covers
 * processors other than the one running it. A second test compares the real probe with the
 * compiler's own on x86, and the last has eight threads race to fill the shared word. That one
 * needs the word still at zero, so nothing that runs before it may call decoder_setup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/decoder_setup.h"

namespace {

const uint32_t EDX_MMX = 1u << 23, EDX_SSE = 1u << 25, EDX_SSE2 = 1u << 26;
const uint32_t EXT_EDX_3DNOW = 1u << 31;

// A processor described by its CPUID answers; records the leaves asked for.
struct fake_cpu {
    std::map<uint32_t, cpuid_regs> leaves;
    std::vector<uint32_t> queried;

    static void query(void *context, uint32_t leaf, cpuid_regs *out) {
        fake_cpu *cpu = static_cast<fake_cpu *>(context);
        // Logged before the lookup, so a leaf with no entry still shows up in the list; such a
        // leaf answers four zeros.
        cpu->queried.push_back(leaf);
        auto it = cpu->leaves.find(leaf);
        *out = it == cpu->leaves.end() ? cpuid_regs{0, 0, 0, 0} : it->second;
    }
};

struct probe_case {
    const char *processor;
    int has_cpuid;
    uint32_t leaf1_edx;
    uint32_t max_extended;  // eax of leaf 0x80000000
    uint32_t ext1_edx;
    uint32_t expected;
    std::vector<uint32_t> leaves_asked;
};

TEST(CpuProbe, FeatureBitsFromInjectedCpuid) {
    const uint32_t ALL = EDX_MMX | EDX_SSE | EDX_SSE2;
    // The rows fix how the bits depend on each other: SSE2 counts only together with SSE, and
    // nothing counts without MMX. Leaf 0x80000001 is asked for only if leaf 0x80000000 reports at
    // least that number, so 0x80000000 and 0x00000002 end the probe while 0x80000001 is just
    // enough.
    const std::vector<probe_case> cases = {
        {"no CPUID instruction", 0, ALL, 0x80000008, EXT_EDX_3DNOW, 0, {}},
        {"no MMX: nothing else counts", 1, EDX_SSE | EDX_SSE2, 0x80000008, EXT_EDX_3DNOW, 0, {1}},
        {"MMX only, no extended leaves",
         1,
         EDX_MMX,
         0x80000000,
         EXT_EDX_3DNOW,
         CPU_MMX,
         {1, 0x80000000}},
        {"garbage below the extended base",
         1,
         EDX_MMX,
         0x00000002,
         EXT_EDX_3DNOW,
         CPU_MMX,
         {1, 0x80000000}},
        {"SSE2 bit without SSE",
         1,
         EDX_MMX | EDX_SSE2,
         0x80000004,
         0,
         CPU_MMX,
         {1, 0x80000000, 0x80000001}},
        {"MMX and SSE",
         1,
         EDX_MMX | EDX_SSE,
         0x80000004,
         0,
         CPU_MMX | CPU_SSE,
         {1, 0x80000000, 0x80000001}},
        {"MMX, SSE, SSE2",
         1,
         ALL,
         0x80000008,
         0,
         CPU_MMX | CPU_SSE | CPU_SSE2,
         {1, 0x80000000, 0x80000001}},
        {"MMX with 3DNow",
         1,
         EDX_MMX,
         0x80000005,
         EXT_EDX_3DNOW,
         CPU_MMX | CPU_3DNOW,
         {1, 0x80000000, 0x80000001}},
        {"everything",
         1,
         ALL,
         0x80000001,
         EXT_EDX_3DNOW,
         CPU_MMX | CPU_SSE | CPU_SSE2 | CPU_3DNOW,
         {1, 0x80000000, 0x80000001}},
    };
    for (const probe_case &c : cases) {
        SCOPED_TRACE(c.processor);
        fake_cpu cpu;
        cpu.leaves[1] = cpuid_regs{0, 0, 0, c.leaf1_edx};
        cpu.leaves[0x80000000] = cpuid_regs{c.max_extended, 0, 0, 0};
        cpu.leaves[0x80000001] = cpuid_regs{0, 0, 0, c.ext1_edx};
        EXPECT_EQ(c.expected, cpu_features_from_cpuid(c.has_cpuid, fake_cpu::query, &cpu));
        EXPECT_EQ(c.leaves_asked, cpu.queried);
    }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(CpuProbe, RunningProcessorAgreesWithTheCompilersProbe) {
    __builtin_cpu_init();
    const uint32_t features = probe_cpu_features();
    EXPECT_EQ(0u, features & CPU_PROBED);
    EXPECT_EQ(__builtin_cpu_supports("mmx") != 0, (features & CPU_MMX) != 0);
    EXPECT_EQ(__builtin_cpu_supports("sse") != 0, (features & CPU_SSE) != 0);
    EXPECT_EQ(__builtin_cpu_supports("sse2") != 0, (features & CPU_SSE2) != 0);
}
#endif

// The first setups of a process, on many threads at once, all leave the
// same complete word. This must run before any other setup in the program.
TEST(CpuProbe, FirstFillRacingOnManyThreads) {
    ASSERT_EQ(0u, cpu_variant_word()) << "another setup ran first";
    // With CPU_PROBED added, a filled word is nonzero even on a processor that has none of the
    // features, so zero can stand for not filled yet.
    const uint32_t expected = probe_cpu_features() | CPU_PROBED;

    const int thread_count = 8;
    std::atomic<int> ready{0};
    std::vector<uint32_t> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            alignas(16) uint8_t record[1024];
            ready.fetch_add(1);
            // Spins until eight threads are up, so that the setups start close together; without
            // the wait, the first could finish before the last thread exists.
            while (ready.load() < thread_count) {
            }
            decoder_setup(record, 44100, 2, 0);
            // Each thread writes its own preallocated element, and the joins come before the
            // reads, so no lock is needed.
            seen[t] = cpu_variant_word();
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(expected, seen[t]) << "thread " << t;
    EXPECT_EQ(expected, cpu_variant_word());
    EXPECT_EQ(expected, cpu_variant_fill());
}

}  // namespace
