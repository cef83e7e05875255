// Containers for the stream tests: blocks of seeded random spectra, blocks
// whose channels hold known constant levels, and damaged variants.
#ifndef TARQA_TESTS_STREAM_TEST_STREAMS_H
#define TARQA_TESTS_STREAM_TEST_STREAMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/container_writer.h"
#include "encoder/spectrum_block.h"

// One block's spectra, one per channel of the stream.
using block_spectra = std::vector<tarqa::channel_spectrum>;

struct spectra_stream {
    uint8_t channels = 2;
    uint16_t sample_rate = 44100;
    std::vector<block_spectra> blocks;

    std::vector<tarqa::bytes> payloads() const;
    tarqa::container build(tarqa::container_options options = {}) const;
    uint32_t frame_length() const { return tarqa::frame_length_for(sample_rate); }
    // Samples per channel one block delivers, and its bytes of PCM.
    uint32_t block_samples() const { return tarqa::samples_per_block(sample_rate); }
    uint32_t block_bytes() const { return block_samples() * channels * 2; }
    // Frames at the start of a block that are crossfaded with the previous
    // block's tail.
    uint32_t crossfade_frames() const { return frame_length() / 16; }
};

// `block_count` blocks of random spectra (a fixed seed gives fixed blocks).
spectra_stream random_stream(uint8_t channels, uint16_t sample_rate, uint32_t block_count,
                             uint32_t seed);

// Channel c carries a constant level, level(c) = (c + 1) * 1000, negated
// for odd c, in every sample of every block.
spectra_stream level_stream(uint8_t channels, uint16_t sample_rate, uint32_t block_count);
int16_t channel_level(uint32_t channel);

// Ways of damaging a container.
enum class damage_kind {
    none,
    wrong_sync,        // block k's sync word broken
    size_past_max,     // block k's payload size 0xFFFF
    size_into_next,    // block k's payload size 40 bytes too large
    garbage_after,     // 37 bytes of garbage inserted behind block k
    cut_inside_block,  // the file ends 10 bytes into block k
    cut_inside_sync,   // the file ends 1 byte into block k
};

struct damaged_container {
    std::vector<uint8_t> data;
    // Blocks whose PCM the decode delivers, in order.
    std::vector<uint32_t> delivered;
    // Positions in `delivered` of blocks decoded without their clean
    // predecessor before them: their first crossfade_frames() frames differ
    // from the clean decode.
    std::vector<uint32_t> crossfaded_differently;
};

damaged_container damage(const tarqa::container &clean, uint32_t block_count, damage_kind kind,
                         uint32_t k);
const char *damage_name(damage_kind kind);

#endif
