// Little-endian reads of the container's 16- and 32-bit fields, byte by byte
// so that they work at any address.
#ifndef TARQA_STREAM_BYTE_ORDER_H
#define TARQA_STREAM_BYTE_ORDER_H

#include <stdint.h>

static inline uint32_t read_u16le(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}

static inline uint32_t read_u32le(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
           ((uint32_t)p[3] << 24);
}

#endif
