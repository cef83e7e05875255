// The containers the command tests run on, each small and each showing one
// thing: clean streams of 1, 2 and 6 channels, cut and garbled ones,
// headers that claim more than the blocks hold or that cannot be opened.
#ifndef TARQA_TESTS_CLI_CLI_INPUTS_H
#define TARQA_TESTS_CLI_CLI_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

struct cli_input {
    std::string name;  // file name, e.g. "good.tarqa"
    std::vector<uint8_t> data;
};

// good.tarqa      2 channels, 22050 Hz, 12 blocks (11520 frames)
// mono.tarqa      1 channel, 8000 Hz, 6 blocks
// six.tarqa       6 channels, 8000 Hz, 4 blocks
// cut.tarqa       good.tarqa ending 10 bytes into block 8
// garbage.tarqa   good.tarqa with 37 bytes of garbage behind block 4
// overclaim.tarqa good.tarqa whose header claims ten times its samples
// huge.tarqa      good.tarqa whose header claims 2^32 - 1 samples per channel
// nine.tarqa      good.tarqa with 9 in the channel field
// norate.tarqa    good.tarqa with sample rate 0
std::vector<cli_input> cli_inputs();

// What the encode cases read, each small:
// music.pcm      1 s of music-like stereo at 22050 Hz, raw 16-bit little-endian
// music.wav      the same samples as a WAV file
// music.expected the encoder core's container of them at the default quality
// tone.wav       1 s of a quiet 440 Hz sine, mono at 8000 Hz: sparse material
// wide.wav       a WAV at 96000 Hz, above the highest rate a container holds
// ninech.wav     a WAV of 9 channels, one more than a container holds
// empty.wav      a stereo WAV of no frames
// odd.pcm        3 bytes: no whole frame of stereo 16-bit samples
std::vector<cli_input> encode_inputs();

// The samples of music.pcm and music.wav, and their shape.
std::vector<int16_t> music_samples();
constexpr uint32_t music_rate = 22050;
constexpr uint32_t music_channels = 2;

// A long clean stream (2 channels, 44100 Hz, `blocks` blocks) for tests that
// need a decode to be still running.
std::vector<uint8_t> long_cli_input(uint32_t blocks);

#endif
