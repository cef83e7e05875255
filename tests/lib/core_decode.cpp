/*
 * Decodes a file held in memory by driving the stream core directly: measure it, allocate what the
 * plan asks for, initialise the stream in that storage, then process until nothing more comes. The
 * fetch callback reaches its input through a pointer passed as a word, so the input has to outlive
 * the stream.
 */
#include "tests/lib/core_decode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "stream/stream_open.h"
#include "stream/stream_process.h"

namespace {

struct memory_input {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

uint32_t TQ_CALL core_fetch(tq_word user, void *destination, uint32_t count, int32_t position) {
    memory_input *in = reinterpret_cast<memory_input *>(user);
    if (position == TQ_FETCH_START) in->at = 0;
    const size_t left = in->bytes->size() - in->at;
    const uint32_t n = count < left ? count : uint32_t(left);
    std::memcpy(destination, in->bytes->data() + in->at, n);
    in->at += n;
    return n;
}

}  // namespace

std::vector<int16_t> core_decode(const std::vector<uint8_t> &file) {
    memory_input in{&file, 0};
    stream_open_plan plan;
    EXPECT_TRUE(stream_open_measure(core_fetch, reinterpret_cast<tq_word>(&in), &plan));
    std::vector<uint8_t> storage(plan.layout.total_bytes + 64);
    // Rounds up to a multiple of 64: an address 16 past one moves on by 48, an aligned one stays.
    void *block = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    stream_record *s = stream_open_init(block, &plan, core_fetch, reinterpret_cast<tq_word>(&in));
    EXPECT_NE(s, nullptr);
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(8192 * plan.header.channels);
    // Only four empty results in a row end the loop; any output restarts the count.
    for (int empty = 0; empty < 4;) {
        const uint32_t n = stream_process(s, chunk.data(), uint32_t(chunk.size() * 2));
        out.insert(out.end(), chunk.begin(), chunk.begin() + n / 2);
        empty = n == 0 ? empty + 1 : 0;
    }
    stream_close(s);
    return out;
}
