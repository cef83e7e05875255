// Writes decoded PCM as a WAV file or as raw interleaved samples, in 16-bit
// integers or 32-bit floats, streaming onto a byte_sink.
//
// A WAV starts with a header that carries the expected length; when the
// sink can rewrite, finish() fixes the header to the frames really written.
// A sink that cannot (a pipe) keeps the expected length, so no more frames
// than that are taken there. Nothing is written at all for a WAV whose
// expected length would pass the 32-bit RIFF size.
#ifndef TARQA_CLI_PCM_OUTPUT_H
#define TARQA_CLI_PCM_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/wav_header.h"

enum class pcm_container { wav, raw };

// Why a WAV of this shape cannot hold `frames` frames.
std::string wav_size_refusal(const wav_shape &shape, uint64_t frames);

class pcm_output {
public:
    // Writes the WAV header (nothing for raw). False with the reason when the
    // expected length cannot go into a WAV or the sink fails.
    bool begin(byte_sink &sink, pcm_container container, const wav_shape &shape,
               uint64_t expected_frames, std::string &error);
    // Frames the output can still take (for WAV on a sink that cannot
    // rewrite: up to the expected length; otherwise up to the RIFF limit).
    uint64_t room() const;
    // Appends `frames` frames of interleaved signed 16-bit little-endian
    // samples, converted to the output's format. Refuses more than room().
    bool write_frames(const uint8_t *s16le, uint64_t frames, std::string &error);
    // Fixes the WAV header to the frames written where the sink allows it.
    // Returns false with the reason when that fails.
    bool finish(std::string &error);

    uint64_t frames_written() const { return written_; }
    // Whether the output's header states the frames written (always for raw).
    bool header_matches() const;

private:
    byte_sink *sink_ = nullptr;
    pcm_container container_ = pcm_container::raw;
    wav_shape shape_;
    uint64_t expected_ = 0;
    uint64_t written_ = 0;
    uint64_t header_frames_ = 0;
    std::vector<uint8_t> converted_;
};

#endif
