// Inputs and decode helpers shared by the robustness tests.
#ifndef TARQA_TESTS_ROBUST_ROBUST_STREAMS_H
#define TARQA_TESTS_ROBUST_ROBUST_STREAMS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

struct named_container {
    std::string name;
    spectra_stream stream;
    tarqa::container box;
};

// Small well-formed containers over every rate class, channel counts 1 to
// 8, and the seek-table shapes (per block, per two blocks, none).
inline std::vector<named_container> well_formed_containers() {
    struct shape {
        uint8_t channels;
        uint16_t rate;
        uint32_t blocks;
        uint32_t per_entry;
    };
    const shape shapes[] = {{1, 11025, 5, 1}, {2, 11025, 4, 2}, {2, 22050, 3, 1}, {1, 44100, 3, 0},
                            {3, 8000, 3, 1},  {5, 16000, 2, 1}, {8, 11025, 2, 1}};
    std::vector<named_container> out;
    for (const shape &s : shapes) {
        named_container c;
        c.name = std::to_string(s.channels) + "ch_" + std::to_string(s.rate) + "_per" +
                 std::to_string(s.per_entry);
        c.stream = random_stream(s.channels, s.rate, s.blocks, 40 + s.channels + s.rate);
        tarqa::container_options o;
        o.blocks_per_seek_entry = s.per_entry;
        c.box = c.stream.build(o);
        out.push_back(std::move(c));
    }
    return out;
}

// Byte offset just past block b.
inline uint32_t block_end(const tarqa::container &box, uint32_t b) {
    return b + 1 < box.block_offsets.size() ? box.block_offsets[b + 1] : uint32_t(box.data.size());
}

// Opens `data` and decodes it all with the host's decode loop: fetches of at
// most `fetch_limit` bytes from offset `limit_from` on (0: no limit) and
// requests of `request` bytes. `opened` says whether open succeeded.
inline std::vector<uint8_t> decode_with(const stream_plugin &p, const std::vector<uint8_t> &data,
                                        uint32_t fetch_limit, uint32_t limit_from, uint32_t request,
                                        bool *opened = nullptr) {
    host_stream s(p, data);
    if (fetch_limit) ktr_source_limit(s.source, fetch_limit, limit_from);
    const bool ok = s.open();
    if (opened) *opened = ok;
    if (!ok) return {};
    return s.decode_all(request);
}

// Damaged containers, containers with random changes, and noise behind a
// valid header.
inline std::vector<std::vector<uint8_t>> all_kinds_of_input() {
    std::vector<std::vector<uint8_t>> inputs;
    for (const named_container &c : well_formed_containers()) {
        inputs.push_back(c.box.data);
        const uint32_t blocks = uint32_t(c.box.block_offsets.size());
        for (damage_kind kind : {damage_kind::wrong_sync, damage_kind::size_past_max,
                                 damage_kind::size_into_next, damage_kind::garbage_after,
                                 damage_kind::cut_inside_block, damage_kind::cut_inside_sync}) {
            for (uint32_t k = 0; k < blocks; ++k)
                inputs.push_back(damage(c.box, blocks, kind, k).data);
        }
    }
    std::mt19937 rng(5);
    const std::vector<named_container> clean = well_formed_containers();
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> data = clean[rng() % clean.size()].box.data;
        const int changes = 1 + int(rng() % 8);
        for (int j = 0; j < changes; ++j) {
            const size_t at = 24 + rng() % (data.size() - 24);
            switch (rng() % 3) {
            case 0: data[at] = uint8_t(rng()); break;
            case 1: data.insert(data.begin() + at, uint8_t(rng())); break;
            default: data.erase(data.begin() + at); break;
            }
        }
        inputs.push_back(data);
    }
    for (uint32_t largest : {8u, 100u, 3000u}) {
        std::vector<uint8_t> noise =
            tarqa::make_header(tarqa::container_magic, 0, 2, 11025, 0, largest, 0, 0);
        for (int j = 0; j < 6000; ++j) noise.push_back(uint8_t(rng()));
        inputs.push_back(noise);
    }
    return inputs;
}

// Whether `part` is a prefix of `whole`.
inline bool is_prefix(const std::vector<uint8_t> &part, const std::vector<uint8_t> &whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

#endif
