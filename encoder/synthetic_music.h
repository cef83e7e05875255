// Test material made here, not recorded: music-like mixes (chords, drums,
// speech-like noise bursts), tones and noise, as interleaved 16-bit PCM.
// A seed fixes every random choice, so the same call gives the same samples
// on every machine.
#ifndef TARQA_ENCODER_SYNTHETIC_MUSIC_H
#define TARQA_ENCODER_SYNTHETIC_MUSIC_H

#include <cstdint>
#include <vector>

namespace tarqa {

// Chords that change every two seconds, a drum pattern at 120 beats per
// minute, and bursts of formant-filtered noise, each channel its own mix.
// Peak-normalised to `peak_dbfs` (0 is full scale).
std::vector<int16_t> music_like(uint32_t sample_rate, uint32_t channels, double seconds,
                                uint32_t seed, double peak_dbfs = -1.0);

// A sine of `hz` at `dbfs` (peak) in every channel, each channel's phase
// shifted a little.
std::vector<int16_t> sine_tone(uint32_t sample_rate, uint32_t channels, double seconds, double hz,
                               double dbfs);

// Uniform white noise peaking at `dbfs`, independent per channel.
std::vector<int16_t> white_noise(uint32_t sample_rate, uint32_t channels, double seconds,
                                 double dbfs, uint32_t seed);

}  // namespace tarqa

#endif
