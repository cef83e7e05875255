// The SNR of a decoded file against the original, for the peer comparison:
//   wav_snr ORIGINAL DECODED
// Other decoders may deliver their output shifted by a fixed delay; the
// lag within +-2048 frames with the best SNR (over the first second) is
// taken and printed.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/encoder/wav_io.h"

namespace {

double snr_at(const wav_pcm &a, const wav_pcm &b, long lag) {
    const size_t frames = a.samples.size() / a.channels;
    double signal = 0, noise = 0;
    for (size_t t = 0; t < frames; ++t) {
        const long u = (long)t + lag;
        for (uint32_t c = 0; c < a.channels; ++c) {
            const double x = a.samples[t * a.channels + c];
            const double y = u >= 0 && (size_t)u * b.channels + c < b.samples.size()
                                 ? b.samples[(size_t)u * b.channels + c]
                                 : 0.0;
            signal += x * x;
            noise += (x - y) * (x - y);
        }
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
}

}  // namespace

int main(int argc, char **argv) {
    wav_pcm a, b;
    if (argc < 3 || !read_wav(argv[1], a) || !read_wav(argv[2], b) || a.channels != b.channels ||
        a.sample_rate != b.sample_rate) {
        std::fprintf(stderr, "usage: wav_snr ORIGINAL DECODED (same rate and channels)\n");
        return 2;
    }
    // A coarse search on a short stretch, then the whole file at the best lag.
    long best = 0;
    double best_snr = -1e9;
    wav_pcm part = a;
    part.samples.resize(std::min(a.samples.size(), (size_t)a.sample_rate * a.channels));
    for (long lag = -2048; lag <= 2048; ++lag) {
        const double s = snr_at(part, b, lag);
        if (s > best_snr) best_snr = s, best = lag;
    }
    std::printf("%.2f dB (lag %ld)\n", snr_at(a, b, best), best);
    return 0;
}
