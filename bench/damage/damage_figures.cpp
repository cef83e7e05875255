// Damage figures: how many blocks of output a damaged input costs, decoded
// through the plug-in module loaded by the stand-in host. Run on demand
// (release preset), never part of the test suite:
//
//   build/release/bin/damage_figures
//
// (a) One byte changed at each offset behind the header and seek table of a
//     test file; the cost is the number of blocks in which the decoded PCM
//     differs from the clean decode (edit distance over the sequence of
//     blocks: a lost, a changed or an extra block counts one), reported per
//     class of byte (sync word, payload size, payload). Once for a file
//     whose blocks all have the same size and once for one whose blocks
//     differ in size.
// (b) 16 MiB of random bytes behind a valid header: blocks decoded.
// (c) Garbage of several lengths inserted between every two blocks: cost
//     as in (a).
//
// Each prints one summary line; the goals are checked and the program exits
// non-zero when one is missed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder_setup.h"
#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"

namespace {

using tarqa::bytes;

ktr_stream_api api;

int collect(void *context, const void *pcm, uint32_t count) {
    auto *out = static_cast<bytes *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    out->insert(out->end(), p, p + count);
    return 1;
}

bytes decode(const bytes &data) {
    ktr_source *source = ktr_source_from_memory(data.data(), uint32_t(data.size()));
    bytes pcm;
    void *stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream != nullptr) {
        ktr_decode_report report;
        ktr_decode_stream(&api, stream, source, 65536, collect, &pcm, &report);
        api.close(stream);
    }
    ktr_source_free(source);
    return pcm;
}

// The decoded PCM cut into blocks, each block's bytes hashed.
std::vector<uint64_t> block_hashes(const bytes &pcm, uint32_t block_bytes) {
    std::vector<uint64_t> out;
    for (size_t at = 0; at + block_bytes <= pcm.size(); at += block_bytes) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = at; i < at + block_bytes; ++i) h = (h ^ pcm[i]) * 1099511628211ull;
        out.push_back(h);
    }
    if (pcm.size() % block_bytes != 0) out.push_back(0);  // a partial block
    return out;
}

// Blocks lost, changed or added: edit distance between the block sequences.
uint32_t blocks_differing(const std::vector<uint64_t> &clean, const std::vector<uint64_t> &got) {
    std::vector<uint32_t> row(got.size() + 1), next(got.size() + 1);
    for (size_t j = 0; j <= got.size(); ++j) row[j] = uint32_t(j);
    for (size_t i = 1; i <= clean.size(); ++i) {
        next[0] = uint32_t(i);
        for (size_t j = 1; j <= got.size(); ++j) {
            const uint32_t same = clean[i - 1] == got[j - 1] ? 0 : 1;
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + same});
        }
        std::swap(row, next);
    }
    return row[got.size()];
}

struct test_file {
    const char *name;
    tarqa::container box;
    uint32_t block_bytes;  // PCM per block
};

// Mono at 11025 Hz: coefficients 2 to 199 all coded with magnitudes 8 to
// 15 (width 4, a sign bit each), the rest zero, so every payload has the
// same size; the signs and magnitudes are random.
test_file equal_blocks(uint32_t blocks) {
    std::mt19937 rng(1);
    std::vector<bytes> payloads;
    for (uint32_t b = 0; b < blocks; ++b) {
        tarqa::channel_spectrum ch = tarqa::silent_spectrum(11025);
        for (uint8_t &q : ch.quantisers) q = uint8_t(20 + rng() % 10);
        ch.coefficient0 = float_field_nearest(double(int(rng() % 2001) - 1000));
        ch.coefficient1 = float_field_nearest(double(int(rng() % 2001) - 1000));
        for (uint32_t i = 2; i < 200; ++i) {
            const int32_t v = int32_t(8 + rng() % 8);
            ch.values[i] = (rng() & 1) ? -v : v;
        }
        payloads.push_back(tarqa::spectrum_payload({ch}, 11025));
    }
    tarqa::container_options o;
    o.channels = 1;
    o.sample_rate = 11025;
    return {"equal block sizes", tarqa::write_container(o, payloads),
            block_frames_for_rate(11025) * 2};
}

// Stereo at 22050 Hz with sparse random spectra: blocks of unequal sizes.
test_file unequal_blocks(uint32_t blocks) {
    std::mt19937 rng(2);
    std::vector<bytes> payloads;
    for (uint32_t b = 0; b < blocks; ++b) {
        std::vector<tarqa::channel_spectrum> channels;
        for (int c = 0; c < 2; ++c) {
            tarqa::channel_spectrum ch = tarqa::silent_spectrum(22050);
            for (uint8_t &q : ch.quantisers) q = uint8_t(10 + rng() % 10);
            ch.coefficient0 = float_field_nearest(double(int(rng() % 2001) - 1000));
            ch.coefficient1 = float_field_nearest(double(int(rng() % 2001) - 1000));
            const uint32_t used = 100 + rng() % 300;
            for (uint32_t i = 2; i < used; ++i) {
                if (rng() % 3 == 0) ch.values[i] = int32_t(rng() % 401) - 200;
            }
            channels.push_back(ch);
        }
        payloads.push_back(tarqa::spectrum_payload(channels, 22050));
    }
    tarqa::container_options o;
    o.channels = 2;
    o.sample_rate = 22050;
    return {"unequal block sizes", tarqa::write_container(o, payloads),
            block_frames_for_rate(22050) * 4};
}

enum byte_class { SYNC, SIZE, PAYLOAD, CLASSES };
const char *const class_names[CLASSES] = {"sync word", "payload size", "payload"};

struct tally {
    uint64_t count = 0;
    uint64_t at_most_2 = 0;
    uint64_t at_most_3 = 0;
    uint32_t worst = 0;
    void add(uint32_t cost) {
        ++count;
        at_most_2 += cost <= 2;
        at_most_3 += cost <= 3;
        worst = std::max(worst, cost);
    }
    double share(uint64_t part) const {
        return count ? 100.0 * double(part) / double(count) : 100.0;
    }
};

// (a) for one file; returns whether the goals for equal block sizes hold.
bool byte_damage(const test_file &f, bool check_goals) {
    const std::vector<uint64_t> clean = block_hashes(decode(f.box.data), f.block_bytes);
    tally classes[CLASSES];
    tally all;
    std::mt19937 rng(3);
    uint32_t block = 0;
    for (uint32_t at = f.box.data_start; at < f.box.data.size(); ++at) {
        while (block + 1 < f.box.block_offsets.size() && f.box.block_offsets[block + 1] <= at)
            ++block;
        const uint32_t within = at - f.box.block_offsets[block];
        const byte_class cls = within < 2 ? SYNC : within < 4 ? SIZE : PAYLOAD;
        bytes damaged = f.box.data;
        damaged[at] ^= uint8_t(1 + rng() % 255);
        const uint32_t cost = blocks_differing(clean, block_hashes(decode(damaged), f.block_bytes));
        classes[cls].add(cost);
        all.add(cost);
    }
    std::printf("(a) %s: %zu blocks, %llu damaged bytes;", f.name, clean.size(),
                (unsigned long long)all.count);
    for (int c = 0; c < CLASSES; ++c) {
        std::printf(" %s %llu: %.4f%% <= 2 blocks, %.4f%% <= 3, worst %u;", class_names[c],
                    (unsigned long long)classes[c].count, classes[c].share(classes[c].at_most_2),
                    classes[c].share(classes[c].at_most_3), classes[c].worst);
    }
    std::printf(" all: worst %u\n", all.worst);
    if (!check_goals) return true;
    return classes[PAYLOAD].share(classes[PAYLOAD].at_most_2) >= 99.99 && all.worst <= 3;
}

// (b) noise behind the header of `f` (no seek table).
bool noise(const test_file &f, uint32_t megabytes) {
    const bytes header_bytes(f.box.data.begin(), f.box.data.begin() + 24);
    bytes data = header_bytes;
    data[20] = data[21] = data[22] = data[23] = 0;  // no seek table
    std::mt19937_64 rng(4);
    const size_t noise_bytes = size_t(megabytes) << 20;
    data.reserve(24 + noise_bytes);
    for (size_t i = 0; i < noise_bytes; i += 8) {
        const uint64_t r = rng();
        for (int k = 0; k < 8; ++k) data.push_back(uint8_t(r >> (8 * k)));
    }
    const bytes pcm = decode(data);
    const size_t blocks = (pcm.size() + f.block_bytes - 1) / f.block_bytes;
    std::printf(
        "(b) %u MiB of random bytes behind the header of the file with %s: %zu blocks "
        "decoded (%zu bytes of PCM)\n",
        megabytes, f.name, blocks, pcm.size());
    return blocks <= 1;
}

// (c) garbage inserted between blocks k and k + 1, for every k.
void inserted_garbage(const test_file &f) {
    const std::vector<uint64_t> clean = block_hashes(decode(f.box.data), f.block_bytes);
    const uint32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 16, 37, 100, 255, 1000, 5000};
    std::mt19937 rng(5);
    tally all;
    uint64_t cost_sum = 0;
    std::vector<uint64_t> histogram(8);
    std::vector<tally> by_length(std::size(lengths));
    for (uint32_t k = 0; k + 1 < f.box.block_offsets.size(); ++k) {
        for (size_t l = 0; l < std::size(lengths); ++l) {
            const uint32_t length = lengths[l];
            bytes damaged = f.box.data;
            bytes garbage(length);
            for (uint8_t &g : garbage) g = uint8_t(rng());
            damaged.insert(damaged.begin() + f.box.block_offsets[k + 1], garbage.begin(),
                           garbage.end());
            const uint32_t cost =
                blocks_differing(clean, block_hashes(decode(damaged), f.block_bytes));
            all.add(cost);
            by_length[l].add(cost);
            cost_sum += cost;
            ++histogram[std::min<uint32_t>(cost, 7)];
        }
    }
    std::printf(
        "(c) %s: garbage of 1 to 5000 bytes between blocks, %llu cases: mean %.3f "
        "blocks lost, %.2f%% <= 2, worst %u; cases by cost 0..6, 7+:",
        f.name, (unsigned long long)all.count, double(cost_sum) / double(all.count),
        all.share(all.at_most_2), all.worst);
    for (uint64_t h : histogram) std::printf(" %llu", (unsigned long long)h);
    std::printf("; worst by length:");
    for (size_t l = 0; l < std::size(lengths); ++l)
        std::printf(" %u:%u", lengths[l], by_length[l].worst);
    std::printf("\n");
}

}  // namespace

int main() {
    ktr_mem_set_quiet(1);
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (plugin == nullptr || ktr_stream_api_find(ktr_plugin_provider(plugin), &api) != 1) {
        std::fprintf(stderr, "damage_figures: cannot load the plug-in: %s\n", ktr_last_error());
        return 1;
    }
    const test_file equal = equal_blocks(80);
    const test_file unequal = unequal_blocks(40);
    bool met = byte_damage(equal, true);
    byte_damage(unequal, false);
    met = noise(equal, 16) && met;
    met = noise(unequal, 16) && met;
    inserted_garbage(equal);
    inserted_garbage(unequal);
    const uint32_t leaked = ktr_unload_plugin(plugin);
    if (leaked != 0) {
        std::fprintf(stderr, "damage_figures: %u blocks leaked\n", leaked);
        return 1;
    }
    std::printf("goals %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
