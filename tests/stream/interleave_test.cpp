// interleave_channels on planar buffers whose every sample names its
// channel and index.
#include <gtest/gtest.h>

#include <vector>

#include "stream/interleave_channels.h"

namespace {

struct interleave_case {
    uint32_t channels;
    uint32_t samples;
};

class Interleave : public ::testing::TestWithParam<interleave_case> {};

// Sample indices stay below 4096, so no two positions share a tag; the largest, channel 7 sample
// 1919, is 30591, which fits int16_t and can't equal the -1 fill.
int16_t tag(uint32_t channel, uint32_t sample) { return int16_t(channel * 4096 + sample); }

TEST_P(Interleave, PutsEveryFrameInChannelOrder) {
    const uint32_t c = GetParam().channels, n = GetParam().samples;
    // 16-byte aligned, with a tail that must stay untouched.
    alignas(16) static int16_t pcm[8 * 1920 + 64];
    // The buffer is static and shared by all cases, so each one must wipe what the last left.
    for (uint32_t i = 0; i < sizeof pcm / 2; ++i) pcm[i] = -1;
    for (uint32_t ch = 0; ch < c; ++ch)
        for (uint32_t s = 0; s < n; ++s) pcm[ch * n + s] = tag(ch, s);

    interleave_channels(pcm, n, c);

    // With 3 channels of 8 samples, channel 2's sample 1 moves from index 17 to index 5.
    for (uint32_t s = 0; s < n; ++s)
        for (uint32_t ch = 0; ch < c; ++ch)
            ASSERT_EQ(tag(ch, s), pcm[s * c + ch]) << "frame " << s << " channel " << ch;
    // Even the largest case, 8 channels of 1920, leaves 64 samples here to catch an overrun.
    for (uint32_t i = c * n; i < sizeof pcm / 2; ++i) ASSERT_EQ(-1, pcm[i]);
}

std::vector<interleave_case> all_cases() {
    std::vector<interleave_case> cases;
    // Starts at 3 because one and two channels are expected to stay unchanged, which the last test
    // checks.
    for (uint32_t c = 3; c <= 8; ++c)
        for (uint32_t n : {8u, 16u, 120u, 480u, 960u, 1920u}) cases.push_back({c, n});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndLengths, Interleave, ::testing::ValuesIn(all_cases()),
                         [](const auto &info) {
                             return std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.samples);
                         });

TEST(Interleave, OneOrTwoChannelsAreLeftAsTheyAre) {
    alignas(16) int16_t pcm[2 * 480];
    // Each value equals its index, so any moved sample shows.
    for (int i = 0; i < 960; ++i) pcm[i] = int16_t(i);
    interleave_channels(pcm, 480, 2);
    interleave_channels(pcm, 480, 1);
    for (int i = 0; i < 960; ++i) ASSERT_EQ(i, pcm[i]);
}

}  // namespace
