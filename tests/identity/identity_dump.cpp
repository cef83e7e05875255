// Decodes containers with each conversion and crossfade form forced in turn
// and writes the raw PCM, so that two builds of the plug-in (x86-64 Linux and
// i686 Windows) can be compared byte for byte on the same inputs.
//
//   identity_dump make DIR        writes the synthetic test containers to DIR
//   identity_dump decode DIR OUT  decodes every DIR/*.tarqa into
//                                 OUT/NAME.FORM.pcm (and the "Percent done"
//                                 values after each process call in
//                                 OUT/NAME.FORM.percent.f32) for FORM = plain, mmx,
//                                 sse2 (the CPU variant word forced; sse2 only
//                                 where the processor has it) and module (the
//                                 plug-in module beside this program, as the
//                                 host loads it, with the probed forms); and
//                                 OUT/transform.f32, the inverse DCT of fixed
//                                 inputs at every frame length
//   identity_dump compare A B     compares two such files: exit 0 when they are
//                                 identical, 1 (with a summary) when not
//
// The containers (tests/identity/identity_inputs.h) are made from integer
// spectra, so every platform makes the same bytes; the comparison still has
// both sides decode the very same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/cpu_probe.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/plugin_api.h"
#include "tests/identity/identity_inputs.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

using bytes = std::vector<uint8_t>;

bool write_file(const std::string &path, const void *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string &path, bytes &out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

int command_make(const std::string &dir) {
    for (const identity_container &c : identity_containers()) {
        const std::string path = dir + "/" + c.name + ".tarqa";
        if (!write_file(path, c.data.data(), c.data.size())) {
            std::fprintf(stderr, "identity_dump: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return 0;
}

// ---- Decoding -------------------------------------------------------------

// What one decode yields: the PCM, and the "Percent done" value after each
// process call, as the 32-bit floats the plug-in reports.
struct decode_output {
    bytes pcm;
    bytes percent;
};

struct decode_context {
    const ktr_stream_api *api;
    void *stream;
    int32_t percent_token;
    decode_output *out;
};

int collect(void *context, const void *pcm, uint32_t size) {
    decode_context &c = *static_cast<decode_context *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    c.out->pcm.insert(c.out->pcm.end(), p, p + size);
    tq_word value = 0;
    c.api->property(c.stream, c.percent_token, &value, nullptr, nullptr);
    const uint32_t bits = tq_word_to_u32(value);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&bits);
    c.out->percent.insert(c.out->percent.end(), b, b + 4);
    return 1;
}

// Decodes `data` through the stream functions `api` of `provider`; false if
// it cannot open.
bool decode(tq_word provider, const ktr_stream_api &api, const bytes &data, decode_output &out) {
    int32_t percent_token = 0;
    uint32_t type = 0;
    if (!ktr_find_property(provider, "UXA stream", "Percent done", &percent_token, &type))
        return false;
    ktr_source *source = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    void *stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream == nullptr) {
        ktr_source_free(source);
        return false;
    }
    out = decode_output();
    decode_context context = {&api, stream, percent_token, &out};
    ktr_decode_report report;
    ktr_decode_stream(&api, stream, source, 4096, collect, &context, &report);
    api.close(stream);
    ktr_source_free(source);
    return true;
}

// Writes NAME.FORM.pcm and NAME.FORM.percent.f32.
bool write_output(const std::string &out_dir, const std::string &name, const char *form,
                  const decode_output &out) {
    const std::string stem = out_dir + "/" + name + "." + form;
    return write_file(stem + ".pcm", out.pcm.data(), out.pcm.size()) &&
           write_file(stem + ".percent.f32", out.percent.data(), out.percent.size());
}

struct form {
    const char *name;
    uint32_t cpu_word;
};

const form forms[] = {
    {"plain", CPU_PROBED},
    {"mmx", CPU_PROBED | CPU_MMX},
    {"sse2", CPU_PROBED | CPU_MMX | CPU_SSE | CPU_SSE2},
};

std::vector<std::string> containers_in(const std::string &dir) {
    std::vector<std::string> names;
#if defined(_WIN32)
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*.tarqa").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do names.push_back(found.cFileName);
        while (FindNextFileA(h, &found));
        FindClose(h);
    }
#else
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".tarqa") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

// The inverse DCT of fixed inputs at each frame length: coefficient-like
// values (integer times a power of two), as decoding produces them.
bytes transform_outputs() {
    bytes out;
    uint32_t state = 77;
    const auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (uint32_t n : {512u, 1024u, 2048u}) {
        std::vector<float> a(n);
        for (int frame = 0; frame < 40; ++frame) {
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t magnitude = static_cast<int32_t>(next() % 65535u) - 32767;
                a[i] = static_cast<float>(magnitude) * static_cast<float>(1u << (next() % 12));
            }
            inverse_dct(a.data(), n, TRANSFORM_COS_COUNT, transform_table);
            const uint8_t *p = reinterpret_cast<const uint8_t *>(a.data());
            out.insert(out.end(), p, p + n * sizeof(float));
        }
    }
    return out;
}

int command_decode(const std::string &dir, const std::string &out_dir) {
    const std::vector<std::string> names = containers_in(dir);
    if (names.empty()) {
        std::fprintf(stderr, "identity_dump: no .tarqa files in %s\n", dir.c_str());
        return 2;
    }
    std::vector<bytes> inputs(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (!read_file(dir + "/" + names[i], inputs[i])) {
            std::fprintf(stderr, "identity_dump: cannot read %s\n", names[i].c_str());
            return 2;
        }
    }
    const auto base = [](const std::string &name) { return name.substr(0, name.size() - 6); };

    const bytes transforms = transform_outputs();
    if (!write_file(out_dir + "/transform.f32", transforms.data(), transforms.size())) return 2;

    // The plug-in's code linked in, registered under a provider of our own,
    // with the CPU variant word set before each run.
    const tq_word provider = 0x1D;
    ZEB_Main(provider, 1);
    ktr_stream_api linked;
    if (!ktr_stream_api_find(provider, &linked)) {
        std::fprintf(stderr, "identity_dump: the linked plug-in registered no stream interface\n");
        return 2;
    }
    const uint32_t probed = probe_cpu_features();
    for (const form &f : forms) {
        if ((f.cpu_word & CPU_SSE2) && !(probed & CPU_SSE2)) {
            std::printf("identity_dump: no SSE2 here, %s form skipped\n", f.name);
            continue;
        }
        cpu_variant_override(f.cpu_word);
        for (size_t i = 0; i < names.size(); ++i) {
            decode_output out;
            if (!decode(provider, linked, inputs[i], out)) {
                std::fprintf(stderr, "identity_dump: %s does not open\n", names[i].c_str());
                return 2;
            }
            if (!write_output(out_dir, base(names[i]), f.name, out)) return 2;
        }
    }
    ZEB_Main(provider, 0);

    // The module as the host loads it.
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (plugin == nullptr) {
        std::fprintf(stderr, "identity_dump: cannot load the module: %s\n", ktr_last_error());
        return 2;
    }
    ktr_stream_api module;
    if (!ktr_stream_api_find(ktr_plugin_provider(plugin), &module)) return 2;
    for (size_t i = 0; i < names.size(); ++i) {
        decode_output out;
        if (!decode(ktr_plugin_provider(plugin), module, inputs[i], out)) return 2;
        if (!write_output(out_dir, base(names[i]), "module", out)) return 2;
    }
    ktr_unload_plugin(plugin);
    return 0;
}

// ---- Comparing ------------------------------------------------------------

// 16-bit PCM, or 32-bit floats for the transform file.
int command_compare(const std::string &a_path, const std::string &b_path) {
    bytes a, b;
    if (!read_file(a_path, a) || !read_file(b_path, b)) {
        std::fprintf(stderr, "identity_dump: cannot read %s or %s\n", a_path.c_str(),
                     b_path.c_str());
        return 2;
    }
    const bool floats = a_path.size() > 4 && a_path.compare(a_path.size() - 4, 4, ".f32") == 0;
    const size_t unit = floats ? 4 : 2;
    const std::string name = a_path.substr(a_path.find_last_of("/\\") + 1);
    if (a.size() != b.size()) {
        std::printf("%s: %zu bytes in the first, %zu in the second\n", name.c_str(), a.size(),
                    b.size());
    }
    const size_t count = std::min(a.size(), b.size()) / unit;
    size_t differing = 0, first = 0;
    double largest = 0;
    for (size_t i = 0; i < count; ++i) {
        if (std::memcmp(&a[i * unit], &b[i * unit], unit) == 0) continue;
        if (differing++ == 0) first = i;
        double d;
        if (floats) {
            float x, y;
            std::memcpy(&x, &a[i * unit], 4);
            std::memcpy(&y, &b[i * unit], 4);
            d = std::abs(static_cast<double>(x) - y) /
                std::max(1.0, std::abs(static_cast<double>(x)));
        } else {
            int16_t x, y;
            std::memcpy(&x, &a[i * unit], 2);
            std::memcpy(&y, &b[i * unit], 2);
            d = std::abs(x - y);
        }
        largest = std::max(largest, d);
    }
    if (differing == 0 && a.size() == b.size()) return 0;
    std::printf("%s: %zu of %zu %s differ, first at %zu, largest difference %g%s\n", name.c_str(),
                differing, count, floats ? "values" : "samples", first, largest,
                floats ? " (relative)" : "");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 3) return command_make(argv[2]);
    if (command == "decode" && argc == 4) return command_decode(argv[2], argv[3]);
    if (command == "compare" && argc == 4) return command_compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: identity_dump make DIR | decode DIR OUT | compare A B\n");
    return 2;
}
