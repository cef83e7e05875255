/*
 * Assembles a container in memory from finished payloads. Each payload is wrapped as a block
 * first, because the seek entries and the header need the block sizes; the entry count then fixes
 * where the blocks start. The head comes either from container_write_head or, when the options ask
 * for another shape, from make_header and a loop over the seek entries. Both ways append the same
 * blocks and return the same offset tables.
 */
#include "encoder/container_writer.h"

#include <algorithm>
#include <stdexcept>

#include "decoder/decoder_setup.h"
#include "encoder/container_head.h"
#include "format/block_header.h"
#include "format/container_header.h"
#include "format/seek_table.h"

namespace tarqa {

void put_u16le(bytes &out, uint32_t value) {
    // Writing byte by byte, low byte first, gives the same output on hosts of either byte order.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32le(bytes &out, uint32_t value) {
    put_u16le(out, value & 0xFFFFu);
    put_u16le(out, value >> 16);
}

uint32_t frame_length_for(uint32_t sample_rate) { return frame_length_for_rate(sample_rate); }

uint32_t samples_per_block(uint32_t sample_rate) { return block_frames_for_rate(sample_rate); }

bytes make_block(const bytes &payload) {
    if (payload.size() > max_payload_bytes)
        throw std::invalid_argument("payload above 65535 bytes");
    bytes block(block_header_bytes);
    block_header_write(block.data(), static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

bytes make_header(uint32_t magic, uint8_t reserved, uint8_t channels, uint16_t sample_rate,
                  uint32_t total_samples, uint32_t largest_block, uint32_t file_size,
                  uint32_t seek_entry_count) {
    const container_header fields = {magic,         reserved,      channels,  sample_rate,
                                     total_samples, largest_block, file_size, seek_entry_count};
    bytes h(container_header_bytes);
    container_header_write(&fields, h.data());
    return h;
}

namespace {

// Whether `options` ask for the container the encoder writes.
bool encoder_shaped(const container_options &options) {
    // Only whether an override is set counts, not its value: a file_size equal to the true one
    // still takes the path that builds the head by hand.
    return options.blocks_per_seek_entry == 1 && options.leading_seek_entry &&
           options.reserved == 0 && !options.total_samples && !options.largest_block &&
           !options.file_size;
}

}  // namespace

container write_container(const container_options &options, const std::vector<bytes> &payloads) {
    std::vector<bytes> blocks;
    uint32_t largest = 0;
    for (const bytes &p : payloads) {
        blocks.push_back(make_block(p));
        largest = std::max(largest, static_cast<uint32_t>(blocks.back().size()));
    }

    container c;
    const uint32_t per_entry = options.blocks_per_seek_entry;
    // Zero means no table at all, not even the leading entry, and would also keep the loop below
    // from advancing.
    if (per_entry != 0) {
        if (options.leading_seek_entry) c.seek_entries.push_back(0);
        for (size_t first = 0; first < blocks.size(); first += per_entry) {
            uint32_t length = 0;
            // The last entry may cover fewer blocks: five blocks at two per entry give lengths for
            // 2, 2 and 1.
            for (size_t b = first; b < std::min(blocks.size(), first + per_entry); ++b)
                length += static_cast<uint32_t>(blocks[b].size());
            // A block's header counts here, so a payload of 65535 bytes passes make_block but is
            // refused at this point when a seek table is wanted.
            if (length > BLOCK_PAYLOAD_LARGEST)
                throw std::invalid_argument("seek entry above 65535 bytes");
            c.seek_entries.push_back(static_cast<uint16_t>(length));
        }
    }
    const uint32_t entry_count = static_cast<uint32_t>(c.seek_entries.size());
    c.data_start = static_cast<uint32_t>(container_first_block_offset(entry_count));
    uint32_t end = c.data_start;
    // A leading zero entry makes the first end equal data_start, the start of block 0.
    for (uint16_t e : c.seek_entries) {
        end += e;
        c.block_ends.push_back(end);
    }

    // These offsets come from the blocks themselves, so they are filled even without a seek table.
    // At the end, size is the length of the whole container.
    uint32_t size = c.data_start;
    for (const bytes &b : blocks) {
        c.block_offsets.push_back(size);
        size += static_cast<uint32_t>(b.size());
    }

    const uint32_t total = options.total_samples.value_or(static_cast<uint32_t>(payloads.size()) *
                                                          samples_per_block(options.sample_rate));
    // A container without blocks is built by hand, since container_write_head refuses a block
    // count of 0.
    if (encoder_shaped(options) && !blocks.empty()) {
        // The encoder core's head: the header and one entry per block behind
        // the leading one.
        container_facts facts;
        facts.channels = options.channels;
        facts.sample_rate = options.sample_rate;
        facts.total_samples = total;
        facts.block_count = static_cast<uint32_t>(blocks.size());
        facts.largest_block = largest;
        facts.block_bytes = size - c.data_start;
        std::vector<uint16_t> sizes;
        for (const bytes &b : blocks) sizes.push_back(static_cast<uint16_t>(b.size()));
        c.data.resize(static_cast<size_t>(container_head_bytes(facts.block_count)));
        // The size comparison comes first, so the head is written only when both ways of computing
        // the first block's offset agree.
        if (c.data.size() != c.data_start ||
            container_write_head(&facts, sizes.data(), c.data.data()) != ENCODER_OK)
            throw std::invalid_argument("the encoder's head writer refused the container");
        for (const bytes &b : blocks) c.data.insert(c.data.end(), b.begin(), b.end());
        return c;
    }
    // Overrides replace the computed values here, so the header can differ from the data that
    // follows it.
    c.data = make_header(container_magic, options.reserved, options.channels, options.sample_rate,
                         total, options.largest_block.value_or(largest),
                         options.file_size.value_or(size), entry_count);
    for (uint16_t e : c.seek_entries) {
        uint8_t entry[SEEK_ENTRY_BYTES];
        seek_entry_write(entry, e);
        c.data.insert(c.data.end(), entry, entry + SEEK_ENTRY_BYTES);
    }
    for (const bytes &b : blocks) c.data.insert(c.data.end(), b.begin(), b.end());
    return c;
}

}  // namespace tarqa
