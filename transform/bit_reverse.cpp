#include "transform/bit_reverse.h"

#include <string.h>

namespace {

// A point is moved as one 8-byte word: a plain bit copy, the same on every
// target (no floating-point load can alter a value in transit), and half
// the loads and stores of moving its two floats.
inline void swap_points(float *a, uint32_t f, uint32_t g) {
    uint64_t x, y;
    memcpy(&x, a + f, sizeof x);
    memcpy(&y, a + g, sizeof y);
    memcpy(a + f, &y, sizeof y);
    memcpy(a + g, &x, sizeof x);
}

}  // namespace

// The reversal is split into a table of offsets ip[] for the high bits (at
// most 16 entries, built anew on every call) and the low bits j, k of the
// loops below, so that each pair {p, r(p)} with p != r(p) is exchanged
// exactly once and every other point stays where it is. Offsets count
// single-precision values; a point at offset f occupies a[f] and a[f + 1].
void bit_reverse(float *a, uint32_t n) {
    uint32_t ip[16];
    ip[0] = 0;
    uint32_t l = n;
    uint32_t m = 1;
    while (8 * m < l) {
        l >>= 1;
        for (uint32_t j = 0; j < m; ++j) ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    const uint32_t m2 = 2 * m;

    if (8 * m == l) {
        // n = 512, 2048: an even number of index bits, with two middle bits
        // between the low bits j and the high bits k. Reversal exchanges the two
        // middle bits, so each (j, k) pair covers their four combinations, and
        // for j = k only the points with middle bits 01 and 10 move.
        for (uint32_t k = 0; k < m; ++k) {
            for (uint32_t j = 0; j < k; ++j) {
                const uint32_t j1 = 2 * j + ip[k];
                const uint32_t k1 = 2 * k + ip[j];
                swap_points(a, j1, k1);
                swap_points(a, j1 + m2, k1 + 2 * m2);
                swap_points(a, j1 + 2 * m2, k1 + m2);
                swap_points(a, j1 + 3 * m2, k1 + 3 * m2);
            }
            const uint32_t j1 = 2 * k + m2 + ip[k];
            swap_points(a, j1, j1 + m2);
        }
    } else {
        // n = 1024: an odd number of index bits; the single middle bit stays.
        for (uint32_t k = 1; k < m; ++k) {
            for (uint32_t j = 0; j < k; ++j) {
                const uint32_t j1 = 2 * j + ip[k];
                const uint32_t k1 = 2 * k + ip[j];
                swap_points(a, j1, k1);
                swap_points(a, j1 + m2, k1 + m2);
            }
        }
    }
}
