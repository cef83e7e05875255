/*
 * Converts the container header between its 24 raw bytes and a struct, field by field at fixed
 * offsets, so struct padding and the machine's byte order never reach the file. Reading accepts
 * any bytes and leaves the magic to a separate check; reader and writer must keep the same
 * offsets.
 */
#include "format/container_header.h"

#include "format/byte_order.h"

container_header container_header_read(const uint8_t raw[CONTAINER_HEADER_BYTES]) {
    container_header h;
    h.magic = read_u32le(raw);
    h.reserved = raw[4];
    h.channels = raw[5];
    h.sample_rate = (uint16_t)read_u16le(raw + 6);
    h.total_samples = read_u32le(raw + 8);
    h.largest_block = read_u32le(raw + 12);
    h.file_size = read_u32le(raw + 16);
    h.seek_entry_count = read_u32le(raw + 20);
    return h;
}

int container_header_has_magic(const container_header *h) { return h->magic == CONTAINER_MAGIC; }

void container_header_write(const container_header *h, uint8_t raw[CONTAINER_HEADER_BYTES]) {
    write_u32le(raw, h->magic);
    raw[4] = h->reserved;
    raw[5] = h->channels;
    write_u16le(raw + 6, h->sample_rate);
    write_u32le(raw + 8, h->total_samples);
    write_u32le(raw + 12, h->largest_block);
    write_u32le(raw + 16, h->file_size);
    write_u32le(raw + 20, h->seek_entry_count);
}
