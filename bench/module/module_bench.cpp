// Speed of the plug-in as a host runs it, for any build including the 32-bit
// Windows one (no benchmark library needed there; run it under wine). Run on
// demand, never part of the test suite:
//
//   module_bench [--rounds N] [--other-module PATH] [--save FILE] [--against FILE]
//
// Measures, each as the median of N rounds (default 15):
//   module_decode    one 44.1 kHz stereo container decoded through the module
//                    beside this program, loaded by the stand-in host, with
//                    the forms its probe chose; microseconds per block
//   module_decode_8ch
//                    the same for an 8-channel container (the interleave of
//                    3 and more channels is part of its cost)
//   other_module_decode, other_module_decode_8ch
//                    with --other-module, the same through another build's
//                    module file, its rounds taking turns with the first
//                    module's so that both see the same machine load; the
//                    lines "modules: other/this R" and "modules 8ch:
//                    other/this R" give the ratios of the two
//   linked_plain     the same container through the plug-in's code linked
//                    into this program with the plain forms forced
//   linked_probed    the same with the forms the probe chose
//   linked_plain_8ch, linked_probed_8ch
//                    the same two for the 8-channel container
//   convert_plain    the plain PCM conversion of one 44.1 kHz stereo frame
//                    (2048 samples a channel); microseconds per frame
//   convert_sse2     the SSE2 conversion of that frame (where available)
//
// --save writes the medians to FILE; --against reads a file saved by an
// earlier build and prints, for each measure, that build's time divided by
// this one's (above 1: this build is faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/pcm_convert.h"
#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/plugin_api.h"

namespace {

using clock_type = std::chrono::steady_clock;

const uint32_t RATE = 44100;
const uint32_t BLOCKS = 120;
const uint32_t FRAME = 2048;  // samples a channel at 44.1 kHz
const uint32_t CONVERSIONS_PER_ROUND = 200;

// A small integer generator: the same container on every platform.
struct generator {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low + 1));
    }
};

// `channel_count` channels at 44.1 kHz, moderately loud random spectra over
// the whole band.
tarqa::bytes make_container(uint8_t channel_count) {
    generator g;
    std::vector<tarqa::bytes> payloads;
    for (uint32_t b = 0; b < BLOCKS; ++b) {
        std::vector<tarqa::channel_spectrum> channels;
        for (int c = 0; c < channel_count; ++c) {
            tarqa::channel_spectrum s = tarqa::silent_spectrum(RATE);
            for (uint8_t &q : s.quantisers) q = static_cast<uint8_t>(g.between(25, 50));
            for (size_t i = 2; i < s.values.size(); ++i) s.values[i] = g.between(-60, 60);
            channels.push_back(s);
        }
        payloads.push_back(tarqa::spectrum_payload(channels, RATE));
    }
    tarqa::container_options options;
    options.channels = channel_count;
    options.sample_rate = RATE;
    return tarqa::write_container(options, payloads).data;
}

int discard(void *, const void *, uint32_t) { return 1; }

// One whole decode of `data` through `api`; false if it does not open or
// delivers nothing.
bool decode_once(const ktr_stream_api &api, const tarqa::bytes &data) {
    ktr_source *source = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    void *stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream == nullptr) {
        ktr_source_free(source);
        return false;
    }
    ktr_decode_report report;
    ktr_decode_stream(&api, stream, source, 65536, discard, nullptr, &report);
    api.close(stream);
    ktr_source_free(source);
    return report.pcm_bytes != 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median over `rounds` of the microseconds one call of `run` takes, divided
// by `per` (blocks or frames per call). One unmeasured call first.
template <typename Run>
double measure(int rounds, double per, Run run) {
    run();
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = clock_type::now();
        run();
        const std::chrono::duration<double, std::micro> took = clock_type::now() - start;
        times.push_back(took.count() / per);
    }
    return median(times);
}

struct alignas(16) frame_buffers {
    float left[FRAME];
    float right[FRAME];
    int16_t pcm[2 * FRAME];
};

// Unscaled samples whose scaled values span the 16-bit range and beyond.
void fill_frame(frame_buffers &b) {
    generator g;
    for (uint32_t i = 0; i < FRAME; ++i) {
        b.left[i] = static_cast<float>(g.between(-36000, 36000)) * 22.627417f;
        b.right[i] = static_cast<float>(g.between(-36000, 36000)) * 22.627417f;
    }
}
const float SCALE = 0.0441941738f;

std::map<std::string, double> read_saved(const char *path) {
    std::map<std::string, double> out;
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return out;
    char name[64];
    double value;
    while (std::fscanf(f, "%63s %lf", name, &value) == 2) out[name] = value;
    std::fclose(f);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    const char *save = nullptr;
    const char *against = nullptr;
    const char *other_module = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
            save = argv[++i];
        } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
            against = argv[++i];
        } else if (std::strcmp(argv[i], "--other-module") == 0 && i + 1 < argc) {
            other_module = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: module_bench [--rounds N] [--other-module PATH] [--save FILE] "
                         "[--against FILE]\n");
            return 2;
        }
    }

    const tarqa::bytes container = make_container(2);
    const tarqa::bytes container_8ch = make_container(8);
    std::vector<std::pair<std::string, double>> results;

    // Each round loads the module, decodes once unmeasured and once measured,
    // and unloads it; with a second module the rounds alternate.
    std::vector<const char *> modules = {ktr_default_plugin_path()};
    if (other_module != nullptr) modules.push_back(other_module);
    std::vector<std::vector<double>> module_times(modules.size()), module_times_8ch(modules.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t m = 0; m < modules.size(); ++m) {
            ktr_plugin *plugin = ktr_load_plugin(modules[m]);
            if (plugin == nullptr) {
                std::fprintf(stderr, "module_bench: cannot load %s: %s\n", modules[m],
                             ktr_last_error());
                return 2;
            }
            ktr_stream_api module;
            if (!ktr_stream_api_find(ktr_plugin_provider(plugin), &module) ||
                !decode_once(module, container) || !decode_once(module, container_8ch)) {
                std::fprintf(stderr, "module_bench: %s does not decode the container\n",
                             modules[m]);
                return 2;
            }
            module_times[m].push_back(measure(1, BLOCKS, [&] { decode_once(module, container); }));
            module_times_8ch[m].push_back(
                measure(1, BLOCKS, [&] { decode_once(module, container_8ch); }));
            ktr_unload_plugin(plugin);
        }
    }
    results.push_back({"module_decode", median(module_times[0])});
    if (other_module != nullptr)
        results.push_back({"other_module_decode", median(module_times[1])});
    results.push_back({"module_decode_8ch", median(module_times_8ch[0])});
    if (other_module != nullptr) {
        results.push_back({"other_module_decode_8ch", median(module_times_8ch[1])});
    }

    // The plug-in's code linked in, registered under a provider of our own.
    const tq_word provider = 0x2B;
    ZEB_Main(provider, 1);
    ktr_stream_api linked;
    if (!ktr_stream_api_find(provider, &linked)) {
        std::fprintf(stderr, "module_bench: the linked plug-in registered no stream interface\n");
        return 2;
    }
    const uint32_t probed = probe_cpu_features() | CPU_PROBED;
    cpu_variant_override(CPU_PROBED);
    results.push_back(
        {"linked_plain", measure(rounds, BLOCKS, [&] { decode_once(linked, container); })});
    results.push_back(
        {"linked_plain_8ch", measure(rounds, BLOCKS, [&] { decode_once(linked, container_8ch); })});
    cpu_variant_override(probed);
    results.push_back(
        {"linked_probed", measure(rounds, BLOCKS, [&] { decode_once(linked, container); })});
    results.push_back({"linked_probed_8ch",
                       measure(rounds, BLOCKS, [&] { decode_once(linked, container_8ch); })});
    ZEB_Main(provider, 0);

    static frame_buffers frame;
    fill_frame(frame);
    results.push_back({"convert_plain", measure(rounds, CONVERSIONS_PER_ROUND, [&] {
                           for (uint32_t i = 0; i < CONVERSIONS_PER_ROUND; ++i) {
                               float_to_pcm_stereo_plain(frame.left, frame.right, FRAME, SCALE,
                                                         frame.pcm);
                           }
                       })});
    if (probed & CPU_SSE2) {
        results.push_back({"convert_sse2", measure(rounds, CONVERSIONS_PER_ROUND, [&] {
                               for (uint32_t i = 0; i < CONVERSIONS_PER_ROUND; ++i) {
                                   float_to_pcm_stereo_sse2(frame.left, frame.right, FRAME, SCALE,
                                                            frame.pcm);
                               }
                           })});
    }

    const std::map<std::string, double> earlier =
        against ? read_saved(against) : std::map<std::string, double>();
    if (against && earlier.empty()) {
        std::fprintf(stderr, "module_bench: nothing to compare in %s\n", against);
        return 2;
    }
    std::printf("module_bench: medians of %d rounds, microseconds per %s\n", rounds,
                "block (decodes) or 44.1 kHz stereo frame (conversions)");
    for (const auto &r : results) {
        std::printf("%-24s %10.2f", r.first.c_str(), r.second);
        const auto e = earlier.find(r.first);
        if (e != earlier.end()) std::printf("   earlier/now %.3f", e->second / r.second);
        std::printf("\n");
    }
    if (other_module != nullptr) {
        std::printf("modules: other/this %.3f\n", results[1].second / results[0].second);
        std::printf("modules 8ch: other/this %.3f\n", results[3].second / results[2].second);
    }
    if (save != nullptr) {
        FILE *f = std::fopen(save, "w");
        if (f == nullptr) {
            std::fprintf(stderr, "module_bench: cannot write %s\n", save);
            return 2;
        }
        for (const auto &r : results) std::fprintf(f, "%s %.4f\n", r.first.c_str(), r.second);
        std::fclose(f);
    }
    return 0;
}
