// Properties of the decode that hold over whole families of inputs:
//  - every prefix of a file decodes to the clean PCM of the blocks wholly
//    inside it, and nothing more;
//  - the host's request size never changes the PCM, on any input, damaged
//    or noise included;
//  - the fetch size, from the first block on, never changes the PCM of a
//    well-formed container decoded without seeks.
#include <gtest/gtest.h>

#include <random>

#include "tests/robust/robust_streams.h"

namespace {

class DecodeProperties : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.ready()); }
    void TearDown() override { EXPECT_EQ(0u, ktr_mem_check_guards()); }
    stream_plugin p;
};

TEST_F(DecodeProperties, EveryPrefixDecodesToTheBlocksWhollyInsideIt) {
    for (const named_container &c : well_formed_containers()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> clean = decode_with(p, c.box.data, 0, 0, 4096);
        const uint32_t block_bytes = c.stream.block_bytes();
        ASSERT_EQ(c.box.block_offsets.size() * block_bytes, clean.size());
        uint32_t whole_blocks = 0;
        for (uint32_t length = 0; length <= c.box.data.size(); ++length) {
            while (whole_blocks < c.box.block_offsets.size() &&
                   block_end(c.box, whole_blocks) <= length) {
                ++whole_blocks;
            }
            const std::vector<uint8_t> prefix(c.box.data.begin(), c.box.data.begin() + length);
            bool opened = false;
            const std::vector<uint8_t> pcm = decode_with(p, prefix, 0, 0, 4096, &opened);
            ASSERT_EQ(length >= c.box.data_start, opened) << "length " << length;
            ASSERT_EQ(whole_blocks * block_bytes, pcm.size()) << "length " << length;
            ASSERT_TRUE(is_prefix(pcm, clean)) << "length " << length;
        }
    }
}

TEST_F(DecodeProperties, TheRequestSizeNeverChangesThePcm) {
    const std::vector<std::vector<uint8_t>> inputs = all_kinds_of_input();
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<uint8_t> reference = decode_with(p, inputs[i], 0, 0, 4096);
        for (uint32_t request : {1u, 2u, 3u, 7u, 64u, 1000u, 1u << 20}) {
            ASSERT_EQ(reference, decode_with(p, inputs[i], 0, 0, request))
                << "input " << i << ", request " << request;
        }
    }
}

TEST_F(DecodeProperties, TheFetchSizeNeverChangesThePcmOfAWellFormedContainer) {
    std::vector<uint32_t> limits;
    for (uint32_t limit = 1; limit <= 40; ++limit) limits.push_back(limit);
    for (uint32_t limit : {63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 1000u, 4096u}) {
        limits.push_back(limit);
    }
    for (const named_container &c : well_formed_containers()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> reference = decode_with(p, c.box.data, 0, 0, 4096);
        for (uint32_t limit : limits) {
            for (uint32_t request : {7u, 4096u}) {
                ASSERT_EQ(reference, decode_with(p, c.box.data, limit, c.box.data_start, request))
                    << "fetch limit " << limit << ", request " << request;
            }
        }
    }
}

}  // namespace
