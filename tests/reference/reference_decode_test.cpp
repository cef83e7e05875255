// The loaded plug-in against the plain reference decoder: random streams of
// 1 to 8 channels at every frame length, whose payloads use every way of
// coding a spectrum, and the bundled sample, decoded through the stand-in
// host's decode loop and compared sample by sample.
//
// Allowed difference. The plug-in runs its inverse transform in single
// precision and may form the scaled product in single precision before
// rounding; the reference sums in double and rounds the exact product. Both
// round the same real value, so they can only disagree where that value lies
// within the plug-in's rounding error (a few units in the last place of the
// sample, well below 0.01 of a PCM step) of a half-integer: a difference of
// exactly one, in a small fraction of the samples. Anything larger, or a
// different length, is a decoding fault on one side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/loaded_plugin.h"

namespace {

// Fraction of samples that may differ by one. The plug-in's single-precision
// transform errs by about 1e-7 of the frame's largest value, which for these
// loud random frames (scaled peaks of 10^4 to 10^5) is up to about 1e-2 of a
// PCM step; the single-precision product adds up to 2^-9. A sample differs
// only when its exact value lies that close to a half-integer, so a few in a
// thousand at most; the measured fractions stay below 2.3e-3. A systematic
// fault (a wrong weight, a shifted band, another rounding rule) changes far
// more samples, or by more than one. Each differing sample is moreover
// required to lie within that error of a half-integer (rounding_allowance).
constexpr double max_off_by_one_fraction = 5e-3;

// ---- payloads that exercise every coding path --------------------------------

// Largest coefficient value the generator codes: large quantiser steps get
// small magnitudes, so that no sample leaves the 32-bit range after the
// transform (how a converter treats such samples is its own choice).
constexpr double max_coefficient = 2.1e6;

// Which coding paths the generated payloads used, so the test can show that
// every one was compared.
struct path_use {
    uint32_t run_length_index[16] = {};
    uint32_t short_runs = 0;  // run flag 0
    uint32_t width[16] = {};
    uint32_t runs_cut = 0;           // a run that would pass the frame end
    uint32_t zero_in_coded_run = 0;  // magnitude 0 inside a run of width > 0
    uint32_t negative = 0;
    uint32_t quantiser_above_95 = 0;   // used with a non-zero value
    uint32_t zero_exponent_field = 0;  // exponents 24..31
    uint32_t coded_run_after_zero_run_at_edge = 0;
};

struct payload_maker {
    std::mt19937 rng;
    path_use *use;
    uint16_t rate;
    uint32_t frame_length;
    std::vector<uint32_t> edges;  // in pairs of coefficients

    payload_maker(uint32_t seed, uint16_t sample_rate, path_use *paths)
        : rng(seed),
          use(paths),
          rate(sample_rate),
          frame_length(tarqa::frame_length_for(sample_rate)),
          edges(tarqa::band_edges_for(sample_rate)) {}

    uint32_t below(uint32_t n) { return uint32_t(rng() % n); }

    float_field random_float_field() {
        float_field f;
        f.sign = below(2);
        f.mantissa = below(1u << 23);
        // Mostly moderate values, sometimes the zero exponents 24..31.
        f.exponent = below(8) == 0 ? 24 + below(8) : below(17);
        use->zero_exponent_field += f.exponent >= 24;
        return f;
    }

    // One channel: float fields, quantisers (sometimes above 95), and runs of
    // every kind: short and long, cut at the frame end, width 0, widths
    // larger than the values need, zero magnitudes inside coded runs, signs.
    void put_channel(bit_writer &w) {
        w.put_float_field(random_float_field());
        w.put_float_field(random_float_field());
        const uint32_t bands = uint32_t(edges.size()) - 1;
        std::vector<float> steps(bands);
        std::vector<uint32_t> indices(bands);
        for (uint32_t b = 0; b < bands; ++b) {
            indices[b] = below(25) == 0 ? 60 + below(196) : below(20);
            w.put_quantiser_index(indices[b]);
            steps[b] = tarqa::quantiser_step(indices[b]);
        }
        bool zero_run_ended_at_edge = false;
        const uint32_t loudest_width = 4 + below(8);
        uint32_t i = 2;
        while (i < frame_length) {
            coded_run run;
            run.length_index = below(3) == 0 ? -1 : int(below(16));
            const uint32_t count = run.length_index < 0 ? 8 : 8 * run_eighths[run.length_index];
            const uint32_t end = std::min(i + count, frame_length);
            run.width = below(4) == 0 ? 0 : 1 + below(15);
            if (run.length_index < 0)
                ++use->short_runs;
            else
                ++use->run_length_index[run.length_index];
            ++use->width[run.width];
            use->runs_cut += i + count > frame_length;
            if (run.width > 0 && zero_run_ended_at_edge) ++use->coded_run_after_zero_run_at_edge;
            zero_run_ended_at_edge = false;
            if (run.width == 0)
                for (uint32_t e : edges)
                    zero_run_ended_at_edge |= end == 2 * e && end < frame_length;
            if (run.width > 0) {
                for (uint32_t k = i; k < end; ++k) {
                    const uint32_t band = tarqa::band_of(edges, k);
                    const float step = steps[band];
                    // Widths beyond the channel's loudness mostly carry
                    // smaller values, now and then one that needs them all.
                    const uint32_t bits =
                        below(16) == 0 ? run.width : std::min(run.width, loudest_width);
                    uint32_t limit = (1u << bits) - 1;
                    limit = std::min<uint32_t>(limit, uint32_t(max_coefficient / step));
                    // Bands of huge steps carry a rare single unit, or
                    // every sample near them would saturate.
                    const bool huge = step > 1.0e4f;
                    int32_t v = 0;
                    if (huge)
                        v = below(64) == 0 ? 1 : 0;
                    else if (below(3) != 0)
                        v = int32_t(below(limit + 1));
                    if (below(2)) v = -v;
                    use->zero_in_coded_run += v == 0;
                    use->quantiser_above_95 += v != 0 && indices[band] > 95;
                    use->negative += v < 0;
                    run.values.push_back(v);
                }
            }
            w.put_run(run);
            i = end;
        }
    }

    tarqa::bytes block(uint32_t channels) {
        bit_writer w;
        for (uint32_t c = 0; c < channels; c += 2) {
            w.start_section();
            put_channel(w);
            if (c + 1 < channels) put_channel(w);
            w.finish_section();
        }
        return w.bytes();
    }

    static constexpr uint32_t run_eighths[16] = {2,  3,  4,  5,  6,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 16, 32, 64};
};

// ---- the plug-in through the stand-in host ------------------------------------

struct plugin_decode {
    bool ok = false;
    std::vector<int16_t> pcm;
};

int append_pcm(void *context, const void *pcm, uint32_t bytes) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    out->insert(out->end(), p, p + bytes);
    return 1;
}

plugin_decode decode_with_plugin(const ktr_stream_api &api, const std::vector<uint8_t> &data,
                                 uint32_t request) {
    plugin_decode result;
    ktr_source *source = ktr_source_from_memory(data.data(), uint32_t(data.size()));
    void *stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    if (stream != nullptr) {
        std::vector<uint8_t> bytes;
        ktr_decode_report report{};
        result.ok =
            ktr_decode_stream(&api, stream, source, request, append_pcm, &bytes, &report) == 1 &&
            report.framing_lost == 0;
        result.pcm.resize(bytes.size() / 2);
        if (!bytes.empty()) std::memcpy(result.pcm.data(), bytes.data(), result.pcm.size() * 2);
        api.close(stream);
    }
    ktr_source_free(source);
    return result;
}

// How far a sample's exact scaled value may lie from a half-integer and still
// round differently in the plug-in: its transform's error, allowed at 2e-6 of
// the frame's peak (twenty times the accuracy it is built for), plus the
// rounding of the scaled product to single precision (half a unit in the last
// place of a value below 2^15, at most 2^-9).
float rounding_allowance(float peak) { return 2e-6f * peak + 1.0f / 512.0f; }

struct comparison {
    size_t samples = 0;
    size_t off_by_one = 0;
    size_t off_by_one_unexplained = 0;  // where the reference's rounding was safe
    int max_difference = 0;
    size_t first_large = 0;        // index of the first difference above one
    size_t first_unexplained = 0;  // index of the first unexplained one
    double worst_margin = 0.0;     // largest margin among the differing samples
};

comparison compare(const std::vector<int16_t> &plugin, const reference::decoded_stream &ref) {
    comparison c;
    c.samples = std::min(plugin.size(), ref.pcm.size());
    for (size_t i = 0; i < c.samples; ++i) {
        const int d = std::abs(int(plugin[i]) - int(ref.pcm[i]));
        if (d == 1) {
            ++c.off_by_one;
            c.worst_margin = std::max(c.worst_margin, double(ref.margin[i]));
            if (ref.margin[i] > rounding_allowance(ref.peak[i]) && c.off_by_one_unexplained++ == 0)
                c.first_unexplained = i;
        }
        if (d > 1 && c.max_difference <= 1) c.first_large = i;
        c.max_difference = std::max(c.max_difference, d);
    }
    return c;
}

class ReferenceDecode : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded());
        ASSERT_EQ(1, ktr_stream_api_find(plugin.provider(), &api));
    }

    // Decodes `data` both ways and checks the agreement described at the top.
    void check(const std::string &name, const std::vector<uint8_t> &data, uint32_t expected_blocks,
               uint32_t request) {
        SCOPED_TRACE(name);
        const reference::decoded_stream ref = reference::decode_container(data);
        ASSERT_TRUE(ref.ok) << ref.problem;
        ASSERT_EQ(expected_blocks, ref.blocks);
        ASSERT_EQ(
            size_t(expected_blocks) * tarqa::samples_per_block(ref.sample_rate) * ref.channels,
            ref.pcm.size());

        const plugin_decode got = decode_with_plugin(api, data, request);
        ASSERT_TRUE(got.ok) << "the plug-in did not decode the stream cleanly";
        ASSERT_EQ(ref.pcm.size(), got.pcm.size());

        const comparison c = compare(got.pcm, ref);
        std::printf("%-16s %7zu samples, %4zu differ by one (%.2e), largest margin %.4f\n",
                    name.c_str(), c.samples, c.off_by_one, double(c.off_by_one) / double(c.samples),
                    c.worst_margin);
        EXPECT_LE(c.max_difference, 1)
            << "first difference above one at sample " << c.first_large << " (frame "
            << c.first_large / ref.channels << ", channel " << c.first_large % ref.channels
            << "): plug-in " << got.pcm[c.first_large] << ", reference " << ref.pcm[c.first_large];
        EXPECT_LE(double(c.off_by_one), max_off_by_one_fraction * double(c.samples));
        EXPECT_EQ(0u, c.off_by_one_unexplained)
            << "first at sample " << c.first_unexplained << " (frame "
            << c.first_unexplained / ref.channels << ", channel "
            << c.first_unexplained % ref.channels << "): plug-in " << got.pcm[c.first_unexplained]
            << ", reference " << ref.pcm[c.first_unexplained] << ", exact value "
            << ref.margin[c.first_unexplained] << " from a half-integer, frame peak "
            << ref.peak[c.first_unexplained];
        // The streams must be more than silence or saturation for the
        // comparison to mean anything.
        size_t ordinary = 0;
        for (int16_t s : ref.pcm) ordinary += s != 0 && s != 32767 && s != -32768;
        EXPECT_GT(ordinary, ref.pcm.size() / 2);
    }

    loaded_plugin plugin;
    ktr_stream_api api{};
};

TEST_F(ReferenceDecode, RandomStreamsOfEveryChannelCountAndFrameLength) {
    const uint16_t rates[] = {8000, 22050, 44100, 48000};
    path_use use;
    uint32_t seed = 1;
    for (uint8_t channels = 1; channels <= 8; ++channels) {
        for (uint16_t rate : rates) {
            payload_maker maker(seed++, rate, &use);
            const uint32_t blocks = 4;
            std::vector<tarqa::bytes> payloads;
            for (uint32_t b = 0; b < blocks; ++b) payloads.push_back(maker.block(channels));
            tarqa::container_options options;
            options.channels = channels;
            options.sample_rate = rate;
            options.blocks_per_seek_entry = 1 + seed % 3;
            const tarqa::container file = tarqa::write_container(options, payloads);
            check(std::to_string(channels) + " ch at " + std::to_string(rate), file.data, blocks,
                  seed % 2 ? 4096 : 1001);
        }
    }
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_GT(use.run_length_index[k], 0u) << "run-length index " << k;
        EXPECT_GT(use.width[k], 0u) << "width " << k;
    }
    EXPECT_GT(use.short_runs, 0u);
    EXPECT_GT(use.runs_cut, 0u);
    EXPECT_GT(use.zero_in_coded_run, 0u);
    EXPECT_GT(use.negative, 0u);
    EXPECT_GT(use.quantiser_above_95, 0u);
    EXPECT_GT(use.zero_exponent_field, 0u);
    EXPECT_GT(use.coded_run_after_zero_run_at_edge, 0u);
}

// Two mono blocks at 8000 samples per second (frames of 512, tails of 32)
// whose only coefficient is the constant one, at levels 1000 and -1000: the
// second block's first 32 samples blend from the old level to the new one.
// Anchors the reference itself to worked values: 1000 + (16 x -2000) / 32 = 0
// and 1000 + floor(31 x -2000 / 32) = -938.
TEST_F(ReferenceDecode, ConstantLevelsBlendAsWorkedOut) {
    const uint16_t rate = 8000;
    // 11314 x float(2 / sqrt(512)) = 1000.03, so the level rounds to 1000.
    auto level_block = [&](uint32_t sign) {
        bit_writer w;
        w.start_section();
        w.put_float_field(float_field{sign, 11314, 23});
        w.put_float_field(float_field{});
        for (uint32_t b = 0; b < tarqa::band_count_for(rate); ++b) w.put_quantiser_index(0);
        coded_run zeros;  // 8 x 64 coefficients, cut at the frame end
        zeros.length_index = 15;
        w.put_run(zeros);
        w.finish_section();
        return w.bytes();
    };
    tarqa::container_options options;
    options.channels = 1;
    options.sample_rate = rate;
    const tarqa::container file = tarqa::write_container(options, {level_block(0), level_block(1)});

    const reference::decoded_stream ref = reference::decode_container(file.data);
    ASSERT_TRUE(ref.ok) << ref.problem;
    ASSERT_EQ(960u, ref.pcm.size());
    EXPECT_EQ(1000, ref.pcm[0]);
    EXPECT_EQ(1000, ref.pcm[479]);
    EXPECT_EQ(1000, ref.pcm[480]);  // weight 0 of the new level
    EXPECT_EQ(0, ref.pcm[480 + 16]);
    EXPECT_EQ(-938, ref.pcm[480 + 31]);
    EXPECT_EQ(-1000, ref.pcm[480 + 32]);  // past the blend
    EXPECT_EQ(-1000, ref.pcm[959]);

    const plugin_decode got = decode_with_plugin(api, file.data, 4096);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(ref.pcm, got.pcm);
}

TEST_F(ReferenceDecode, BundledSample) {
    std::ifstream in(TARQA_SAMPLE, std::ios::binary);
    ASSERT_TRUE(in) << TARQA_SAMPLE;
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    check("bundled sample", data, 138, 4096);
}

}  // namespace
