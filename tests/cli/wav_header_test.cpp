// The WAV files the command writes: header bytes for each shape, the 32-bit
// size limit, the streaming writer's header fix-up and float conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/pcm_output.h"
#include "cli/wav_header.h"

namespace {

using bytes = std::vector<uint8_t>;

// One shape with the whole header it must give, from RIFF up to the data size and without samples.
// The frame count enters only through the size fields: 10 mono 16-bit frames make 20 data bytes,
// so the RIFF size is 36 + 20 = 56, or 0x38.
struct header_case {
    const char *name;
    wav_shape shape;
    uint64_t frames;
    bytes expected;
};

// Each header written out by hand from the layout of the format.
const header_case header_cases[] = {
    {"mono_int16",
     {1, 8000, sample_format::int16},
     10,
     {'R', 'I', 'F', 'F', 0x38, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
      ' ', 16,  0,   0,   0,    1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E,
      0,   0,   2,   0,   16,   0, 'd', 'a', 't', 'a',  20,   0,   0,   0}},
    {"stereo_int16",
     {2, 44100, sample_format::int16},
     1000,
     {'R',  'I', 'F', 'F', 0xC4, 0x0F, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
      ' ',  16,  0,   0,   0,    1,    0,   2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1,
      0x02, 0,   4,   0,   16,   0,    'd', 'a', 't', 'a',  0xA0, 0x0F, 0,   0}},
    {"stereo_float",
     {2, 44100, sample_format::float32},
     3,
     {'R',  'I', 'F', 'F', 0x4A, 0,   0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
      ' ',  18,  0,   0,   0,    3,   0,   2,   0,   0x44, 0xAC, 0,   0,   0x20, 0x62,
      0x05, 0,   8,   0,   32,   0,   0,   0,   'f', 'a',  'c',  't', 4,   0,    0,
      0,    3,   0,   0,   0,    'd', 'a', 't', 'a', 24,   0,    0,   0}},
    {"six_int16",
     {6, 8000, sample_format::int16},
     5,
     {'R', 'I',  'F', 'F',  0x78, 0, 0,    0,    'W',  'A', 'V', 'E',  'f',  'm',  't', ' ', 40,
      0,   0,    0,   0xFE, 0xFF, 6, 0,    0x40, 0x1F, 0,   0,   0x00, 0x77, 0x01, 0,   12,  0,
      16,  0,    22,  0,    16,   0, 0,    0,    0,    0,   1,   0,    0,    0,    0,   0,   0x10,
      0,   0x80, 0,   0,    0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't',  'a',  60,   0,   0,   0}},
    {"six_float",
     {6, 8000, sample_format::float32},
     5,
     {'R', 'I', 'F',  'F', 0xC0, 0,    0,  0,    'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',
      40,  0,   0,    0,   0xFE, 0xFF, 6,  0,    0x40, 0x1F, 0,    0,    0x00, 0xEE, 0x02, 0,
      24,  0,   32,   0,   22,   0,    32, 0,    0,    0,    0,    0,    3,    0,    0,    0,
      0,   0,   0x10, 0,   0x80, 0,    0,  0xAA, 0,    0x38, 0x9B, 0x71, 'f',  'a',  'c',  't',
      4,   0,   0,    0,   5,    0,    0,  0,    'd',  'a',  't',  'a',  120,  0,    0,    0}},
};

// The table crosses integer and float samples with two channels and six, since the header's length
// depends on both: 44 bytes for plain 16-bit, 58 for stereo float, 68 for six 16-bit channels and
// 80 for six float ones.
TEST(WavHeader, BytesForEachShape) {
    for (const header_case &c : header_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, wav_header(c.shape, c.frames));
        // The size is computed apart from the bytes, so the two must be held together for each
        // shape.
        EXPECT_EQ(c.expected.size(), wav_header_size(c.shape));
    }
}

TEST(WavHeader, RiffSizeLimit) {
    // RIFF size = header - 8 + data must stay within 32 bits.
    struct limit_case {
        wav_shape shape;
        // The largest frame count that fits, the division rounding down to whole frames. For
        // 16-bit stereo it is 1073741814: 4294967256 data bytes + 36 = 4294967292, and one more
        // frame of 4 bytes passes 4294967295.
        uint64_t last_fitting;
    } cases[] = {
        {{2, 44100, sample_format::int16}, (0xFFFFFFFFull - 36) / 4},
        {{1, 8000, sample_format::int16}, (0xFFFFFFFFull - 36) / 2},
        {{2, 44100, sample_format::float32}, (0xFFFFFFFFull - 50) / 8},
        {{6, 8000, sample_format::float32}, (0xFFFFFFFFull - 72) / 24},
    };
    for (const limit_case &c : cases) {
        EXPECT_TRUE(wav_fits(c.shape, c.last_fitting)) << c.last_fitting;
        EXPECT_FALSE(wav_fits(c.shape, c.last_fitting + 1)) << c.last_fitting;
    }
}

// A sink in memory that can be told not to rewrite, as a pipe cannot.
class memory_sink : public byte_sink {
public:
    // With false, both can_rewrite and rewrite refuse, while write still appends.
    explicit memory_sink(bool rewritable) : rewritable_(rewritable) {}
    bool write(const void *data, size_t size, std::string &) override {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return true;
    }
    bool can_rewrite() const override { return rewritable_; }
    bool rewrite(uint64_t offset, const void *data, size_t size, std::string &) override {
        // A rewrite may only replace bytes already written; it never grows the contents, so a
        // fix-up reaching past the end fails.
        if (!rewritable_ || offset + size > bytes_.size()) return false;
        std::memcpy(bytes_.data() + offset, data, size);
        return true;
    }
    const bytes &contents() const { return bytes_; }

private:
    bool rewritable_;
    bytes bytes_;
};

// Two 16-bit channels make 4 bytes a frame, the size frames_of builds in.
const wav_shape stereo = {2, 22050, sample_format::int16};

// The bytes run 1, 8, 15, 22 and so on, modulo 256. As 7 is odd, no value repeats within 256
// bytes, so a lost or shifted byte shows in the comparison.
bytes frames_of(size_t frames) {
    bytes pcm(frames * 4);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + 1);
    return pcm;
}

// The header first announces 100 frames, but 7 are written. It stays wrong until finish rewrites
// it, and the samples behind it must come through unchanged.
TEST(PcmOutput, HeaderFixedToTheFramesWrittenWhereTheSinkRewrites) {
    memory_sink sink(true);
    pcm_output out;
    std::string error;
    ASSERT_TRUE(out.begin(sink, pcm_container::wav, stereo, 100, error)) << error;
    const bytes pcm = frames_of(7);
    ASSERT_TRUE(out.write_frames(pcm.data(), 7, error)) << error;
    EXPECT_FALSE(out.header_matches());
    ASSERT_TRUE(out.finish(error)) << error;
    EXPECT_TRUE(out.header_matches());
    bytes expected = wav_header(stereo, 7);
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(expected, sink.contents());
}

// When the header can't be corrected later, its announced length is a ceiling: a write beyond it
// fails, while ending short still finishes and is reported by header_matches.
TEST(PcmOutput, APipeKeepsTheAnnouncedLengthAndTakesNoMore) {
    memory_sink sink(false);
    pcm_output out;
    std::string error;
    ASSERT_TRUE(out.begin(sink, pcm_container::wav, stereo, 5, error)) << error;
    const bytes pcm = frames_of(6);
    EXPECT_EQ(5u, out.room());
    // Six frames against room for five are refused whole. The final comparison proves that none of
    // them reached the sink, and the same object still takes the next three.
    EXPECT_FALSE(out.write_frames(pcm.data(), 6, error));
    ASSERT_TRUE(out.write_frames(pcm.data(), 3, error)) << error;
    ASSERT_TRUE(out.finish(error));
    EXPECT_FALSE(out.header_matches());  // announces 5, holds 3
    bytes expected = wav_header(stereo, 5);
    // 12 bytes are the 3 accepted frames of 4 bytes.
    expected.insert(expected.end(), pcm.begin(), pcm.begin() + 12);
    EXPECT_EQ(expected, sink.contents());
}

TEST(PcmOutput, ATooLongWavIsRefusedBeforeAnyByte) {
    memory_sink sink(true);
    pcm_output out;
    std::string error;
    // 2^30 frames of 4 bytes are 2^32 data bytes, already past the 32-bit size field before the
    // header is counted.
    EXPECT_FALSE(out.begin(sink, pcm_container::wav, stereo, 1u << 30, error));
    EXPECT_NE(std::string::npos, error.find("4 GiB")) << error;
    EXPECT_TRUE(sink.contents().empty());
    // Raw PCM has no such limit and no header.
    EXPECT_TRUE(out.begin(sink, pcm_container::raw, stereo, 1u << 30, error));
    EXPECT_TRUE(sink.contents().empty());
}

// Input stays 16-bit whatever the output format, so 2 stereo frames are 8 bytes in and 16 bytes
// out. Dividing by a power of two is exact in a float, which allows comparing bytes without a
// tolerance.
TEST(PcmOutput, FloatSamplesAreTheIntegersOver32768) {
    memory_sink sink(true);
    pcm_output out;
    std::string error;
    const wav_shape shape = {2, 8000, sample_format::float32};
    ASSERT_TRUE(out.begin(sink, pcm_container::raw, shape, 2, error));
    // -32768, 16384, 1, -1 as s16le.
    const bytes pcm = {0x00, 0x80, 0x00, 0x40, 0x01, 0x00, 0xFF, 0xFF};
    ASSERT_TRUE(out.write_frames(pcm.data(), 2, error)) << error;
    // Little-endian IEEE 754 singles, with no header in front because the container is raw.
    const bytes expected = {0x00, 0x00, 0x80, 0xBF,   // -1.0
                            0x00, 0x00, 0x00, 0x3F,   // 0.5
                            0x00, 0x00, 0x00, 0x38,   // 2^-15
                            0x00, 0x00, 0x00, 0xB8};  // -2^-15
    EXPECT_EQ(expected, sink.contents());
}

}  // namespace
