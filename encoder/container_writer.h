// Writes containers: the 24-byte header, the seek table and the blocks, each
// block a sync word, a 16-bit payload size and the payload.
//
// The header's largest_block is the size of the largest block, its 4-byte
// header included. Seek-table entries cover whole blocks: each entry is the
// byte length of a run of consecutive blocks, behind a leading zero-length
// entry as the encoder writes it (block 0 is then a seek target too). A
// container of the encoder's own shape (one entry per block, true header
// fields) gets its head from the encoder core's head writer; the options
// shape others by hand.
#ifndef TARQA_ENCODER_CONTAINER_WRITER_H
#define TARQA_ENCODER_CONTAINER_WRITER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "format/container_format.h"

namespace tarqa {

constexpr uint32_t container_magic = CONTAINER_MAGIC;
constexpr uint32_t container_header_bytes = CONTAINER_HEADER_BYTES;
constexpr uint32_t block_sync_word = BLOCK_SYNC_WORD;
constexpr uint32_t block_header_bytes = BLOCK_HEADER_BYTES;
constexpr uint32_t max_payload_bytes = BLOCK_PAYLOAD_LARGEST;

using bytes = std::vector<uint8_t>;

struct container_options {
    uint8_t channels = 2;
    uint16_t sample_rate = 44100;
    uint8_t reserved = 0;  // the header byte nobody interprets
    // Blocks per seek-table entry; 0 writes no seek table.
    uint32_t blocks_per_seek_entry = 1;
    // A zero-length entry in front of the others (not with blocks_per_seek_entry 0).
    bool leading_seek_entry = true;
    // Header fields as written; unset means the true value (total_samples:
    // the samples per channel the blocks deliver, see delivered_samples).
    std::optional<uint32_t> total_samples;
    std::optional<uint32_t> largest_block;
    std::optional<uint32_t> file_size;
};

// A container and where its parts lie.
struct container {
    bytes data;
    uint32_t data_start = 0;              // offset of the first block
    std::vector<uint32_t> block_offsets;  // offset of each block
    std::vector<uint32_t> block_ends;     // running ends of the seek entries
    std::vector<uint16_t> seek_entries;
};

// Frame length for a sample rate (the decoder's rule: 2048 from 44100, 1024
// from 22050, else 512).
uint32_t frame_length_for(uint32_t sample_rate);
// Samples per channel that one block delivers: 15/16 of the frame (the
// decoder's rule).
uint32_t samples_per_block(uint32_t sample_rate);

// One block: sync word, payload size, payload. Throws std::invalid_argument
// for a payload above 65535 bytes.
bytes make_block(const bytes &payload);

// The whole container for `payloads`, one block each, in order. Throws
// std::invalid_argument when a seek entry would exceed 65535 bytes.
container write_container(const container_options &options, const std::vector<bytes> &payloads);

// The 24-byte header alone, for tests that build odd inputs by hand.
bytes make_header(uint32_t magic, uint8_t reserved, uint8_t channels, uint16_t sample_rate,
                  uint32_t total_samples, uint32_t largest_block, uint32_t file_size,
                  uint32_t seek_entry_count);

void put_u16le(bytes &out, uint32_t value);
void put_u32le(bytes &out, uint32_t value);

}  // namespace tarqa

#endif
