// 16-bit PCM WAV files for the encoder's peer comparison, through libsndfile.
#ifndef TARQA_BENCH_ENCODER_WAV_IO_H
#define TARQA_BENCH_ENCODER_WAV_IO_H

#include <cstdint>
#include <string>
#include <vector>

struct wav_pcm {
    uint32_t channels = 0, sample_rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Reads any file libsndfile reads as 16-bit samples; false if it cannot.
bool read_wav(const std::string &path, wav_pcm &out);
bool write_wav(const std::string &path, const wav_pcm &pcm);

#endif
