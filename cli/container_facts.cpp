#include "cli/container_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "format/block_header.h"
#include "format/container_header.h"
#include "format/seek_table.h"

bool parse_container_header(const uint8_t *data, size_t size, container_header_fields &out) {
    if (size < container_header_size) return false;
    const container_header read = container_header_read(data);
    if (!container_header_has_magic(&read)) return false;
    container_header_fields h;
    h.magic = read.magic;
    h.reserved = read.reserved;
    h.channels = read.channels;
    h.sample_rate = read.sample_rate;
    h.total_samples = read.total_samples;
    h.largest_block = read.largest_block;
    h.file_size = read.file_size;
    h.seek_entry_count = read.seek_entry_count;
    out = h;
    return true;
}

uint64_t first_block_offset(const container_header_fields &header) {
    return container_first_block_offset(header.seek_entry_count);
}

block_chain scan_block_chain(const std::vector<uint8_t> &data, uint64_t first_block) {
    block_chain chain;
    uint64_t at = first_block;
    const uint64_t size = data.size();
    while (at < size) {
        if (size - at < BLOCK_HEADER_BYTES || !block_sync_at(&data[at])) break;
        const uint64_t end = at + block_total_bytes(&data[at]);
        if (end > size) break;
        ++chain.blocks;
        at = end;
    }
    chain.intact = at == size;
    chain.broken_at = chain.intact ? 0 : at;
    return chain;
}

bool read_input(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    const bool from_stdin = path == "-";
    std::FILE *file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool failed = std::ferror(file) != 0;
    if (!from_stdin) std::fclose(file);
    if (failed) {
        error = "cannot read " + (from_stdin ? std::string("standard input") : path);
        return false;
    }
    if (out.size() > UINT32_MAX) {
        error = path + " is larger than 4 GiB";
        return false;
    }
    return true;
}
