#include "encoder/container_head.h"

namespace {

const uint32_t container_magic = 0x42434631u;  // "1FCB" read as a little-endian word

void put_u16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v) {
    put_u16(p, v & 0xFFFFu);
    put_u16(p + 2, v >> 16);
}

}  // namespace

uint64_t container_seek_entries(uint32_t block_count) {
    return (uint64_t)block_count + CONTAINER_LEADING_SEEK_ENTRIES;
}

uint64_t container_head_bytes(uint32_t block_count) {
    return CONTAINER_HEAD_HEADER_BYTES + 2 * container_seek_entries(block_count);
}

uint64_t container_file_bytes(const container_facts *facts) {
    return container_head_bytes(facts->block_count) + facts->block_bytes;
}

encoder_status container_check_length(uint64_t total_samples, uint32_t sample_rate) {
    if (total_samples > 0xFFFFFFFFu) return ENCODER_ERROR_TOO_LONG;
    if (sample_rate == 0) return ENCODER_ERROR_SAMPLE_RATE;
    if (1000 * total_samples / sample_rate > 0xFFFFFFFFu) return ENCODER_ERROR_DURATION;
    return ENCODER_OK;
}

encoder_status container_write_head(const container_facts *facts, const uint16_t *block_sizes,
                                    uint8_t *out) {
    if (facts->total_samples == 0 || facts->block_count == 0) return ENCODER_ERROR_EMPTY_INPUT;
    const encoder_status length = container_check_length(facts->total_samples, facts->sample_rate);
    if (length != ENCODER_OK) return length;
    const uint64_t file_size = container_file_bytes(facts);
    if (file_size > 0xFFFFFFFFu) return ENCODER_ERROR_FILE_SIZE;

    put_u32(out, container_magic);
    out[4] = 0;
    out[5] = (uint8_t)facts->channels;
    put_u16(out + 6, facts->sample_rate);
    put_u32(out + 8, (uint32_t)facts->total_samples);
    put_u32(out + 12, facts->largest_block);
    put_u32(out + 16, (uint32_t)file_size);
    put_u32(out + 20, (uint32_t)container_seek_entries(facts->block_count));
    uint8_t *entry = out + CONTAINER_HEAD_HEADER_BYTES;
    put_u16(entry, 0);
    for (uint32_t k = 0; k < facts->block_count; ++k) put_u16(entry + 2 * (k + 1), block_sizes[k]);
    return ENCODER_OK;
}
