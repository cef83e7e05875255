// Prints how much of the calling thread's stack each entry point of the
// plug-in uses: every stream function for channel counts 1 to 8 at each
// frame length (512, 1024, 2048), with each conversion and crossfade form
// forced in turn (plain, MMX, SSE2), then the module as the host loads it
// (with the forms its probe picks), then the codec-level functions; and the
// maximum over all of them.
//
//   stack_depth_bench
//
// Each call runs on a painted stack of its own (tools/painted_stack.h); the
// figure is the depth of the deepest byte it wrote, counted from the stack
// pointer at the call, the stand-in host's fetch and allocator callbacks
// included. Run it on optimised builds: release (x86-64) and mingw-i686 (under
// scripts/wine-run); a debug build prints its own, larger figures.
//
// "process" decodes a clean stream in calls of 3000 bytes; "process seek" is
// the first calls after the host has moved the input and written "Stream seek
// position" (the seek skip); "process resync" decodes a stream with two
// damaged blocks (finding the framing again). "property" reads every stream
// property and writes the seek position. Exit status 1 when a call ran past
// the painted stack or a stream failed to open.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/decoder_setup.h"
#include "encoder/bit_writer.h"
#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/plugin_api.h"
#include "shell/property_tokens.h"
#include "tools/painted_stack.h"

#ifndef TARQA_BUILD_TYPE
#define TARQA_BUILD_TYPE "unknown"
#endif

namespace {

using bytes = std::vector<uint8_t>;

constexpr size_t painted_bytes = 1u << 20;
const uint16_t rates[] = {16000, 22050, 44100};  // frame lengths 512, 1024, 2048
constexpr uint32_t blocks = 6;
constexpr uint32_t request_bytes = 3000;

// Blocks of seeded random spectra: sparse, mostly low-frequency values with
// long gaps, as the stream tests use.
tarqa::container random_container(uint8_t channels, uint16_t rate, uint32_t seed) {
    std::mt19937 rng(seed);
    const uint32_t f = frame_length_for_rate(rate);
    std::vector<bytes> payloads;
    for (uint32_t b = 0; b < blocks; ++b) {
        std::vector<tarqa::channel_spectrum> spectra;
        for (uint32_t c = 0; c < channels; ++c) {
            tarqa::channel_spectrum ch = tarqa::silent_spectrum(rate);
            for (uint8_t &q : ch.quantisers) q = uint8_t(6 + rng() % 8);
            ch.coefficient0 = float_field_nearest(double(int(rng() % 20001) - 10000));
            ch.coefficient1 = float_field_nearest(double(int(rng() % 20001) - 10000) / 7);
            for (uint32_t i = 2; i < f / 3; ++i)
                if (rng() % 6 == 0) ch.values[i] = int32_t(rng() % 4001) - 2000;
            for (uint32_t i = f / 3; i < f; i += 1 + rng() % 97)
                ch.values[i] = int32_t(rng() % 201) - 100;
            spectra.push_back(ch);
        }
        payloads.push_back(tarqa::spectrum_payload(spectra, rate));
    }
    tarqa::container_options options;
    options.channels = channels;
    options.sample_rate = rate;
    return tarqa::write_container(options, payloads);
}

// Calls a lambda on the painted stack.
template <typename F>
void invoke(void *f) {
    (*static_cast<F *>(f))();
}
template <typename F>
size_t depth_of(painted_stack &stack, F &&f) {
    using G = std::remove_reference_t<F>;
    return stack.run(&invoke<G>, const_cast<void *>(static_cast<const void *>(&f)));
}

enum entry_point {
    OPEN,
    PROCESS,
    PROCESS_SEEK,
    PROCESS_RESYNC,
    PROPERTY,
    SEEK,
    CLOSE,
    ENTRY_COUNT
};
const char *const entry_names[ENTRY_COUNT] = {
    "open", "process", "process seek", "process resync", "property", "seek", "close"};

// The deepest call of each entry point on one container.
struct depths {
    size_t of[ENTRY_COUNT] = {};
    bool ok = true;
};

void keep(size_t &slot, size_t depth) { slot = std::max(slot, depth); }

// Opens `data`, runs `decode(handle, source)` (which measures what it calls),
// and closes; open and close are measured here.
template <typename Decode>
void one_stream(painted_stack &stack, const ktr_stream_api &api, const bytes &data, depths &d,
                Decode decode) {
    ktr_source *source = ktr_source_from_memory(data.data(), uint32_t(data.size()));
    void *handle = nullptr;
    keep(d.of[OPEN], depth_of(stack, [&] {
             handle = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
         }));
    if (handle == nullptr) {
        d.ok = false;
    } else {
        decode(handle, source);
        keep(d.of[CLOSE], depth_of(stack, [&] { api.close(handle); }));
    }
    ktr_source_free(source);
}

// Process calls until `limit` calls or three empty ones in a row.
void pull(painted_stack &stack, const ktr_stream_api &api, void *handle, size_t &slot,
          uint32_t limit) {
    std::vector<uint8_t> out(request_bytes);
    uint32_t empty = 0;
    for (uint32_t i = 0; i < limit && empty < 3; ++i) {
        uint32_t got = 0;
        keep(slot, depth_of(stack, [&] { got = api.process(handle, out.data(), request_bytes); }));
        empty = got == 0 ? empty + 1 : 0;
    }
}

depths measure(painted_stack &stack, const ktr_stream_api &api, uint8_t channels, uint16_t rate) {
    depths d;
    const tarqa::container clean = random_container(channels, rate, 1000u * channels + rate);
    const uint32_t calls = blocks * (channels * 4096u / request_bytes + 2) + 8;

    // A clean stream, every property on the way.
    one_stream(stack, api, clean.data, d, [&](void *handle, ktr_source *) {
        for (int32_t token = PROPERTY_INPUT_BIT_RATE; token <= PROPERTY_SPU_FLAGS; ++token) {
            if (token == PROPERTY_STREAM_SEEK_POSITION) continue;
            tq_word value = 0;
            keep(d.of[PROPERTY],
                 depth_of(stack, [&] { api.property(handle, token, &value, nullptr, nullptr); }));
        }
        pull(stack, api, handle, d.of[PROCESS], calls);
    });

    // The host seeks into the middle of block 3 and on to the end.
    one_stream(stack, api, clean.data, d, [&](void *handle, ktr_source *source) {
        pull(stack, api, handle, d.of[PROCESS], 2);
        const uint32_t position = clean.block_offsets[3] + 5;
        keep(d.of[SEEK], depth_of(stack, [&] { api.seek(handle, 0xFFFFFFFFu); }));
        keep(d.of[SEEK], depth_of(stack, [&] { api.seek(handle, position); }));
        ktr_source_move(source, position);
        keep(d.of[PROPERTY], depth_of(stack, [&] {
                 api.property(handle, PROPERTY_STREAM_SEEK_POSITION, nullptr, &position, nullptr);
             }));
        pull(stack, api, handle, d.of[PROCESS_SEEK], calls);
    });

    // Block 1's sync word broken and garbage in the place of block 4's.
    bytes damaged = clean.data;
    damaged[clean.block_offsets[1]] ^= 0x5A;
    for (uint32_t i = 0; i < 40 && clean.block_offsets[4] + i < damaged.size(); ++i)
        damaged[clean.block_offsets[4] + i] = uint8_t(0x99 - i);
    one_stream(stack, api, damaged, d, [&](void *handle, ktr_source *) {
        pull(stack, api, handle, d.of[PROCESS_RESYNC], calls);
    });
    return d;
}

struct worst {
    size_t bytes = 0;
    std::string where;
    void consider(size_t b, const std::string &w) {
        if (b > bytes) {
            bytes = b;
            where = w;
        }
    }
};

// One table: a row per entry point and frame length, a column per channel
// count.
bool table(painted_stack &stack, const ktr_stream_api &api, const char *form, worst &w) {
    std::printf("\n%s\n%-15s %5s", form, "entry", "F");
    for (int c = 1; c <= 8; ++c) std::printf(" %6d ch", c);
    std::printf("\n");
    depths grid[3][8];
    bool ok = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            grid[r][c] = measure(stack, api, uint8_t(c + 1), rates[r]);
            ok = ok && grid[r][c].ok;
        }
    for (int e = 0; e < ENTRY_COUNT; ++e)
        for (int r = 0; r < 3; ++r) {
            const uint32_t f = frame_length_for_rate(rates[r]);
            std::printf("%-15s %5u", entry_names[e], f);
            for (int c = 0; c < 8; ++c) {
                const size_t b = grid[r][c].of[e];
                std::printf(" %9zu", b);
                w.consider(b, std::string(form) + ", " + entry_names[e] + ", " +
                                  std::to_string(c + 1) + " channels, frame length " +
                                  std::to_string(f));
            }
            std::printf("\n");
        }
    if (!ok) std::printf("a stream did not open\n");
    return ok;
}

// The codec-level functions of the linked plug-in.
void codec_rows(painted_stack &stack, worst &w) {
    const tq_word provider = 0x2E;
    struct row {
        const char *name;
        size_t bytes;
    } rows[] = {{"ZEB_Main(1)", depth_of(stack, [&] { ZEB_Main(provider, 1); })},
                {"PROVIDER_property", 0},
                {"UXA_startup", depth_of(stack, [] { UXA_startup(); })},
                {"UXA_error", depth_of(stack, [] { UXA_error(); })},
                {"UXA_shutdown", depth_of(stack, [] { UXA_shutdown(); })},
                {"ZEB_Main(0)", depth_of(stack, [&] { ZEB_Main(provider, 0); })}};
    for (int32_t token :
         {int32_t(PROPERTY_NAME), int32_t(PROPERTY_VERSION), int32_t(PROPERTY_INPUT_FILE_TYPES),
          int32_t(PROPERTY_EDITOR_INPUT_FILE_TYPES), int32_t(PROPERTY_OUTPUT_FILE_TYPES)}) {
        tq_word value = 0;
        keep(rows[1].bytes,
             depth_of(stack, [&] { PROVIDER_property(token, &value, nullptr, nullptr); }));
    }
    std::printf("\ncodec functions (linked)\n");
    for (const row &r : rows) {
        std::printf("%-18s %9zu\n", r.name, r.bytes);
        w.consider(r.bytes, std::string("codec, ") + r.name);
    }
}

}  // namespace

int main() {
    painted_stack stack(painted_bytes);
    std::printf(
        "Stack used per call, in bytes: the deepest byte written below the caller's\n"
        "stack pointer (%s, %s build)\n",
        sizeof(void *) == 8 ? "x86-64" : "i686", TARQA_BUILD_TYPE);
    worst w;
    bool ok = true;

    // The plug-in's code linked in, registered under a provider of our own,
    // with the CPU variant word forced before each table.
    const tq_word provider = 0x1E;
    ZEB_Main(provider, 1);
    ktr_stream_api linked;
    if (!ktr_stream_api_find(provider, &linked)) {
        std::fprintf(stderr,
                     "stack_depth_bench: the linked plug-in registered no stream interface\n");
        return 1;
    }
    const struct {
        const char *name;
        uint32_t word;
    } forms[] = {{"plain (linked)", CPU_PROBED},
                 {"mmx (linked)", CPU_PROBED | CPU_MMX},
                 {"sse2 (linked)", CPU_PROBED | CPU_MMX | CPU_SSE | CPU_SSE2}};
    const uint32_t probed = probe_cpu_features();
    for (const auto &f : forms) {
        if ((f.word & ~probed & ~CPU_PROBED) != 0) {
            std::printf("\n%s: not on this processor, skipped\n", f.name);
            continue;
        }
        cpu_variant_override(f.word);
        ok = table(stack, linked, f.name, w) && ok;
    }
    ZEB_Main(provider, 0);
    codec_rows(stack, w);

    // The module as the host loads it.
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (plugin == nullptr) {
        std::fprintf(stderr, "stack_depth_bench: cannot load the module: %s\n", ktr_last_error());
        return 1;
    }
    ktr_stream_api module;
    if (!ktr_stream_api_find(ktr_plugin_provider(plugin), &module)) return 1;
    ok = table(stack, module, "module (probed forms)", w) && ok;
    ktr_unload_plugin(plugin);

    std::printf("\nmaximum: %zu bytes (%s)\n", w.bytes, w.where.c_str());
    if (w.bytes >= stack.capacity()) {
        std::printf("a call reached the bottom of the painted stack: the figure is not valid\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
