// The native library's decode time of one file, the baseline of the
// WebAssembly figures (bench/web/run), and the file itself:
//
//   web_native_decode_bench make OUT        writes 60 s of stereo music-like
//                                           material at 44100 Hz, 128 kbit/s
//   web_native_decode_bench time FILE N     decodes FILE from memory once to
//                                           warm up, then N times; prints the
//                                           median seconds of the N rounds
//                                           and the PCM's checksum
#include <tarqa/tarqa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"

namespace {

int make(const char *path) {
    const uint32_t rate = 44100, channels = 2;
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, 60.0, 60);
    const tarqa::encode_result encoded =
        tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 0, 128), pcm);
    if (encoded.status != ENCODER_OK) return 1;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(encoded.container.data()),
              (std::streamsize)encoded.container.size());
    return out ? 0 : 1;
}

// One whole decode; returns a checksum of the PCM so the work is kept.
uint32_t decode(const std::vector<uint8_t> &data) {
    int error = 0;
    tarqa_file *file = tarqa_open_memory(data.data(), data.size(), nullptr, &error);
    if (!file) {
        std::fprintf(stderr, "open: %s\n", tarqa_strerror(error));
        std::exit(1);
    }
    std::vector<int16_t> pcm(8192 * 8);
    uint32_t sum = 0;
    long n;
    while ((n = tarqa_read_s16(file, pcm.data(), 8192)) != 0) {
        if (n == TARQA_ERR_LOSS) continue;
        if (n < 0) break;
        for (long i = 0; i < n * 2; i += 97) sum = sum * 31u + (uint16_t)pcm[i];
    }
    tarqa_close(file);
    return sum;
}

int time_decode(const char *path, int rounds) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const uint32_t check = decode(data);  // warm-up
    std::vector<double> seconds;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (decode(data) != check) return 1;
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("native median: %.6f s over %d rounds (checksum %u)\n", seconds[rounds / 2], rounds,
                (unsigned)check);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "time") == 0) {
        const int rounds = std::atoi(argv[3]);
        if (rounds >= 1) return time_decode(argv[2], rounds);
    }
    std::fprintf(stderr, "usage: web_native_decode_bench make OUT | time FILE ROUNDS\n");
    return 2;
}
