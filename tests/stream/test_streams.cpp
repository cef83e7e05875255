/*
 * Makes the containers the stream tests decode, and predicts what is left of them after damage.
 * Spectra are generated per block and channel, turned into payloads and written out by the
 * container writer under the stream's own channel count and rate. The damage function then alters
 * a copy of a finished container at one block, using the writer's block offsets, and lists the
 * blocks a decoder should still deliver. Random streams depend only on their arguments, so a test
 * can build the same one twice.
 */
#include "tests/stream/test_streams.h"

#include <cmath>
#include <random>

std::vector<tarqa::bytes> spectra_stream::payloads() const {
    std::vector<tarqa::bytes> out;
    for (const block_spectra &b : blocks) out.push_back(tarqa::spectrum_payload(b, sample_rate));
    return out;
}

tarqa::container spectra_stream::build(tarqa::container_options options) const {
    // Overrides the caller's channels and rate, which must agree with the payloads; the other
    // options pass through.
    options.channels = channels;
    options.sample_rate = sample_rate;
    return tarqa::write_container(options, payloads());
}

spectra_stream random_stream(uint8_t channels, uint16_t sample_rate, uint32_t block_count,
                             uint32_t seed) {
    // The generator's sequence is fixed by the standard, but adding or reordering a draw below
    // changes everything drawn after it.
    std::mt19937 rng(seed);
    spectra_stream s;
    s.channels = channels;
    s.sample_rate = sample_rate;
    const uint32_t f = s.frame_length();
    for (uint32_t b = 0; b < block_count; ++b) {
        block_spectra spectra;
        for (uint32_t c = 0; c < channels; ++c) {
            tarqa::channel_spectrum ch = tarqa::silent_spectrum(sample_rate);
            for (uint8_t &q : ch.quantisers) q = uint8_t(6 + rng() % 8);
            // The first two coefficients have fields of their own, so the loops over values start
            // at 2. The cast to int comes before the subtraction to allow negative results, here
            // -10000 to 10000.
            ch.coefficient0 = float_field_nearest(double(int(rng() % 20001) - 10000));
            ch.coefficient1 = float_field_nearest(double(int(rng() % 20001) - 10000) / 7);
            // A sparse, mostly low-frequency spectrum with some long gaps.
            for (uint32_t i = 2; i < f / 3; ++i) {
                if (rng() % 6 == 0) ch.values[i] = int32_t(rng() % 4001) - 2000;
            }
            for (uint32_t i = f / 3; i < f; i += 1 + rng() % 97)
                ch.values[i] = int32_t(rng() % 201) - 100;
            spectra.push_back(ch);
        }
        s.blocks.push_back(spectra);
    }
    return s;
}

// Size and sign tell channels apart: 1000, -2000, 3000 and so on. The result fits 16 bits up to
// channel 31.
int16_t channel_level(uint32_t channel) {
    const int level = int(channel + 1) * 1000;
    return int16_t(channel % 2 ? -level : level);
}

spectra_stream level_stream(uint8_t channels, uint16_t sample_rate, uint32_t block_count) {
    spectra_stream s;
    s.channels = channels;
    s.sample_rate = sample_rate;
    // Coefficient 0 alone gives every sample the same value: coefficient 0
    // times the output scale 2 / sqrt(frame length).
    const double scale = 2.0 / std::sqrt(double(s.frame_length()));
    block_spectra spectra;
    for (uint32_t c = 0; c < channels; ++c) {
        tarqa::channel_spectrum ch = tarqa::silent_spectrum(sample_rate);
        // Undoes the output scale: at frame length 1024 it is 2 / 32 = 0.0625, so level 1000 needs
        // a coefficient of 16000.
        ch.coefficient0 = float_field_nearest(channel_level(c) / scale);
        spectra.push_back(ch);
    }
    s.blocks.assign(block_count, spectra);
    return s;
}

const char *damage_name(damage_kind kind) {
    switch (kind) {
    case damage_kind::none: return "none";
    case damage_kind::wrong_sync: return "wrong_sync";
    case damage_kind::size_past_max: return "size_past_max";
    case damage_kind::size_into_next: return "size_into_next";
    case damage_kind::garbage_after: return "garbage_after";
    case damage_kind::cut_inside_block: return "cut_inside_block";
    case damage_kind::cut_inside_sync: return "cut_inside_sync";
    }
    return "?";
}

damaged_container damage(const tarqa::container &clean, uint32_t block_count, damage_kind kind,
                         uint32_t k) {
    damaged_container d;
    d.data = clean.data;
    const uint32_t at = clean.block_offsets[k];
    auto keep = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b < to; ++b) d.delivered.push_back(b);
    };
    // The first block delivered after the damage, if it is not block 0, is
    // blended with a tail other than its clean predecessor's.
    auto resumes_at = [&](uint32_t first) {
        if (first >= block_count) return;
        // Records an index into the delivered list, not a block number. With a wrong sync at block
        // 3 of 9, blocks 0 and 1 are kept and decoding resumes at 4, so index 2 is noted.
        if (first != 0 && (d.delivered.empty() || d.delivered.back() != first - 1))
            d.crossfaded_differently.push_back(uint32_t(d.delivered.size()));
        keep(first, block_count);
    };
    const bool last = k + 1 == block_count;
    switch (kind) {
    case damage_kind::none: keep(0, block_count); break;
    case damage_kind::wrong_sync:
        // The block in front loses its following sync word; the last block
        // is never found by resynchronisation (nothing follows it).
        d.data[at] = 0x98;
        // The test for 0 keeps the unsigned k - 1 from wrapping.
        keep(0, k == 0 ? 0 : k - 1);
        if (k + 2 < block_count) resumes_at(k + 1);
        break;
    case damage_kind::size_past_max:
    case damage_kind::size_into_next: {
        const uint32_t size = d.data[at + 2] | d.data[at + 3] << 8;
        // The second form points 40 bytes beyond the block's real end.
        const uint32_t wrong = kind == damage_kind::size_past_max ? 0xFFFFu : size + 40;
        d.data[at + 2] = uint8_t(wrong);
        d.data[at + 3] = uint8_t(wrong >> 8);
        keep(0, k);
        if (k + 2 < block_count) resumes_at(k + 1);
        break;
    }
    case damage_kind::garbage_after: {
        const uint32_t end = last ? uint32_t(d.data.size()) : clean.block_offsets[k + 1];
        std::vector<uint8_t> garbage(37);
        for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(0x30 + i * 5);
        d.data.insert(d.data.begin() + end, garbage.begin(), garbage.end());
        // Block k is lost although its own bytes are intact, because no sync word follows where
        // its size says.
        keep(0, k);
        if (k + 2 < block_count) resumes_at(k + 1);
        break;
    }
    case damage_kind::cut_inside_block:
        d.data.resize(at + 10);
        keep(0, k);
        break;
    case damage_kind::cut_inside_sync:
        d.data.resize(at + 1);
        // Unlike with a wrong sync, block k - 1 still counts as delivered, though just one byte
        // follows it.
        keep(0, k);
        break;
    }
    return d;
}
