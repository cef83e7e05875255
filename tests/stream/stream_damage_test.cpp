// Damaged containers through the loaded module and the host's decode loop:
// what is lost, what is delivered, and that the first block after the
// damage differs from the clean decode only where it is crossfaded.
#include <gtest/gtest.h>

#include <string>

#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

namespace {

// Block numbers in the cases below run from 0 to 9 and have to stay under this count.
const uint32_t block_count = 10;

struct damage_case {
    uint8_t channels;
    uint16_t rate;
    damage_kind kind;
    uint32_t block;
};

class Damage : public testing::TestWithParam<damage_case> {};

// Decodes the undamaged container once, then the damaged one at three request sizes, and holds
// each delivered block against the clean block it came from.
TEST_P(Damage, LosesOnlyTheBlocksAroundTheDamage) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const damage_case c = GetParam();
    const spectra_stream s = random_stream(c.channels, c.rate, block_count, 40 + c.block);
    const tarqa::container box = s.build();

    std::vector<uint8_t> clean;
    {
        host_stream stream(p, box.data);
        ASSERT_TRUE(stream.open());
        clean = stream.decode_all(65536);
    }
    // The comparisons below index clean by block number, so it has to hold all ten blocks before
    // they run.
    ASSERT_EQ(block_count * s.block_bytes(), clean.size());

    const damaged_container d = damage(box, block_count, c.kind, c.block);
    for (uint32_t request : {65536u, 4096u, 7u}) {
        host_stream stream(p, d.data);
        ASSERT_TRUE(stream.open());
        ktr_decode_report report;
        const std::vector<uint8_t> pcm = stream.decode_all(request, &report);
        // This has to stop the test on a mismatch: the iterators below would otherwise run past
        // the end of pcm.
        ASSERT_EQ(d.delivered.size() * s.block_bytes(), pcm.size()) << "request " << request;
        EXPECT_EQ(c.kind != damage_kind::none, report.framing_lost != 0);

        const uint32_t n = s.block_bytes();
        // Frames times channels times 2 bytes a sample: the length of the crossfade at the head of
        // a block.
        const uint32_t blended = s.crossfade_frames() * s.channels * 2;
        for (uint32_t i = 0; i < d.delivered.size(); ++i) {
            // i counts blocks in the damaged output, d.delivered[i] is that block's number in the
            // clean one. If block 4 alone is lost, the output's block 4 is compared with clean
            // block 5.
            const auto got = pcm.begin() + i * n;
            const auto want = clean.begin() + d.delivered[i] * n;
            // The list holds places in the damaged output, not block numbers, so it is searched
            // for i.
            const bool differs =
                std::find(d.crossfaded_differently.begin(), d.crossfaded_differently.end(), i) !=
                d.crossfaded_differently.end();
            if (differs) {
                // A block that follows a gap is blended with the tail of another predecessor. Its
                // head must therefore differ, and everything behind the crossfade must match the
                // clean decode again.
                EXPECT_FALSE(std::equal(got, got + blended, want))
                    << "block " << d.delivered[i] << " should be blended with another tail";
                EXPECT_TRUE(std::equal(got + blended, got + n, want + blended))
                    << "block " << d.delivered[i] << " differs beyond its crossfade";
            } else {
                EXPECT_TRUE(std::equal(got, got + n, want)) << "block " << d.delivered[i];
            }
        }
    }
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

// Six cases for each of the seven kinds, 42 in all: stereo at blocks 0, 4, 8 and 9, and two
// further channel layouts at block 4 only.
std::vector<damage_case> damage_cases() {
    std::vector<damage_case> cases;
    const damage_kind kinds[] = {damage_kind::none,           damage_kind::wrong_sync,
                                 damage_kind::size_past_max,  damage_kind::size_into_next,
                                 damage_kind::garbage_after,  damage_kind::cut_inside_block,
                                 damage_kind::cut_inside_sync};
    for (damage_kind kind : kinds)
        for (uint32_t block : {0u, 4u, block_count - 2, block_count - 1}) {
            cases.push_back({2, 44100, kind, block});
            if (block == 4) {
                cases.push_back({1, 22050, kind, block});
                cases.push_back({5, 8000, kind, block});
            }
        }
    return cases;
}

// Test names have to be unique within the suite; kind, block, channels and rate together tell the
// cases apart, as in "_block4_1ch_22050".
INSTANTIATE_TEST_SUITE_P(Kinds, Damage, testing::ValuesIn(damage_cases()), [](const auto &info) {
    return std::string(damage_name(info.param.kind)) + "_block" + std::to_string(info.param.block) +
           "_" + std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate);
});

// Whatever the bytes claim, nothing outside the host's block is touched and
// every call returns.
TEST(Damage, RandomBytesAfterAValidHeader) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    uint32_t state = 12345;
    for (int round = 0; round < 40; ++round) {
        // Channel count and rate are tied through round: even rounds give odd channel counts at
        // 8000, odd rounds even counts at 44100.
        const spectra_stream s =
            random_stream(uint8_t(1 + round % 8), round % 2 ? 44100 : 8000, 4, round);
        std::vector<uint8_t> data = s.build().data;
        // Overwrite 1 byte in 16 of everything behind the header, often with
        // the sync word's byte.
        for (size_t i = 24; i < data.size(); ++i) {
            // The state starts from a constant and runs on across rounds, so each run of the test
            // damages the same bytes while the rounds differ from one another.
            state = state * 1103515245u + 12345u;
            // Separate bits of the state decide whether a byte changes, whether it becomes 0x99
            // (about two changes in three) and which other value it takes.
            if ((state >> 16) % 16 == 0) data[i] = (state >> 8) % 3 ? 0x99 : uint8_t(state >> 24);
        }
        host_stream stream(p, data);
        ASSERT_TRUE(stream.open());
        const std::vector<uint8_t> pcm = stream.decode_all(1 + round * 97);
        // However the damage falls and whatever the request size, from 1 to 3784 bytes, the total
        // must come to whole frames.
        EXPECT_EQ(0u, pcm.size() % (2 * s.channels));
        EXPECT_EQ(0u, ktr_mem_check_guards()) << round;
    }
}

}  // namespace
