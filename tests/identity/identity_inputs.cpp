/*
 * Turns a fixed table of plans into encoded containers made of random integer spectra. Each plan
 * gets its own generator, seeded from its position in the table, and that generator feeds every
 * draw for its blocks and channels. The spectra of a block are coded into one payload, and the
 * payloads of a plan are then wrapped into one container. All draws advance the same state, so
 * their order is part of the result: adding, dropping or moving one changes the values drawn after
 * it.
 */
#include "tests/identity/identity_inputs.h"

#include <algorithm>

#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"

namespace {

// A small integer generator: the same numbers on every platform.
struct generator {
    uint64_t state;
    explicit generator(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 31 bits, because the low bits of a generator that wraps at a power of
        // two repeat after short periods.
        return static_cast<uint32_t>(state >> 33);
    }
    // Uniform in [low, high].
    int32_t between(int32_t low, int32_t high) {
        // Needs low <= high. For 0 to 4 the span is 5, so the remainder 0 to 4 is added to low.
        return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low + 1));
    }
};

// How loud a container's spectra are: quantiser indices and magnitude widths.
struct loudness {
    int32_t quantiser_low, quantiser_high;
    int32_t width_high;  // largest magnitude width (bits) of a run
};

const loudness quiet = {0, 12, 4};
const loudness moderate = {25, 50, 7};
const loudness loud = {60, 95, 12};  // saturates much of the time

tarqa::channel_spectrum random_spectrum(generator &g, uint32_t sample_rate, const loudness &level) {
    tarqa::channel_spectrum s = tarqa::silent_spectrum(sample_rate);
    for (uint8_t &q : s.quantisers) {
        q = static_cast<uint8_t>(g.between(level.quantiser_low, level.quantiser_high));
    }
    // Now and then an index above 95, which counts as 95.
    if (!s.quantisers.empty() && g.next() % 8 == 0) s.quantisers.back() = 200;
    s.coefficient0.mantissa = g.next() & 0x7FFFFFu;
    s.coefficient0.exponent = g.next() % 24;
    s.coefficient0.sign = g.next() & 1u;
    s.coefficient1.mantissa = g.next() & 0x7FFFFFu;
    s.coefficient1.exponent = g.next() % 24;
    s.coefficient1.sign = g.next() & 1u;
    const uint32_t frame_length = static_cast<uint32_t>(s.values.size());
    // Starts at 2: values[0] and values[1] keep what silent_spectrum gave them, while coefficient0
    // and coefficient1 are drawn above.
    for (uint32_t i = 2; i < frame_length; i += 8) {
        // Per run of 8: silent now and then, quieter in the upper half.
        const bool silent = g.next() % 5 == 0;
        int32_t width = g.between(0, level.width_high);
        if (i > frame_length / 2) width /= 2;
        for (uint32_t k = i; k < std::min(i + 8, frame_length); ++k) {
            if (silent || width == 0) {
                s.values[k] = 0;
                continue;
            }
            // A width of 4 gives a limit of 15, so values run from -15 to 15; a width of 12 gives
            // 4095.
            const int32_t limit = (1 << width) - 1;
            s.values[k] = g.between(-limit, limit);
        }
    }
    return s;
}

struct container_plan {
    const char *name;
    uint16_t sample_rate;
    uint8_t channels;
    const loudness *level;
    uint32_t blocks;
};

const container_plan plans[] = {
    {"mono_8000_moderate", 8000, 1, &moderate, 24},
    {"mono_11025_quiet", 11025, 1, &quiet, 24},
    {"stereo_22050_moderate", 22050, 2, &moderate, 16},
    {"stereo_32000_quiet", 32000, 2, &quiet, 16},
    {"stereo_44100_moderate", 44100, 2, &moderate, 12},
    {"stereo_44100_loud", 44100, 2, &loud, 8},
    {"mono_48000_loud", 48000, 1, &loud, 8},
    {"three_16000_moderate", 16000, 3, &moderate, 12},
    {"five_22050_quiet", 22050, 5, &quiet, 8},
    {"six_44100_moderate", 44100, 6, &moderate, 6},
};

}  // namespace

std::vector<identity_container> identity_containers() {
    std::vector<identity_container> out;
    uint64_t seed = 1;
    for (const container_plan &plan : plans) {
        // The seed follows the row's position, so a plan inserted before others changes their
        // spectra, while one appended at the end leaves them as they were.
        generator g(seed++);
        std::vector<tarqa::bytes> payloads;
        for (uint32_t b = 0; b < plan.blocks; ++b) {
            std::vector<tarqa::channel_spectrum> channels;
            for (uint32_t c = 0; c < plan.channels; ++c) {
                channels.push_back(random_spectrum(g, plan.sample_rate, *plan.level));
            }
            payloads.push_back(tarqa::spectrum_payload(channels, plan.sample_rate));
        }
        tarqa::container_options options;
        options.channels = plan.channels;
        options.sample_rate = plan.sample_rate;
        options.blocks_per_seek_entry = 2;
        out.push_back({plan.name, tarqa::write_container(options, payloads).data});
    }
    return out;
}
