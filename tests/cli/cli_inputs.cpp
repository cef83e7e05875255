/*
 * Builds in memory the files that the command tests place in their folders. The decode inputs are
 * mostly copies of one generated stereo stream, damaged or patched at fixed header offsets, and
 * the encode inputs are generated music, tones and noise. Tests call these functions again to get
 * the expected bytes and pick entries by position, so the data must repeat from call to call and
 * the order of the lists matters.
 */
#include "tests/cli/cli_inputs.h"

#include "cli/wav_header.h"
#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "tests/stream/test_streams.h"

namespace {

// Stores v lowest byte first over four existing bytes: 115200, which is 0x0001C200, becomes 00 C2
// 01 00.
void put_u32(std::vector<uint8_t> &data, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> pcm_bytes(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> out;
    for (int16_t v : samples) {
        // The cast to unsigned makes the shift well defined for negative samples: -2 gives FE FF.
        out.push_back(uint8_t(uint16_t(v)));
        out.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return out;
}

std::vector<uint8_t> wav_file(uint32_t channels, uint32_t rate,
                              const std::vector<int16_t> &samples) {
    // The header counts frames, so interleaved samples are divided by the channels.
    std::vector<uint8_t> out =
        wav_header({channels, rate, sample_format::int16}, samples.size() / channels);
    const std::vector<uint8_t> pcm = pcm_bytes(samples);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

}  // namespace

std::vector<cli_input> cli_inputs() {
    std::vector<cli_input> inputs;
    const spectra_stream good = random_stream(2, 22050, 12, 5);
    const tarqa::container box = good.build();
    inputs.push_back({"good.tarqa", box.data});
    inputs.push_back({"mono.tarqa", random_stream(1, 8000, 6, 3).build().data});
    inputs.push_back({"six.tarqa", level_stream(6, 8000, 4).build().data});
    inputs.push_back({"cut.tarqa", damage(box, 12, damage_kind::cut_inside_block, 8).data});
    inputs.push_back({"garbage.tarqa", damage(box, 12, damage_kind::garbage_after, 4).data});

    std::vector<uint8_t> overclaim = box.data;
    // Offset 8 is the total sample count: 10 * 12 blocks * 960 = 115200.
    put_u32(overclaim, 8, 10 * 12 * good.block_samples());
    inputs.push_back({"overclaim.tarqa", overclaim});
    std::vector<uint8_t> huge = box.data;
    put_u32(huge, 8, 0xFFFFFFFFu);
    inputs.push_back({"huge.tarqa", huge});
    std::vector<uint8_t> nine = box.data;
    // Byte 5 is the channel count.
    nine[5] = 9;
    inputs.push_back({"nine.tarqa", nine});
    std::vector<uint8_t> norate = box.data;
    // Bytes 6 and 7 are the 16-bit sample rate.
    norate[6] = norate[7] = 0;
    inputs.push_back({"norate.tarqa", norate});
    return inputs;
}

std::vector<uint8_t> long_cli_input(uint32_t blocks) {
    return random_stream(2, 44100, blocks, 11).build().data;
}

std::vector<int16_t> music_samples() {
    return tarqa::music_like(music_rate, music_channels, 1.0, 7);
}

std::vector<cli_input> encode_inputs() {
    const std::vector<int16_t> music = music_samples();
    const tarqa::encode_result expected = tarqa::encode_pcm(
        tarqa::encoder_settings_for(music_channels, music_rate, ENCODER_QUALITY_DEFAULT), music);
    return {
        {"music.pcm", pcm_bytes(music)},
        {"music.wav", wav_file(music_channels, music_rate, music)},
        {"music.expected", expected.container},
        {"tone.wav", wav_file(1, 8000, tarqa::sine_tone(8000, 1, 1.0, 440.0, -20.0))},
        {"wide.wav", wav_file(1, 96000, tarqa::sine_tone(96000, 1, 0.05, 440.0, -6.0))},
        {"ninech.wav", wav_file(9, 8000, tarqa::white_noise(8000, 9, 0.05, -6.0, 3))},
        {"empty.wav", wav_file(2, 22050, {})},
        {"odd.pcm", {1, 2, 3}},
    };
}
