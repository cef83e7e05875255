/*
 * Turns interleaved 16-bit frames into a WAV or a raw stream on a byte_sink. begin has to come
 * first, because it stores the borrowed sink that room, write_frames and finish work on, and that
 * sink must outlive them. written_ counts the frames the sink took and header_frames_ those the
 * WAV header states; finish rewrites the header only when the two differ.
 */
#include "cli/pcm_output.h"

#include <cstring>

namespace {

// The largest frame count a WAV of this shape can describe.
uint64_t wav_frame_limit(const wav_shape &shape) {
    // The RIFF size leaves out its own 8-byte tag and length, so the file may be 8 bytes longer
    // than the field's maximum. With a 44-byte header and 4-byte frames that leaves 4294967259
    // bytes, or 1073741814 whole frames.
    const uint64_t room = uint64_t(0xFFFFFFFFu) + 8 - wav_header_size(shape);
    return room / bytes_per_frame(shape);
}

}  // namespace

std::string wav_size_refusal(const wav_shape &shape, uint64_t frames) {
    return "a WAV of " + std::to_string(frames) + " frames of " +
           std::to_string(bytes_per_frame(shape)) +
           " bytes would pass the 4 GiB its 32-bit RIFF size can describe; "
           "write raw PCM (--raw) or a shorter part (--skip/--until)";
}

bool pcm_output::begin(byte_sink &sink, pcm_container container, const wav_shape &shape,
                       uint64_t expected_frames, std::string &error) {
    sink_ = &sink;
    container_ = container;
    shape_ = shape;
    expected_ = expected_frames;
    written_ = 0;
    if (container != pcm_container::wav) return true;
    if (!wav_fits(shape, expected_frames)) {
        error = wav_size_refusal(shape, expected_frames);
        return false;
    }
    const std::vector<uint8_t> header = wav_header(shape, expected_frames);
    header_frames_ = expected_frames;
    return sink.write(header.data(), header.size(), error);
}

uint64_t pcm_output::room() const {
    if (container_ != pcm_container::wav) return UINT64_MAX - written_;
    const uint64_t limit = sink_->can_rewrite() ? wav_frame_limit(shape_) : expected_;
    // Comparing first gives 0 at the limit, where a plain subtraction could wrap to a huge count.
    return limit > written_ ? limit - written_ : 0;
}

bool pcm_output::write_frames(const uint8_t *s16le, uint64_t frames, std::string &error) {
    if (frames > room()) {
        error = container_ == pcm_container::wav && !sink_->can_rewrite()
                    ? "more frames than the WAV header announced"
                    : "the WAV would pass the 4 GiB its 32-bit RIFF size can describe";
        return false;
    }
    const size_t samples = size_t(frames) * shape_.channels;
    if (shape_.format == sample_format::int16) {
        if (!sink_->write(s16le, samples * 2, error)) return false;
    } else {
        converted_.resize(samples * 4);
        for (size_t i = 0; i < samples; ++i) {
            // The bytes are joined unsigned and then reinterpreted: 0x00 0x80 becomes 0x8000,
            // which is -32768 and ends as -1.0f.
            const int16_t v = int16_t(uint16_t(s16le[2 * i] | s16le[2 * i + 1] << 8));
            // Exact in single precision: every 16-bit value over 2^15.
            const float f = float(v) / 32768.0f;
            uint32_t bits;
            // memcpy gets at the float's bits without breaking the aliasing rules, and the shifts
            // below emit them lowest byte first whatever the host's byte order.
            std::memcpy(&bits, &f, sizeof bits);
            for (int b = 0; b < 4; ++b) converted_[4 * i + size_t(b)] = uint8_t(bits >> (8 * b));
        }
        if (!sink_->write(converted_.data(), converted_.size(), error)) return false;
    }
    // Counted only once the sink has taken the whole piece, so a failed write does not reach the
    // header.
    written_ += frames;
    return true;
}

bool pcm_output::finish(std::string &error) {
    // A sink that cannot rewrite is not a failure here; the caller learns of a wrong header from
    // header_matches.
    if (container_ != pcm_container::wav || written_ == header_frames_ || !sink_->can_rewrite())
        return true;
    const std::vector<uint8_t> header = wav_header(shape_, written_);
    if (!sink_->rewrite(0, header.data(), header.size(), error)) return false;
    header_frames_ = written_;
    return true;
}

bool pcm_output::header_matches() const {
    return container_ != pcm_container::wav || header_frames_ == written_;
}
