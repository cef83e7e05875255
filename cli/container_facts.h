// What the tarqa command reads from a container itself, without the
// plug-in: the header, the seek table and the chain of block headers.
#ifndef TARQA_CLI_CONTAINER_FACTS_H
#define TARQA_CLI_CONTAINER_FACTS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/container_format.h"

constexpr uint32_t container_signature = CONTAINER_MAGIC;
constexpr size_t container_header_size = CONTAINER_HEADER_BYTES;
constexpr uint32_t container_max_channels = CONTAINER_MAX_CHANNELS;

struct container_header_fields {
    uint32_t magic = 0;
    uint8_t reserved = 0;
    uint8_t channels = 0;
    uint16_t sample_rate = 0;
    uint32_t total_samples = 0;
    uint32_t largest_block = 0;
    uint32_t file_size = 0;
    uint32_t seek_entry_count = 0;
};

// Parses the first 24 bytes; false when fewer are given or the signature
// is not "1FCB".
bool parse_container_header(const uint8_t *data, size_t size, container_header_fields &out);

// Why a stream cannot be opened on this header, naming the field ("" when
// it can): no signature, channels 0 or above 8, sample rate 0, a duration
// in milliseconds beyond 32 bits, or a seek table past the end of the input
// of `input_size` bytes.
std::string header_refusal(const uint8_t *data, size_t size, uint64_t input_size);

// The blocks found by following the block headers from the first block on.
struct block_chain {
    uint32_t blocks = 0;     // whole blocks, each opened by the sync word
    bool intact = false;     // the chain ends exactly at the end of the input
    uint64_t broken_at = 0;  // where it stopped when not intact
};

// Offset of the first block: 24 + 2 * seek_entry_count.
uint64_t first_block_offset(const container_header_fields &header);

block_chain scan_block_chain(const std::vector<uint8_t> &data, uint64_t first_block);

// The same walk over an open file, reading only the 4-byte block headers.
block_chain scan_block_chain(std::FILE *file, uint64_t file_size, uint64_t first_block);

// One place where the chain of blocks breaks: after `block` whole blocks,
// at byte `offset`, either cut by the end of the input or followed by
// `skipped` bytes before the next block header that fits.
struct chain_break {
    uint32_t block = 0;
    uint64_t offset = 0;
    uint64_t skipped = 0;
    bool cut = false;  // the input ends inside a block
};

// Every break of the chain, following it on past each one at the next
// sync word that opens a block which fits.
std::vector<chain_break> chain_breaks(const std::vector<uint8_t> &data, uint64_t first_block);

// Reads a whole input ("-": standard input) into `out`; false with a message
// in `error` when it cannot be read or holds more than a container can
// address (4 GiB), which is refused before reading it.
bool read_input(const std::string &path, std::vector<uint8_t> &out, std::string &error);

#endif
