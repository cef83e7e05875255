// stream_layout_compute: where the parts of a stream's allocation lie, and
// which header values it refuses.
#include <gtest/gtest.h>

#include "decoder/decoder_record.h"
#include "stream/stream_layout.h"

namespace {

// Checks the layout arithmetic by itself, without loading the plug-in or allocating a stream. Two
// worked examples pin exact offsets, a table of channel counts and rates checks the rules that
// hold between the parts, and a table of oversized or invalid values checks the refusals. The size
// of the stream record is passed in as the first part, so the offsets behind it depend on the
// pointer size of the build.
const uint32_t record_bytes = uint32_t(sizeof(stream_record));

TEST(StreamLayout, WorkedStereoExample) {
    // Stereo at 44100 per second, 100 seek entries, largest block 500.
    stream_layout l;
    ASSERT_TRUE(stream_layout_compute(record_bytes, 2, 44100, 500, 100, &l));
    EXPECT_EQ(2048u, l.frame_length);
    EXPECT_EQ(1u, l.group_count);
    EXPECT_EQ(2u, l.group_channels[0]);
    // Twice the largest block plus 4: 2 * (500 + 4) = 1008.
    EXPECT_EQ(1008u, l.input_capacity);
    EXPECT_EQ(DECODER_FIXED_BYTES + 512, l.group_record_bytes[0]);  // 672 on 32-bit
    // 2048 samples of 2 bytes for each of 2 channels, then 1024 bytes per channel and 160 more:
    // 10400.
    EXPECT_EQ(2u * 2048 * 2 + 2 * 1024 + 160, l.pcm_bytes);
    // Each offset is the end of the part before, rounded up to 64. On 32-bit: 576 + 1008 = 1584
    // gives 1600, 1600 + 672 = 2272 gives 2304, and 2304 + 10400 = 12704 gives 12736. The larger
    // 64-bit record moves everything up by 64.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(128u, l.block_ends_offset);
        EXPECT_EQ(576u, l.input_offset);  // 128 + 400, rounded up
        EXPECT_EQ(1600u, l.decoder_offset);
        EXPECT_EQ(2304u, l.pcm_offset);
        EXPECT_EQ(12736u, l.total_bytes);
    } else {
        EXPECT_EQ(192u, l.block_ends_offset);
        EXPECT_EQ(640u, l.input_offset);
        EXPECT_EQ(1664u, l.decoder_offset);
        EXPECT_EQ(2368u, l.pcm_offset);
        EXPECT_EQ(12800u, l.total_bytes);
    }
}

TEST(StreamLayout, WorkedMonoExample) {
    stream_layout l;
    ASSERT_TRUE(stream_layout_compute(record_bytes, 1, 16000, 100, 0, &l));
    EXPECT_EQ(512u, l.frame_length);
    EXPECT_EQ(DECODER_FIXED_BYTES + 64, l.group_record_bytes[0]);  // 224 on 32-bit
    EXPECT_EQ(512u * 2 + 1024 + 160, l.pcm_bytes);
    EXPECT_EQ(l.block_ends_offset, l.input_offset);  // an empty table
}

TEST(StreamLayout, GroupsAndFrameLengths) {
    struct row {
        uint32_t channels, rate, frame_length, groups, last_group_channels;
    };
    // The rates sit on both sides of 22050 and 44100, where the frame length changes. Channels
    // pair up, so 7 make groups of 2, 2, 2 and 1.
    const row rows[] = {{1, 22049, 512, 1, 1},  {2, 22050, 1024, 1, 2}, {3, 44099, 1024, 2, 1},
                        {4, 44100, 2048, 2, 2}, {7, 8000, 512, 4, 1},   {8, 65535, 2048, 4, 2}};
    for (const row &r : rows) {
        stream_layout l;
        ASSERT_TRUE(stream_layout_compute(record_bytes, r.channels, r.rate, 1000, 10, &l));
        EXPECT_EQ(r.frame_length, l.frame_length) << r.rate;
        EXPECT_EQ(r.groups, l.group_count) << r.channels;
        EXPECT_EQ(r.last_group_channels, l.group_channels[l.group_count - 1]) << r.channels;
        // Records packed back to back, every part on a multiple of 64, the
        // total rounded up to 64 and past the end of the PCM buffer.
        uint32_t records = 0;
        for (uint32_t g = 0; g < l.group_count; ++g) records += l.group_record_bytes[g];
        EXPECT_EQ(records, l.decoder_bytes);
        for (uint32_t offset :
             {l.block_ends_offset, l.input_offset, l.decoder_offset, l.pcm_offset, l.total_bytes})
            EXPECT_EQ(0u, offset % 64);
        EXPECT_GE(l.block_ends_offset, record_bytes);
        // Ten entries of 4 bytes each.
        EXPECT_GE(l.input_offset, l.block_ends_offset + 40);
        EXPECT_GE(l.decoder_offset, l.input_offset + l.input_capacity);
        EXPECT_GE(l.pcm_offset, l.decoder_offset + l.decoder_bytes);
        EXPECT_GE(l.total_bytes, l.pcm_offset + l.pcm_bytes);
        EXPECT_LT(l.total_bytes, l.pcm_offset + l.pcm_bytes + 64);
    }
}

TEST(StreamLayout, Refusals) {
    struct row {
        const char *what;
        uint32_t channels, rate, largest_block, entries;
    };
    // The wraps are of 32-bit sums: 0x7FFFFFFC + 4 doubled is 2^32, and so is 0x40000000 * 4. In
    // the last row the buffer takes 0x80000006 bytes and the table 0x80000000; each fits, but
    // their sum does not.
    const row rows[] = {
        {"no channels", 0, 44100, 100, 1},
        {"nine channels", 9, 44100, 100, 1},
        {"rate 0", 2, 0, 100, 1},
        {"largest block + 4 wraps", 2, 44100, 0xFFFFFFFCu, 1},
        {"capacity wraps", 2, 44100, 0x7FFFFFFCu, 1},
        {"table bytes wrap", 2, 44100, 100, 0x40000000u},
        {"total wraps", 8, 44100, 0x7FFFF000u, 0},
        {"parts wrap together", 2, 44100, 0x3FFFFFFFu, 0x20000000u},
    };
    for (const row &r : rows) {
        stream_layout l;
        // A marker value: a refusal must leave the caller's total as it was.
        l.total_bytes = 77;
        EXPECT_FALSE(
            stream_layout_compute(record_bytes, r.channels, r.rate, r.largest_block, r.entries, &l))
            << r.what;
        EXPECT_EQ(77u, l.total_bytes) << r.what;
    }
    // Just inside: a large table and buffer that still fit in 32 bits.
    stream_layout l;
    EXPECT_TRUE(stream_layout_compute(record_bytes, 2, 44100, 0x3FFFFFFFu, 0x08000000u, &l));
}

}  // namespace
