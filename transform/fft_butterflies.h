// The radix-4 butterflies from which the FFT's splits and leaves are built.
// Each takes the four points u0..u3 of one butterfly (at a quarter's distance
// from each other in their block) and leaves its results in the same
// variables, in the block's bit-reversed output order: u0 and u1 feed the
// two half-size outputs of even index, u2 and u3 the odd ones.
#ifndef TARQA_TRANSFORM_FFT_BUTTERFLIES_H
#define TARQA_TRANSFORM_FFT_BUTTERFLIES_H

#include "transform/fft_complex.h"

// Type 1 (plain DFT block): u0 + u2 + (u1 + u3), u0 + u2 - (u1 + u3),
// (u0 - u2) + i(u1 - u3), (u0 - u2) - i(u1 - u3). On its own this is the
// whole 4-point DFT; in a split the last two still need their twiddles.
static inline void radix4_type1(fft_complex &u0, fft_complex &u1, fft_complex &u2,
                                fft_complex &u3) {
    const fft_complex x0 = cx_add(u0, u2);
    const fft_complex x1 = cx_sub(u0, u2);
    const fft_complex x2 = cx_add(u1, u3);
    const fft_complex x3 = cx_sub(u1, u3);
    u0 = cx_add(x0, x2);
    u1 = cx_sub(x0, x2);
    u2 = cx_add_i(x1, x3);
    u3 = cx_sub_i(x1, x3);
}

// Type 1 with the twiddles w = w^j and w3 = w^(3j) of its index j.
static inline void radix4_type1(fft_complex &u0, fft_complex &u1, fft_complex &u2, fft_complex &u3,
                                fft_complex w, fft_complex w3) {
    radix4_type1(u0, u1, u2, u3);
    u2 = cx_mul(u2, w);
    u3 = cx_mul(u3, w3);
}

// Type 1 at the index j = Q/2, whose twiddles are e^(i pi/4) and e^(3i pi/4).
static inline void radix4_type1_eighth(fft_complex &u0, fft_complex &u1, fft_complex &u2,
                                       fft_complex &u3, float c) {
    radix4_type1(u0, u1, u2, u3);
    u2 = cx_mul_e1(u2, c);
    u3 = cx_mul_e3(u3, c);
}

// Type 2 (block with point j still to be turned by pi*j/M), with the factors
// w = w^j, wq = w^(j+Q), w3 = w^(3j) of w = e^(i pi/M); c = cos(pi/4), so that
// i*w^Q*x3 is x3 turned by 3pi/4.
static inline void radix4_type2(fft_complex &u0, fft_complex &u1, fft_complex &u2, fft_complex &u3,
                                fft_complex w, fft_complex wq, fft_complex w3, float c) {
    const fft_complex x0 = cx_add_i(u0, u2);
    const fft_complex x1 = cx_sub_i(u0, u2);
    const fft_complex x2 = cx_add_i(u1, u3);
    const fft_complex x3 = cx_sub_i(u1, u3);
    const fft_complex y0 = cx_mul(x0, w);
    const fft_complex y2 = cx_mul(x2, wq);
    const fft_complex y3 = cx_mul_e3(x3, c);
    u0 = cx_add(y0, y2);
    u1 = cx_sub(y0, y2);
    u2 = cx_mul(cx_add(x1, y3), w3);
    u3 = cx_mul(cx_sub(x1, y3), w3);
}

// Type 2 at j = 0 (w^0 = 1, w^Q = e^(i pi/4)); on its own the whole 4-point
// type-2 transform.
static inline void radix4_type2(fft_complex &u0, fft_complex &u1, fft_complex &u2, fft_complex &u3,
                                float c) {
    const fft_complex x0 = cx_add_i(u0, u2);
    const fft_complex x1 = cx_sub_i(u0, u2);
    const fft_complex x2 = cx_mul_e1(cx_add_i(u1, u3), c);
    const fft_complex x3 = cx_mul_e3(cx_sub_i(u1, u3), c);
    u0 = cx_add(x0, x2);
    u1 = cx_sub(x0, x2);
    u2 = cx_add(x1, x3);
    u3 = cx_sub(x1, x3);
}

// The 2-point transforms: type 1 (b0 + b1, b0 - b1) and type 2 (b0 + i*b1,
// b0 - i*b1).
static inline void radix2_type1(fft_complex &u0, fft_complex &u1) {
    const fft_complex x0 = cx_add(u0, u1);
    u1 = cx_sub(u0, u1);
    u0 = x0;
}

static inline void radix2_type2(fft_complex &u0, fft_complex &u1) {
    const fft_complex x0 = cx_add_i(u0, u1);
    u1 = cx_sub_i(u0, u1);
    u0 = x0;
}

#endif
