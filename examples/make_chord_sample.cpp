// Writes the bundled sample: a few seconds of a stereo chord at 22050
// samples per second, coded straight into spectra.
//
//   tarqa_make_sample OUT
//
// Each note sits on a single coefficient j = 32 m. One frame of 1024
// samples then holds 15 m whole cycles over the 960 samples it delivers, so
// consecutive frames join without a break and the crossfade between them is
// seamless. The notes' amplitudes follow a short attack and a release; they
// change once per frame.
#include <cmath>
#include <cstdio>
#include <vector>

#include "decoder/decoder_setup.h"
#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"

namespace {

const uint32_t sample_rate = 22050;
const uint32_t block_count = 69;  // 69 * 960 samples: just over 3 seconds
const uint8_t quantiser = 8;      // step 3.398: peaks of 5000 need 15 bits

struct note {
    uint32_t multiple;  // coefficient 32 * multiple: multiple * 344.5 Hz
    double left, right; // peak amplitudes in PCM units
};

// A major triad (4:5:6) over its root two octaves below.
const note chord[] = {
    {1, 3000, 3000},
    {4, 5000, 2000},
    {5, 3500, 3500},
    {6, 2000, 5000},
};

double envelope(uint32_t block) {
    const double t = block * double(block_frames_for_rate(sample_rate)) / sample_rate;
    const double length = block_count * double(block_frames_for_rate(sample_rate)) / sample_rate;
    const double attack = std::fmin(1.0, t / 0.15);
    const double release = std::fmin(1.0, (length - t) / 0.6);
    return std::fmax(0.0, std::fmin(attack, release));
}

tarqa::channel_spectrum channel(uint32_t block, bool right) {
    const uint32_t frame = frame_length_for_rate(sample_rate);
    // PCM = coefficient * 2 / sqrt(frame length) for a lone coefficient.
    const double scale = 2.0 / std::sqrt(double(frame));
    const double step = tarqa::quantiser_step(quantiser);
    tarqa::channel_spectrum c = tarqa::silent_spectrum(sample_rate);
    for (uint8_t &q : c.quantisers) q = quantiser;
    for (const note &n : chord) {
        const double peak = (right ? n.right : n.left) * envelope(block);
        c.values[32 * n.multiple] = int32_t(std::lround(peak / scale / step));
    }
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarqa_make_sample OUT\n");
        return 2;
    }
    std::vector<tarqa::bytes> payloads;
    for (uint32_t b = 0; b < block_count; ++b)
        payloads.push_back(tarqa::spectrum_payload({channel(b, false), channel(b, true)}, sample_rate));

    tarqa::container_options options;
    options.channels = 2;
    options.sample_rate = sample_rate;
    options.blocks_per_seek_entry = 4;
    const tarqa::container c = tarqa::write_container(options, payloads);

    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(c.data.data(), 1, c.data.size(), out) != c.data.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "tarqa_make_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
