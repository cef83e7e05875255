#include "cli/container_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint32_t u16_at(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32_at(const uint8_t *p) { return u16_at(p) | u16_at(p + 2) << 16; }

}  // namespace

bool parse_container_header(const uint8_t *data, size_t size, container_header_fields &out) {
    if (size < container_header_size) return false;
    container_header_fields h;
    h.magic = u32_at(data);
    h.reserved = data[4];
    h.channels = data[5];
    h.sample_rate = static_cast<uint16_t>(u16_at(data + 6));
    h.total_samples = u32_at(data + 8);
    h.largest_block = u32_at(data + 12);
    h.file_size = u32_at(data + 16);
    h.seek_entry_count = u32_at(data + 20);
    if (h.magic != container_signature) return false;
    out = h;
    return true;
}

uint64_t first_block_offset(const container_header_fields &header) {
    return container_header_size + 2 * uint64_t(header.seek_entry_count);
}

block_chain scan_block_chain(const std::vector<uint8_t> &data, uint64_t first_block) {
    block_chain chain;
    uint64_t at = first_block;
    const uint64_t size = data.size();
    while (at < size) {
        if (size - at < 4 || u16_at(&data[at]) != 0x9999u) break;
        const uint64_t end = at + 4 + u16_at(&data[at + 2]);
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
