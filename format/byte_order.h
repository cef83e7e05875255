// Little-endian reads and writes of the container's 16- and 32-bit fields,
// byte by byte so that they work at any address.
#ifndef TARQA_FORMAT_BYTE_ORDER_H
#define TARQA_FORMAT_BYTE_ORDER_H

#include <stdint.h>

static inline uint32_t read_u16le(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}

static inline uint32_t read_u32le(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The low 16 bits of `value`.
static inline void write_u16le(uint8_t *p, uint32_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static inline void write_u32le(uint8_t *p, uint32_t value) {
    write_u16le(p, value & 0xFFFFu);
    write_u16le(p + 2, value >> 16);
}

#endif
