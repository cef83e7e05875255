// UXA_stream_open through the loaded module: the one allocation and its
// parts, the seek table, the refusals and the error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decoder/decoder_record.h"
#include "stream/stream_record.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

namespace {

// Opens streams in the loaded plug-in and checks the result from three sides: the record behind
// the handle, the host allocator's statistics and the log of fetches the source received. The
// expected allocation size is recomputed here from header values, so it does not lean on the
// layout code under test. Valid headers come first, then the seek table, then headers with
// inflated claims, and last the refusals and failed reads or allocations. Statistics are compared
// as differences around an open, while the error text is reset with startup where a test needs a
// known starting point.
uint32_t align64(uint32_t x) { return (x + 63) & ~63u; }

// The allocation a stream needs, worked out from the header values alone.
uint32_t expected_total(uint32_t channels, uint32_t rate, uint32_t largest_block,
                        uint32_t entries) {
    const uint32_t f = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
    uint32_t decoders = 0;
    // Takes channels off in pairs with a lone one at the end, so 5 channels give records for 2, 2
    // and 1.
    for (uint32_t left = channels; left > 0; left -= left >= 2 ? 2 : 1) {
        const uint32_t c = left >= 2 ? 2 : 1;
        // Each record is a fixed part plus f * c * 2 / 16 bytes, rounded up to 16. A stereo group
        // at 44100 adds 2048 * 2 * 2 / 16 = 512.
        decoders += (f * c * 2 / 16 + DECODER_FIXED_BYTES + 15) & ~15u;
    }
    // From here `at` is the running offset, rounded up to 64 after each part: record, block ends,
    // input buffer, decoders, then PCM. The order matters, since each part's padding depends on
    // where the one before it ended.
    uint32_t at = align64(uint32_t(sizeof(stream_record)));
    at = align64(at + 4 * entries);
    at = align64(at + 2 * (largest_block + 4));
    at = align64(at + decoders);
    return align64(at + channels * f * 2 + channels * 1024 + 160);
}

// The opaque handle is the address of the stream_record at the start of the allocation, so call
// this only after a successful open.
const stream_record *record(const host_stream &s) {
    return static_cast<const stream_record *>(s.handle);
}

uint32_t live_blocks() {
    ktr_mem_stats stats;
    ktr_mem_get_stats(&stats);
    return stats.live_blocks;
}

// Stands in for a null text, so that "no error" can be compared like any other string and
// std::string is not built from null.
std::string error_text(const stream_plugin &p) {
    const char *text = p.error();
    return text ? text : "(none)";
}

// ---- valid headers --------------------------------------------------------

struct valid_case {
    uint8_t channels;
    uint16_t rate;
};

class OpenValid : public testing::TestWithParam<valid_case> {};

// Covers the whole life of a stream: one block appears at open, its parts lie where the header
// implies, the audio decodes to full length, and the block is gone after close.
TEST_P(OpenValid, LaysOutOneAllocationAndDecodes) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const valid_case c = GetParam();
    const spectra_stream s = random_stream(c.channels, c.rate, 3, 7 * c.channels + c.rate);
    const tarqa::container box = s.build();
    const uint32_t before = live_blocks();
    {
        host_stream stream(p, box.data);
        ASSERT_TRUE(stream.open());
        EXPECT_EQ(before + 1, live_blocks());

        // The low 16 bits of the header's largest block size, low byte first; enough as long as
        // the built blocks stay below 65536 bytes.
        const uint32_t largest = box.data[12] | box.data[13] << 8;
        uint32_t size = 0;
        ASSERT_TRUE(ktr_mem_block_size(stream.handle, &size));
        EXPECT_EQ(expected_total(c.channels, c.rate, largest, uint32_t(box.seek_entries.size())),
                  size);

        // Every part at a multiple of 64 from the block start; the block
        // itself is only 16-byte aligned.
        const stream_record *r = record(stream);
        const uint8_t *base = static_cast<const uint8_t *>(stream.handle);
        for (const void *part :
             {static_cast<const void *>(r->block_ends), static_cast<const void *>(r->input_buffer),
              static_cast<const void *>(r->group_decoder[0]),
              static_cast<const void *>(r->pcm_buffer)})
            EXPECT_EQ(0u, (static_cast<const uint8_t *>(part) - base) % 64);
        EXPECT_EQ(2 * (largest + 4), r->input_capacity);

        // Groups of two channels, the last one alone for an odd count, all
        // planar above two channels.
        EXPECT_EQ((c.channels + 1u) / 2, r->group_count);
        for (uint32_t g = 0; g < r->group_count; ++g) {
            // True when the group's second channel exists. With 3 channels, group 0 tests 1 < 3
            // and has two, group 1 tests 3 < 3 and has one.
            const uint32_t expected_channels = 2 * g + 1 < c.channels ? 2 : 1;
            EXPECT_EQ(expected_channels, r->group_channels[g]);
            EXPECT_EQ(expected_channels, r->group_decoder[g]->channel_count);
            // A lone last channel has no planar flag even in a multichannel stream: of 5 channels,
            // groups 0 and 1 are planar and group 2 has flags 0.
            EXPECT_EQ(c.channels > 2 && expected_channels == 2 ? DECODER_FLAG_PLANAR : 0u,
                      r->group_decoder[g]->flags);
            // Only the first record is on a multiple of 64; the later ones follow back to back and
            // keep 16, because each record size is rounded up to 16.
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(r->group_decoder[g]) % 16);
        }

        EXPECT_EQ(c.channels, stream.u32(PROPERTY_INPUT_CHANNELS));
        EXPECT_EQ(c.rate, stream.u32(PROPERTY_INPUT_SAMPLE_RATE));
        EXPECT_EQ(3u * s.block_bytes(), stream.decode_all(65536).size());
    }
    // Read after the inner scope, so that the destructor has already closed the stream.
    EXPECT_EQ(before, live_blocks());
}

// Eight channel counts by six rates, 48 cases, with the rates just below and at both frame length
// steps.
std::vector<valid_case> valid_cases() {
    std::vector<valid_case> cases;
    for (uint8_t ch = 1; ch <= 8; ++ch)
        for (uint16_t rate : {8000, 22049, 22050, 44099, 44100, 48000}) cases.push_back({ch, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRates, OpenValid, testing::ValuesIn(valid_cases()),
                         [](const auto &info) {
                             // GoogleTest needs a unique name of letters, digits and underscores
                             // for each case, such as 2ch_44100. to_string promotes the uint8_t to
                             // int and so prints digits, not a character.
                             return std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.rate);
                         });

TEST(Open, ClearsThePcmBufferAndTheTails) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const tarqa::container box = random_stream(5, 44100, 1, 3).build();
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());  // the host fills new blocks with 0xCD
    const stream_record *r = record(stream);
    const uint8_t *pcm = reinterpret_cast<const uint8_t *>(r->pcm_buffer);
    // 20480 + 5120 + 160 = 25760 bytes for five channels. Without clearing, the fill bytes would
    // still be there to find.
    const uint32_t pcm_bytes = 5 * 2048 * 2 + 5 * 1024 + 160;
    for (uint32_t i = 0; i < pcm_bytes; ++i) ASSERT_EQ(0, pcm[i]) << "PCM byte " << i;
    // Five channels make three groups, each with a tail of its own.
    for (uint32_t g = 0; g < r->group_count; ++g) {
        const decoder_record *d = r->group_decoder[g];
        const uint8_t *tail = reinterpret_cast<const uint8_t *>(d->tail);
        for (uint32_t i = 0; i < d->tail_bytes; ++i) ASSERT_EQ(0, tail[i]) << "group " << g;
    }
}

// ---- the seek table -------------------------------------------------------

TEST(Open, ReadsThreeHundredEntriesIn256And256And88Bytes) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = level_stream(1, 8000, 300);
    tarqa::container_options o;
    o.leading_seek_entry = false;  // one entry per block and no more
    const tarqa::container box = s.build(o);
    ASSERT_EQ(300u, box.seek_entries.size());
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // Offset, count and position of each fetch. The header is 24 bytes and the table 300 * 2 =
    // 600, read as 256 + 256 + 88. The first fetch names position 0 and the rest carry -1, yet
    // each offset continues where the last fetch ended: 24, 280, 536.
    const uint32_t expected[][3] = {
        {0, 24, 0}, {24, 256, uint32_t(-1)}, {280, 256, uint32_t(-1)}, {536, 88, uint32_t(-1)}};
    // Checked before decoding, which would add fetches of its own.
    ASSERT_EQ(4u, ktr_source_calls(stream.source));
    for (uint32_t i = 0; i < 4; ++i) {
        ktr_fetch_record f;
        ASSERT_TRUE(ktr_source_call_record(stream.source, i, &f));
        EXPECT_EQ(expected[i][0], f.offset) << i;
        EXPECT_EQ(expected[i][1], f.count) << i;
        EXPECT_EQ(int32_t(expected[i][2]), f.position) << i;
    }
    const stream_record *r = record(stream);
    for (uint32_t k = 0; k < 300; ++k) ASSERT_EQ(box.block_ends[k], r->block_ends[k]) << k;
    EXPECT_EQ(300u * s.block_bytes(), stream.decode_all(4096).size());
}

TEST(Open, BuildsBlockEndsFromTheRunningSums) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    std::vector<uint8_t> input =
        tarqa::make_header(tarqa::container_magic, 0, 2, 44100, 0, 500, 400, 2);
    tarqa::put_u16le(input, 100);
    tarqa::put_u16le(input, 200);
    host_stream stream(p, input);
    ASSERT_TRUE(stream.open());
    // Block ends are offsets from the start of the input. Two entries of 2 bytes put the data at
    // 24 + 4 = 28, so the ends are 28 + 100 = 128 and 128 + 200 = 328.
    EXPECT_EQ(128u, record(stream)->block_ends[0]);
    EXPECT_EQ(328u, record(stream)->block_ends[1]);
}

TEST(Open, WithoutSeekEntriesTheFirstBlockFollowsTheHeader) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    tarqa::container_options o;
    o.blocks_per_seek_entry = 0;
    const spectra_stream s = random_stream(2, 22050, 2, 5);
    const tarqa::container box = s.build(o);
    ASSERT_EQ(24u, box.data_start);
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // With no table to read, open fetches the header and nothing else. Call 1, examined below, is
    // therefore the first fetch made by decoding.
    EXPECT_EQ(1u, ktr_source_calls(stream.source));
    EXPECT_EQ(2u * s.block_bytes(), stream.decode_all(1000).size());
    ktr_fetch_record f;
    ASSERT_TRUE(ktr_source_call_record(stream.source, 1, &f));
    EXPECT_EQ(24u, f.offset);
}

// ---- headers that claim more than any input holds ---------------------------

// A block is its 4-byte header and a payload of at most 65535 bytes.
constexpr uint32_t largest_possible_block = 4 + 0xFFFF;

// A bare header, no seek table and no block: the stream is sized for the
// largest block the header claims, up to the largest possible one.
class OpenLargestBlock : public testing::TestWithParam<uint32_t> {};

TEST_P(OpenLargestBlock, SizesTheStreamForNoMoreThanTheLargestPossibleBlock) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    // Clears any earlier error text, so that the null check further down speaks for this open
    // alone.
    p.startup();
    const uint32_t claimed = GetParam();
    // A claim above 65539 is cut to that, which keeps the input buffer at 2 * (65539 + 4) = 131086
    // bytes whatever the header says.
    const uint32_t taken = std::min(claimed, largest_possible_block);
    const std::vector<uint8_t> input =
        tarqa::make_header(tarqa::container_magic, 0, 8, 44100, 44100, claimed, 24, 0);
    host_stream stream(p, input);
    ASSERT_TRUE(stream.open());
    uint32_t size = 0;
    ASSERT_TRUE(ktr_mem_block_size(stream.handle, &size));
    EXPECT_EQ(expected_total(8, 44100, taken, 0), size);
    EXPECT_LE(size, 256u * 1024) << "a bare header asks for no more than a few hundred KB";
    // The record holds the largest block size after the clamp with the 4 extra bytes added, not
    // the header's raw value.
    EXPECT_EQ(taken + 4, record(stream)->header.max_block_bytes);
    EXPECT_EQ(2 * (taken + 4), record(stream)->input_capacity);
    EXPECT_EQ(nullptr, p.error());
    // The input ends after the header, so there is no block to decode and the call must produce
    // nothing.
    EXPECT_TRUE(stream.pull(4096).empty());
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

// The first three lie one below, at and one above the limit. The large ones would wrap if 4 were
// added or the sum doubled before clamping: 0xFFFFFFFC + 4 is 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Claims, OpenLargestBlock,
                         testing::Values(65538u, 65539u, 65540u, 0x3FFFFFF0u, 0x7FFFFF00u,
                                         0x7FFFFFFCu, 0xFFFFFFFCu, 0xFFFFFFFFu),
                         [](const auto &info) { return std::to_string(info.param); });

// A header claiming 2^27 seek entries makes open ask for a 512 MiB table.
// Open touches the record and the entries the input delivered, nothing more:
// the host's census at free finds every other byte as it handed it out.
struct huge_table_case {
    const char *what;
    uint32_t table_bytes_in_input;  // seek-table bytes behind the header
    uint32_t entries_stored;        // block_ends entries open writes
};

class OpenHugeSeekTable : public testing::TestWithParam<huge_table_case> {};

TEST_P(OpenHugeSeekTable, TouchesNothingBeyondWhatTheInputFilled) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const huge_table_case c = GetParam();
    const uint32_t entries = 1u << 27;
    std::vector<uint8_t> input =
        tarqa::make_header(tarqa::container_magic, 0, 2, 44100, 44100, 500, 0xFFFFFFFFu, entries);
    // Every entry is a 2-byte value, hence half as many entries as bytes.
    for (uint32_t i = 0; i < c.table_bytes_in_input / 2; ++i) tarqa::put_u16le(input, 100 + i);

    ktr_mem_stats s0, s1;
    ktr_mem_get_stats(&s0);
    // Switched on before open and read after the stream's scope has ended, since the census is
    // taken when the block is freed.
    ktr_mem_set_census(1);
    {
        host_stream stream(p, input);
        EXPECT_FALSE(stream.open());
    }
    ktr_mem_census census{};
    const int taken = ktr_mem_last_census(&census);
    ktr_mem_set_census(0);
    ktr_mem_get_stats(&s1);
    // Without this allocation the census would describe no block of this test, so the later checks
    // would mean nothing.
    ASSERT_EQ(s0.allocations + 1, s1.allocations) << "the table was not asked for";
    ASSERT_EQ(1, taken);
    EXPECT_EQ(expected_total(2, 44100, 500, entries), census.size);
    const uint32_t block_ends_at = align64(uint32_t(sizeof(stream_record)));
    if (c.entries_stored == 0) {
        // Open may have written its record, but not a byte of the table.
        EXPECT_LE(census.written_end, block_ends_at);
    } else {
        // The last entry stored has a top byte of 0x10, never the fill.
        EXPECT_EQ(block_ends_at + 4 * c.entries_stored, census.written_end);
    }
    EXPECT_LE(census.written_bytes, census.written_end);
    EXPECT_EQ(nullptr, p.error());
}

// Entries are stored a whole chunk at a time: 254 bytes hold 127 entries but store none, while 256
// bytes store 128.
INSTANTIATE_TEST_SUITE_P(Inputs, OpenHugeSeekTable,
                         testing::Values(huge_table_case{"header_only", 0, 0},
                                         huge_table_case{"first_chunk_short", 254, 0},
                                         huge_table_case{"first_chunk_whole", 256, 128},
                                         huge_table_case{"two_chunks_whole", 512, 256}),
                         [](const auto &info) { return std::string(info.param.what); });

// ---- refusals -------------------------------------------------------------

struct refusal_case {
    const char *what;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    void (*patch)(std::vector<uint8_t> &header);
};

// Overwrites four bytes in place, low byte first; the vector must already reach at + 4.
void put32(std::vector<uint8_t> &h, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
}

// Each patch spoils one property of an otherwise valid header. In the duration case 0xFFFFFFFF *
// 1000 / 999 is about 4299266561 ms, just over 2^32. In the last case 0x40000000 entries of 4
// bytes come to exactly 2^32, which is 0 in 32 bits.
const refusal_case refusals[] = {
    {"signature_first_byte", [](std::vector<uint8_t> &h) { h[0] ^= 1; }},
    {"signature_last_byte", [](std::vector<uint8_t> &h) { h[3] = 'C'; }},
    {"no_channels", [](std::vector<uint8_t> &h) { h[5] = 0; }},
    {"nine_channels", [](std::vector<uint8_t> &h) { h[5] = 9; }},
    {"rate_zero", [](std::vector<uint8_t> &h) { h[6] = h[7] = 0; }},
    {"duration_beyond_32_bits",
     [](std::vector<uint8_t> &h) {
         put32(h, 8, 0xFFFFFFFFu);  // at 999 per second: above 2^32 ms
         h[6] = 999 & 0xFF;
         h[7] = 999 >> 8;
     }},
    {"block_ends_size_wraps", [](std::vector<uint8_t> &h) { put32(h, 20, 0x40000000u); }},
};

class OpenRefuses : public testing::TestWithParam<refusal_case> {};

TEST_P(OpenRefuses, ReturnsZeroAllocatingNothingAndKeepsTheErrorText) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    std::vector<uint8_t> input = random_stream(2, 44100, 2, 1).build().data;
    GetParam().patch(input);
    // Runs once with no error text and once with one already set, because a refused header must
    // neither set the text nor clear it.
    for (bool text_set : {false, true}) {
        p.startup();
        if (text_set) {  // an earlier open that ran out of memory
            ktr_mem_refuse_nth(1);
            host_stream starved(p, random_stream(1, 8000, 1, 1).build().data);
            ASSERT_FALSE(starved.open());
        }
        const std::string before = error_text(p);
        ktr_mem_stats stats_before, stats_after;
        // Taken after the starved open, so that its own refusal is not counted. An unchanged
        // refusal count then shows that the bad header led to no allocation attempt at all.
        ktr_mem_get_stats(&stats_before);
        host_stream stream(p, input);
        EXPECT_FALSE(stream.open());
        ktr_mem_get_stats(&stats_after);
        EXPECT_EQ(stats_before.allocations, stats_after.allocations);
        EXPECT_EQ(stats_before.refusals, stats_after.refusals);
        EXPECT_EQ(before, error_text(p));
        EXPECT_EQ(1u, ktr_source_calls(stream.source));  // the header only
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, OpenRefuses, testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.what); });

// The counterpart of the refused duration: at 1000 per second samples equal milliseconds, so the
// largest 32-bit count still fits.
TEST(Open, AcceptsTheLongestDurationThatFits) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    std::vector<uint8_t> input = random_stream(1, 1000, 1, 1).build().data;
    put32(input, 8, 0xFFFFFFFFu);  // 1000 * samples / 1000 ms = 0xFFFFFFFF
    host_stream stream(p, input);
    EXPECT_TRUE(stream.open());
}

TEST(Open, AShortHeaderReadFails) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const std::vector<uint8_t> full = random_stream(2, 44100, 2, 1).build().data;
    // The input holds 23 bytes; then the host delivers 23 of a whole file.
    host_stream cut(p, std::vector<uint8_t>(full.begin(), full.begin() + 23));
    EXPECT_FALSE(cut.open());
    host_stream limited(p, full);
    // Here the input is complete but the fetch comes up short, so open has to judge by the bytes
    // delivered.
    ktr_source_limit(limited.source, 23, 0);
    EXPECT_FALSE(limited.open());
    // A short read is not an allocation failure and leaves no error text.
    EXPECT_EQ(nullptr, p.error());
}

TEST(Open, ASeekTableChunkOneByteShortReturnsTheAllocation) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const std::vector<uint8_t> full = level_stream(1, 8000, 300).build().data;
    // Cuts at 279, 535 and 623 bytes, which end inside the first, second and third chunk of the
    // table. The later cuts fail after some entries have already been stored.
    for (uint32_t cut_at : {24u + 255u, 24u + 256u + 255u, 24u + 512u + 87u}) {
        const uint32_t before = live_blocks();
        ktr_mem_stats s0, s1;
        ktr_mem_get_stats(&s0);
        host_stream stream(p, std::vector<uint8_t>(full.begin(), full.begin() + cut_at));
        EXPECT_FALSE(stream.open()) << cut_at;
        ktr_mem_get_stats(&s1);
        EXPECT_EQ(s0.allocations + 1, s1.allocations);
        // Checked while the stream object still exists, so it was the failed open that returned
        // the block, not the destructor.
        EXPECT_EQ(before, live_blocks());
        // The block must also go back just once and by its right address, or the host would count
        // a bad free.
        EXPECT_EQ(s0.bad_frees, s1.bad_frees);
        EXPECT_EQ(nullptr, p.error());
    }
}

TEST(Open, ARefusedAllocationSetsOutOfMemoryAndLeaksNothing) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    p.startup();
    const std::vector<uint8_t> input = random_stream(2, 44100, 2, 1).build().data;
    const uint32_t before = live_blocks();
    // Makes the next allocation fail, which is the one open asks for after it has read the header.
    ktr_mem_refuse_nth(1);
    {
        host_stream stream(p, input);
        EXPECT_FALSE(stream.open());
        // The allocation comes before the table read, so a refusal leaves the header as the only
        // fetch.
        EXPECT_EQ(1u, ktr_source_calls(stream.source));  // no seek table read
    }
    EXPECT_EQ(before, live_blocks());
    EXPECT_EQ("Out of memory", error_text(p));
    {
        host_stream later(p, input);  // a later open that succeeds keeps the text
        EXPECT_TRUE(later.open());
        EXPECT_EQ("Out of memory", error_text(p));
    }
    // Success does not reset the text; startup does.
    p.startup();
    EXPECT_EQ(nullptr, p.error());
}

TEST(Open, ARequestAboveWhatTheHostHasIsOutOfMemory) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    p.startup();
    std::vector<uint8_t> input = random_stream(2, 44100, 1, 1).build().data;
    // 0x18000000 * 4 = 0x60000000 still fits in 32 bits, so the size check lets it pass and the
    // host's allocator is what refuses. That is why this case sets the error text and a wrapping
    // size does not.
    put32(input, 20, 0x18000000u);  // a 1.5 GiB block_ends
    const uint32_t before = live_blocks();
    host_stream stream(p, input);
    EXPECT_FALSE(stream.open());
    EXPECT_EQ("Out of memory", error_text(p));
    EXPECT_EQ(before, live_blocks());
}

}  // namespace
