// Fault injection through the stand-in host: every allocation refused in
// turn, the input failing at every offset, short reads of every small size
// from the first byte on. Whatever fails, open and process fail cleanly:
// nothing leaked (the plug-in's unload finds no block), the guards of every
// block unchanged, the error text set only for a refused allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/robust/robust_streams.h"

namespace {

ktr_mem_stats stats() {
    ktr_mem_stats s;
    ktr_mem_get_stats(&s);
    return s;
}

class FaultInjection : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(p.ready());
        ktr_mem_set_quiet(1);
        before = stats();
    }
    void TearDown() override {
        ktr_mem_refuse_nth(0);
        ktr_mem_set_quiet(0);
        const ktr_mem_stats after = stats();
        EXPECT_EQ(before.live_blocks, after.live_blocks) << "blocks left allocated";
        EXPECT_EQ(before.guard_faults, after.guard_faults) << "guards damaged";
        EXPECT_EQ(before.bad_frees, after.bad_frees);
    }
    // The error text as UXA_error reports it ("" while empty).
    std::string error_text() const {
        const char *text = p.error();
        return text ? text : "";
    }
    stream_plugin p;
    ktr_mem_stats before{};
};

// Several streams open at once, the n-th allocation refused: exactly the
// n-th open fails, with "Out of memory"; the others decode in full.
TEST_F(FaultInjection, EveryAllocationRefusedInTurn) {
    const std::vector<named_container> inputs = well_formed_containers();
    std::vector<std::vector<uint8_t>> reference;
    for (const named_container &c : inputs)
        reference.push_back(decode_with(p, c.box.data, 0, 0, 4096));

    for (uint32_t refused = 1; refused <= inputs.size() + 1; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " refused");
        p.startup();
        ktr_mem_refuse_nth(refused);
        std::vector<std::unique_ptr<host_stream>> streams;
        for (uint32_t i = 0; i < inputs.size(); ++i) {
            streams.push_back(std::make_unique<host_stream>(p, inputs[i].box.data));
            const bool opened = streams.back()->open();
            EXPECT_EQ(i + 1 != refused, opened) << inputs[i].name;
            EXPECT_EQ(i + 1 >= refused && refused <= inputs.size() ? "Out of memory" : "",
                      error_text())
                << inputs[i].name;
        }
        EXPECT_EQ(before.live_blocks + inputs.size() - (refused <= inputs.size() ? 1 : 0),
                  stats().live_blocks);
        EXPECT_EQ(0u, ktr_mem_check_guards());
        for (uint32_t i = 0; i < inputs.size(); ++i) {
            if (!streams[i]->handle) continue;
            EXPECT_EQ(reference[i], streams[i]->decode_all(4096)) << inputs[i].name;
        }
        EXPECT_EQ(0u, ktr_mem_check_guards());
        streams.clear();
        EXPECT_EQ(before.live_blocks, stats().live_blocks);
    }
}

// The input ends early at every offset (a read error, a file cut while it
// is read): open fails up to the end of the seek table, and from there the
// PCM is a prefix of the clean decode.
TEST_F(FaultInjection, TheInputFailingAtEveryOffset) {
    for (const named_container &c : well_formed_containers()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> clean = decode_with(p, c.box.data, 0, 0, 4096);
        for (uint32_t offset = 0; offset <= c.box.data.size(); ++offset) {
            p.startup();
            host_stream s(p, c.box.data);
            ktr_source_fail_from(s.source, offset);
            const bool opened = s.open();
            ASSERT_EQ(offset >= c.box.data_start, opened) << "offset " << offset;
            EXPECT_EQ("", error_text());
            if (!opened) {
                EXPECT_EQ(before.live_blocks, stats().live_blocks) << "offset " << offset;
                continue;
            }
            const std::vector<uint8_t> pcm = s.decode_all(4096);
            ASSERT_TRUE(is_prefix(pcm, clean)) << "offset " << offset;
            ASSERT_EQ(0u, ktr_mem_check_guards()) << "offset " << offset;
        }
    }
}

// Every fetch, the header's and the seek table's included, delivers at most
// `limit` bytes. Open needs the header and each seek-table chunk in one
// call: it fails cleanly while the limit is below them, and from there on
// the PCM is the clean decode.
TEST_F(FaultInjection, ShortReadsOfEverySmallSizeFromTheFirstByte) {
    for (const named_container &c : well_formed_containers()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> clean = decode_with(p, c.box.data, 0, 0, 4096);
        const uint32_t entries = uint32_t(c.box.seek_entries.size());
        const uint32_t largest_chunk = 2 * std::min(entries, 128u);
        for (uint32_t limit = 1; limit <= 64; ++limit) {
            p.startup();
            bool opened = false;
            const std::vector<uint8_t> pcm = decode_with(p, c.box.data, limit, 0, 4096, &opened);
            EXPECT_EQ(limit >= 24 && limit >= largest_chunk, opened) << "limit " << limit;
            EXPECT_EQ("", error_text());
            if (opened) {
                EXPECT_EQ(clean, pcm) << "limit " << limit;
            }
            EXPECT_EQ(before.live_blocks, stats().live_blocks) << "limit " << limit;
        }
    }
}

// Both at once, as a failing network share might: short reads that end
// early, at offsets around every block boundary.
TEST_F(FaultInjection, ShortReadsThatEndEarly) {
    const named_container c = well_formed_containers()[1];
    const std::vector<uint8_t> clean = decode_with(p, c.box.data, 0, 0, 4096);
    for (uint32_t b = 0; b < c.box.block_offsets.size(); ++b) {
        for (int32_t delta : {-3, -2, -1, 0, 1, 2, 3, 4, 5}) {
            const uint32_t offset = uint32_t(int32_t(c.box.block_offsets[b]) + delta);
            if (offset < c.box.data_start) continue;
            for (uint32_t limit : {1u, 2u, 3u, 5u, 7u}) {
                host_stream s(p, c.box.data);
                ktr_source_fail_from(s.source, offset);
                ASSERT_TRUE(s.open());
                ktr_source_limit(s.source, limit, c.box.data_start);
                const std::vector<uint8_t> pcm = s.decode_all(1000);
                EXPECT_TRUE(is_prefix(pcm, clean)) << "offset " << offset << " limit " << limit;
            }
        }
    }
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

}  // namespace
