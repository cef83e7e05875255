/*
 * Works out the size of a container's head and writes it, refusing inputs whose length or file
 * size its fields cannot state. The size functions build on each other in 64 bits, so a total too
 * large for the header is noticed instead of wrapping. The caller provides a buffer of
 * container_head_bytes, and nothing is written to it until the checks have passed.
 */
#include "encoder/container_head.h"

#include "format/container_header.h"
#include "format/seek_table.h"

uint64_t container_seek_entries(uint32_t block_count) {
    return (uint64_t)block_count + CONTAINER_LEADING_SEEK_ENTRIES;
}

uint64_t container_head_bytes(uint32_t block_count) {
    // Each entry takes two bytes, so 3 blocks need 24 + 2 * 4 = 32 bytes.
    return CONTAINER_HEAD_HEADER_BYTES + 2 * container_seek_entries(block_count);
}

uint64_t container_file_bytes(const container_facts *facts) {
    return container_head_bytes(facts->block_count) + facts->block_bytes;
}

encoder_status container_check_length(uint64_t total_samples, uint32_t sample_rate) {
    if (total_samples > 0xFFFFFFFFu) return ENCODER_ERROR_TOO_LONG;
    if (sample_rate == 0) return ENCODER_ERROR_SAMPLE_RATE;
    // The first check keeps the total below 2^32, so the product fits 64 bits, and the rate is
    // known to be non-zero before the division.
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

    const container_header header = {CONTAINER_MAGIC,
                                     0,
                                     (uint8_t)facts->channels,
                                     (uint16_t)facts->sample_rate,
                                     (uint32_t)facts->total_samples,
                                     facts->largest_block,
                                     (uint32_t)file_size,
                                     (uint32_t)container_seek_entries(facts->block_count)};
    container_header_write(&header, out);
    uint8_t *entry = out + CONTAINER_HEADER_BYTES;
    seek_entry_write(entry, 0);
    // Block k goes to entry k + 1, behind the leading zero.
    for (uint32_t k = 0; k < facts->block_count; ++k)
        seek_entry_write(entry + SEEK_ENTRY_BYTES * (k + 1), block_sizes[k]);
    return ENCODER_OK;
}
