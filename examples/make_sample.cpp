// Writes the bundled sample: six seconds of stereo music-like material at
// 44100 samples per second (three chords over a bass line, a drum pattern at
// 120 beats per minute, bursts of formant-filtered noise like speech), made
// by the synthesis in encoder/synthetic_music.h and coded by the encoder at
// 128 kbit/s.
//
//   tarqa_make_sample OUT
#include <cstdio>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"

namespace {

const uint32_t sample_rate = 44100;
const uint32_t channels = 2;
const double seconds = 6.0;
const uint32_t seed = 2024;
const uint32_t bitrate_kbps = 128;

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarqa_make_sample OUT\n");
        return 2;
    }
    const std::vector<int16_t> pcm = tarqa::music_like(sample_rate, channels, seconds, seed);
    const tarqa::encode_result encoded =
        tarqa::encode_pcm(tarqa::encoder_settings_for(channels, sample_rate, 0, bitrate_kbps), pcm);
    if (encoded.status != ENCODER_OK) {
        std::fprintf(stderr, "tarqa_make_sample: %s\n", encoder_status_text(encoded.status));
        return 1;
    }
    const std::vector<uint8_t> &c = encoded.container;
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(c.data(), 1, c.size(), out) != c.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "tarqa_make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
