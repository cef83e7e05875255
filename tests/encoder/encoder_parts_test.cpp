// The encoder's parts against the decoder's own code and tables: the band
// layout, the payload bits (read back by the decoder's coefficient decoding),
// the float fields, the finest quantiser, the run plan and the bit estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/coefficient_decoding.h"
#include "decoder/coefficient_tables.h"
#include "decoder/decoder_record.h"
#include "decoder/decoder_setup.h"
#include "encoder/band_layout.h"
#include "encoder/band_quantiser.h"
#include "encoder/bit_estimate.h"
#include "encoder/bit_writer.h"
#include "encoder/channel_coding.h"
#include "encoder/float_field.h"
#include "encoder/frame_analysis.h"
#include "encoder/masking_model.h"
#include "encoder/payload_bit_writer.h"
#include "encoder/run_plan.h"
#include "encoder/spectrum_block.h"
#include "encoder/synthetic_music.h"

namespace {

// ---- band layout -----------------------------------------------------------

TEST(BandLayout, IsTheDecodersForEveryRate) {
    // The one buffer is set up again for each rate, so the record is read only within the turn of
    // the loop that made it.
    alignas(16) uint8_t memory[1024];
    for (uint32_t rate = 1; rate <= 65535; ++rate) {
        const decoder_record *d = decoder_setup(memory, rate, 1, 0);
        band_layout l;
        band_layout_for_rate(rate, &l);
        ASSERT_EQ(d->frame_length, l.frame_length) << rate;
        // The hop is the frame less a sixteenth of it: 2048 - 128 = 1920 for a frame of 2048.
        ASSERT_EQ(d->frame_length - d->frame_length / 16, l.hop) << rate;
        ASSERT_EQ(d->band_count, l.band_count) << rate;
        // The bound is inclusive because n bands have n + 1 edges, the last one closing the top
        // band. The decoder's edges count pairs of coefficients, hence the doubling.
        for (uint32_t b = 0; b <= l.band_count; ++b)
            ASSERT_EQ(2 * d->band_edges[b], l.band_start[b]) << rate << " band " << b;
    }
}

// ---- payload bits ----------------------------------------------------------

TEST(PayloadBitWriter, PacksFieldsAsTheToolkitWriterDoes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        bit_writer reference;
        // Big enough for any round: 300 fields of at most 32 bits make 9600 bits, or 1200 bytes,
        // so the overflow check below cannot trip on the buffer's size.
        uint8_t bytes[4096];
        payload_bit_writer w;
        payload_writer_start(&w, bytes, sizeof bytes);
        for (int i = 0; i < 300; ++i) {
            // Widths run from 0 to 32, so both the empty field and the full word, the two edges of
            // the shifting, are drawn.
            const uint32_t bits = rng() % 33;
            // The value is not cut to its width, so both writers must also agree on what they do
            // with bits above the field.
            const uint32_t value = rng();
            reference.put(value, bits);
            payload_writer_put(&w, value, bits);
        }
        // Both sections are closed before comparing, so that a last, partly filled word is part of
        // the comparison.
        reference.finish_section();
        payload_writer_finish_section(&w);
        ASSERT_FALSE(w.overflow);
        const std::vector<uint8_t> expected = reference.bytes();
        // The sizes must agree first, since the comparison below reads as many bytes from the
        // array as the reference holds.
        ASSERT_EQ(expected.size(), w.size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes)) << "round " << round;
    }
}

TEST(PayloadBitWriter, FlagsAWordThatDoesNotFit) {
    // Room for exactly two 32-bit words. Filling it to the last byte is no overflow; the single
    // bit after that needs a third word.
    uint8_t bytes[8];
    payload_bit_writer w;
    payload_writer_start(&w, bytes, sizeof bytes);
    payload_writer_put(&w, 1, 32);
    payload_writer_put(&w, 2, 32);
    EXPECT_FALSE(w.overflow);
    payload_writer_put(&w, 3, 1);
    // The lone bit may still be pending in the writer, so the flag is checked only after the
    // section is closed. The size must stay at the 8 bytes that fit.
    payload_writer_finish_section(&w);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(8u, w.size);
}

// ---- float fields ----------------------------------------------------------

struct float_case {
    // The value is what goes in; the other three are the field expected back, which stands for
    // mantissa x 2^(exponent - 23), negated when sign is 1.
    double value;
    uint32_t exponent, mantissa, sign;
};

TEST(FloatField, RoundsToTheFinestGridThatHoldsTheValue) {
    // The exponent expected is the smallest whose mantissa stays below 2^23 = 8388608. For 3.0,
    // exponent 1 would need 3 x 2^22 = 12582912, which is too large, while exponent 2 needs 3 x
    // 2^21 = 6291456.
    const float_case cases[] = {
        {3.0, 2, 3u << 21, 0},         // 3 = 3 x 2^21 x 2^-21
        {-0.75, 0, 6291456, 1},        // 0.75 x 2^23
        {1e-9, 0, 0, 0},               // below half of 2^-23: zero, no sign
        {8388607.6, 23, 0x7FFFFF, 0},  // beyond the largest field: saturated
        {0.5 * 0x1p-23, 0, 1, 0},      // a tie rounds up
        {4194303.6, 22, 8388607, 0},   // 4194303.5 on the grid of exponent 22
    };
    for (const float_case &c : cases) {
        const coded_float f = float_field_round(c.value);
        EXPECT_EQ(c.exponent, f.exponent) << c.value;
        EXPECT_EQ(c.mantissa, f.mantissa) << c.value;
        EXPECT_EQ(c.sign, f.sign) << c.value;
    }
}

TEST(FloatField, IsTheNearestFieldForRandomValues) {
    std::mt19937 rng(9);
    // The low end reaches values under 2^-24, which round to a zero mantissa. The high end stays
    // below 2^23, so no value saturates and the half-step bound holds for them all.
    std::uniform_real_distribution<double> exponent(-30.0, 22.9);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::pow(2.0, exponent(rng)) * (rng() % 2 ? -1 : 1);
        const coded_float f = float_field_round(v);
        ASSERT_LE(f.exponent, 23u);
        ASSERT_LT(f.mantissa, 1u << 23);
        // Half a grid step of the exponent chosen, and no finer exponent
        // could have held the value.
        const double step = std::ldexp(1.0, (int)f.exponent - 23);
        ASSERT_LE(std::fabs(float_field_decoded(&f) - v), step / 2) << v;
        // A mantissa below 2^22 could be doubled and still fit 23 bits, so the next finer exponent
        // would have held the value. Exponent 0 has no finer grid, and there any mantissa down to
        // zero is right.
        if (f.exponent > 0) {
            ASSERT_GE(f.mantissa, 1u << 22) << v;
        }
    }
}

// ---- quantiser --------------------------------------------------------------

TEST(FinestQuantiser, IsTheSmallestStepKeepingMagnitudesIn15Bits) {
    struct peak_case {
        float peak;
        uint32_t index;
    };
    // The rows at 32767.0 and 32767.5 sit on either side of index 0's limit: a quotient of 32767.5
    // rounds to 32768, which needs a sixteenth bit. The rows built from step 5 do the same further
    // up the table, and the last expects the table's top index.
    const peak_case cases[] = {
        {0.0f, 0},
        {1.0f, 0},
        {32767.0f, 0},
        {32767.5f, 1},
        {(float)(32767.0 * quantiser_steps[5]), 5},
        {(float)(32767.0 * quantiser_steps[5] * 1.0001), 6},
        {1e13f, 95},
    };
    for (const peak_case &c : cases) {
        EXPECT_EQ(c.index, finest_quantiser_index(c.peak)) << c.peak;
    }
}

TEST(Quantiser, KeepsMagnitudesWithinFifteenBitsAndHalfAStep) {
    band_layout l;
    band_layout_for_rate(44100, &l);
    std::mt19937 rng(3);
    // Peaks near 1.4e6 need steps of about 1.4e6 / 32767 = 43, so the bands cannot all settle on
    // the finest index.
    std::uniform_real_distribution<float> spread(-1.4e6f, 1.4e6f);
    std::vector<float> c(l.frame_length);
    for (float &v : c) v = spread(rng);
    uint8_t indices[BAND_LAYOUT_MAX_BANDS];
    // Each band gets the finest index its own peak allows, which puts the largest magnitudes close
    // to the 15-bit limit checked below.
    for (uint32_t b = 0; b < l.band_count; ++b) {
        float peak = 0;
        for (uint32_t j = l.band_start[b]; j < l.band_start[b + 1]; ++j)
            peak = std::max(peak, std::fabs(c[j]));
        indices[b] = (uint8_t)finest_quantiser_index(peak);
    }
    std::vector<int32_t> values(l.frame_length);
    quantise_frame(c.data(), &l, indices, QUANTISER_PLAIN_ROUNDING, values.data());
    for (uint32_t b = 0; b < l.band_count; ++b)
        for (uint32_t j = l.band_start[b]; j < l.band_start[b + 1]; ++j) {
            ASSERT_LE(std::abs(values[j]), 32767) << j;
            const double step = quantiser_steps[indices[b]];
            // Rounding to the nearest multiple errs by at most half a step; the factor 1 + 1e-6
            // leaves room for single-precision arithmetic.
            ASSERT_LE(std::fabs(c[j] - step * values[j]), step / 2 * (1 + 1e-6)) << j;
        }
}

TEST(Quantiser, TheDeadZoneDropsOnlyLoneSmallOnes) {
    band_layout l;
    band_layout_for_rate(8000, &l);
    std::vector<float> c(l.frame_length, 0.0f);
    // Given in units of the step. Plain rounding turns at 0.5; with the dead zone 0.64 still
    // becomes 0 and 0.66 becomes 1, while 1.55 goes to 2 either way. So only magnitudes that would
    // have become 1 are dropped, of either sign.
    const float in_steps[] = {0.49f, 0.55f, 0.64f, 0.66f, 1.2f, 1.55f, -0.6f, -2.4f};
    const int32_t plain[] = {0, 1, 1, 1, 1, 2, -1, -2};
    const int32_t dead_zone[] = {0, 0, 0, 1, 1, 2, 0, -2};
    uint8_t indices[BAND_LAYOUT_MAX_BANDS] = {};
    // One index for all bands, so the inputs scale by the same step whichever band they fall in.
    std::fill(indices, indices + l.band_count, (uint8_t)10);
    // Placed from coefficient 2 on, since the first two are coded as float fields and not
    // quantised.
    for (size_t i = 0; i < 8; ++i) c[2 + i] = in_steps[i] * quantiser_steps[10];
    std::vector<int32_t> v(l.frame_length);
    // The return value is the number of nonzero results: 7 of the 8 here, and 4 with the dead
    // zone, as the rest of the frame is zero.
    EXPECT_EQ(7u, quantise_frame(c.data(), &l, indices, QUANTISER_PLAIN_ROUNDING, v.data()));
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(plain[i], v[2 + i]) << in_steps[i];
    EXPECT_EQ(4u, quantise_frame(c.data(), &l, indices, QUANTISER_DEAD_ZONE_ROUNDING, v.data()));
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(dead_zone[i], v[2 + i]) << in_steps[i];
}

TEST(Quantiser, IndexAtMostAStepIsTheTablesLargestNotAbove) {
    for (uint32_t i = 0; i < 96; ++i) {
        EXPECT_EQ(i, quantiser_index_at_most(quantiser_steps[i])) << i;
        // A hair below a step must give the index before it, which pins the lookup from both
        // sides.
        if (i > 0) {
            EXPECT_EQ(i - 1, quantiser_index_at_most(quantiser_steps[i] * 0.9999)) << i;
        }
    }
    // Outside the table the result is held to its ends, so a limit below the first step still
    // gives index 0.
    EXPECT_EQ(0u, quantiser_index_at_most(0.5));
    EXPECT_EQ(95u, quantiser_index_at_most(1e30));
}

// ---- run plan and channel coding --------------------------------------------

// A quantised channel of a frame length: magnitudes up to `largest`, zero with
// probability `zeros`, and whole stretches of zeros.
std::vector<int32_t> random_values(uint32_t frame_length, std::mt19937 &rng, int32_t largest,
                                   double zeros) {
    std::vector<int32_t> v(frame_length, 0);
    std::uniform_real_distribution<double> u(0, 1);
    // Coefficients 0 and 1 stay zero because they travel as float fields outside the runs.
    for (uint32_t j = 2; j < frame_length; ++j) {
        if (u(rng) < zeros) continue;
        // Cubing the uniform draw favours small magnitudes: with largest 40, a draw of 0.5 gives 1
        // + (int)(0.125 x 39) = 5. The result lies between 1 and largest.
        const int32_t m = 1 + (int32_t)(std::pow(u(rng), 3.0) * (largest - 1));
        v[j] = rng() % 2 ? -m : m;
    }
    // A long silent stretch somewhere.
    const uint32_t start = 2 + rng() % (frame_length / 2);
    for (uint32_t j = start; j < std::min(frame_length, start + frame_length / 4); ++j) v[j] = 0;
    return v;
}

struct plan_case {
    // A run costs 5 bits for flag and width, or 9 when a 4-bit length index is added, plus 8 x
    // width for each cell of eight coefficients. Sign bits are not in these totals: the row with
    // magnitude 1 counts 5 + 8 = 13 for its first run, with nothing for the sign.
    uint32_t frame_length;
    int32_t magnitude_at_2;  // 0 for an all-zero frame
    uint32_t bits;
};

TEST(RunPlan, CostsWhatTheCheapestCodingCosts) {
    const plan_case cases[] = {
        {512, 0, 9},                // one run of 64 cells, cut at the frame end
        {1024, 0, 18},              // two of them
        {2048, 0, 36},              // four
        {512, 1, 13 + 9},           // a run of 8 of width 1, then 63 zero cells
        {512, 300, 5 + 8 * 9 + 9},  // width 9 for the first cell
    };
    for (const plan_case &c : cases) {
        std::vector<int32_t> v(c.frame_length, 0);
        // Coefficient 2 opens the first cell, so one value there sets that cell's width and leaves
        // the others zero. A frame of 512 has 64 cells, the last cut short at the frame end.
        v[2] = c.magnitude_at_2;
        uint8_t widths[RUN_PLAN_MAX_CELLS];
        run_grid_widths(v.data(), c.frame_length, widths);
        run_plan p;
        run_plan_best(widths, c.frame_length, &p);
        EXPECT_EQ(c.bits, p.bits) << c.frame_length << " " << c.magnitude_at_2;
    }
}

// Every channel the encoder writes is read back by the decoder's own
// coefficient decoding: the same coefficients, exactly the words written,
// and never more bits than the toolkit's plain coding of the same values.
TEST(ChannelCoding, DecodesToTheQuantisedCoefficientsWithTheFewestBits) {
    std::mt19937 rng(11);
    for (uint32_t rate : {8000u, 22050u, 44100u}) {
        band_layout l;
        band_layout_for_rate(rate, &l);
        uint32_t edges[BAND_LAYOUT_MAX_BANDS + 1];
        // The decoder takes its edges in pairs of coefficients, half of what the encoder's layout
        // holds.
        for (uint32_t b = 0; b <= l.band_count; ++b) edges[b] = l.band_start[b] / 2;
        for (int round = 0; round < 12; ++round) {
            // Three kinds of channel in turn: full 15-bit magnitudes, moderate ones, and ones that
            // need at most 2 bits. The share of zeros climbs from 0.2 to 0.86 over the rounds.
            const int32_t largest = round % 3 == 0 ? 32767 : round % 3 == 1 ? 40 : 3;
            const std::vector<int32_t> values =
                random_values(l.frame_length, rng, largest, 0.2 + 0.06 * round);
            coded_channel ch{};
            // The factors take the first field through negative, zero (round 5) and positive
            // values, and make the second zero in round 0.
            ch.first = float_field_round(12345.678 * (round - 5));
            ch.second = float_field_round(-0.001 * round);
            // About a fifth of the bands are forced to 95, so the last table entry is met often;
            // the others are spread over the whole table.
            for (uint32_t b = 0; b < l.band_count; ++b)
                ch.indices[b] = (uint8_t)(rng() % 120 > 95 ? 95 : rng() % 96);
            ch.values = values.data();
            ch.nonzero = 0;
            // This count has to match the values, starting at 2 as the coded runs do, since the
            // channel carries it alongside them.
            for (uint32_t j = 2; j < l.frame_length; ++j) ch.nonzero += values[j] != 0;
            uint8_t widths[RUN_PLAN_MAX_CELLS];
            run_grid_widths(values.data(), l.frame_length, widths);
            run_plan_best(widths, l.frame_length, &ch.plan);

            std::vector<uint8_t> payload(70000);
            payload_bit_writer w;
            payload_writer_start(&w, payload.data(), (uint32_t)payload.size());
            // Two bits go ahead of the channel, as at the start of a section, so its fields do not
            // begin on a word boundary.
            payload_writer_put(&w, 0, 2);
            coded_channel_write(&ch, &l, &w);
            // The predicted length is checked against what was really written. The size rounds up
            // to whole words: 33 bits would take 2 words, or 8 bytes.
            const uint32_t bits = 2 + coded_channel_bits(&ch, &l);
            payload_writer_finish_section(&w);
            ASSERT_EQ((bits + 31) / 32 * 4, w.size)
                << "the section is exactly the words of its bits";

            // Read as decode_group_frame reads a section: skip two bits.
            const uint8_t *end = payload.data() + w.size;
            bit_reader r;
            uint32_t first;
            std::memcpy(&first, payload.data(), 4);
            r.bit_buffer = first >> 2;
            r.bit_count = 30;
            r.next_word = payload.data() + 4;
            // Filled with -1 so that a zero coefficient the decoder failed to write would show up
            // as a mismatch.
            std::vector<float> decoded(l.frame_length, -1.0f);
            ASSERT_EQ(1, decode_coefficients(decoded.data(), l.frame_length, l.band_count, &r,
                                             edges, end));
            EXPECT_EQ(end, r.next_word) << "the reader fetched every word and no more";
            EXPECT_EQ((float)float_field_decoded(&ch.first), decoded[0]);
            EXPECT_EQ((float)float_field_decoded(&ch.second), decoded[1]);
            for (uint32_t b = 0; b < l.band_count; ++b)
                for (uint32_t j = l.band_start[b]; j < l.band_start[b + 1]; ++j)
                    ASSERT_EQ(quantiser_steps[ch.indices[b]] * (float)values[j], decoded[j])
                        << "rate " << rate << " round " << round << " coefficient " << j;

            // The two float fields are left unset here: they take 29 bits each whatever their
            // value, so the length compared is unaffected.
            tarqa::channel_spectrum plain;
            plain.quantisers.assign(ch.indices, ch.indices + l.band_count);
            plain.values = values;
            ::bit_writer toolkit;
            tarqa::put_channel(toolkit, plain, l.frame_length);
            // The two leading bits are taken off because the toolkit's writer holds the channel
            // alone.
            EXPECT_LE(bits - 2, toolkit.bit_position()) << "rate " << rate << " round " << round;
        }
    }
}

// ---- masking model ---------------------------------------------------------------

struct model_fixture {
    band_layout layout;
    masking_tables tables;
    std::vector<float> c;
    model_fixture() {
        // The tables are derived from the layout, so the layout must be filled in first.
        band_layout_for_rate(44100, &layout);
        masking_tables_for(&layout, &tables);
        c.assign(layout.frame_length, 0.0f);
    }
    band_masking run() {
        band_masking m;
        masking_model_run(c.data(), &layout, &tables, &m);
        return m;
    }
    // Band b filled with noise (every coefficient) or a tone (one
    // coefficient) of the given energy.
    void fill(uint32_t b, bool tone, double energy) {
        // Energy is the sum of squares over the band. With 4 coefficients and an energy of 1e12,
        // noise puts 5e5 in each, while a tone puts 1e6 in the middle one.
        const uint32_t start = layout.band_start[b], end = layout.band_start[b + 1];
        if (tone) {
            c[(start + end) / 2] = (float)std::sqrt(energy);
            return;
        }
        std::mt19937 rng(b);
        const float level = (float)std::sqrt(energy / (end - start));
        for (uint32_t j = start; j < end; ++j) c[j] = rng() % 2 ? level : -level;
    }
};

TEST(MaskingModel, SilenceLeavesTheThresholdOfHearing) {
    model_fixture f;
    const band_masking m = f.run();
    for (uint32_t b = 0; b < f.layout.band_count; ++b) {
        // Exact equality is meant: with no energy anywhere, nothing may be added to the table's
        // threshold.
        EXPECT_EQ(f.tables.quiet_threshold[b], m.mask[b]) << b;
        EXPECT_GT(m.mask[b], 0.0f) << b;
    }
}

TEST(MaskingModel, ANoiseMasksMoreThanAToneOfTheSameEnergy) {
    for (uint32_t b : {8u, 15u, 22u}) {
        // Two fixtures, because fill leaves earlier contents in place and a shared spectrum would
        // hold both signals.
        model_fixture noise, tone;
        noise.fill(b, false, 1e12);
        tone.fill(b, true, 1e12);
        const double ratio = noise.run().mask[b] / tone.run().mask[b];
        // 9 dB is a factor of about 7.9 between the two masks.
        EXPECT_GT(10 * std::log10(ratio), 9.0) << "band " << b;
    }
}

TEST(MaskingModel, MaskingSpreadsFurtherUpwardsThanDownwards) {
    model_fixture f;
    f.fill(12, false, 1e13);
    // Only band 12 holds energy, so bands at equal distance on either side can be compared
    // directly: 13 with 11, and 14 with 10.
    const band_masking m = f.run();
    EXPECT_LT(m.mask[11], m.mask[12]);
    EXPECT_LT(m.mask[13], m.mask[12]);
    EXPECT_GT(m.mask[13], m.mask[11]);
    EXPECT_GT(m.mask[14], m.mask[10]);
    EXPECT_GT(m.mask[13], 10 * f.tables.quiet_threshold[13])
        << "the neighbour is masked by the band";
}

// ---- bit estimate --------------------------------------------------------------

TEST(BitEstimate, FollowsTheCodedBitsAndFallsWithCoarserSteps) {
    band_layout l;
    band_layout_for_rate(44100, &l);
    const std::vector<int16_t> music = tarqa::music_like(44100, 1, 1.0, 4);
    std::vector<float> c(l.frame_length);
    std::vector<int32_t> values(l.frame_length);
    for (uint32_t frame = 0; frame + 1 < music.size() / l.frame_length; ++frame) {
        // Frames are cut end to end without overlap, and the analysis then turns the samples into
        // coefficients in place.
        for (uint32_t k = 0; k < l.frame_length; ++k) c[k] = music[frame * l.frame_length + k];
        analyse_frame(c.data(), l.frame_length);
        bit_estimate e;
        bit_estimate_prepare(c.data(), &l, &e);
        // Starts at the largest value so that the first index passes the comparison. After that
        // the estimate may stay level but never rise as the steps grow.
        uint32_t previous = 0xFFFFFFFFu;
        for (uint32_t q = 0; q <= 40; q += 4) {
            uint8_t indices[BAND_LAYOUT_MAX_BANDS];
            std::fill(indices, indices + l.band_count, (uint8_t)q);
            const uint32_t estimate = bit_estimate_bits(&e, indices);
            EXPECT_LE(estimate, previous) << "frame " << frame << " index " << q;
            previous = estimate;

            coded_channel ch{};
            std::copy(indices, indices + l.band_count, ch.indices);
            // The count of nonzero values comes from the quantiser, which also refills the shared
            // values buffer for each index.
            ch.nonzero =
                quantise_frame(c.data(), &l, indices, QUANTISER_PLAIN_ROUNDING, values.data());
            ch.values = values.data();
            uint8_t widths[RUN_PLAN_MAX_CELLS];
            run_grid_widths(values.data(), l.frame_length, widths);
            run_plan_best(widths, l.frame_length, &ch.plan);
            const double actual = coded_channel_bits(&ch, &l);
            // The band is lopsided: for 10000 real bits the estimate may lie between 9000 and
            // 14000, so it may overshoot further than it may fall short.
            EXPECT_GE(estimate, 0.9 * actual) << "frame " << frame << " index " << q;
            EXPECT_LE(estimate, 1.4 * actual) << "frame " << frame << " index " << q;
        }
    }
}

}  // namespace
