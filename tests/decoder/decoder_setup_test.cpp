/*
 * Checks the record that decoder_setup lays out in memory owned by the caller, first for chosen
 * rates and then for rates 0 to 65535. A table gives the expected sizes, scale and flags, while
 * exact edge lists and two sweeps cover the bands. The record sits at the start of the memory
 * passed in, so a test that reuses one block loses the earlier record with the next setup. The
 * last sweep compares the record with the free functions that give the same rules without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoder/decoder_setup.h"
#include "transform/transform_table.h"

namespace {

// Aligned to 16 because the tail has to be. The largest tail in the table is 512 bytes, which
// leaves as much again for the fixed part, whose size depends on the pointer width.
struct alignas(16) record_memory {
    uint8_t bytes[1024];
};

// Adding 15 before clearing the low four bits keeps exact multiples: 64 stays 64, 65 becomes 80.
uint32_t round_up16(uint32_t v) { return (v + 15u) & ~15u; }

struct setup_case {
    uint32_t rate, channels, flags;
    // These columns hang together: frame_bytes is frame_length * channels * 2, tail_bytes is a
    // sixteenth of that, and 1 << crossfade_shift is the tail's count of 16-bit values. For 44100
    // Hz stereo, 2048 * 2 * 2 = 8192, 8192 / 16 = 512, and 512 / 2 = 256 = 1 << 8.
    uint32_t frame_length, frame_bytes, tail_bytes, crossfade_shift;
    uint32_t record_size_32bit;  // the fixed part of 160 bytes with 32-bit pointers
    uint32_t band_count;
    float output_scale;
    uint32_t kept_flags;
};

const float SCALE_512 = 0.0883883476483184f;  // 2 / sqrt(512)
const float SCALE_1024 = 0.0625f;
const float SCALE_2048 = 0.0441941738241592f;  // 2 / sqrt(2048)

const setup_case setup_cases[] = {
    // rate thresholds and the layouts of every frame length
    {8000, 1, 0, 512, 1024, 64, 5, 224, 18, SCALE_512, 0},
    {22049, 1, 0, 512, 1024, 64, 5, 224, 23, SCALE_512, 0},
    {22049, 2, 0, 512, 2048, 128, 6, 288, 23, SCALE_512, 0},
    {22050, 1, 0, 1024, 2048, 128, 6, 288, 23, SCALE_1024, 0},
    {22050, 2, 0, 1024, 4096, 256, 7, 416, 23, SCALE_1024, 0},
    {44099, 2, 0, 1024, 4096, 256, 7, 416, 25, SCALE_1024, 0},
    {44100, 1, 0, 2048, 4096, 256, 7, 416, 25, SCALE_2048, 0},
    {44100, 2, 0, 2048, 8192, 512, 8, 672, 25, SCALE_2048, 0},
    {65535, 2, 0, 2048, 8192, 512, 8, 672, 25, SCALE_2048, 0},
    // degenerate rates: no band, one band
    {0, 1, 0, 512, 1024, 64, 5, 224, 0, SCALE_512, 0},
    {1, 1, 0, 512, 1024, 64, 5, 224, 1, SCALE_512, 0},
    // the planar flag stays on pairs only
    {11025, 1, DECODER_FLAG_PLANAR, 512, 1024, 64, 5, 224, 20, SCALE_512, 0},
    {11025, 2, DECODER_FLAG_PLANAR, 512, 2048, 128, 6, 288, 20, SCALE_512, DECODER_FLAG_PLANAR},
    {48000, 2, DECODER_FLAG_PLANAR, 2048, 8192, 512, 8, 672, 25, SCALE_2048, DECODER_FLAG_PLANAR},
};

TEST(DecoderSetup, LayoutForEachRateAndChannelCount) {
    for (const setup_case &c : setup_cases) {
        SCOPED_TRACE(::testing::Message()
                     << "rate " << c.rate << ", channels " << c.channels << ", flags " << c.flags);
        record_memory memory;
        // A nonzero pattern makes a field that setup leaves unwritten show up as garbage rather
        // than as a plausible zero, and marks the tail for the check below.
        std::memset(memory.bytes, 0xA5, sizeof memory.bytes);
        decoder_record *r = decoder_setup(memory.bytes, c.rate, c.channels, c.flags);
        ASSERT_EQ(static_cast<void *>(memory.bytes), static_cast<void *>(r));

        EXPECT_EQ(c.frame_length, r->frame_length);
        EXPECT_EQ(c.frame_length, frame_length_for_rate(c.rate));
        EXPECT_EQ(c.frame_bytes, r->frame_bytes);
        EXPECT_EQ(c.tail_bytes, r->tail_bytes);
        EXPECT_EQ(c.crossfade_shift, r->crossfade_shift);
        EXPECT_EQ(c.channels, r->channel_count);
        EXPECT_EQ(c.band_count, r->band_count);
        EXPECT_EQ(c.output_scale, r->output_scale);
        EXPECT_EQ(c.kept_flags, r->flags);
        EXPECT_EQ(1u, r->first_frame);
        EXPECT_EQ(2048u, r->cos_count);
        EXPECT_EQ(static_cast<const float *>(transform_table), r->transform_table);

        // The tail follows the fixed part, 16-byte aligned; setup leaves it alone.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(r->tail), memory.bytes + DECODER_FIXED_BYTES);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(r->tail) % 16);
        for (uint32_t i = 0; i < c.tail_bytes; ++i) {
            ASSERT_EQ(0xA5, memory.bytes[DECODER_FIXED_BYTES + i]) << "tail byte " << i;
        }

        // The record size: fixed part plus tail rounded to 16, the value the
        // caller sizes its memory with, and the 32-bit table where it applies.
        EXPECT_EQ(DECODER_FIXED_BYTES + round_up16(c.tail_bytes), r->record_size);
        EXPECT_EQ(r->record_size, decoder_record_size(c.rate, c.channels));
        if (sizeof(void *) == 4) {
            EXPECT_EQ(c.record_size_32bit, r->record_size);
        }

        // The end edge sits at index band_count. With no bands it is edge 0 itself and holds 256
        // rather than 1, hence the condition on the next check.
        EXPECT_EQ(c.frame_length / 2, r->band_edges[r->band_count]);
        if (c.band_count > 0) {
            EXPECT_EQ(1u, r->band_edges[0]);
        }
    }
}

TEST(DecoderSetup, BandEdgesAt44100And22050) {
    // The two lists share their first 23 edges, up to 441. The 22050 Hz list then ends at 512,
    // half of its 1024 frame, where this one goes on to 557.
    const std::vector<uint32_t> at_44100 = {1,   4,   9,   13,  18,  23,  29,  35,  42,
                                            50,  58,  68,  79,  92,  107, 125, 146, 171,
                                            204, 246, 297, 357, 441, 557, 719, 1024};
    const std::vector<uint32_t> at_22050 = {1,   4,   9,   13,  18,  23,  29,  35,
                                            42,  50,  58,  68,  79,  92,  107, 125,
                                            146, 171, 204, 246, 297, 357, 441, 512};
    record_memory memory;
    decoder_record *r = decoder_setup(memory.bytes, 44100, 2, 0);
    // N bands have N + 1 edges, hence the extra element.
    EXPECT_EQ(at_44100, std::vector<uint32_t>(r->band_edges, r->band_edges + r->band_count + 1));
    r = decoder_setup(memory.bytes, 22050, 1, 0);
    EXPECT_EQ(at_22050, std::vector<uint32_t>(r->band_edges, r->band_edges + r->band_count + 1));
    r = decoder_setup(memory.bytes, 1, 1, 0);
    EXPECT_EQ(std::vector<uint32_t>({1, 256}),
              std::vector<uint32_t>(r->band_edges, r->band_edges + r->band_count + 1));
    r = decoder_setup(memory.bytes, 0, 2, 0);
    EXPECT_EQ(0u, r->band_count);
    EXPECT_EQ(256u, r->band_edges[0]);
}

// Coefficient decoding tracks bands by equality with an edge, so every
// 16-bit rate must give strictly rising edges that end at half the frame.
TEST(DecoderSetup, EdgesRiseStrictlyForEverySixteenBitRate) {
    record_memory memory;
    // The counter is wider than the rates it covers: a 16-bit one would wrap to 0 after 0xFFFF and
    // the loop would not end.
    for (uint32_t rate = 0; rate <= 0xFFFF; ++rate) {
        decoder_record *r = decoder_setup(memory.bytes, rate, 1, 0);
        // Checked first, because band_count is the index into band_edges on the next line.
        ASSERT_LE(r->band_count, 25u) << "rate " << rate;
        ASSERT_EQ(r->frame_length / 2, r->band_edges[r->band_count]) << "rate " << rate;
        if (r->band_count == 0) continue;
        ASSERT_EQ(1u, r->band_edges[0]) << "rate " << rate;
        for (uint32_t j = 0; j < r->band_count; ++j) {
            ASSERT_LT(r->band_edges[j], r->band_edges[j + 1]) << "rate " << rate << " band " << j;
        }
    }
}

}  // namespace

// The frame-length, block and band rules other code takes from the decoder
// are the ones setup fills the record with, at every 16-bit rate.
TEST(DecoderSetup, RulesMatchTheRecordAtEveryRate) {
    record_memory memory;
    for (uint32_t rate = 0; rate <= 0xFFFF; ++rate) {
        const decoder_record *r = decoder_setup(memory.bytes, rate, 1, 0);
        ASSERT_EQ(r->frame_length, frame_length_for_rate(rate)) << "rate " << rate;
        // A block is the frame less a sixteenth, the same share the tail takes: 2048 - 128 = 1920.
        ASSERT_EQ(r->frame_length - r->frame_length / 16, block_frames_for_rate(rate))
            << "rate " << rate;
        ASSERT_EQ(r->band_count, band_count_for_rate(rate)) << "rate " << rate;
        // Zeroed anew for each rate, so an edge left unwritten cannot pass on the previous rate's
        // value.
        uint32_t edges[DECODER_BAND_EDGE_SLOTS] = {};
        ASSERT_EQ(r->band_count, band_edges_for_rate(rate, edges)) << "rate " << rate;
        for (uint32_t j = 0; j <= r->band_count; ++j)
            ASSERT_EQ(r->band_edges[j], edges[j]) << "rate " << rate << " edge " << j;
    }
}
