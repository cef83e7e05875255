// A 32-bit host may call the plug-in with its stack aligned to 4 bytes only.
// UXA_stream_process is called here with the stack at each 4-byte offset
// from 16 and must deliver the same PCM every time (the vector code's
// aligned accesses fault on a misaligned scratch area).
#include <gtest/gtest.h>

#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

namespace {

// Calls process(stream, destination, count) with the stack pointer at
// `offset` (mod 16) just before the call instruction.
uint32_t process_with_stack_offset(uxa_stream_process_fn process, void *stream, void *destination,
                                   uint32_t count, uint32_t offset) {
    // After aligning down to 16, `pad` more bytes are taken so that the
    // three 4-byte arguments leave the stack at `offset`. The arguments are
    // read through one register: the stack moves under them.
    struct {
        uint32_t pad;
        uint32_t count;
        void *destination;
        void *stream;
        uxa_stream_process_fn process;
    } call = {(4u - offset) & 15u, count, destination, stream, process};
    uint32_t result;
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "subl 0(%%esi), %%esp\n\t"
        "pushl 4(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "pushl 12(%%esi)\n\t"
        "call *16(%%esi)\n\t"  // stdcall: the callee pops the arguments
        "movl %%edi, %%esp\n\t"
        : "=a"(result)
        : "S"(&call)
        : "edi", "ecx", "edx", "memory", "cc");
    return result;
}

TEST(StackAlignment, ProcessWorksWhateverTheCallersStackAlignment) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 44100, 4, 5);
    const std::vector<uint8_t> data = s.build().data;
    std::vector<uint8_t> reference;
    for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        host_stream stream(p, data);
        ASSERT_TRUE(stream.open());
        std::vector<uint8_t> pcm(8 * s.block_bytes());
        uint32_t total = 0;
        for (uint32_t got;
             (got = process_with_stack_offset(p.api.process, stream.handle, pcm.data() + total,
                                              4096, offset)) != 0;)
            total += got;
        pcm.resize(total);
        ASSERT_EQ(4u * s.block_bytes(), pcm.size()) << "offset " << offset;
        if (reference.empty()) reference = pcm;
        EXPECT_EQ(reference, pcm) << "offset " << offset;
    }
}

}  // namespace
