// Writes the encoder bench's music-like material as a 16-bit WAV file, for
// encoders that run as commands:
//   bench_material OUT.wav [SECONDS] [RATE] [CHANNELS]
#include <cstdio>
#include <cstdlib>

#include "bench/encoder/wav_io.h"
#include "encoder/synthetic_music.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_material OUT.wav [SECONDS] [RATE] [CHANNELS]\n");
        return 2;
    }
    wav_pcm pcm;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    pcm.sample_rate = argc > 3 ? (uint32_t)std::atoi(argv[3]) : 44100;
    pcm.channels = argc > 4 ? (uint32_t)std::atoi(argv[4]) : 2;
    pcm.samples = tarqa::music_like(pcm.sample_rate, pcm.channels, seconds, 7);
    if (!write_wav(argv[1], pcm)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
