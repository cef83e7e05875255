// Writes the seed corpora of the fuzz harnesses:
//
//   make_fuzz_corpus DIR   writes DIR/stream_fuzz/ and DIR/payload_fuzz/
//
// The committed corpora in fuzz/corpus/ come from this tool (run it with
// fuzz/corpus as DIR after changing it). Every file is small: the fuzzer
// grows what it needs from them.
//
// stream_fuzz inputs: an 8-byte control prefix (see stream_fuzz.cpp) and a
// container made with the container writer, clean, damaged or odd.
// payload_fuzz inputs: a 3-byte control prefix (see payload_fuzz.cpp) and
// one channel group's payload.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"
#include "format/container_format.h"
#include "tests/stream/test_streams.h"

namespace fs = std::filesystem;
using tarqa::bytes;

namespace {

void write_file(const fs::path &path, const bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out) {
        std::fprintf(stderr, "make_fuzz_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The stream harness's control prefix.
struct control {
    uint8_t options = 0;
    uint16_t fetch_limit = 0;
    uint16_t request = 4096;
    uint8_t seek_after = 0;
    uint16_t seek_fraction = 0;
};

bytes with_control(const control &c, const bytes &container) {
    bytes out;
    out.push_back(c.options);
    tarqa::put_u16le(out, c.fetch_limit);
    tarqa::put_u16le(out, uint16_t(c.request - 1));
    out.push_back(c.seek_after);
    tarqa::put_u16le(out, c.seek_fraction);
    out.insert(out.end(), container.begin(), container.end());
    return out;
}

void stream_corpus(const fs::path &dir) {
    fs::create_directories(dir);
    auto put = [&](const std::string &name, const control &c, const bytes &container) {
        write_file(dir / name, with_control(c, container));
    };
    const control plain;

    // Clean containers of every rate class and channel count 1 to 8.
    struct shape {
        uint8_t channels;
        uint16_t rate;
        uint32_t blocks;
    };
    const shape shapes[] = {{1, 11025, 3}, {2, 11025, 3}, {2, 22050, 2}, {1, 44100, 2},
                            {3, 8000, 2},  {4, 11025, 2}, {5, 8000, 2},  {6, 11025, 1},
                            {7, 8000, 1},  {8, 11025, 1}};
    for (const shape &s : shapes) {
        const tarqa::container c = random_stream(s.channels, s.rate, s.blocks, s.channels).build();
        put("clean_" + std::to_string(s.channels) + "ch_" + std::to_string(s.rate), plain, c.data);
    }

    // Small blocks of constant levels, in several seek-table shapes.
    const spectra_stream levels = level_stream(2, 11025, 6);
    tarqa::container_options per_two;
    per_two.blocks_per_seek_entry = 2;
    tarqa::container_options no_table;
    no_table.blocks_per_seek_entry = 0;
    const tarqa::container level_clean = levels.build();
    put("levels_table_per_block", plain, level_clean.data);
    put("levels_table_per_two", plain, levels.build(per_two).data);
    put("levels_no_table", plain, levels.build(no_table).data);

    // The host's ways of calling: fetch limits, request sizes, seeks,
    // a refused allocation, other block alignments.
    control c = plain;
    c.fetch_limit = 1;
    put("levels_fetch_1", c, level_clean.data);
    c.fetch_limit = 7;
    c.options = 1;  // short reads during open too
    put("levels_fetch_7_from_open", c, level_clean.data);
    c = plain;
    c.request = 1;
    put("levels_request_1", c, level_clean.data);
    c.request = 7;
    c.fetch_limit = 3;
    put("levels_request_7_fetch_3", c, level_clean.data);
    c = plain;
    c.request = 500;
    c.options = 2;  // seek as a host makes it
    c.seek_after = 2;
    c.seek_fraction = 0x8000;
    put("levels_host_seek_half", c, level_clean.data);
    c.options = 2 | 0x40 | 0x80;  // with the position given to the seek, twice
    c.seek_fraction = 0x2000;
    put("levels_seek_twice", c, level_clean.data);
    c.options = 4;  // the property written alone
    c.seek_fraction = 0xC000;
    put("levels_property_seek", c, level_clean.data);
    c = plain;
    c.options = 8;
    put("levels_refused_memory", c, level_clean.data);
    c.options = 0x30;
    put("levels_aligned_48", c, level_clean.data);

    // Damage of every kind, in the middle and at the last block.
    const spectra_stream damaged = random_stream(2, 11025, 4, 7);
    const tarqa::container base = damaged.build();
    for (damage_kind kind : {damage_kind::wrong_sync, damage_kind::size_past_max,
                             damage_kind::size_into_next, damage_kind::garbage_after,
                             damage_kind::cut_inside_block, damage_kind::cut_inside_sync}) {
        for (uint32_t k : {1u, 3u}) {
            put(std::string("damaged_") + damage_name(kind) + "_" + std::to_string(k), plain,
                damage(base, 4, kind, k).data);
        }
    }

    // Odd headers and inputs.
    auto header = [](uint32_t magic, uint8_t channels, uint16_t rate, uint32_t largest,
                     uint32_t entries) {
        return tarqa::make_header(magic, 0, channels, rate, 1000, largest, 4096, entries);
    };
    put("header_only", plain, header(CONTAINER_MAGIC, 2, 44100, 100, 0));
    bytes short_header = header(CONTAINER_MAGIC, 2, 44100, 100, 0);
    short_header.resize(23);
    put("header_23_bytes", plain, short_header);
    put("header_wrong_magic", plain, header(0x42434632u, 2, 44100, 100, 0));
    put("header_0_channels", plain, header(CONTAINER_MAGIC, 0, 44100, 100, 0));
    put("header_9_channels", plain, header(CONTAINER_MAGIC, 9, 44100, 100, 0));
    put("header_rate_0", plain, header(CONTAINER_MAGIC, 1, 0, 100, 0));
    put("header_huge_block", plain, header(CONTAINER_MAGIC, 2, 44100, 0xFFFFFFF0u, 0));
    put("header_huge_table", plain, header(CONTAINER_MAGIC, 2, 44100, 100, 0x40000000u));
    bytes table_short = header(CONTAINER_MAGIC, 1, 11025, 100, 300);
    table_short.resize(24 + 300);
    put("seek_table_short", plain, table_short);

    // Noise behind a valid header.
    std::mt19937 rng(11);
    bytes noise = header(CONTAINER_MAGIC, 2, 11025, 400, 0);
    for (int i = 0; i < 2000; ++i) noise.push_back(uint8_t(rng()));
    put("noise_after_header", plain, noise);
    // Sync words and sizes that almost frame.
    bytes near = header(CONTAINER_MAGIC, 1, 11025, 60, 0);
    for (int i = 0; i < 40; ++i) {
        for (int b : {0x99, 0x99, i % 12, 0x00}) near.push_back(uint8_t(b));
        for (int j = 0; j < (i % 12); ++j) near.push_back(uint8_t(rng()));
    }
    put("almost_framed", plain, near);
}

bytes with_payload_control(uint8_t options, uint16_t rate, const bytes &payload) {
    bytes out{options};
    tarqa::put_u16le(out, rate);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void payload_corpus(const fs::path &dir) {
    fs::create_directories(dir);
    const uint16_t class_rates[3] = {11025, 22050, 44100};
    uint32_t seed = 1;
    for (uint8_t rate_class = 0; rate_class < 3; ++rate_class) {
        const uint16_t rate = class_rates[rate_class];
        for (uint8_t channels = 1; channels <= 2; ++channels) {
            const spectra_stream s = random_stream(channels, rate, 1, seed++);
            const bytes payload = tarqa::spectrum_payload(s.blocks[0], rate);
            const std::string name = std::to_string(rate) + "_" + std::to_string(channels) + "ch";
            const uint8_t base = uint8_t(rate_class | (channels == 2 ? 4 : 0));
            write_file(dir / (name + "_first"), with_payload_control(base, 0, payload));
            write_file(dir / (name + "_blend"), with_payload_control(base | 16, 0, payload));
            if (channels == 2) {
                write_file(dir / (name + "_planar"),
                           with_payload_control(base | 8 | 16, 0, payload));
            }
            // Cut short: the second channel (or the first) runs out.
            bytes cut(payload.begin(), payload.begin() + payload.size() / 2);
            write_file(dir / (name + "_cut_half"), with_payload_control(base | 16, 0, cut));
            bytes odd(payload.begin(), payload.end() - 1);
            write_file(dir / (name + "_size_not_words"), with_payload_control(base, 0, odd));
        }
    }
    // Rates of the fourth class: any 16-bit value, 0 (no bands) included.
    for (uint16_t rate : {0, 1, 8000, 22049, 44099, 65535}) {
        const spectra_stream s = random_stream(2, rate, 1, seed++);
        write_file(
            dir / ("rate_" + std::to_string(rate)),
            with_payload_control(3 | 4 | 16, rate, tarqa::spectrum_payload(s.blocks[0], rate)));
    }
    write_file(dir / "empty_payload", with_payload_control(2 | 4 | 16, 0, {}));
    write_file(dir / "one_word", with_payload_control(0, 0, {0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
        return 2;
    }
    const fs::path root(argv[1]);
    stream_corpus(root / "stream_fuzz");
    payload_corpus(root / "payload_fuzz");
    return 0;
}
