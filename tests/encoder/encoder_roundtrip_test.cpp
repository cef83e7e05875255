// Encoded containers played back through the plug-in: every channel count
// and frame length delivers B x N frames that line up with the input sample
// for sample, at the quality's SNR, without ever losing the framing; the
// largest blocks stay valid; the bitrate holds with its reservoir; a seek
// to the start lands on the first block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "host/ktr32_stream.h"
#include "shell/property_tokens.h"
#include "tests/encoder/plugin_decode.h"
#include "tests/support/loaded_plugin.h"

namespace {

uint32_t u16_at(const std::vector<uint8_t> &d, size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t> &d, size_t at) {
    return u16_at(d, at) | (u16_at(d, at + 2) << 16);
}

uint32_t hop_for(uint32_t rate) {
    const uint32_t f = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
    return f - f / 16;
}

struct playback_fixture {
    loaded_plugin plugin;
    ktr_stream_api api{};
    testing::AssertionResult ready() {
        if (!plugin.loaded()) return plugin.loaded();
        if (ktr_stream_api_find(plugin.provider(), &api) != 1)
            return testing::AssertionFailure() << "no stream interface";
        return testing::AssertionSuccess();
    }
};

// The lowest SNR each quality reaches on the music-like material of these
// tests (peaking at -1 dBFS) over all the cases below, measured, less a
// margin of about 3 dB (measured: 15.6, 28.3 and 82.2 dB).
struct quality_figure {
    uint32_t quality;
    double snr_db;
};
const quality_figure figures[] = {{0, 12.5}, {5, 25.0}, {10, 79.0}};

struct roundtrip_case {
    uint32_t channels, rate;
};

class RoundTrip : public testing::TestWithParam<roundtrip_case> {};

TEST_P(RoundTrip, DeliversEveryFrameAlignedAtTheQualitysSnr) {
    playback_fixture f;
    ASSERT_TRUE(f.ready());
    const roundtrip_case c = GetParam();
    // Not a whole number of blocks: the last frame is padded.
    const std::vector<int16_t> pcm =
        tarqa::music_like(c.rate, c.channels, 0.4537, c.channels + c.rate);
    const size_t frames = pcm.size() / c.channels;
    const uint32_t hop = hop_for(c.rate);
    const size_t blocks = (frames + hop - 1) / hop;
    ASSERT_NE(0u, frames % hop);
    for (const quality_figure &q : figures) {
        const tarqa::encode_result e =
            tarqa::encode_pcm(tarqa::encoder_settings_for(c.channels, c.rate, q.quality), pcm);
        ASSERT_EQ(ENCODER_OK, e.status);
        EXPECT_EQ(frames, u32_at(e.container, 8));
        const plugin_playback p = play_through_plugin(f.api, e.container);
        ASSERT_TRUE(p.opened);
        EXPECT_EQ(0u, p.resyncs) << "quality " << q.quality;
        ASSERT_EQ(blocks * hop * c.channels, p.pcm.size()) << "quality " << q.quality;
        const double snr = snr_db(pcm, p.pcm, c.channels, frames);
        EXPECT_GE(snr, q.snr_db) << "quality " << q.quality;
        if (q.quality == 10) {
            // Sample for sample: one frame off in either direction is far worse.
            for (int shift : {-1, 1})
                EXPECT_GE(snr, snr_db(pcm, p.pcm, c.channels, frames, shift) + 20.0)
                    << "shift " << shift;
        }
    }
}

std::vector<roundtrip_case> roundtrip_cases() {
    std::vector<roundtrip_case> cases;
    for (uint32_t ch = 1; ch <= 8; ++ch)
        for (uint32_t rate : {16000u, 32000u, 48000u}) cases.push_back({ch, rate});
    // The frame-length thresholds, the lowest band counts and the top rate.
    for (roundtrip_case c :
         {roundtrip_case{1, 8000}, roundtrip_case{2, 22049}, roundtrip_case{2, 22050},
          roundtrip_case{3, 44099}, roundtrip_case{2, 44100}, roundtrip_case{2, 65535}})
        cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRates, RoundTrip, testing::ValuesIn(roundtrip_cases()),
                         [](const auto &info) {
                             return std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.rate);
                         });

// Eight channels of full-scale noise at the highest quality: the largest
// blocks the encoder makes. They must stay within a 16-bit payload size and
// seek entry and play back like any other.
TEST(LargestBlock, EightChannelsOfLoudNoiseAtTheHighestQuality) {
    playback_fixture f;
    ASSERT_TRUE(f.ready());
    const std::vector<int16_t> pcm = tarqa::white_noise(44100, 8, 0.25, 0.0, 77);
    const tarqa::encode_result e =
        tarqa::encode_pcm(tarqa::encoder_settings_for(8, 44100, 10), pcm);
    ASSERT_EQ(ENCODER_OK, e.status);
    const uint32_t largest = u32_at(e.container, 12);
    EXPECT_GT(largest, 20000u) << "this is the loud case";
    EXPECT_LT(largest - 4, 65535u);
    const plugin_playback p = play_through_plugin(f.api, e.container);
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(0u, p.resyncs);
    EXPECT_EQ(e.summary.block_count * hop_for(44100) * 8u, p.pcm.size());
    EXPECT_GE(snr_db(pcm, p.pcm, 8, pcm.size() / 8), 80.0);
}

// The average over every container byte meets the target, and no prefix of
// the file ever borrowed more than the 2-second reservoir.
TEST(Bitrate, MeetsTheTargetWithinTheReservoir) {
    playback_fixture f;
    ASSERT_TRUE(f.ready());
    const double seconds = 12.0;
    const std::vector<int16_t> pcm = tarqa::music_like(44100, 2, seconds, 21);
    for (uint32_t kbps : {64u, 192u}) {
        const tarqa::encode_result e =
            tarqa::encode_pcm(tarqa::encoder_settings_for(2, 44100, 0, kbps), pcm);
        ASSERT_EQ(ENCODER_OK, e.status);
        EXPECT_NEAR(1000.0 * kbps, e.summary.bitrate, 0.03 * 1000.0 * kbps);
        EXPECT_FALSE(e.summary.target_out_of_reach);
        const std::vector<uint8_t> &d = e.container;
        const uint32_t blocks = u32_at(d, 20) - 1;
        const double per_block = 1000.0 * kbps * hop_for(44100) / 44100;
        double spent = 8.0 * (24 + 2);  // header and the leading seek entry
        size_t at = 24 + 2 * (blocks + 1);
        double worst = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t size = 4 + u16_at(d, at + 2);
            spent += 8.0 * (size + 2);
            at += size;
            worst = std::max(worst, spent - (b + 1) * per_block);
        }
        EXPECT_LE(worst, 2.0 * 1000.0 * kbps) << kbps << " kbit/s";
        const plugin_playback p = play_through_plugin(f.api, d);
        EXPECT_EQ(0u, p.resyncs);
        EXPECT_GE(snr_db(pcm, p.pcm, 2, pcm.size() / 2), kbps == 64 ? 15.0 : 27.0)
            << kbps << " kbit/s";
    }
}

// Near-silence needs far less than the target even at the highest quality;
// a container cannot be padded, so the encoder writes the highest quality
// and says the target was out of reach.
TEST(Bitrate, SparseInputSaysTheTargetIsOutOfReach) {
    const std::vector<int16_t> pcm = tarqa::sine_tone(22050, 1, 3.0, 440.0, -80.0);
    const tarqa::encode_result e =
        tarqa::encode_pcm(tarqa::encoder_settings_for(1, 22050, 0, 256), pcm);
    ASSERT_EQ(ENCODER_OK, e.status);
    EXPECT_TRUE(e.summary.target_out_of_reach);
    EXPECT_EQ(e.summary.block_count, e.summary.blocks_at_highest_quality);
    EXPECT_LT(e.summary.bitrate, 0.5 * 256000);
    const tarqa::encode_result best =
        tarqa::encode_pcm(tarqa::encoder_settings_for(1, 22050, 10), pcm);
    EXPECT_EQ(best.container, e.container);
}

// The seek table's leading zero entry makes block 0 a seek target: a host
// that seeks back to the start of the file, or of the data, hears the
// whole stream again, block 0 included.
TEST(Seek, BackToTheStartLandsOnTheFirstBlock) {
    playback_fixture f;
    ASSERT_TRUE(f.ready());
    const uint32_t channels = 2, rate = 22050;
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, 0.5, 4);
    const tarqa::encode_result e =
        tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 8), pcm);
    ASSERT_EQ(ENCODER_OK, e.status);
    const uint32_t data_start = 24 + 2 * u32_at(e.container, 20);
    const std::vector<int16_t> clean = play_through_plugin(f.api, e.container).pcm;
    const uint32_t blend =
        1024 / 16;  // frames of block 0 blended with the tail from before the seek

    for (uint32_t position : {0u, data_start}) {
        ktr_source *source =
            ktr_source_from_memory(e.container.data(), (uint32_t)e.container.size());
        void *handle = f.api.open(ktr_source_user(source), ktr_source_fetch(), 0);
        ASSERT_NE(nullptr, handle);
        std::vector<uint8_t> buffer(1 << 20);
        ASSERT_EQ(4096u, f.api.process(handle, buffer.data(), 4096));
        f.api.seek(handle, 0xFFFFFFFFu);
        ktr_source_move(source, position);
        uint32_t p = position;
        ASSERT_EQ(1u, f.api.property(handle, PROPERTY_STREAM_SEEK_POSITION, nullptr, &p, nullptr));
        std::vector<int16_t> after;
        for (uint32_t n; (n = f.api.process(handle, buffer.data(), (uint32_t)buffer.size())) != 0;)
            for (uint32_t i = 0; i < n / 2; ++i)
                after.push_back((int16_t)(buffer[2 * i] | (buffer[2 * i + 1] << 8)));
        f.api.close(handle);
        ktr_source_free(source);
        ASSERT_EQ(clean.size(), after.size()) << "position " << position;
        EXPECT_TRUE(std::equal(after.begin() + blend * channels, after.end(),
                               clean.begin() + blend * channels))
            << "position " << position;
    }
}

}  // namespace
