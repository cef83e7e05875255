#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/coefficient_decoding.h"
#include "decoder/coefficient_tables.h"
#include "decoder/decoder_setup.h"
#include "encoder/bit_writer.h"
#include "tests/decoder/channel_model.h"
#include "tests/decoder/guarded_buffer.h"

namespace {

band_layout layout_for_rate(uint32_t rate) {
    alignas(16) uint8_t memory[1024];
    return band_layout::of(*decoder_setup(memory, rate, 1, 0));
}

uint32_t bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Bits a reader has consumed since `start`.
uint64_t bits_consumed(const bit_reader &r, const uint8_t *start) {
    return (uint64_t)(r.next_word - start) * 8 - r.bit_count;
}

// A whole payload placed so that it ends right before a guard page; decoding
// it can never read past its end without faulting.
struct guarded_payload {
    guarded_buffer buffer{1 << 16};
    const uint8_t *start = nullptr;
    const uint8_t *end = nullptr;

    // `slack` bytes stay readable after the payload's end, so the payload
    // itself can start at an address that is not a multiple of 4.
    void place(const std::vector<uint8_t> &bytes, size_t slack = 0) {
        uint8_t *at = buffer.end() - slack - bytes.size();
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        start = at;
        end = at + bytes.size();
    }
    bit_reader reader() const { return bit_reader{0, start, 0}; }
};

void expect_same_spectrum(const std::vector<float> &expected, const float *actual) {
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(bits_of(expected[i]), bits_of(actual[i]))
            << "coefficient " << i << ": expected " << expected[i] << ", got " << actual[i];
    }
}

TEST(CoefficientTables, MatchTheirDefinitions) {
    for (uint32_t e = 0; e < EXPONENT_SCALE_COUNT; ++e) {
        const float expected = e <= 23 ? std::ldexp(1.0f, (int)e - 23) : 0.0f;
        EXPECT_EQ(bits_of(expected), bits_of(exponent_scales[e])) << "exponent " << e;
    }
    for (uint32_t i = 0; i < QUANTISER_STEP_COUNT; ++i) {
        EXPECT_EQ(bits_of((float)std::pow(10.0, 0.0664 * i)), bits_of(quantiser_steps[i]))
            << "step " << i;
    }
    EXPECT_EQ(1.0f, quantiser_steps[0]);
    EXPECT_EQ(4.6131759f, quantiser_steps[10]);
    EXPECT_EQ(2032357.0f, quantiser_steps[95]);
    const uint8_t lengths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};
    EXPECT_EQ(0, std::memcmp(lengths, run_lengths, sizeof lengths));
}

// ---- The bit reader -------------------------------------------------------

TEST(BitReader, FieldSpanningTwoWordsTakesLowBitsFromTheFirst) {
    // Three bits buffered, then a 29-bit field: the 3 bits below the next
    // word's low 26 bits; the word's top 6 bits stay buffered.
    const std::vector<uint8_t> bytes = {0x12, 0xEF, 0xCD, 0xAB};  // word 0xABCDEF12
    guarded_payload p;
    p.place(bytes);
    bit_reader r{0x5, p.start, 3};
    uint32_t value = 0;
    ASSERT_EQ(1, bit_reader_read(&r, 29, p.end, &value));
    EXPECT_EQ((0x5u | (0xABCDEF12u << 3)) & 0x1FFFFFFFu, value);
    EXPECT_EQ(0xABCDEF12u >> 26, r.bit_buffer);
    EXPECT_EQ(6u, r.bit_count);
    EXPECT_EQ(p.end, r.next_word);
    // Those 6 bits are served without a fetch; then the payload is exhausted.
    ASSERT_EQ(1, bit_reader_read(&r, 6, p.end, &value));
    EXPECT_EQ(0xABCDEF12u >> 26, value);
    EXPECT_EQ(0, bit_reader_read_bit(&r, p.end, &value));
    EXPECT_EQ(0, bit_reader_read(&r, 1, p.end, &value));
}

TEST(BitReader, WordsAreLittleEndianAtAnyAddress) {
    bit_writer w;
    w.put(0x0BADF00Du, 32);
    w.put(0x12345678u, 32);
    for (size_t slack = 0; slack < 4; ++slack) {
        guarded_payload p;
        p.place(w.bytes(), slack);
        bit_reader r = p.reader();
        uint32_t a, b, c;
        ASSERT_EQ(1, bit_reader_read(&r, 20, p.end, &a));
        ASSERT_EQ(1, bit_reader_read(&r, 24, p.end, &b));
        ASSERT_EQ(1, bit_reader_read(&r, 20, p.end, &c));
        EXPECT_EQ(0xDF00Du, a) << "slack " << slack;
        EXPECT_EQ(0x6780BAu, b) << "slack " << slack;  // 0x0BA from word 0, then 0x678
        EXPECT_EQ(0x12345u, c) << "slack " << slack;
    }
}

// A payload that ends inside a word: the last fetch takes the bytes before
// the end and zeros for the rest, and still advances by a whole word so the
// bytes consumed show the overrun.
TEST(BitReader, WordCutByThePayloadEndReadsZerosBeyondIt) {
    for (uint32_t kept = 1; kept <= 3; ++kept) {
        const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3};
        guarded_payload p;
        p.place(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4 + kept));
        bit_reader r = p.reader();
        uint32_t first, second;
        ASSERT_EQ(1, bit_reader_read(&r, 16, p.end, &first));
        ASSERT_EQ(1, bit_reader_read(&r, 16, p.end, &first));
        ASSERT_EQ(1, bit_reader_read(&r, 24, p.end, &second));
        const uint32_t expected = kept == 1 ? 0xA1u : kept == 2 ? 0xB2A1u : 0xC3B2A1u;
        EXPECT_EQ(expected, second) << kept << " bytes kept";
        EXPECT_EQ(8u, r.next_word - p.start) << kept << " bytes kept";
        EXPECT_EQ(0, bit_reader_read(&r, 9, p.end, &second));
    }
}

TEST(BitReader, ExhaustedPayloadLeavesTheReaderAsItWas) {
    guarded_payload p;
    p.place({0xFF, 0xFF, 0xFF, 0xFF});
    bit_reader r = p.reader();
    uint32_t v;
    ASSERT_EQ(1, bit_reader_read(&r, 29, p.end, &v));
    const bit_reader before = r;
    EXPECT_EQ(0, bit_reader_read(&r, 4, p.end, &v));
    EXPECT_EQ(before.bit_buffer, r.bit_buffer);
    EXPECT_EQ(before.bit_count, r.bit_count);
    EXPECT_EQ(before.next_word, r.next_word);
    ASSERT_EQ(1, bit_reader_read(&r, 3, p.end, &v));
    EXPECT_EQ(7u, v);
    EXPECT_EQ(0, bit_reader_read_bit(&r, p.end, &v));
    EXPECT_EQ(0u, r.bit_count);
}

// ---- Coefficient decoding -------------------------------------------------

// Decodes one channel built from `fields`, checks the spectrum bit for bit
// and that exactly the written bits were consumed.
void expect_round_trip(const channel_fields &fields, const band_layout &layout) {
    bit_writer w;
    fields.write(w);
    const uint64_t written = w.bit_position();
    w.finish_section();
    guarded_payload p;
    p.place(w.bytes());
    bit_reader r = p.reader();
    std::vector<float> out(layout.frame_length, std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(1, decode_coefficients(out.data(), layout.frame_length, layout.band_count, &r,
                                     layout.band_edges, p.end));
    expect_same_spectrum(fields.spectrum(layout), out.data());
    EXPECT_EQ(written, bits_consumed(r, p.start));
}

TEST(CoefficientDecoding, RandomChannelsDecodeBackExactly) {
    for (uint32_t rate : {8000u, 22050u, 44100u, 0u, 1u}) {
        const band_layout layout = layout_for_rate(rate);
        const uint32_t seed = 1000 + rate;
        std::mt19937 rng(seed);
        for (int n = 0; n < 40; ++n) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << " seed " << seed << " #" << n);
            expect_round_trip(random_channel(rng, layout), layout);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(CoefficientDecoding, FloatFields) {
    struct field_case {
        float_field field;
        float expected;
    };
    const field_case cases[] = {
        {{0, 3, 23}, 3.0f},
        {{1, 3u << 21, 0}, -0.75f},
        {{0, 0x7FFFFF, 23}, 8388607.0f},
        {{0, 0x7FFFFF, 31}, 0.0f},
        {{1, 0x7FFFFF, 24}, -0.0f},
        {{0, 1, 0}, 0x1p-23f},
        {{1, 0x7FFFFF, 0}, -0x0.fffffep0f},
    };
    const band_layout layout = layout_for_rate(0);  // no bands: one cut run of zeros
    for (const field_case &c : cases) {
        channel_fields ch;
        ch.c0 = c.field;
        ch.c1 = c.field;
        ch.c1.sign ^= 1;
        coded_run run;
        run.length_index = 15;  // 512 coefficients, cut to the 510 left
        ch.runs.push_back(run);
        bit_writer w;
        ch.write(w);
        EXPECT_EQ(29u * 2 + 9, w.bit_position());
        guarded_payload p;
        p.place(w.bytes());
        bit_reader r = p.reader();
        std::vector<float> out(512, 1.0f);
        ASSERT_EQ(1, decode_coefficients(out.data(), 512, 0, &r, layout.band_edges, p.end));
        EXPECT_EQ(bits_of(c.expected), bits_of(out[0]));
        EXPECT_EQ(bits_of(-c.expected), bits_of(out[1]));
        for (uint32_t i = 2; i < 512; ++i) ASSERT_EQ(0.0f, out[i]) << i;
    }
}

TEST(CoefficientDecoding, QuantiserIndexAbove95UsesStep95) {
    const band_layout layout = layout_for_rate(1);  // one band: edges 1, 256
    ASSERT_EQ(1u, layout.band_count);
    for (uint32_t index : {95u, 96u, 200u, 255u}) {
        channel_fields ch;
        ch.indices = {index};
        coded_run run;
        run.length_index = 15;
        run.width = 15;
        for (int i = 0; i < 510; ++i) run.values.push_back(i % 2 ? -32767 : i);
        ch.runs.push_back(run);
        expect_round_trip(ch, layout);
        bit_writer w;
        ch.write(w);
        guarded_payload p;
        p.place(w.bytes());
        bit_reader r = p.reader();
        std::vector<float> out(512);
        ASSERT_EQ(1, decode_coefficients(out.data(), 512, 1, &r, layout.band_edges, p.end));
        EXPECT_EQ((float)(2032357.0 * 32767), -out[3]);
        EXPECT_EQ(2032357.0f * 2, out[4]);
    }
}

// A zero run ending right where a band begins does not enter it; the coded
// run after it enters it at its first coefficient. A zero run that passes a
// band's start does enter that band.
TEST(CoefficientDecoding, ZeroRunsAndBandStarts) {
    const band_layout layout = layout_for_rate(44100);
    ASSERT_EQ(4u, layout.band_edges[1]);  // band 1 starts at coefficient 8
    ASSERT_EQ(9u, layout.band_edges[2]);  // band 2 at 18
    channel_fields ch;
    for (uint32_t j = 0; j < layout.band_count; ++j) ch.indices.push_back(10 * j);
    coded_run zero;  // 8 coefficients of width 0
    coded_run coded;
    coded.width = 3;
    coded.values = {1, -2, 3, -4, 5, -6, 7, 1};
    ch.runs = {zero, zero, coded, zero, coded};  // 2..9, 10..17, 18..25, 26..33, 34..41
    coded_run rest;
    rest.length_index = 15;
    for (uint32_t i = 42; i < 2048; i += 512) ch.runs.push_back(rest);
    expect_round_trip(ch, layout);

    bit_writer w;
    ch.write(w);
    guarded_payload p;
    p.place(w.bytes());
    bit_reader r = p.reader();
    std::vector<float> out(2048);
    ASSERT_EQ(
        1, decode_coefficients(out.data(), 2048, layout.band_count, &r, layout.band_edges, p.end));
    EXPECT_EQ(quantiser_steps[20], out[18]);  // band 2's step at its first coefficient
    EXPECT_EQ(-6 * quantiser_steps[20], out[23]);
    EXPECT_EQ(quantiser_steps[30], out[34]);       // band 3, entered by the zero run 26..33
    EXPECT_EQ(-4 * quantiser_steps[40], out[37]);  // band 4 begins at 36
}

TEST(CoefficientDecoding, BandCountZeroStillReadsEveryField) {
    const band_layout layout = layout_for_rate(0);
    ASSERT_EQ(0u, layout.band_count);
    std::mt19937 rng(7);
    channel_fields ch = random_channel(rng, layout);
    const std::vector<float> spectrum = ch.spectrum(layout);
    for (uint32_t i = 2; i < 512; ++i) ASSERT_EQ(0.0f, spectrum[i]);
    expect_round_trip(ch, layout);
}

TEST(CoefficientDecoding, ChannelOneStartsMidWord) {
    const band_layout layout = layout_for_rate(22050);
    std::mt19937 rng(11);
    for (int n = 0; n < 20; ++n) {
        const channel_fields first = random_channel(rng, layout);
        const channel_fields second = random_channel(rng, layout);
        bit_writer w;
        first.write(w);
        const uint64_t boundary = w.bit_position();
        second.write(w);
        const uint64_t written = w.bit_position();
        w.finish_section();
        if (boundary % 32 == 0) continue;  // want a start inside a word
        guarded_payload p;
        p.place(w.bytes());
        bit_reader r = p.reader();
        std::vector<float> out(2 * layout.frame_length);
        ASSERT_EQ(1, decode_coefficients(out.data(), layout.frame_length, layout.band_count, &r,
                                         layout.band_edges, p.end));
        EXPECT_EQ(boundary, bits_consumed(r, p.start));
        ASSERT_EQ(1, decode_coefficients(out.data() + layout.frame_length, layout.frame_length,
                                         layout.band_count, &r, layout.band_edges, p.end));
        EXPECT_EQ(written, bits_consumed(r, p.start));
        expect_same_spectrum(first.spectrum(layout), out.data());
        expect_same_spectrum(second.spectrum(layout), out.data() + layout.frame_length);
    }
}

// A 512-coefficient channel whose last field is a magnitude that ends
// exactly on a word boundary, so only its sign bit lies in the last word.
// Coefficients 2..505 are zero runs of 8 (5 bits) and 16 (9 bits); the run
// 506..511, cut at the frame end, holds five zeros and then -1.
bit_writer channel_with_sign_bit_after_word_end(const band_layout &layout) {
    for (uint32_t width = 1; width <= 15; ++width) {
        for (uint32_t long_runs = 0; long_runs <= 31; ++long_runs) {
            channel_fields ch;
            ch.indices.assign(layout.band_count, 40);
            coded_run short_zero, long_zero;
            long_zero.length_index = 0;
            for (uint32_t k = 0; k < long_runs; ++k) ch.runs.push_back(long_zero);
            for (uint32_t k = 0; k < 63 - 2 * long_runs; ++k) ch.runs.push_back(short_zero);
            coded_run last;
            last.width = width;
            last.values = {0, 0, 0, 0, 0, -1};
            ch.runs.push_back(last);
            bit_writer w;
            ch.write(w);
            if (w.bit_position() % 32 == 1) return w;
        }
    }
    ADD_FAILURE() << "no layout puts the sign bit alone in a word";
    return bit_writer();
}

TEST(CoefficientDecoding, SignBitOnAWordBoundaryAtThePayloadEnd) {
    const band_layout layout = layout_for_rate(8000);
    bit_writer w = channel_with_sign_bit_after_word_end(layout);
    std::vector<uint8_t> bytes = w.bytes();
    ASSERT_EQ(0u, bytes.size() % 4);
    std::vector<float> out(layout.frame_length);
    {
        // With the sign bit's word: decodes, the last coefficient negative.
        guarded_payload p;
        p.place(bytes);
        bit_reader r = p.reader();
        ASSERT_EQ(1, decode_coefficients(out.data(), layout.frame_length, layout.band_count, &r,
                                         layout.band_edges, p.end));
        EXPECT_GT(0.0f, out[layout.frame_length - 1]);
    }
    {
        // Without it: the sign bit needs a word at the payload end.
        bytes.resize(bytes.size() - 4);
        guarded_payload p;
        p.place(bytes);
        bit_reader r = p.reader();
        out.assign(layout.frame_length, 123.0f);
        EXPECT_EQ(0, decode_coefficients(out.data(), layout.frame_length, layout.band_count, &r,
                                         layout.band_edges, p.end));
        EXPECT_EQ(123.0f, out[layout.frame_length - 1]);
        EXPECT_EQ(0u, r.bit_count);
        EXPECT_EQ(p.end, r.next_word);
    }
}

// A channel whose last bit is the payload's last bit decodes; the next
// channel of the group then fails at its first field.
TEST(CoefficientDecoding, ChannelEndingExactlyAtThePayloadEnd) {
    const band_layout layout = layout_for_rate(22050);
    std::mt19937 rng(5);
    int found = 0;
    for (int n = 0; n < 2000 && found < 3; ++n) {
        const channel_fields ch = random_channel(rng, layout);
        bit_writer w;
        w.start_section();
        ch.write(w);
        if (w.bit_position() % 32 != 0) continue;
        ++found;
        guarded_payload p;
        p.place(w.bytes());
        bit_reader r{0, p.start, 0};
        uint32_t skip;
        ASSERT_EQ(1, bit_reader_read(&r, 2, p.end, &skip));
        std::vector<float> out(2 * layout.frame_length, 9.0f);
        ASSERT_EQ(1, decode_coefficients(out.data(), layout.frame_length, layout.band_count, &r,
                                         layout.band_edges, p.end));
        expect_same_spectrum(ch.spectrum(layout), out.data());
        EXPECT_EQ(0u, r.bit_count);
        EXPECT_EQ(p.end, r.next_word);
        EXPECT_EQ(0, decode_coefficients(out.data() + layout.frame_length, layout.frame_length,
                                         layout.band_count, &r, layout.band_edges, p.end));
        EXPECT_EQ(9.0f, out[layout.frame_length]);
    }
    EXPECT_EQ(3, found);
}

// Every payload cut on a word boundary short of the channel's end fails and
// leaves a correctly decoded prefix of the spectrum. A cut inside a word may
// still decode (the bytes past the cut read as zeros, which code short zero
// runs), but then it reports more bytes consumed than the payload holds.
// The payload ends at a guard page, so no cut lets the reader past it.
TEST(CoefficientDecoding, TruncatedPayloadsFail) {
    const band_layout layout = layout_for_rate(8000);
    std::mt19937 rng(3);
    for (int n = 0; n < 5; ++n) {
        const channel_fields ch = random_channel(rng, layout);
        const std::vector<float> expected = ch.spectrum(layout);
        bit_writer w;
        ch.write(w);
        const std::vector<uint8_t> bytes = w.bytes();
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << "#" << n << " cut at " << cut);
            guarded_payload p;
            p.place(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
            bit_reader r = p.reader();
            std::vector<float> out(layout.frame_length, std::numeric_limits<float>::infinity());
            const int result = decode_coefficients(out.data(), layout.frame_length,
                                                   layout.band_count, &r, layout.band_edges, p.end);
            const size_t consumed = (size_t)(r.next_word - p.start);
            if (cut % 4 == 0) {
                ASSERT_EQ(0, result);
                EXPECT_EQ(cut, consumed);
            } else {
                EXPECT_EQ((cut + 3) / 4 * 4, consumed);
            }
            // Coefficients are written in order: a decoded prefix, then the
            // untouched rest. Below a cut on a word boundary the prefix is
            // exact.
            size_t i = 0;
            while (i < out.size() && !std::isinf(out[i])) ++i;
            for (size_t k = i; k < out.size(); ++k) ASSERT_TRUE(std::isinf(out[k])) << k;
            if (cut % 4 == 0) {
                for (size_t k = 0; k < i; ++k) {
                    ASSERT_EQ(bits_of(expected[k]), bits_of(out[k])) << "coefficient " << k;
                }
            }
        }
    }
}

TEST(CoefficientDecoding, EmptyPayloadFailsAtTheFirstField) {
    const band_layout layout = layout_for_rate(44100);
    guarded_payload p;
    p.place({});
    bit_reader r = p.reader();
    std::vector<float> out(2048, 5.0f);
    EXPECT_EQ(
        0, decode_coefficients(out.data(), 2048, layout.band_count, &r, layout.band_edges, p.end));
    EXPECT_EQ(5.0f, out[0]);
    EXPECT_EQ(p.start, r.next_word);
}

}  // namespace
