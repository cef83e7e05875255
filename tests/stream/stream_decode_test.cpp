// UXA_stream_process through the loaded module: the same PCM however the
// input and the requests are cut, channel order, the open choices of the
// process loop, and the host's end-of-stream rule.
#include <gtest/gtest.h>

#include <string>

#include "stream/stream_record.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

namespace {

// Looks at the module's own state through the opaque handle. This works only while the handle is
// the record's address and the test is built with the same record layout as the module.
const stream_record *record(const host_stream &s) {
    return static_cast<const stream_record *>(s.handle);
}

// Opens a fresh stream, so calls don't share decoder state. The limit is set after the open, which
// therefore runs with unlimited fetches; a fetch_limit of 0 leaves the source alone. A failed open
// is reported with ADD_FAILURE because ASSERT macros can't be used in a function that returns a
// value.
std::vector<uint8_t> decode(const stream_plugin &p, const std::vector<uint8_t> &data,
                            uint32_t fetch_limit, uint32_t limit_from, uint32_t request,
                            ktr_decode_report *report = nullptr) {
    host_stream stream(p, data);
    if (!stream.open()) {
        ADD_FAILURE() << "open failed";
        return {};
    }
    if (fetch_limit) ktr_source_limit(stream.source, fetch_limit, limit_from);
    return stream.decode_all(request, report);
}

// ---- chunking invariance ---------------------------------------------------

struct stream_case {
    uint8_t channels;
    uint16_t rate;
    // largest_block in the header: 0 the largest block, 1 its payload only
    // (the largest block then exactly fills max_block_bytes), 2 generous.
    int largest;
};

class Chunking : public testing::TestWithParam<stream_case> {};

// Takes one decode with unlimited fetches and large requests as the reference, then cuts the same
// container's input and output in nine other ways and expects the same bytes.
TEST_P(Chunking, GivesTheSamePcmForEveryFetchLimitAndRequestSize) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const stream_case c = GetParam();
    const spectra_stream s = random_stream(c.channels, c.rate, 6, 100 + c.channels);
    tarqa::container box = s.build();
    // The container is built once just to measure its blocks, then again with the largest block to
    // claim. A block reaches to the next offset, the last one to the end of the data: offsets 100
    // and 400 in 650 bytes give 300 and 250, so largest is 300.
    uint32_t largest = 0;
    for (size_t b = 0; b < box.block_offsets.size(); ++b) {
        const uint32_t end =
            b + 1 < box.block_offsets.size() ? box.block_offsets[b + 1] : uint32_t(box.data.size());
        largest = std::max(largest, end - box.block_offsets[b]);
    }
    tarqa::container_options o;
    // The measured size includes the 4 header bytes, while the option counts payload: a largest
    // block of 300 is claimed as 296. With c.largest at 0 the option keeps its default.
    if (c.largest == 1) o.largest_block = largest - 4;
    if (c.largest == 2) o.largest_block = 3000;
    box = s.build(o);

    const std::vector<uint8_t> reference = decode(p, box.data, 0, 0, 65536);
    // Makes sure that the reference is complete; otherwise nine equally short decodes would pass.
    ASSERT_EQ(6u * s.block_bytes(), reference.size());
    struct cut {
        uint32_t fetch_limit, request;
    };
    // A fetch limit of 0 means no limit. The pair 1, 1 moves single bytes on both sides, and
    // requests of 1 and 7 end inside a 16-bit sample.
    for (const cut k : {cut{1, 4096}, cut{3, 4096}, cut{4096, 4096}, cut{0, 1}, cut{0, 2},
                        cut{0, 7}, cut{1, 1}, cut{3, 7}, cut{4096, 2}}) {
        ktr_decode_report report;
        EXPECT_EQ(reference, decode(p, box.data, k.fetch_limit, box.data_start, k.request, &report))
            << "fetch limit " << k.fetch_limit << ", request " << k.request;
        // Equal PCM alone would not show a needless resynchronisation: in TrailingBytes the
        // samples match although framing is lost.
        EXPECT_EQ(0u, report.framing_lost);
    }
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

INSTANTIATE_TEST_SUITE_P(Streams, Chunking,
                         testing::Values(stream_case{2, 44100, 0}, stream_case{2, 44100, 1},
                                         stream_case{2, 44100, 2}, stream_case{1, 22050, 0},
                                         stream_case{1, 22050, 1}, stream_case{3, 16000, 0},
                                         stream_case{5, 8000, 1}, stream_case{6, 44100, 0},
                                         stream_case{7, 8000, 0}, stream_case{8, 22050, 1}),
                         [](const auto &info) {
                             return std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.rate) + "_largest" +
                                    std::to_string(info.param.largest);
                         });

// A header may claim a larger largest block than any block can be; the
// stream is then read as for the largest possible one and a valid file
// decodes as with its true header.
TEST(Decode, AClaimedLargestBlockBeyondWhatABlockCanBeChangesNoSample) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    struct shape {
        uint8_t channels;
        uint16_t rate;
    };
    for (const shape sh : {shape{2, 44100}, shape{1, 8000}, shape{5, 22050}}) {
        const spectra_stream s = random_stream(sh.channels, sh.rate, 5, 31 + sh.channels);
        const tarqa::container box = s.build();
        const std::vector<uint8_t> reference = decode(p, box.data, 0, 0, 65536);
        ASSERT_EQ(5u * s.block_bytes(), reference.size());
        // A block's size field has 16 bits, so with its 4 header bytes a block can't exceed 65539.
        // As payload sizes, all four claims are more than a block can have, the first by only 4
        // bytes.
        for (uint32_t claimed : {65539u, 65540u, 0x3FFFFFF0u, 0xFFFFFFFFu}) {
            tarqa::container_options o;
            o.largest_block = claimed;
            const std::vector<uint8_t> claiming = s.build(o).data;
            for (uint32_t fetch_limit : {0u, 3u, 1000u}) {
                ktr_decode_report report;
                // box.data_start serves for claiming too, because the two containers differ only
                // in the largest block that the header states.
                EXPECT_EQ(reference,
                          decode(p, claiming, fetch_limit, box.data_start, 4096, &report))
                    << int(sh.channels) << " channels at " << sh.rate << ", largest block "
                    << claimed << ", fetch limit " << fetch_limit;
                EXPECT_EQ(0u, report.framing_lost);
            }
        }
    }
}

TEST(Decode, GivesTheSamePcmWhereverTheHostPlacesTheBlock) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const tarqa::container box = random_stream(6, 44100, 3, 9).build();
    std::vector<uint8_t> reference;
    for (uint32_t offset : {16u, 0u, 32u, 48u}) {
        // The offset has to be set before decode opens its stream, since it governs where the host
        // places the block allocated there.
        ASSERT_TRUE(ktr_mem_set_alignment_offset(offset));
        const std::vector<uint8_t> pcm = decode(p, box.data, 0, 0, 65536);
        // The first pass, at offset 16, supplies the reference and so compares with itself; the
        // other three offsets are held against it.
        if (reference.empty()) reference = pcm;
        EXPECT_EQ(reference, pcm) << "offset " << offset;
    }
    // The setting belongs to the host and not to a stream, so an offset of 48 left behind would
    // carry over into later tests.
    ktr_mem_set_alignment_offset(16);
}

// ---- channel order ---------------------------------------------------------

struct order_case {
    uint8_t channels;
    uint16_t rate;
};

class ChannelOrder : public testing::TestWithParam<order_case> {};

// Each channel is coded at a level given by its number, so a sample in the wrong place shows as a
// wrong level. Frames are interleaved: with three channels, frame 2 of channel 1 is sample 2 * 3 +
// 1 = 7.
TEST_P(ChannelOrder, DeliversFramesChannelZeroFirst) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const order_case c = GetParam();
    const spectra_stream s = level_stream(c.channels, c.rate, 3);
    const std::vector<int16_t> pcm = samples_of(decode(p, s.build().data, 0, 0, 65536));
    // Without this check an empty decode would pass, as the loops below would have nothing to
    // compare.
    ASSERT_EQ(3u * s.block_samples() * c.channels, pcm.size());
    for (size_t frame = 0; frame < pcm.size() / c.channels; ++frame)
        for (uint32_t ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(channel_level(ch), pcm[frame * c.channels + ch])
                << "frame " << frame << " channel " << ch;
}

// Each channel count from 1 to 8 at three rates, 24 cases.
std::vector<order_case> order_cases() {
    std::vector<order_case> cases;
    for (uint8_t ch = 1; ch <= 8; ++ch)
        for (uint16_t rate : {8000, 22050, 44100}) cases.push_back({ch, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRates, ChannelOrder, testing::ValuesIn(order_cases()),
                         [](const auto &info) {
                             return std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.rate);
                         });

// ---- the process loop -------------------------------------------------------

TEST(Process, ARequestForTheExactRestReturnsAtOnce) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, 3, 4);
    const tarqa::container box = s.build();
    const std::vector<uint8_t> reference = decode(p, box.data, 0, 0, 65536);
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    const uint32_t n = s.block_bytes();
    for (uint32_t b = 0; b < 3; ++b) {
        const std::vector<uint8_t> got = stream.pull(n);
        ASSERT_EQ(n, got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + b * n)) << b;
        // Fully delivered, but not yet reset: the buffer keeps its state.
        EXPECT_EQ(n, record(stream)->pcm_available);
        // Both counters run from the start of the PCM buffer, so what is left to deliver is their
        // difference, here n - n = 0. A call that had gone on to the next block would have changed
        // them.
        EXPECT_EQ(n, record(stream)->pcm_delivered);
    }
    // After the third block the input is used up, and a further call finds nothing to deliver.
    EXPECT_TRUE(stream.pull(n).empty());
}

TEST(Process, AZeroByteCallRunsAPendingResync) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, 4, 6);
    const tarqa::container box = s.build();
    const damaged_container d = damage(box, 4, damage_kind::wrong_sync, 0);
    host_stream stream(p, d.data);
    ASSERT_TRUE(stream.open());
    EXPECT_TRUE(stream.pull(100).empty());  // damage met at the start of the call
    // The call that meets the damage only notes it and returns 0; the search for the next block is
    // left to the following call.
    EXPECT_EQ(1u, record(stream)->resync_pending);
    // Asking for no bytes lets the search run without any PCM being decoded, so the input buffer
    // can be looked at just as the search leaves it.
    EXPECT_TRUE(stream.pull(0).empty());
    EXPECT_EQ(0u, record(stream)->resync_pending);
    EXPECT_EQ(0u, record(stream)->input_read);
    // The block found is block 1, now at the start of the buffer.
    const uint8_t *buffer = record(stream)->input_buffer;
    // The offset comes from the undamaged container, which relies on this kind of damage leaving
    // later blocks where they were.
    EXPECT_TRUE(std::equal(buffer, buffer + 16, d.data.begin() + box.block_offsets[1]));
}

TEST(Process, AGroupWithoutPayloadDeliversSilence) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    // Four channels in two groups. Block 1 codes group 0 only; block 2 has
    // no payload at all.
    const spectra_stream s = level_stream(4, 8000, 4);
    // The payloads are changed before framing, so write_container gives the shortened and the
    // empty payload valid block headers, and the decoder meets them as ordinary blocks and not as
    // damage.
    std::vector<tarqa::bytes> payloads = s.payloads();
    payloads[1] = tarqa::spectrum_payload({s.blocks[1][0], s.blocks[1][1]}, s.sample_rate);
    payloads[2].clear();
    tarqa::container_options o;
    o.channels = 4;
    o.sample_rate = s.sample_rate;
    const std::vector<int16_t> pcm =
        samples_of(decode(p, tarqa::write_container(o, payloads).data, 0, 0, 65536));
    const uint32_t n = s.block_samples();
    ASSERT_EQ(4u * n * 4, pcm.size());
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t ch = 0; ch < 4; ++ch) {
                // Block 1 silences channels 2 and 3, block 2 all four. Zero is expected from a
                // silent block's first frame on, and the full level from the first frame of block
                // 3, so no sample may carry over from a neighbouring block.
                const bool silent = b == 2 || (b == 1 && ch >= 2);
                ASSERT_EQ(silent ? 0 : channel_level(ch), pcm[(b * n + f) * 4 + ch])
                    << "block " << b << " frame " << f << " channel " << ch;
            }
}

struct trailing_case {
    const char *what;
    std::vector<uint8_t> trailing;
    bool framing_lost;
};

class TrailingBytes : public testing::TestWithParam<trailing_case> {};

// Appends a few bytes behind a valid container. The last block must still come out complete, and
// the PCM must equal that of the container without them, even when the bytes arrive one or three
// at a time.
TEST_P(TrailingBytes, StillDecodeTheLastBlock) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 44100, 3, 12);
    const tarqa::container box = s.build();
    const std::vector<uint8_t> reference = decode(p, box.data, 0, 0, 65536);
    std::vector<uint8_t> data = box.data;
    data.insert(data.end(), GetParam().trailing.begin(), GetParam().trailing.end());
    for (uint32_t limit : {0u, 1u, 3u}) {
        ktr_decode_report report;
        EXPECT_EQ(reference, decode(p, data, limit, box.data_start, 4096, &report)) << limit;
        EXPECT_EQ(GetParam().framing_lost, report.framing_lost != 0) << limit;
    }
}

// The first two cases are too short for a 4-byte block header. The third has a whole header that
// claims 16 payload bytes (0x10, 0x00, low byte first) but only one follows. In each case the
// report has to show lost framing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingBytes,
    testing::Values(trailing_case{"one_byte_of_a_sync_word", {0x99}, true},
                    trailing_case{"three_bytes", {0x99, 0x99, 0x10}, true},
                    trailing_case{"a_header_without_payload", {0x99, 0x99, 0x10, 0x00, 1}, true}),
    [](const auto &info) { return std::string(info.param.what); });

// ---- the host's end-of-stream rule -------------------------------------------

TEST(EndOfStream, DamageInTheFirstBlockDoesNotEndTheStream) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 44100, 5, 21);
    const tarqa::container box = s.build();
    const damaged_container d = damage(box, 5, damage_kind::wrong_sync, 0);
    {
        // A host that stops at the first call returning 0 gets nothing.
        host_stream naive(p, d.data);
        ASSERT_TRUE(naive.open());
        // Four good blocks follow, yet the first call returns 0 because it stops at the damage. A
        // return of 0 alone therefore can't mean the end.
        EXPECT_TRUE(naive.pull(65536).empty());
    }
    ktr_decode_report report;
    const std::vector<uint8_t> pcm = decode(p, d.data, 0, 0, 65536, &report);
    // The host's loop calls again after the 0 and gets every block but the damaged first one.
    EXPECT_EQ(4u * s.block_bytes(), pcm.size());
    EXPECT_GE(report.framing_lost, 1u);
}

TEST(EndOfStream, AStalledSourceEndsTheLoop) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const spectra_stream s = random_stream(2, 22050, 6, 8);
    const tarqa::container box = s.build();
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    // From block 3 on the host delivers nothing and never reaches its end.
    ktr_source_fail_from(stream.source, box.block_offsets[3] + 4);
    const std::vector<uint8_t> pcm = stream.decode_all(1000);
    // The source still reports that it is not at its end, so the loop can only have stopped
    // because the input no longer moved.
    EXPECT_EQ(0, ktr_source_at_end(stream.source));
    EXPECT_EQ(3u * s.block_bytes(), pcm.size());
}

// The first four fields stand in the order in which ktr_stream_finished takes them.
struct finished_case {
    uint32_t delivered, reservoir;
    int at_end;
    uint32_t stalled;
    int finished;
};

TEST(EndOfStream, TheRule) {
    // Together the rows say that a stream is finished when a call delivers nothing, nothing is
    // buffered, and either the source is at its end or two calls in a row have stalled. The fourth
    // row has both the end and a stall count of 5, yet one buffered byte outweighs them.
    const finished_case cases[] = {
        {0, 0, 1, 0, 1},   // nothing delivered, nothing held, source at its end
        {0, 0, 0, 2, 1},   // two calls in a row without the input moving
        {0, 0, 0, 1, 0},   // one such call: the next may still resync
        {0, 1, 1, 5, 0},   // bytes still buffered: the next call goes on
        {10, 0, 1, 0, 0},  // a call that delivered is never the end
        {0, 0, 0, 0, 0},   // damage met with more input to come
    };
    for (const finished_case &c : cases)
        EXPECT_EQ(c.finished, ktr_stream_finished(c.delivered, c.reservoir, c.at_end, c.stalled))
            << c.delivered << " " << c.reservoir << " " << c.at_end << " " << c.stalled;
}

}  // namespace
