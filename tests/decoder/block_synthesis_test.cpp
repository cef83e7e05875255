#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/block_synthesis.h"
#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/decoder_setup.h"
#include "decoder/pcm_convert.h"
#include "encoder/bit_writer.h"
#include "tests/decoder/channel_model.h"
#include "tests/decoder/guarded_buffer.h"
#include "transform/inverse_dct.h"

namespace {

const int16_t SENTINEL = 0x5A5A;
const double PI = 3.14159265358979323846;

// A decoder record with its group's output and scratch, all 16-byte aligned,
// and sentinels after the output to catch writes past frame_bytes.
struct group_state {
    alignas(16) uint8_t record_memory[1024];
    alignas(16) int16_t output[2 * 2048 + 64];
    alignas(16) float scratch[2 * 2048];
    decoder_record *record;
    band_layout layout;

    group_state(uint32_t rate, uint32_t channels, uint32_t flags) {
        record = decoder_setup(record_memory, rate, channels, flags);
        layout = band_layout::of(*record);
        for (int16_t &v : output) v = SENTINEL;
    }

    // Decodes one frame of `payload` (the whole block payload) with the
    // record's crossfade shift unless this is the first frame.
    uint32_t decode(const synthesis_forms &forms, const uint8_t *payload, const uint8_t *end,
                    bool first) {
        const decoder_record &r = *record;
        return decode_group_frame_with_forms(
            &forms, payload, r.frame_length, r.output_scale, r.channel_count, r.flags, r.cos_count,
            r.transform_table, output, end, r.band_count, r.band_edges, scratch, r.tail_bytes,
            first ? 0 : r.crossfade_shift, r.tail);
    }
    uint32_t decode(const synthesis_forms &forms, const std::vector<uint8_t> &payload, bool first) {
        return decode(forms, payload.data(), payload.data() + payload.size(), first);
    }
    std::vector<int16_t> tail() const {
        return std::vector<int16_t>(record->tail, record->tail + record->tail_bytes / 2);
    }
    bool untouched_beyond_frame() const {
        for (uint32_t i = record->frame_bytes / 2; i < sizeof output / sizeof output[0]; ++i) {
            if (output[i] != SENTINEL) return false;
        }
        return true;
    }
};

std::vector<uint8_t> section_of(const std::vector<channel_fields> &channels) {
    bit_writer w;
    w.start_section();
    for (const channel_fields &ch : channels) ch.write(w);
    w.finish_section();
    return w.bytes();
}

// Forms to run: every crossfade form with its matching conversion, limited
// to what this processor has.
struct form_set {
    const char *name;
    synthesis_forms forms;
    uint32_t needs;
};
std::vector<form_set> available_form_sets() {
    const std::vector<form_set> all = {
        {"plain", {float_to_pcm_mono_plain, float_to_pcm_stereo_plain, crossfade_tail_plain}, 0},
        {"mmx", {float_to_pcm_mono_plain, float_to_pcm_stereo_plain, crossfade_tail_mmx}, CPU_MMX},
        {"sse2", {float_to_pcm_mono_sse2, float_to_pcm_stereo_sse2, crossfade_tail_sse2}, CPU_SSE2},
    };
    std::vector<form_set> usable;
    for (const form_set &f : all) {
        if ((probe_cpu_features() & f.needs) == f.needs) usable.push_back(f);
    }
    return usable;
}

// What one group's frame must produce, built from the channels' PCM (their
// spectra through inverse_dct and the given conversion) by the layout rules.
struct expected_frame {
    std::vector<int16_t> output;  // the first frame_bytes / 2 values written
    std::vector<int16_t> tail;
};

std::vector<int16_t> channel_pcm(const std::vector<float> &spectrum, const decoder_record &r,
                                 pcm_mono_fn convert) {
    alignas(16) static float samples[2048];
    alignas(16) static int16_t pcm[2048];
    std::copy(spectrum.begin(), spectrum.end(), samples);
    inverse_dct(samples, r.frame_length, r.cos_count, r.transform_table);
    convert(samples, r.frame_length, r.output_scale, pcm);
    return std::vector<int16_t>(pcm, pcm + r.frame_length);
}

int16_t blend(int16_t old_value, int16_t new_value, uint32_t i, uint32_t shift) {
    const int32_t product = (int32_t)i * ((int32_t)new_value - old_value);
    return (int16_t)(old_value + (int32_t)std::floor((double)product / (double)(1u << shift)));
}

expected_frame expect_frame(const decoder_record &r, const std::vector<std::vector<int16_t>> &pcm,
                            const std::vector<int16_t> &old_tail, bool first) {
    const uint32_t F = r.frame_length, T = r.tail_bytes / 2, s = first ? 0 : r.crossfade_shift;
    expected_frame e;
    if (r.channel_count == 1) {
        e.output = pcm[0];
        for (uint32_t i = 0; s && i < T; ++i) e.output[i] = blend(old_tail[i], pcm[0][i], i, s);
        e.tail.assign(e.output.end() - T, e.output.end());
    } else if (!(r.flags & DECODER_FLAG_PLANAR)) {
        for (uint32_t k = 0; k < F; ++k) {
            e.output.push_back(pcm[0][k]);
            e.output.push_back(pcm[1][k]);
        }
        // Over the interleaved values: left of frame k weighs 2k, right 2k + 1.
        for (uint32_t i = 0; s && i < T; ++i) e.output[i] = blend(old_tail[i], e.output[i], i, s);
        e.tail.assign(e.output.end() - T, e.output.end());
    } else {
        // Channel 0's first F - h samples, then all of channel 1's; each
        // channel blends with its half of the tail, shift s - 1.
        const uint32_t h = T / 2;
        std::vector<int16_t> c0 = pcm[0], c1 = pcm[1];
        for (uint32_t i = 0; s && i < h; ++i) {
            c0[i] = blend(old_tail[i], c0[i], i, s - 1);
            c1[i] = blend(old_tail[h + i], c1[i], i, s - 1);
        }
        e.output.assign(c0.begin(), c0.end() - h);
        e.output.insert(e.output.end(), c1.begin(), c1.end());
        e.tail.assign(c0.end() - h, c0.end());
        e.tail.insert(e.tail.end(), c1.end() - h, c1.end());
    }
    return e;
}

struct layout_case {
    const char *name;
    uint32_t rate, channels, flags;
};
const layout_case layout_cases[] = {
    {"mono 512", 11025, 1, 0},
    {"mono 1024", 22050, 1, 0},
    {"mono 2048", 44100, 1, 0},
    {"interleaved 512", 8000, 2, 0},
    {"interleaved 1024", 32000, 2, 0},
    {"interleaved 2048", 44100, 2, 0},
    {"planar 512", 11025, 2, DECODER_FLAG_PLANAR},
    {"planar 1024", 22050, 2, DECODER_FLAG_PLANAR},
    {"planar 2048", 48000, 2, DECODER_FLAG_PLANAR},
};

// Random channels of moderate loudness: a handful of bands carry most of the
// energy, so the PCM spans the int16 range without saturating everywhere.
channel_fields moderate_channel(std::mt19937 &rng, const band_layout &layout) {
    channel_fields ch = random_channel(rng, layout);
    for (uint32_t &index : ch.indices) index = rng() % 12;
    for (coded_run &run : ch.runs) {
        if (run.width > 6) {
            run.width = 6;
            for (int32_t &v : run.values) v = v % 63;
        }
    }
    ch.c0 = float_field_nearest(((double)(rng() % 2001) - 1000.0) * 8);
    ch.c1 = float_field_nearest(((double)(rng() % 2001) - 1000.0) * 8);
    return ch;
}

// Three consecutive frames of every layout through every form set, compared
// value for value with the layout rules applied to each channel's PCM.
TEST(BlockSynthesis, LayoutsAndCrossfadeFollowTheRules) {
    for (const layout_case &lc : layout_cases) {
        for (const form_set &fs : available_form_sets()) {
            SCOPED_TRACE(::testing::Message() << lc.name << ", " << fs.name << " forms");
            group_state g(lc.rate, lc.channels, lc.flags);
            const decoder_record &r = *g.record;
            std::mt19937 rng(lc.rate * 3 + lc.channels);
            std::vector<int16_t> old_tail;
            for (int frame = 0; frame < 3; ++frame) {
                std::vector<channel_fields> fields;
                std::vector<std::vector<int16_t>> pcm;
                for (uint32_t c = 0; c < r.channel_count; ++c) {
                    fields.push_back(moderate_channel(rng, g.layout));
                    pcm.push_back(channel_pcm(fields.back().spectrum(g.layout), r,
                                              fs.forms.float_to_pcm_mono));
                }
                const std::vector<uint8_t> payload = section_of(fields);
                const bool first = frame == 0;
                const expected_frame e = expect_frame(r, pcm, old_tail, first);
                ASSERT_EQ(payload.size(), g.decode(fs.forms, payload, first));
                ASSERT_LE(e.output.size(), r.frame_bytes / 2);
                for (size_t i = 0; i < e.output.size(); ++i) {
                    ASSERT_EQ(e.output[i], g.output[i]) << "frame " << frame << " value " << i;
                }
                ASSERT_EQ(e.tail, g.tail()) << "frame " << frame;
                ASSERT_TRUE(g.untouched_beyond_frame());
                old_tail = e.tail;
            }
        }
    }
}

// The SSE2 conversion may differ from the plain one by one unit where the
// single-precision product crosses a half-integer; through the blend such a
// difference stays one unit. Counted over many random frames of every
// layout and tail size.
TEST(BlockSynthesis, VectorFormsMatchPlainWithinOneUnit) {
    if (!(probe_cpu_features() & CPU_SSE2)) GTEST_SKIP() << "no SSE2";
    const synthesis_forms plain = {float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                   crossfade_tail_plain};
    const synthesis_forms sse2 = {float_to_pcm_mono_sse2, float_to_pcm_stereo_sse2,
                                  crossfade_tail_sse2};
    uint64_t compared = 0, differing = 0;
    for (const layout_case &lc : layout_cases) {
        SCOPED_TRACE(lc.name);
        group_state a(lc.rate, lc.channels, lc.flags), b(lc.rate, lc.channels, lc.flags);
        std::mt19937 rng(lc.rate + 17 * lc.channels + lc.flags);
        for (int frame = 0; frame < 40; ++frame) {
            std::vector<channel_fields> fields;
            for (uint32_t c = 0; c < lc.channels; ++c) {
                fields.push_back(frame % 4 == 3 ? random_channel(rng, a.layout)
                                                : moderate_channel(rng, a.layout));
            }
            const std::vector<uint8_t> payload = section_of(fields);
            ASSERT_EQ(payload.size(), a.decode(plain, payload, frame == 0));
            ASSERT_EQ(payload.size(), b.decode(sse2, payload, frame == 0));
            for (uint32_t i = 0; i < a.record->frame_bytes / 2; ++i) {
                ++compared;
                if (a.output[i] != b.output[i]) {
                    ++differing;
                    ASSERT_EQ(1, std::abs(a.output[i] - b.output[i])) << "frame " << frame;
                }
            }
            // The tail carries the same values into the next frame's blend.
            const std::vector<int16_t> ta = a.tail(), tb = b.tail();
            for (size_t i = 0; i < ta.size(); ++i) ASSERT_LE(std::abs(ta[i] - tb[i]), 1);
        }
    }
    std::printf("plain and SSE2 synthesis differ in %llu of %llu values\n",
                (unsigned long long)differing, (unsigned long long)compared);
    EXPECT_LT(differing * 1000, compared);
}

// One coefficient j of amplitude A gives A cos(pi j (k + 1/2) / F) per
// sample, times the output scale, rounded to even: exact except that a value
// within the transform's error of a half-integer may round either way.
TEST(BlockSynthesis, SingleCoefficientGivesTheScaledCosine) {
    for (uint32_t rate : {8000u, 22050u, 44100u}) {
        group_state g(rate, 1, 0);
        const decoder_record &r = *g.record;
        const uint32_t F = r.frame_length;
        for (uint32_t j : {1u, 2u, 3u, 37u, F / 2, F - 1}) {
            SCOPED_TRACE(::testing::Message() << "F " << F << " coefficient " << j);
            channel_fields ch = silent_channel(g.layout);
            double amplitude;
            if (j == 1) {
                ch.c1 = float_field_nearest(-24000.0 / r.output_scale);
                amplitude = float_field_value(ch.c1);
            } else {
                // Coefficient j alone in a coded run; the rest zero runs.
                uint32_t band = 0;
                while (band + 1 < g.layout.band_count && 2 * g.layout.band_edges[band + 1] <= j) {
                    ++band;
                }
                ch.indices[band] = 60;  // step about 9638
                const int32_t v =
                    (int32_t)std::lround(30000.0 / r.output_scale / step_for_index(60));
                ch.runs.clear();
                uint32_t i = 2;
                while (i < F) {
                    coded_run run;
                    if (j >= i && j < i + 8) {
                        run.width = magnitude_width(v);
                        run.values.assign(std::min(8u, F - i), 0);
                        run.values[j - i] = v;
                    }
                    ch.runs.push_back(run);
                    i = run_end(run, i, F);
                }
                amplitude = (double)ch.spectrum(g.layout)[j];
                ASSERT_NE(0.0, amplitude);
            }
            const std::vector<uint8_t> payload = section_of({ch});
            const uint32_t consumed =
                decode_group_frame(payload.data(), F, r.output_scale, 1, r.flags, r.cos_count,
                                   r.transform_table, g.output, payload.data() + payload.size(),
                                   r.band_count, r.band_edges, g.scratch, r.tail_bytes, 0, r.tail);
            ASSERT_EQ(payload.size(), consumed);
            const double peak = std::fabs(amplitude * r.output_scale);
            // The transform's error stays below 4e-7 of the peak; the vector
            // conversion's single-precision product adds up to 6e-8.
            const double tolerance = 6e-7 * peak;
            int near_half = 0;
            for (uint32_t k = 0; k < F; ++k) {
                const double exact =
                    amplitude * std::cos(PI * j * (k + 0.5) / F) * (double)r.output_scale;
                const double nearest = std::nearbyint(exact);
                const double below = std::floor(exact);
                if (std::fabs(exact - below - 0.5) <= tolerance) {
                    ++near_half;
                    ASSERT_TRUE(g.output[k] == below || g.output[k] == below + 1)
                        << "sample " << k << " exact " << exact;
                } else {
                    ASSERT_EQ(nearest, g.output[k]) << "sample " << k << " exact " << exact;
                }
            }
            EXPECT_LT(near_half * 10, (int)F) << "tolerance too wide to test anything";
            EXPECT_EQ(std::vector<int16_t>(g.output + F - r.tail_bytes / 2, g.output + F),
                      g.tail());
        }
    }
}

// Two frames of constant level (a lone coefficient 0) joined by the blend.
void decode_constant(group_state &g, const synthesis_forms &forms, double level, bool first) {
    std::vector<channel_fields> fields;
    for (uint32_t c = 0; c < g.record->channel_count; ++c) {
        channel_fields ch = silent_channel(g.layout);
        ch.c0 = float_field_nearest(level / g.record->output_scale);
        fields.push_back(ch);
    }
    const std::vector<uint8_t> payload = section_of(fields);
    ASSERT_EQ(payload.size(), g.decode(forms, payload, first));
}

TEST(BlockSynthesis, CrossfadeJoinsTwoFrames) {
    for (const form_set &fs : available_form_sets()) {
        SCOPED_TRACE(fs.name);
        {
            // Mono, frame 512, tail 32, shift 5: 1000 fading into -1000.
            group_state g(8000, 1, 0);
            ASSERT_EQ(5u, g.record->crossfade_shift);
            decode_constant(g, fs.forms, 1000.25, true);
            for (int k = 0; k < 512; ++k) ASSERT_EQ(1000, g.output[k]) << k;
            EXPECT_EQ(std::vector<int16_t>(32, 1000), g.tail());
            decode_constant(g, fs.forms, -1000.25, false);
            EXPECT_EQ(1000, g.output[0]);
            EXPECT_EQ(0, g.output[16]);
            EXPECT_EQ(-938, g.output[31]);
            for (int i = 0; i < 32; ++i) ASSERT_EQ(blend(1000, -1000, i, 5), g.output[i]) << i;
            for (int k = 32; k < 512; ++k) ASSERT_EQ(-1000, g.output[k]) << k;
            EXPECT_EQ(std::vector<int16_t>(32, -1000), g.tail());
        }
        {
            // Interleaved at 44100: shift 8 over 256 interleaved values, from
            // full positive to full negative scale.
            group_state g(44100, 2, 0);
            ASSERT_EQ(8u, g.record->crossfade_shift);
            decode_constant(g, fs.forms, 40000.0, true);
            decode_constant(g, fs.forms, -40000.0, false);
            EXPECT_EQ(32767, g.output[0]);
            EXPECT_EQ(-1, g.output[128]);
            for (int i = 0; i < 256; ++i) ASSERT_EQ(blend(32767, -32768, i, 8), g.output[i]) << i;
            for (int i = 256; i < 4096; ++i) ASSERT_EQ(-32768, g.output[i]) << i;
        }
    }
}

// Planar pair below 22050 Hz: channel 0's samples 0..479, then channel 1's;
// the tail holds channel 0's samples 480..511, then channel 1's.
TEST(BlockSynthesis, PlanarFrameOf512) {
    group_state g(11025, 2, DECODER_FLAG_PLANAR);
    const decoder_record &r = *g.record;
    ASSERT_EQ(128u, r.tail_bytes);
    ASSERT_EQ(6u, r.crossfade_shift);
    std::vector<channel_fields> fields = {silent_channel(g.layout), silent_channel(g.layout)};
    fields[0].c1 = float_field_nearest(20000.0 / r.output_scale);
    fields[1].c1 = float_field_nearest(-12000.0 / r.output_scale);
    const std::vector<uint8_t> payload = section_of(fields);
    const synthesis_forms plain = {float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                   crossfade_tail_plain};
    ASSERT_EQ(payload.size(), g.decode(plain, payload, true));
    const std::vector<int16_t> c0 =
        channel_pcm(fields[0].spectrum(g.layout), r, float_to_pcm_mono_plain);
    const std::vector<int16_t> c1 =
        channel_pcm(fields[1].spectrum(g.layout), r, float_to_pcm_mono_plain);
    for (int k = 0; k < 480; ++k) ASSERT_EQ(c0[k], g.output[k]) << k;
    for (int k = 0; k < 480; ++k) ASSERT_EQ(c1[k], g.output[480 + k]) << k;
    const std::vector<int16_t> tail = g.tail();
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(c0[480 + k], tail[k]) << k;
        ASSERT_EQ(c1[480 + k], tail[32 + k]) << k;
    }
    ASSERT_GT(c0[0], 20000 * 0.99);  // the cosine's first sample, near its peak
    ASSERT_LT(c1[0], -12000 * 0.99);
}

// Channel 1's fields are cut off by the payload end: it is silent for the
// frame (its old tail fades to zero), channel 0 plays normally, and every
// word read counts as consumed.
TEST(BlockSynthesis, FailedChannelBecomesSilence) {
    for (uint32_t flags : {0u, DECODER_FLAG_PLANAR}) {
        for (const form_set &fs : available_form_sets()) {
            SCOPED_TRACE(::testing::Message() << fs.name << (flags ? " planar" : " interleaved"));
            group_state g(22050, 2, flags);
            const decoder_record &r = *g.record;
            std::mt19937 rng(99);
            std::vector<channel_fields> first = {moderate_channel(rng, g.layout),
                                                 moderate_channel(rng, g.layout)};
            ASSERT_EQ(section_of(first).size(), g.decode(fs.forms, section_of(first), true));
            const std::vector<int16_t> old_tail = g.tail();

            std::vector<channel_fields> second = {moderate_channel(rng, g.layout),
                                                  moderate_channel(rng, g.layout)};
            bit_writer w;
            w.start_section();
            second[0].write(w);
            const uint64_t channel0_end = w.bit_position();
            second[1].write(w);
            w.finish_section();
            std::vector<uint8_t> payload = w.bytes();
            const size_t cut = (size_t)((channel0_end + 31) / 32 * 4) + 8;  // into channel 1
            ASSERT_LT(cut, payload.size());
            payload.resize(cut);

            guarded_buffer guard(payload.size());
            const uint8_t *at = guard.place_at_end(payload);
            ASSERT_EQ(cut, g.decode(fs.forms, at, at + cut, false));

            const std::vector<int16_t> c0 =
                channel_pcm(second[0].spectrum(g.layout), r, fs.forms.float_to_pcm_mono);
            const std::vector<int16_t> silent(r.frame_length, 0);
            const expected_frame e = expect_frame(r, {c0, silent}, old_tail, false);
            for (size_t i = 0; i < e.output.size(); ++i) ASSERT_EQ(e.output[i], g.output[i]) << i;
            EXPECT_EQ(e.tail, g.tail());
            const std::vector<int16_t> tail = g.tail();
            for (size_t i = 0; i < tail.size(); ++i) {
                const bool channel1 = flags ? i >= tail.size() / 2 : i % 2 == 1;
                if (channel1) {
                    ASSERT_EQ(0, tail[i]) << i;
                }
            }
        }
    }
}

// A payload already used up at entry: nothing is decoded or written.
TEST(BlockSynthesis, NoPayloadLeftTouchesNothing) {
    group_state g(44100, 2, 0);
    for (int16_t &v : g.output) v = SENTINEL;
    for (uint32_t i = 0; i < g.record->tail_bytes / 2; ++i) g.record->tail[i] = (int16_t)i;
    const std::vector<int16_t> tail = g.tail();
    const uint8_t bytes[8] = {};
    const synthesis_forms plain = {float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                   crossfade_tail_plain};
    EXPECT_EQ(0u, g.decode(plain, bytes + 8, bytes + 8, false));
    EXPECT_EQ(0u, g.decode(plain, bytes + 8, bytes + 4, false));
    for (int16_t v : g.output) ASSERT_EQ(SENTINEL, v);
    EXPECT_EQ(tail, g.tail());
}

// A payload whose size is not a multiple of 4: the last word is cut, the
// bytes past the end read as zeros (never from beyond the buffer), and the
// consumption passes the payload's end so the caller sees the damage.
TEST(BlockSynthesis, PayloadEndingInsideAWordReportsTheOverrun) {
    group_state g(8000, 1, 0);
    std::mt19937 rng(4);
    const std::vector<uint8_t> full = section_of({moderate_channel(rng, g.layout)});
    const synthesis_forms plain = {float_to_pcm_mono_plain, float_to_pcm_stereo_plain,
                                   crossfade_tail_plain};
    for (size_t size : {(size_t)1, (size_t)2, (size_t)3, full.size() - 3, full.size() - 1}) {
        guarded_buffer guard(size);
        const uint8_t *at = guard.place_at_end(full.data(), size);
        const uint32_t consumed = g.decode(plain, at, at + size, true);
        EXPECT_EQ((size + 3) / 4 * 4, consumed) << size << " bytes";
        EXPECT_GT(consumed, size);
    }
}

}  // namespace
