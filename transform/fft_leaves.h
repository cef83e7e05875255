// The FFT's leaf kernels: straight-line transforms of 16 and 8 points, of
// type 1 (plain DFT) and type 2 (point j first turned by pi*j/L), each
// leaving its outputs in bit-reversed order (slot p holds Y[r_L(p)]).
// Each is one radix-4 split of the leaf followed by the four quarter
// transforms, with every intermediate value kept in a local variable.
#ifndef TARQA_TRANSFORM_FFT_LEAVES_H
#define TARQA_TRANSFORM_FFT_LEAVES_H

#include "transform/fft_butterflies.h"
#include "transform/fft_complex.h"

// 16 points (32 values); t4 is the sub-table T_4. cos(pi/8) and sin(pi/8)
// are the midpoint of 1 and e^(i pi/4) scaled by T_4[2] = 0.5/cos(pi/8).
static inline void leaf16_type1(float *b, const float *t4) {
    const float c = t4[1];
    const float c8 = t4[2] * (1.0f + c);
    const float s8 = t4[2] * c;
    const fft_complex w1{c8, s8};    // e^(i pi/8)
    const fft_complex w3{s8, c8};    // e^(3i pi/8)
    const fft_complex w9{-c8, -s8};  // e^(9i pi/8)

    fft_complex z0 = cx_load(b + 0), z1 = cx_load(b + 2), z2 = cx_load(b + 4), z3 = cx_load(b + 6);
    fft_complex z4 = cx_load(b + 8), z5 = cx_load(b + 10), z6 = cx_load(b + 12),
                z7 = cx_load(b + 14);
    fft_complex z8 = cx_load(b + 16), z9 = cx_load(b + 18), z10 = cx_load(b + 20),
                z11 = cx_load(b + 22);
    fft_complex z12 = cx_load(b + 24), z13 = cx_load(b + 26), z14 = cx_load(b + 28),
                z15 = cx_load(b + 30);

    radix4_type1(z0, z4, z8, z12);
    radix4_type1(z1, z5, z9, z13, w1, w3);
    radix4_type1_eighth(z2, z6, z10, z14, c);
    radix4_type1(z3, z7, z11, z15, w3, w9);

    radix4_type1(z0, z1, z2, z3);
    radix4_type2(z4, z5, z6, z7, c);
    radix4_type1(z8, z9, z10, z11);
    radix4_type1(z12, z13, z14, z15);

    cx_store(b + 0, z0), cx_store(b + 2, z1), cx_store(b + 4, z2), cx_store(b + 6, z3);
    cx_store(b + 8, z4), cx_store(b + 10, z5), cx_store(b + 12, z6), cx_store(b + 14, z7);
    cx_store(b + 16, z8), cx_store(b + 18, z9), cx_store(b + 20, z10), cx_store(b + 22, z11);
    cx_store(b + 24, z12), cx_store(b + 26, z13), cx_store(b + 28, z14), cx_store(b + 30, z15);
}

// 16 points of type 2 (w = e^(i pi/16)); t16 is the sub-table T_16, whose
// first pairs hold w, w^3 and w^2. The other factors are their quarter-turn
// mirrors: w^5 = (sin, cos) of w^3, w^6 of w^2, w^7 of w, and w^9 = i*w.
static inline void leaf16_type2(float *b, const float *t16) {
    const float c = t16[1];
    const fft_complex w1{t16[4], t16[5]};
    const fft_complex w3{t16[6], t16[7]};
    const fft_complex w2{t16[8], t16[9]};
    const fft_complex w5 = cx_swap(w3);
    const fft_complex w6 = cx_swap(w2);
    const fft_complex w7 = cx_swap(w1);
    const fft_complex w9{-w1.im, w1.re};

    fft_complex z0 = cx_load(b + 0), z1 = cx_load(b + 2), z2 = cx_load(b + 4), z3 = cx_load(b + 6);
    fft_complex z4 = cx_load(b + 8), z5 = cx_load(b + 10), z6 = cx_load(b + 12),
                z7 = cx_load(b + 14);
    fft_complex z8 = cx_load(b + 16), z9 = cx_load(b + 18), z10 = cx_load(b + 20),
                z11 = cx_load(b + 22);
    fft_complex z12 = cx_load(b + 24), z13 = cx_load(b + 26), z14 = cx_load(b + 28),
                z15 = cx_load(b + 30);

    radix4_type2(z0, z4, z8, z12, c);
    radix4_type2(z1, z5, z9, z13, w1, w5, w3, c);
    radix4_type2(z2, z6, z10, z14, w2, w6, w6, c);
    radix4_type2(z3, z7, z11, z15, w3, w7, w9, c);

    radix4_type1(z0, z1, z2, z3);
    radix4_type2(z4, z5, z6, z7, c);
    radix4_type1(z8, z9, z10, z11);
    radix4_type2(z12, z13, z14, z15, c);

    cx_store(b + 0, z0), cx_store(b + 2, z1), cx_store(b + 4, z2), cx_store(b + 6, z3);
    cx_store(b + 8, z4), cx_store(b + 10, z5), cx_store(b + 12, z6), cx_store(b + 14, z7);
    cx_store(b + 16, z8), cx_store(b + 18, z9), cx_store(b + 20, z10), cx_store(b + 22, z11);
    cx_store(b + 24, z12), cx_store(b + 26, z13), cx_store(b + 28, z14), cx_store(b + 30, z15);
}

// The 8-point kernels (16 values) are defined in fft_leaves8.cpp, which is
// compiled without basic-block vectorisation: for them GCC's partial vector
// code, all lane shuffles, is slower than plain scalar code.
// leaf8_type1 reads only entry 1, cos(pi/4), of the sub-table it is handed;
// leaf8_type2 reads T_8[1] and e^(i pi/8) = (T_8[4], T_8[5]).
void leaf8_type1(float *b, const float *t);
void leaf8_type2(float *b, const float *t8);

#endif
