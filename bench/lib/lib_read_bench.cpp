// How much the library's reads gain from decoding whole blocks straight
// into the caller's buffer: the same file decoded with large reads into a
// 64-byte aligned buffer (whole blocks go straight there), with the same
// reads into a buffer 2 bytes off that alignment (every block goes through
// the stream's PCM buffer and is copied), and with reads smaller than a
// block (copied too). Prints the time per second of audio for each and the
// ratios; the best of several rounds counts. With a third argument only
// that way of reading runs (for counting instructions with an outside tool).
//
//   lib_read_bench [seconds of audio] [rounds] [direct|copied|small]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "lib/include/tarqa/tarqa.h"

namespace {

struct layout {
    uint32_t rate;
    uint32_t channels;
};

// Seconds to decode the whole file once, reading `per_read` frames at a
// time into `buffer`; the frames decoded are added to `checksum`.
double decode_once(const std::vector<uint8_t> &file, int16_t *buffer, long per_read,
                   uint64_t *checksum) {
    const auto start = std::chrono::steady_clock::now();
    tarqa_file *f = tarqa_open_memory(file.data(), file.size(), nullptr, nullptr);
    if (!f) {
        std::fprintf(stderr, "open failed\n");
        std::exit(1);
    }
    uint64_t sum = 0;
    for (;;) {
        const long n = tarqa_read_s16(f, buffer, per_read);
        if (n <= 0) break;
        sum += uint64_t(uint16_t(buffer[0])) + uint64_t(n);
    }
    tarqa_close(f);
    const auto end = std::chrono::steady_clock::now();
    *checksum += sum;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    const layout layouts[] = {{44100, 2}, {44100, 1}, {22050, 2}, {48000, 6}};
    std::printf("%-12s %14s %14s %14s %10s %10s\n", "layout", "direct ms/s", "copied ms/s",
                "small ms/s", "copied/dir", "small/dir");
    uint64_t checksum = 0;
    for (const layout &l : layouts) {
        const std::vector<int16_t> pcm = tarqa::music_like(l.rate, l.channels, seconds, 3);
        const tarqa::encode_result r =
            tarqa::encode_pcm(tarqa::encoder_settings_for(l.channels, l.rate, 5), pcm);
        if (r.status != ENCODER_OK) {
            std::fprintf(stderr, "encode failed\n");
            return 1;
        }
        const long large = 16384;
        const long small = 256;
        std::vector<uint8_t> storage(size_t(large) * l.channels * 2 + 128);
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        int16_t *aligned = reinterpret_cast<int16_t *>(storage.data() + (64 - base % 64) % 64);
        int16_t *off = reinterpret_cast<int16_t *>(reinterpret_cast<uint8_t *>(aligned) + 2);
        double best[3] = {1e30, 1e30, 1e30};
        for (int i = 0; i < rounds; ++i) {
            if (only.empty() || only == "direct")
                best[0] = std::min(best[0], decode_once(r.container, aligned, large, &checksum));
            if (only.empty() || only == "copied")
                best[1] = std::min(best[1], decode_once(r.container, off, large, &checksum));
            if (only.empty() || only == "small")
                best[2] = std::min(best[2], decode_once(r.container, aligned, small, &checksum));
        }
        char name[32];
        std::snprintf(name, sizeof name, "%u Hz %u ch", l.rate, l.channels);
        std::printf("%-12s %14.3f %14.3f %14.3f %10.3f %10.3f\n", name, 1000.0 * best[0] / seconds,
                    1000.0 * best[1] / seconds, 1000.0 * best[2] / seconds, best[1] / best[0],
                    best[2] / best[0]);
    }
    std::printf("(checksum %llu)\n", (unsigned long long)checksum);
    return 0;
}
