// The PCM an encode reads: an audio file through libsndfile (WAV, FLAC,
// AIFF, Ogg and whatever else it reads; Linux only) or raw interleaved
// signed 16-bit little-endian samples whose rate and channels the user
// gives (every target). "-" is standard input.
#ifndef TARQA_CLI_AUDIO_INPUT_H
#define TARQA_CLI_AUDIO_INPUT_H

#include <cstdint>
#include <memory>
#include <string>

// What the command line says about raw input.
struct raw_layout {
    bool raw = false;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
};

// Whether this build reads audio files (through libsndfile).
bool audio_files_readable();

struct audio_facts {
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    bool frames_known = false;  // the length is known before reading
    uint64_t frames = 0;
};

class audio_input {
public:
    virtual ~audio_input() = default;
    virtual const audio_facts &facts() const = 0;
    // Reads up to `frame_count` interleaved frames as floats in [-1, 1)
    // (16-bit samples over 32768). Returns the frames read, 0 at the end,
    // -1 with `error` set.
    virtual long long read(float *frames, uint32_t frame_count, std::string &error) = 0;
};

// Opens `path` ("-": standard input) as `layout` says; null with `error`
// naming the input on failure.
std::unique_ptr<audio_input> open_audio_input(const std::string &path, const raw_layout &layout,
                                              std::string &error);

#endif
