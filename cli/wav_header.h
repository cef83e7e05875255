// The header of the WAV files the command writes: 16-bit PCM or 32-bit IEEE
// float, interleaved, little-endian.
//
//   RIFF <size> WAVE
//   fmt  chunk: 16 bytes (16-bit PCM, up to 2 channels), 18 bytes (float, up
//               to 2 channels) or 40 bytes WAVE_FORMAT_EXTENSIBLE (above 2
//               channels, channel mask 0: no speaker assignment is claimed)
//   fact chunk: the frame count, for float only
//   data chunk: <size>, then the samples
//
// The RIFF size is a 32-bit field, so a WAV holds at most what keeps the
// whole file within 4 GiB + 8 bytes; wav_fits says whether a length does.
#ifndef TARQA_CLI_WAV_HEADER_H
#define TARQA_CLI_WAV_HEADER_H

#include <cstdint>
#include <vector>

enum class sample_format { int16, float32 };

struct wav_shape {
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    sample_format format = sample_format::int16;
};

uint32_t bytes_per_sample(sample_format format);
uint32_t bytes_per_frame(const wav_shape &shape);

// Bytes before the first sample.
uint32_t wav_header_size(const wav_shape &shape);

// Whether `frames` frames fit the 32-bit RIFF size.
bool wav_fits(const wav_shape &shape, uint64_t frames);

// The header for `frames` frames (which must fit).
std::vector<uint8_t> wav_header(const wav_shape &shape, uint64_t frames);

#endif
