// The product's coefficient decoder against the word-at-a-time reference,
// over clean, random and damaged payloads: every result, every coefficient
// bit and the shared reader's state after each channel must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/coefficient_decoding.h"
#include "decoder/decoder_setup.h"
#include "decoder/wide_bit_reader.h"
#include "encoder/bit_writer.h"
#include "tests/decoder/channel_model.h"
#include "tests/decoder/guarded_buffer.h"
#include "tests/decoder/word_reader_decoding.h"

namespace {

const uint32_t RATES[] = {0, 8000, 22050, 44100, 96000};
const uint32_t CHANNELS = 2;

band_layout layout_for_rate(uint32_t rate) {
    alignas(16) uint8_t memory[1024];
    return band_layout::of(*decoder_setup(memory, rate, 1, 0));
}

// A payload ending right before a guard page, starting `slack` bytes before
// the page boundary's alignment so that words sit at any address.
struct placed_payload {
    guarded_buffer buffer{1 << 16};
    const uint8_t *start = nullptr;
    const uint8_t *end = nullptr;

    void place(const std::vector<uint8_t> &bytes, size_t slack) {
        uint8_t *at = buffer.end() - slack - bytes.size();
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        start = at;
        end = at + bytes.size();
    }
};

// The ways a group's reader starts: at the payload's first bit, as block
// synthesis starts it (two bits of the first word skipped), or after a
// field of `skip` bits.
enum start_kind { AT_FIRST_BIT, AS_BLOCK_SYNTHESIS, AFTER_A_FIELD };

bit_reader starting_reader(const placed_payload &p, start_kind kind, uint32_t skip) {
    bit_reader r{0, p.start, 0};
    if (kind == AS_BLOCK_SYNTHESIS) {
        uint32_t word = 0;
        if (bit_reader_fetch(&r, p.end, &word)) {
            r.bit_buffer = word >> 2;
            r.bit_count = 30;
        }
    } else if (kind == AFTER_A_FIELD) {
        uint32_t value;
        bit_reader_read(&r, skip, p.end, &value);
    }
    return r;
}

uint32_t bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Decodes CHANNELS channels from `bytes` with both decoders and compares
// everything they leave behind.
void expect_same_decoding(const std::vector<uint8_t> &bytes, const band_layout &layout,
                          size_t slack, start_kind kind, uint32_t skip) {
    placed_payload p;
    p.place(bytes, slack);
    bit_reader wide = starting_reader(p, kind, skip);
    bit_reader word = wide;
    const uint32_t n = layout.frame_length;
    // Coefficients not reached keep a marker that no decoding produces.
    const float marker = -7.25e-30f;
    std::vector<float> wide_out(CHANNELS * n, marker), word_out(CHANNELS * n, marker);
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        SCOPED_TRACE(::testing::Message() << "channel " << c);
        const int word_result = decode_coefficients_word_at_a_time(
            word_out.data() + c * n, n, layout.band_count, &word, layout.band_edges, p.end);
        const int wide_result = decode_coefficients(wide_out.data() + c * n, n, layout.band_count,
                                                    &wide, layout.band_edges, p.end);
        ASSERT_EQ(word_result, wide_result);
        ASSERT_EQ(word.next_word - p.start, wide.next_word - p.start);
        ASSERT_EQ(word.bit_count, wide.bit_count);
        ASSERT_EQ(word.bit_buffer, wide.bit_buffer);
    }
    for (size_t i = 0; i < wide_out.size(); ++i) {
        ASSERT_EQ(bits_of(word_out[i]), bits_of(wide_out[i])) << "coefficient " << i;
    }
}

std::vector<uint8_t> clean_payload(std::mt19937 &rng, const band_layout &layout) {
    bit_writer w;
    for (uint32_t c = 0; c < CHANNELS; ++c) random_channel(rng, layout).write(w);
    return w.bytes();
}

std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes) b = (uint8_t)rng();
    return bytes;
}

// Damage of the kinds a transfer or a storage fault leaves.
std::vector<uint8_t> damaged(std::mt19937 &rng, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return bytes;
    switch (rng() % 5) {
    case 0:  // bit flips
        for (uint32_t k = 1 + rng() % 8; k > 0; --k)
            bytes[rng() % bytes.size()] ^= 1u << (rng() % 8);
        break;
    case 1:  // cut short at any byte
        bytes.resize(rng() % bytes.size());
        break;
    case 2:  // a byte lost
        bytes.erase(bytes.begin() + rng() % bytes.size());
        break;
    case 3:  // a burst of noise
        for (size_t i = rng() % bytes.size(), k = 0; i < bytes.size() && k < 40; ++i, ++k) {
            bytes[i] = (uint8_t)rng();
        }
        break;
    default:  // all ones from some point: the widest runs, every sign bit present
        std::fill(bytes.begin() + rng() % bytes.size(), bytes.end(), 0xFF);
        break;
    }
    return bytes;
}

struct payload_case {
    const char *name;
    std::vector<uint8_t> (*make)(std::mt19937 &rng, const band_layout &layout);
};

const payload_case PAYLOADS[] = {
    {"clean", [](std::mt19937 &rng, const band_layout &l) { return clean_payload(rng, l); }},
    {"random bytes",
     [](std::mt19937 &rng, const band_layout &l) {
         return random_bytes(rng, rng() % (l.frame_length * 2 + 64));
     }},
    {"damaged",
     [](std::mt19937 &rng, const band_layout &l) { return damaged(rng, clean_payload(rng, l)); }},
    {"short random",
     [](std::mt19937 &rng, const band_layout &) { return random_bytes(rng, rng() % 40); }},
};

TEST(WideReaderDifferential, AgreesWithTheWordAtATimeDecoder) {
    std::mt19937 rng(15);
    for (uint32_t rate : RATES) {
        const band_layout layout = layout_for_rate(rate);
        for (const payload_case &kind : PAYLOADS) {
            for (int n = 0; n < 60; ++n) {
                const std::vector<uint8_t> bytes = kind.make(rng, layout);
                const size_t slack = rng() % 4;
                const start_kind start = (start_kind)(rng() % 3);
                const uint32_t skip = 1 + rng() % 29;
                SCOPED_TRACE(::testing::Message()
                             << "rate " << rate << ", " << kind.name << " #" << n << ", "
                             << bytes.size() << " bytes, slack " << slack << ", start " << start
                             << ", skip " << skip);
                expect_same_decoding(bytes, layout, slack, start, skip);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Every cut of a clean payload: the cut lands in the wide reader's margin,
// in the word-at-a-time tail, and in each channel.
TEST(WideReaderDifferential, AgreesAtEveryCut) {
    std::mt19937 rng(16);
    const band_layout layout = layout_for_rate(8000);
    const std::vector<uint8_t> bytes = clean_payload(rng, layout);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut);
        expect_same_decoding(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), layout,
                             cut % 4, AS_BLOCK_SYNTHESIS, 0);
        if (HasFatalFailure()) return;
    }
}

// The wide reader's hand-back on its own: after any sequence of fields
// taken with refills, the state handed back is the state the word-at-a-time
// reader reaches reading the same fields.
TEST(WideBitReader, HandsBackTheWordAtATimeState) {
    std::mt19937 rng(17);
    for (int n = 0; n < 300; ++n) {
        placed_payload p;
        p.place(random_bytes(rng, 24 + rng() % 200), rng() % 4);
        bit_reader word = starting_reader(p, AFTER_A_FIELD, 2 + rng() % 28);
        const bit_reader start = word;
        wide_bit_reader wide = wide_reader_begin(&start);
        const uint32_t fields = rng() % 120;
        for (uint32_t f = 0; f < fields && wide_reader_can_refill(&wide, p.end); ++f) {
            wide_reader_refill(&wide);
            const uint32_t bits = rng() % 17;
            const uint32_t value = wide_reader_take(&wide, bits);
            uint32_t expected = 0;
            if (bits > 0) {
                ASSERT_EQ(1, bit_reader_read(&word, bits, p.end, &expected));
            }
            ASSERT_EQ(expected, value) << "payload " << n << ", field " << f;
        }
        const bit_reader back = wide_reader_hand_back(&wide, &start, p.end);
        ASSERT_EQ(word.next_word - p.start, back.next_word - p.start) << "payload " << n;
        ASSERT_EQ(word.bit_count, back.bit_count) << "payload " << n;
        ASSERT_EQ(word.bit_buffer, back.bit_buffer) << "payload " << n;
    }
}

}  // namespace
