// UXA_stream_property, UXA_stream_seek and a host's seek through the loaded
// module.
#include <gtest/gtest.h>

#include <string>

#include "stream/stream_record.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"
#include "tests/support/unaligned_slot.h"

namespace {

// The handle is the stream_record itself, so the tests can read and set fields that no property
// reports.
stream_record *record(const host_stream &s) { return static_cast<stream_record *>(s.handle); }

// The member order matters: header_of fills this by position, size first, although the size lies
// later in the header than the sample count.
struct header_values {
    uint32_t file_size;
    uint32_t total_samples;
};

// Both fields are little-endian 32-bit words, so the data must hold at least 20 bytes. The top
// byte is widened to uint32_t before the shift; as a promoted int, a byte of 0x80 or more would be
// shifted into the sign bit.
header_values header_of(const std::vector<uint8_t> &data) {
    auto u32 = [&](size_t at) {
        return uint32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                        uint32_t(data[at + 3]) << 24);
    };
    return {u32(16), u32(8)};
}

// ---- properties --------------------------------------------------------------

TEST(Properties, AfterOpen) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const tarqa::container box = random_stream(2, 44100, 3, 2).build();
    const header_values h = header_of(box.data);
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // The duration is cut to whole milliseconds before the division below, and the expected rate
    // has to be cut in the same order to match. The product needs 64 bits: from 4294968 samples
    // on, about 97 seconds at 44100 Hz, a 32-bit one would wrap.
    const uint32_t duration_ms = uint32_t(uint64_t(h.total_samples) * 1000 / 44100);
    EXPECT_EQ(uint32_t(uint64_t(h.file_size) * 1000 / duration_ms),
              stream.u32(PROPERTY_INPUT_BIT_RATE));
    EXPECT_EQ(44100u, stream.u32(PROPERTY_INPUT_SAMPLE_RATE));
    EXPECT_EQ(16u, stream.u32(PROPERTY_INPUT_SAMPLE_WIDTH));
    EXPECT_EQ(2u, stream.u32(PROPERTY_INPUT_CHANNELS));
    // Bits per second, 1411200 here, whereas the input rate above is in bytes per second.
    EXPECT_EQ(44100u * 2 * 16, stream.u32(PROPERTY_OUTPUT_BIT_RATE));
    EXPECT_EQ(44100u, stream.u32(PROPERTY_OUTPUT_SAMPLE_RATE));
    EXPECT_EQ(16u, stream.u32(PROPERTY_OUTPUT_SAMPLE_WIDTH));
    EXPECT_EQ(2u, stream.u32(PROPERTY_OUTPUT_CHANNELS));
    EXPECT_EQ(0u, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    EXPECT_EQ(0u, stream.u32(PROPERTY_POSITION));
    EXPECT_EQ(0.0f, stream.percent());
    EXPECT_EQ(0x40000000u, stream.u32(PROPERTY_SPU_FLAGS));
}

// Mid-stream, so that the reservoir, the position and "Percent done" are
// words of their own.
TEST(Properties, AreStoredIntoASlotAndSetFromAValueAtAnyAddress) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    host_stream stream(p, random_stream(3, 22050, 4, 9).build().data);
    ASSERT_TRUE(stream.open());
    // Stops inside a block, so some decoded PCM is still waiting when the properties are read.
    ASSERT_EQ(1000u, stream.pull(1000).size());
    ASSERT_NE(0u, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    // The tokens are consecutive numbers, so counting from the first to the last reaches all of
    // them. The seek position is left out because reading it is refused.
    for (int32_t token = PROPERTY_INPUT_BIT_RATE; token <= PROPERTY_SPU_FLAGS; ++token) {
        if (token == PROPERTY_STREAM_SEEK_POSITION) continue;
        SCOPED_TRACE("token " + std::to_string(token));
        expect_same_word_at_every_offset([&](void *slot) {
            return p.api.property(stream.handle, token, slot, nullptr, nullptr);
        });
    }
    for (size_t offset = 0; offset < slot_offsets; ++offset) {
        alignas(16) unsigned char buffer[16];
        // The value differs at each offset, 0x01020304 then 0x12131415 and so on, so a position
        // left over from the previous round cannot pass. Its four bytes differ too, which shows up
        // a load from the wrong address. The buffer has 16 bytes, so slot_offsets must not exceed
        // 13.
        const uint32_t position = 0x01020304u + uint32_t(offset) * 0x11111111u;
        std::memcpy(buffer + offset, &position, sizeof position);
        EXPECT_EQ(1u, p.api.property(stream.handle, PROPERTY_STREAM_SEEK_POSITION, nullptr,
                                     buffer + offset, nullptr));
        EXPECT_EQ(position, stream.u32(PROPERTY_POSITION)) << "offset " << offset;
    }
}

// A refusal has two signs: the call returns 0 and the caller's word keeps its 77.
TEST(Properties, RefusedArguments) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    host_stream stream(p, random_stream(1, 8000, 1, 2).build().data);
    ASSERT_TRUE(stream.open());
    const ktr_stream_api &api = p.api;
    const uint32_t some = 5;
    int extra = 0;
    // The neighbours of the valid range 3 to 15, then a negative token and the largest one.
    for (int32_t token : {2, 16, -1, 0x7FFFFFFF}) {
        tq_word value = 77;
        EXPECT_EQ(0u, api.property(stream.handle, token, &value, nullptr, nullptr)) << token;
        EXPECT_EQ(77u, value);
    }
    for (int32_t token = 3; token <= 15; ++token) {
        tq_word value = 77;
        // For the other tokens a value to set, or a non-null last argument, is enough to refuse
        // the call even with a good slot to read into. The seek position is exempt because a value
        // is how it is set.
        if (token != PROPERTY_STREAM_SEEK_POSITION) {
            EXPECT_EQ(0u, api.property(stream.handle, token, &value, &some, nullptr)) << token;
            EXPECT_EQ(0u, api.property(stream.handle, token, &value, nullptr, &extra)) << token;
        }
        // With neither a slot nor a value there is nothing to do, and this holds for the seek
        // position as well.
        EXPECT_EQ(0u, api.property(stream.handle, token, nullptr, nullptr, nullptr)) << token;
        EXPECT_EQ(77u, value) << token;
    }
    // "Stream seek position" is set only: a read is refused.
    tq_word value = 77;
    EXPECT_EQ(0u,
              api.property(stream.handle, PROPERTY_STREAM_SEEK_POSITION, &value, nullptr, nullptr));
    EXPECT_EQ(77u, value);
    // None of the refused calls may leave a seek behind for the next process call to act on.
    EXPECT_EQ(0u, record(stream)->seek_pending);
}

// The size and sample count are written into the header as given and need not match the data;
// expected is in bytes per second.
struct bit_rate_case {
    const char *what;
    uint32_t file_size, total_samples, rate, expected;
};

class InputBitRate : public testing::TestWithParam<bit_rate_case> {};

TEST_P(InputBitRate, IsBytesPerSecond) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const bit_rate_case c = GetParam();
    tarqa::container_options o;
    o.file_size = c.file_size;
    o.total_samples = c.total_samples;
    // The stream holds one block whatever the header claims, and open must still accept it. The
    // rate is narrowed to 16 bits, so a case cannot use more than 65535 Hz.
    host_stream stream(p, random_stream(2, uint16_t(c.rate), 1, 1).build(o).data);
    ASSERT_TRUE(stream.open());
    EXPECT_EQ(c.expected, stream.u32(PROPERTY_INPUT_BIT_RATE));
}

// The first case lasts 132300 * 1000 / 44100 = 3000 ms, and 10000000 * 1000 / 3000 gives 3333333;
// the product of 10^10 does not fit 32 bits. One sample lasts 1000 / 44100 = 0 ms, which would be
// a division by zero if the duration were not checked first.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputBitRate,
    testing::Values(bit_rate_case{"product_beyond_32_bits", 10000000, 132300, 44100, 3333333},
                    bit_rate_case{"largest_file", 0xFFFFFFFFu, 44100, 44100, 0xFFFFFFFFu},
                    bit_rate_case{"one_second", 1000, 44100, 44100, 1000},
                    // Shorter than a millisecond: no rate, 0.
                    bit_rate_case{"one_sample", 1000, 1, 44100, 0},
                    bit_rate_case{"no_samples", 1000, 0, 44100, 0}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(Properties, AfterProcess) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, 4, 3);
    const tarqa::container box = s.build();
    const header_values h = header_of(box.data);
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    ASSERT_EQ(100u, stream.pull(100).size());
    // One block has been decoded to serve the 100 bytes, and the rest of it is the reservoir.
    EXPECT_EQ(s.block_bytes() - 100, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    // Position counts what the block reader fetched, not the header and
    // seek table.
    const uint32_t position = ktr_source_offset(stream.source) - box.data_start;
    EXPECT_EQ(position, stream.u32(PROPERTY_POSITION));
    // The numerator leaves out the header and seek table, but the divisor is the size of the whole
    // file. The sum is done in double and rounded to float once, as the exact comparison requires.
    EXPECT_EQ(float(double(position) * 100.0 / h.file_size), stream.percent());
    // Everything: the reservoir is empty and the position is the data size.
    stream.decode_all(4096);
    EXPECT_EQ(0u, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    EXPECT_EQ(h.file_size - box.data_start, stream.u32(PROPERTY_POSITION));
    // Even at the end the figure stays under 100, since the position stops data_start bytes short
    // of the file size. A 1000 byte file with 100 bytes before its data would end at 90.
    EXPECT_LT(stream.percent(), 100.0f);
}

TEST(Properties, OutputReservoirCountsPcmFirstThenInput) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    host_stream stream(p, random_stream(2, 44100, 1, 3).build().data);
    ASSERT_TRUE(stream.open());
    stream_record *r = record(stream);
    // Fill levels set by hand: 900 - 400 = 500 bytes of PCM and 700 - 100 = 600 bytes of input.
    // While PCM is waiting the answer is 500, not the sum of 1100; with none left it becomes 600.
    r->pcm_available = 900;
    r->pcm_delivered = 400;
    r->input_fill = 700;
    r->input_read = 100;
    EXPECT_EQ(500u, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    r->pcm_available = r->pcm_delivered = 0;
    EXPECT_EQ(600u, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    // The made-up levels describe no real data, so they are cleared before the stream goes away.
    r->input_fill = r->input_read = 0;
}

TEST(Properties, PercentDoneIsNotClamped) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    tarqa::container_options o;
    // A header size of 1000 makes the percentages exact floats: 500 gives 50 and 1500, past the
    // end, gives 150.
    o.file_size = 1000;
    host_stream stream(p, random_stream(2, 44100, 1, 3).build(o).data);
    ASSERT_TRUE(stream.open());
    EXPECT_EQ(1u, stream.set_seek_position(500));
    EXPECT_EQ(50.0f, stream.percent());
    EXPECT_EQ(1u, stream.set_seek_position(1500));
    EXPECT_EQ(150.0f, stream.percent());
}

TEST(Properties, SettingTheSeekPositionChangesNothingElseYet) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 44100, 3, 3);
    host_stream stream(p, s.build().data);
    ASSERT_TRUE(stream.open());
    // Leaves PCM and input in the buffers, so that a drop at the time of setting would be seen.
    stream.pull(10);
    const uint32_t reservoir = stream.u32(PROPERTY_OUTPUT_RESERVOIR);
    const uint32_t fill = record(stream)->input_fill;
    tq_word value = 77;
    const uint32_t target = 4321;
    EXPECT_EQ(
        1u, p.api.property(stream.handle, PROPERTY_STREAM_SEEK_POSITION, &value, &target, nullptr));
    EXPECT_EQ(77u, value);  // not written
    EXPECT_EQ(4321u, stream.u32(PROPERTY_POSITION));
    EXPECT_EQ(reservoir, stream.u32(PROPERTY_OUTPUT_RESERVOIR));
    EXPECT_EQ(fill, record(stream)->input_fill);
    // Setting only records the position and raises this flag; the buffered input is dropped later,
    // when decoding goes on.
    EXPECT_EQ(1u, record(stream)->seek_pending);
}

// ---- UXA_stream_seek -----------------------------------------------------------

struct seek_case {
    const char *what;
    uint32_t position;
    bool pcm_emptied;
    uint32_t position_after;  // UINT32_MAX: unchanged
};

class StreamSeek : public testing::TestWithParam<seek_case> {};

TEST_P(StreamSeek, EmptiesTheBuffers) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    host_stream stream(p, random_stream(2, 44100, 3, 3).build().data);
    ASSERT_TRUE(stream.open());
    stream.pull(100);
    stream_record *r = record(stream);
    // Both are raised by hand, so that a seek which cleared them would be noticed.
    r->seek_pending = 1;  // flags are left alone
    r->resync_pending = 1;
    // Taken before the seek, since the cases that keep the PCM or the position compare against
    // these.
    const uint32_t available = r->pcm_available, position = r->input_position;
    ASSERT_NE(0u, r->input_fill);
    EXPECT_EQ(0u, stream.seek(GetParam().position));
    EXPECT_EQ(0u, r->input_fill);
    EXPECT_EQ(0u, r->input_read);
    EXPECT_EQ(GetParam().pcm_emptied ? 0u : available, r->pcm_available);
    EXPECT_EQ(GetParam().pcm_emptied ? 0u : 100u, r->pcm_delivered);
    EXPECT_EQ(GetParam().position_after == UINT32_MAX ? position : GetParam().position_after,
              r->input_position);
    EXPECT_EQ(1u, r->seek_pending);
    EXPECT_EQ(1u, r->resync_pending);
    // Lowered again, as no real seek or resynchronisation is under way.
    r->seek_pending = r->resync_pending = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, StreamSeek,
    testing::Values(seek_case{"minus_one_empties_both", 0xFFFFFFFFu, true, UINT32_MAX},
                    seek_case{"minus_two_empties_the_input_only", 0xFFFFFFFEu, false, UINT32_MAX},
                    seek_case{"zero", 0, true, 0}, seek_case{"an_offset", 12345, true, 12345}),
    [](const auto &info) { return std::string(info.param.what); });

// ---- a seek as a host makes it ------------------------------------------------

// The clean decode of the blocks `kept`, in order, as one container.
std::vector<uint8_t> decode_blocks(const stream_plugin &p, const spectra_stream &s,
                                   const std::vector<uint32_t> &kept) {
    // The kept blocks become neighbours in a new container, so the decoder itself computes the
    // blend at each joint. That gives the exact PCM to expect where a seek makes two distant
    // blocks meet.
    spectra_stream part = s;
    part.blocks.clear();
    for (uint32_t b : kept) part.blocks.push_back(s.blocks[b]);
    host_stream stream(p, part.build().data);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(stream.open());
    return stream.decode_all(65536);
}

// The position is a function because the offsets are known only once the container has been built;
// the lambdas capture nothing and so convert to plain pointers.
struct host_seek_case {
    const char *what;
    // The position sought, from the block layout.
    uint32_t (*position)(const tarqa::container &box);
    int32_t first_block;  // the block the seek lands on; -1 none
    // The table starts with a zero-length entry, as the encoder writes it.
    bool leading_entry;
};

// The seek cases index blocks up to 5, and the last test below lists the blocks through 8 by
// number, so a change here must be carried over to them.
const uint32_t blocks = 9;

// One entry per block. Without the leading entry the first boundary is the
// end of block 0, so a seek to the start skips block 0; with it the start
// of block 0 is a boundary too.
const host_seek_case host_seeks[] = {
    {"offset_zero", [](const tarqa::container &) { return 0u; }, 1, false},
    {"data_start", [](const tarqa::container &b) { return b.data_start; }, 1, false},
    {"inside_block_zero", [](const tarqa::container &b) { return b.data_start + 9; }, 1, false},
    {"equal_to_entry_three", [](const tarqa::container &b) { return b.block_ends[3]; }, 5, false},
    {"inside_block_five", [](const tarqa::container &b) { return b.block_offsets[5] + 17; }, 6,
     false},
    {"equal_to_the_last_entry", [](const tarqa::container &b) { return b.block_ends.back(); }, -1,
     false},
    {"beyond_the_file", [](const tarqa::container &b) { return uint32_t(b.data.size()) + 100; }, -1,
     false},
    {"leading_offset_zero", [](const tarqa::container &) { return 0u; }, 0, true},
    {"leading_data_start", [](const tarqa::container &b) { return b.data_start; }, 0, true},
    {"leading_inside_block_zero", [](const tarqa::container &b) { return b.data_start + 9; }, 1,
     true},
    // Only the first boundary is taken when equal; a later one must lie above.
    {"leading_start_of_block_three", [](const tarqa::container &b) { return b.block_offsets[3]; },
     4, true},
    {"leading_inside_block_five", [](const tarqa::container &b) { return b.block_offsets[5] + 17; },
     6, true},
    {"leading_equal_to_the_last_entry",
     [](const tarqa::container &b) { return b.block_ends.back(); }, -1, true},
};

class HostSeek : public testing::TestWithParam<host_seek_case> {};

// Without the leading entry, entry i is the end of block i and the start of block i + 1. A seek to
// entry 3 needs a later boundary above it, which is entry 4, so decoding resumes at block 5.
TEST_P(HostSeek, LandsOnTheNextBoundaryAndBlendsWithTheTailFromBefore) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, blocks, 77);
    tarqa::container_options o;  // one seek entry per block
    o.leading_seek_entry = GetParam().leading_entry;
    const tarqa::container box = s.build(o);
    const uint32_t n = s.block_bytes();
    const uint32_t position = GetParam().position(box);

    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // Exactly three blocks, so the PCM before the seek ends on a block boundary.
    const std::vector<uint8_t> before = stream.pull(3 * n);
    ASSERT_EQ(3 * n, before.size());

    // The host's steps: drop what is buffered, move its own source, then tell the stream where the
    // source now stands. The bytes come from the source and the boundary is looked up from the
    // position, so both must be given the same offset.
    EXPECT_EQ(0u, stream.seek(0xFFFFFFFFu));
    ktr_source_move(stream.source, position);
    EXPECT_EQ(1u, stream.set_seek_position(position));
    const std::vector<uint8_t> after = stream.decode_all(4096);

    // Blocks 0 to 2, then the block landed on and the rest, decoded as one
    // clean stream: the first block after the seek is blended with block 2's
    // tail.
    std::vector<uint32_t> kept = {0, 1, 2};
    // With -1 nothing is added, so the expected PCM is the first three blocks and the decode after
    // the seek must be empty.
    for (int32_t b = GetParam().first_block; b >= 0 && b < int32_t(blocks); ++b)
        kept.push_back(uint32_t(b));
    const std::vector<uint8_t> expected = decode_blocks(p, s, kept);
    // Fatal, because the comparisons below read as far into expected as the two parts are long.
    ASSERT_EQ(expected.size(), before.size() + after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), expected.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + 3 * n));
}

INSTANTIATE_TEST_SUITE_P(Positions, HostSeek, testing::ValuesIn(host_seeks),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(HostSeek, ThePositionAloneDropsTheBufferedInputAndKeepsThePcm) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, blocks, 78);
    const tarqa::container box = s.build();
    const uint32_t n = s.block_bytes();

    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // Block 0 and half of block 1 taken; the rest of block 1's PCM and the
    // bytes of later blocks are still held.
    const std::vector<uint8_t> before = stream.pull(n + n / 2);
    // Without unread input the test could not show that it is dropped.
    ASSERT_NE(0u, record(stream)->input_fill - record(stream)->input_read);

    // The host moves its input and writes the position, without
    // UXA_stream_seek.
    ktr_source_move(stream.source, box.block_offsets[4] + 1);
    EXPECT_EQ(1u, stream.set_seek_position(box.block_offsets[4] + 1));
    const std::vector<uint8_t> after = stream.decode_all(4096);

    // Block 1 stays whole because its undelivered half is still handed out after the seek; block 5
    // is then blended with block 1's tail.
    const std::vector<uint8_t> expected = decode_blocks(p, s, {0, 1, 5, 6, 7, 8});
    ASSERT_EQ(expected.size(), before.size() + after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + before.size()));
}

}  // namespace
