// What the tarqa command reads from a container itself, without the
// plug-in: the header, the seek table and the chain of block headers.
#ifndef TARQA_CLI_CONTAINER_FACTS_H
#define TARQA_CLI_CONTAINER_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/container_format.h"

constexpr uint32_t container_signature = CONTAINER_MAGIC;
constexpr size_t container_header_size = CONTAINER_HEADER_BYTES;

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

// The blocks found by following the block headers from the first block on.
struct block_chain {
    uint32_t blocks = 0;          // whole blocks, each opened by the sync word
    bool intact = false;          // the chain ends exactly at the end of the input
    uint64_t broken_at = 0;       // where it stopped when not intact
};

// Offset of the first block: 24 + 2 * seek_entry_count.
uint64_t first_block_offset(const container_header_fields &header);

block_chain scan_block_chain(const std::vector<uint8_t> &data, uint64_t first_block);

// Reads a whole file ("-": standard input) into `out`; false with a message
// in `error` when it cannot be read.
bool read_input(const std::string &path, std::vector<uint8_t> &out, std::string &error);

#endif
