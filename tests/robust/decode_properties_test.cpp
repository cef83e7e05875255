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

// Damaged containers, containers with random changes, and noise behind a
// valid header.
std::vector<std::vector<uint8_t>> all_kinds_of_input() {
    std::vector<std::vector<uint8_t>> inputs;
    for (const named_container &c : well_formed_containers()) {
        inputs.push_back(c.box.data);
        const uint32_t blocks = uint32_t(c.box.block_offsets.size());
        for (damage_kind kind : {damage_kind::wrong_sync, damage_kind::size_past_max,
                                 damage_kind::size_into_next, damage_kind::garbage_after,
                                 damage_kind::cut_inside_block, damage_kind::cut_inside_sync}) {
            for (uint32_t k = 0; k < blocks; ++k) inputs.push_back(damage(c.box, blocks, kind, k).data);
        }
    }
    std::mt19937 rng(5);
    const std::vector<named_container> clean = well_formed_containers();
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> data = clean[rng() % clean.size()].box.data;
        const int changes = 1 + int(rng() % 8);
        for (int j = 0; j < changes; ++j) {
            const size_t at = 24 + rng() % (data.size() - 24);
            switch (rng() % 3) {
            case 0: data[at] = uint8_t(rng()); break;
            case 1: data.insert(data.begin() + at, uint8_t(rng())); break;
            default: data.erase(data.begin() + at); break;
            }
        }
        inputs.push_back(data);
    }
    for (uint32_t largest : {8u, 100u, 3000u}) {
        std::vector<uint8_t> noise =
            tarqa::make_header(tarqa::container_magic, 0, 2, 11025, 0, largest, 0, 0);
        for (int j = 0; j < 6000; ++j) noise.push_back(uint8_t(rng()));
        inputs.push_back(noise);
    }
    return inputs;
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
