// The stream core driven without the host: the caller reads what open
// measures, allocates it itself, and gets the block back at close. Its PCM
// must be the module's, and the core must write nothing behind the size it
// asked for, where a caller keeps state of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stream/stream_open.h"
#include "stream/stream_process.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

namespace {

// Input from memory through the core's fetch type, counting its calls.
struct memory_input {
    const std::vector<uint8_t> *bytes = nullptr;
    size_t at = 0;
    uint32_t fetches = 0;
    uint32_t bytes_fetched = 0;
};

// Only TQ_FETCH_START moves the read point; any other position is ignored and reading goes on
// where the last fetch stopped. Near the end a fetch comes back short: of 30 bytes, three fetches
// of 24 deliver 24, 6 and 0.
uint32_t TQ_CALL fetch_memory(tq_word user, void *destination, uint32_t count, int32_t position) {
    memory_input *in = reinterpret_cast<memory_input *>(user);
    ++in->fetches;
    // The rewind has to come before left is worked out, or the count would be taken from the old
    // read point.
    if (position == TQ_FETCH_START) in->at = 0;
    const size_t left = in->bytes->size() - in->at;
    const uint32_t n = count < left ? count : uint32_t(left);
    std::memcpy(destination, in->bytes->data() + in->at, n);
    in->at += n;
    in->bytes_fetched += n;
    return n;
}

tq_word user_of(memory_input *in) { return reinterpret_cast<tq_word>(in); }

// The fill is not zero, so a stray write of zeros behind the stream's bytes shows up as well.
const uint8_t CALLER_BYTE = 0xA5;
const uint32_t CALLER_BYTES = 256;

// A caller's allocation: the stream's bytes, 64-aligned, and behind them
// bytes of the caller's own.
struct caller_block {
    // Skipping to a 64-aligned address takes at most 63 bytes, which the 64 spare ones cover: at p
    // % 64 = 16 start moves on by 48. The outer % 64 turns the 64 of an already aligned address
    // into 0. start points into this object's own storage, so a copy would still point into the
    // original's.
    explicit caller_block(uint32_t stream_bytes)
        : storage(stream_bytes + CALLER_BYTES + 64, CALLER_BYTE), stream_bytes(stream_bytes) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(storage.data());
        start = storage.data() + ((64 - p % 64) % 64);
    }
    // The bytes belong to storage, not to the stream, so this can also be asked after stream_close
    // or after a failed stream_open_init.
    bool caller_bytes_intact() const {
        for (uint32_t i = 0; i < CALLER_BYTES; ++i)
            if (start[stream_bytes + i] != CALLER_BYTE) return false;
        return true;
    }
    std::vector<uint8_t> storage;
    uint32_t stream_bytes;
    uint8_t *start = nullptr;
};

// Gives up only after four empty calls in a row, since a call may return 0 while it deals with
// damage and the next may deliver again. Returns of 0, 0, 500, 0, 0, 0, 0 take the counter through
// 1, 2, 0, 1, 2, 3, 4.
std::vector<uint8_t> decode_to_end(stream_record *s, uint32_t request) {
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> chunk(request);
    // The input is in memory: once it is used up every call returns 0.
    for (int empty = 0; empty < 4;) {
        const uint32_t n = stream_process(s, chunk.data(), request);
        empty = n == 0 ? empty + 1 : 0;
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + n);
    }
    return pcm;
}

struct core_case {
    uint8_t channels;
    uint16_t rate;
    uint32_t blocks_per_seek_entry;
    uint32_t request;
};

// Some requests end inside a frame: 777 bytes at three channels are 129 frames of 6 bytes and 3
// bytes more, so the next call has to start in the middle of a sample.
const core_case core_cases[] = {
    {1, 11025, 1, 4096}, {2, 22050, 0, 1000}, {2, 44100, 3, 65536},
    {3, 32000, 1, 777},  {6, 44100, 2, 8192}, {8, 22050, 1, 12345},
};

// Decodes each file twice, once through the core in a block the test allocates and once through
// the module, and compares the bytes. The core is asked for c.request bytes at a time and the
// module for 4096, so the match must hold across request sizes too.
TEST(StreamCore, CallerAllocatedStreamDecodesAsTheModule) {
    stream_plugin plugin;
    ASSERT_TRUE(plugin.ready());
    for (const core_case &c : core_cases) {
        SCOPED_TRACE(testing::Message() << int(c.channels) << " channels at " << c.rate);
        tarqa::container_options options;
        options.blocks_per_seek_entry = c.blocks_per_seek_entry;
        const std::vector<uint8_t> file =
            random_stream(c.channels, c.rate, 7, 500 + c.channels).build(options).data;

        // The stream keeps this object's address as its user value, so it has to outlive the
        // stream. stream_open_init gets the same object, with the read point where measuring left
        // it.
        memory_input in;
        in.bytes = &file;
        stream_open_plan plan;
        ASSERT_EQ(1, stream_open_measure(fetch_memory, user_of(&in), &plan));
        // Measuring reads the header alone.
        EXPECT_EQ(1u, in.fetches);
        EXPECT_EQ(CONTAINER_HEADER_BYTES, in.bytes_fetched);
        // With start 64-aligned and a size that is a multiple of 64, the caller's own bytes behind
        // the stream are 64-aligned as well.
        EXPECT_EQ(0u, plan.layout.total_bytes % 64);
        EXPECT_EQ(c.channels, plan.header.channels);

        caller_block block(plan.layout.total_bytes);
        stream_record *s = stream_open_init(block.start, &plan, fetch_memory, user_of(&in));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(static_cast<void *>(block.start), static_cast<void *>(s));
        EXPECT_EQ(user_of(&in), s->user_value);
        const std::vector<uint8_t> pcm = decode_to_end(s, c.request);
        EXPECT_EQ(static_cast<void *>(block.start), stream_close(s));
        // Asked after the close, so the check covers opening, decoding and closing together.
        EXPECT_TRUE(block.caller_bytes_intact());

        host_stream module(plugin, file);
        ASSERT_TRUE(module.open());
        const std::vector<uint8_t> expected = module.decode_all(4096);
        // Without the size check two decodes that both stop early could still compare equal. The
        // one-block stream is built only to ask for its block_bytes.
        EXPECT_EQ(7u * random_stream(c.channels, c.rate, 1, 0).block_bytes(), expected.size());
        EXPECT_EQ(expected, pcm);
    }
}

TEST(StreamCore, MeasureRefusesWithoutAskingForMore) {
    const struct {
        const char *what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"short header", std::vector<uint8_t>(23, 0)},
        {"no magic", tarqa::make_header(0x42434632u, 0, 2, 44100, 0, 100, 0, 0)},
        {"no channels", tarqa::make_header(CONTAINER_MAGIC, 0, 0, 44100, 0, 100, 0, 0)},
        {"nine channels", tarqa::make_header(CONTAINER_MAGIC, 0, 9, 44100, 0, 100, 0, 0)},
        {"rate 0", tarqa::make_header(CONTAINER_MAGIC, 0, 1, 0, 0, 100, 0, 0)},
        {"duration past 32 bits",
         tarqa::make_header(CONTAINER_MAGIC, 0, 1, 1, 0xFFFFFFFFu, 100, 0, 0)},
    };
    for (const auto &c : cases) {
        memory_input in;
        in.bytes = &c.file;
        stream_open_plan plan;
        EXPECT_EQ(0, stream_open_measure(fetch_memory, user_of(&in), &plan)) << c.what;
        // One fetch means that the refusal rests on the header alone and nothing behind it was
        // asked for.
        EXPECT_EQ(1u, in.fetches) << c.what;
    }
}

TEST(StreamCore, ShortSeekTableLeavesTheBlockToTheCaller) {
    // Ten entries claimed, three there.
    std::vector<uint8_t> file = tarqa::make_header(CONTAINER_MAGIC, 0, 2, 22050, 0, 100, 0, 10);
    // Seek entries take two bytes, so 6 bytes make three of them. Measuring still succeeds because
    // it reads only the header; the missing entries come to light in stream_open_init.
    file.insert(file.end(), 6, 0x10);
    memory_input in;
    in.bytes = &file;
    stream_open_plan plan;
    ASSERT_EQ(1, stream_open_measure(fetch_memory, user_of(&in), &plan));
    caller_block block(plan.layout.total_bytes);
    EXPECT_EQ(nullptr, stream_open_init(block.start, &plan, fetch_memory, user_of(&in)));
    EXPECT_TRUE(block.caller_bytes_intact());
}

TEST(StreamCore, LargestBlockBeyondAnyBlockIsSizedAsTheLargestPossible) {
    const std::vector<uint8_t> huge =
        tarqa::make_header(CONTAINER_MAGIC, 0, 2, 44100, 0, 0xFFFFFFF0u, 0, 0);
    const std::vector<uint8_t> largest =
        tarqa::make_header(CONTAINER_MAGIC, 0, 2, 44100, 0, BLOCK_LARGEST_POSSIBLE, 0, 0);
    memory_input a, b;
    a.bytes = &huge;
    b.bytes = &largest;
    stream_open_plan pa, pb;
    ASSERT_EQ(1, stream_open_measure(fetch_memory, user_of(&a), &pa));
    ASSERT_EQ(1, stream_open_measure(fetch_memory, user_of(&b), &pb));
    // The header's field counts payload alone, while max_block_bytes includes the block header.
    // The claim has to be capped before it is doubled for the input buffer: 0xFFFFFFF0 + 4,
    // doubled in 32 bits, would wrap to 0xFFFFFFE8.
    EXPECT_EQ(BLOCK_LARGEST_POSSIBLE + BLOCK_HEADER_BYTES, pa.header.max_block_bytes);
    EXPECT_EQ(pb.layout.total_bytes, pa.layout.total_bytes);
    EXPECT_EQ(2 * (BLOCK_LARGEST_POSSIBLE + BLOCK_HEADER_BYTES), pa.layout.input_capacity);
}

}  // namespace
