// Encodes a sound file into a container with the encoder core, as a command
// that runs beside other encoders in the peer comparison:
//   wav_encode IN OUT.tarqa [--bitrate KBPS | --quality Q]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/encoder/wav_io.h"
#include "encoder/memory_encode.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wav_encode IN OUT.tarqa [--bitrate KBPS | --quality Q]\n");
        return 2;
    }
    uint32_t kbps = 0, quality = ENCODER_QUALITY_DEFAULT;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--bitrate") == 0)
            kbps = (uint32_t)std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--quality") == 0)
            quality = (uint32_t)std::atoi(argv[i + 1]);
    }
    wav_pcm in;
    if (!read_wav(argv[1], in)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const tarqa::encode_result e = tarqa::encode_pcm(
        tarqa::encoder_settings_for(in.channels, in.sample_rate, quality, kbps), in.samples);
    if (e.status != ENCODER_OK) {
        std::fprintf(stderr, "%s\n", encoder_status_text(e.status));
        return 1;
    }
    FILE *f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(e.container.data(), 1, e.container.size(), f) != e.container.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
