#include "encoder/container_writer.h"

#include <algorithm>
#include <stdexcept>

namespace tarqa {

void put_u16le(bytes &out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32le(bytes &out, uint32_t value) {
    put_u16le(out, value & 0xFFFFu);
    put_u16le(out, value >> 16);
}

uint32_t frame_length_for(uint32_t sample_rate) {
    if (sample_rate >= 44100) return 2048;
    if (sample_rate >= 22050) return 1024;
    return 512;
}

uint32_t samples_per_block(uint32_t sample_rate) {
    const uint32_t f = frame_length_for(sample_rate);
    return f - f / 16;
}

bytes make_block(const bytes &payload) {
    if (payload.size() > max_payload_bytes) throw std::invalid_argument("payload above 65535 bytes");
    bytes block;
    block.reserve(payload.size() + block_header_bytes);
    put_u16le(block, block_sync_word);
    put_u16le(block, static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

bytes make_header(uint32_t magic, uint8_t reserved, uint8_t channels, uint16_t sample_rate,
                  uint32_t total_samples, uint32_t largest_block, uint32_t file_size,
                  uint32_t seek_entry_count) {
    bytes h;
    put_u32le(h, magic);
    h.push_back(reserved);
    h.push_back(channels);
    put_u16le(h, sample_rate);
    put_u32le(h, total_samples);
    put_u32le(h, largest_block);
    put_u32le(h, file_size);
    put_u32le(h, seek_entry_count);
    return h;
}

container write_container(const container_options &options, const std::vector<bytes> &payloads) {
    std::vector<bytes> blocks;
    uint32_t largest = 0;
    for (const bytes &p : payloads) {
        blocks.push_back(make_block(p));
        largest = std::max(largest, static_cast<uint32_t>(blocks.back().size()));
    }

    container c;
    const uint32_t per_entry = options.blocks_per_seek_entry;
    if (per_entry != 0) {
        for (size_t first = 0; first < blocks.size(); first += per_entry) {
            uint32_t length = 0;
            for (size_t b = first; b < std::min(blocks.size(), first + per_entry); ++b)
                length += static_cast<uint32_t>(blocks[b].size());
            if (length > 0xFFFFu) throw std::invalid_argument("seek entry above 65535 bytes");
            c.seek_entries.push_back(static_cast<uint16_t>(length));
        }
    }
    const uint32_t entry_count = static_cast<uint32_t>(c.seek_entries.size());
    c.data_start = container_header_bytes + 2 * entry_count;
    uint32_t end = c.data_start;
    for (uint16_t e : c.seek_entries) {
        end += e;
        c.block_ends.push_back(end);
    }

    uint32_t size = c.data_start;
    for (const bytes &b : blocks) {
        c.block_offsets.push_back(size);
        size += static_cast<uint32_t>(b.size());
    }

    const uint32_t total = options.total_samples.value_or(
        static_cast<uint32_t>(payloads.size()) * samples_per_block(options.sample_rate));
    c.data = make_header(container_magic, options.reserved, options.channels, options.sample_rate,
                         total, options.largest_block.value_or(largest),
                         options.file_size.value_or(size), entry_count);
    for (uint16_t e : c.seek_entries) put_u16le(c.data, e);
    for (const bytes &b : blocks) c.data.insert(c.data.end(), b.begin(), b.end());
    return c;
}

}  // namespace tarqa
