// Where `tarqa decode` puts the PCM: a WAV file written with libsndfile, or
// raw interleaved signed 16-bit little-endian samples; "-" is standard
// output.
#ifndef TARQA_CLI_PCM_OUTPUT_H
#define TARQA_CLI_PCM_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class pcm_format { wav, raw };

// Whether this build can write WAV files (it needs libsndfile).
bool wav_output_available();

class pcm_output {
public:
    pcm_output() = default;
    pcm_output(const pcm_output &) = delete;
    pcm_output &operator=(const pcm_output &) = delete;
    ~pcm_output();

    bool open(const std::string &path, pcm_format format, uint32_t channels,
              uint32_t sample_rate, std::string &error);
    // Takes PCM bytes as delivered, in pieces of any length.
    bool write(const void *pcm, uint32_t bytes);
    // Finishes the file; false with a message when something could not be
    // written.
    bool close(std::string &error);

    uint64_t bytes_written() const { return written_; }

private:
    bool flush_wav_frames();

    std::string path_;
    pcm_format format_ = pcm_format::raw;
    uint32_t channels_ = 0;
    std::FILE *raw_ = nullptr;
    void *wav_ = nullptr;               // SNDFILE *
    std::vector<uint8_t> wav_pending_;  // bytes short of a whole frame
    std::vector<uint8_t> wav_memory_;   // WAV to standard output, built in memory
    uint64_t wav_memory_at_ = 0;
    bool failed_ = false;
    uint64_t written_ = 0;

    friend struct wav_memory_io;
};

#endif
