/*
 * Builds the little-endian RIFF header that goes before the samples of a WAV file. Channel count
 * and sample format settle the fmt layout and whether a fact chunk follows, and wav_header_size
 * must add up exactly what wav_header writes. Ask wav_fits first, because the sizes are stored in
 * 32 bits and would wrap.
 */
#include "cli/wav_header.h"

namespace {

const uint16_t format_pcm = 1;
const uint16_t format_float = 3;
const uint16_t format_extensible = 0xFFFE;
// The tail shared by the sub-format GUIDs of PCM and float:
// xxxxxxxx-0000-0010-8000-00AA00389B71, the first field being the format.
const uint8_t subformat_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Low byte first, and bits above 16 are dropped: 44100 (0xAC44) becomes 44 AC.
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

bool extensible(const wav_shape &shape) { return shape.channels > 2; }

uint32_t fmt_size(const wav_shape &shape) {
    if (extensible(shape)) return 40;
    return shape.format == sample_format::float32 ? 18 : 16;
}

}  // namespace

uint32_t bytes_per_sample(sample_format format) { return format == sample_format::float32 ? 4 : 2; }

uint32_t bytes_per_frame(const wav_shape &shape) {
    return shape.channels * bytes_per_sample(shape.format);
}

uint32_t wav_header_size(const wav_shape &shape) {
    const uint32_t fact = shape.format == sample_format::float32 ? 12 : 0;
    // 16-bit stereo gives 12 + 8 + 16 + 0 + 8 = 44 bytes, float stereo 12 + 8 + 18 + 12 + 8 = 58.
    return 12 + 8 + fmt_size(shape) + fact + 8;
}

bool wav_fits(const wav_shape &shape, uint64_t frames) {
    // The RIFF size leaves out the first 8 bytes. For 16-bit stereo the most that fits is
    // 1073741814 frames: 36 + 4 * 1073741814 = 4294967292.
    const uint64_t riff_size =
        uint64_t(wav_header_size(shape)) - 8 + frames * bytes_per_frame(shape);
    return riff_size <= 0xFFFFFFFFu;
}

std::vector<uint8_t> wav_header(const wav_shape &shape, uint64_t frames) {
    const uint32_t data_bytes = uint32_t(frames * bytes_per_frame(shape));
    const uint32_t bits = 8 * bytes_per_sample(shape.format);
    const uint16_t tag = shape.format == sample_format::float32 ? format_float : format_pcm;
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    put32(out, wav_header_size(shape) - 8 + data_bytes);
    put_tag(out, "WAVE");

    put_tag(out, "fmt ");
    put32(out, fmt_size(shape));
    put16(out, extensible(shape) ? format_extensible : tag);
    put16(out, shape.channels);
    put32(out, shape.sample_rate);
    put32(out, shape.sample_rate * bytes_per_frame(shape));
    put16(out, bytes_per_frame(shape));
    put16(out, bits);
    if (extensible(shape)) {
        // 2 bytes of valid bits, 4 of mask and 16 of GUID.
        put16(out, 22);    // extension size
        put16(out, bits);  // valid bits per sample
        put32(out, 0);     // channel mask
        // The tag and the zero after it form the GUID's 32-bit first field.
        put16(out, tag);
        put16(out, 0);
        out.insert(out.end(), subformat_tail, subformat_tail + sizeof subformat_tail);
    } else if (shape.format == sample_format::float32) {
        put16(out, 0);  // extension size
    }
    if (shape.format == sample_format::float32) {
        put_tag(out, "fact");
        put32(out, 4);
        put32(out, uint32_t(frames));
    }
    put_tag(out, "data");
    put32(out, data_bytes);
    return out;
}
