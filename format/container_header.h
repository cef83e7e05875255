// The container header: its fields as they lie in the file, read from and
// written to its 24 bytes.
#ifndef TARQA_FORMAT_CONTAINER_HEADER_H
#define TARQA_FORMAT_CONTAINER_HEADER_H

#include <stdint.h>

#include "format/container_format.h"

struct container_header {
    uint32_t magic;
    uint8_t reserved;  // not interpreted
    uint8_t channels;
    uint16_t sample_rate;
    uint32_t total_samples;  // samples per channel the file claims
    uint32_t largest_block;  // bytes of its largest block, block header included
    uint32_t file_size;
    uint32_t seek_entry_count;
};

// Every field as read from `raw`, the magic included whatever it is.
container_header container_header_read(const uint8_t raw[CONTAINER_HEADER_BYTES]);

// Whether the header opens a container: it carries the magic.
int container_header_has_magic(const container_header *h);

// The 24 bytes of `h`.
void container_header_write(const container_header *h, uint8_t raw[CONTAINER_HEADER_BYTES]);

#endif
