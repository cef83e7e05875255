// The FFT's 8-point leaf kernels, type 1 and type 2: one radix-4 split of
// the leaf followed by four 2-point transforms, outputs in bit-reversed
// order (slot p holds Y[r_8(p)]).
#include "transform/fft_butterflies.h"
#include "transform/fft_complex.h"
#include "transform/fft_leaves.h"

// 8 points (16 values); only entry 1, cos(pi/4), of the sub-table t is read.
void leaf8_type1(float *b, const float *t) {
    const float c = t[1];

    fft_complex z0 = cx_load(b + 0), z1 = cx_load(b + 2), z2 = cx_load(b + 4), z3 = cx_load(b + 6);
    fft_complex z4 = cx_load(b + 8), z5 = cx_load(b + 10), z6 = cx_load(b + 12),
                z7 = cx_load(b + 14);

    radix4_type1(z0, z2, z4, z6);
    radix4_type1_eighth(z1, z3, z5, z7, c);

    radix2_type1(z0, z1);
    radix2_type2(z2, z3);
    radix2_type1(z4, z5);
    radix2_type1(z6, z7);

    cx_store(b + 0, z0), cx_store(b + 2, z1), cx_store(b + 4, z2), cx_store(b + 6, z3);
    cx_store(b + 8, z4), cx_store(b + 10, z5), cx_store(b + 12, z6), cx_store(b + 14, z7);
}

// 8 points of type 2 (w = e^(i pi/8) from T_8[4], T_8[5]; w^3 is its mirror).
void leaf8_type2(float *b, const float *t8) {
    const float c = t8[1];
    const fft_complex w1{t8[4], t8[5]};
    const fft_complex w3 = cx_swap(w1);

    fft_complex z0 = cx_load(b + 0), z1 = cx_load(b + 2), z2 = cx_load(b + 4), z3 = cx_load(b + 6);
    fft_complex z4 = cx_load(b + 8), z5 = cx_load(b + 10), z6 = cx_load(b + 12),
                z7 = cx_load(b + 14);

    radix4_type2(z0, z2, z4, z6, c);
    radix4_type2(z1, z3, z5, z7, w1, w3, w3, c);

    radix2_type1(z0, z1);
    radix2_type2(z2, z3);
    radix2_type1(z4, z5);
    radix2_type2(z6, z7);

    cx_store(b + 0, z0), cx_store(b + 2, z1), cx_store(b + 4, z2), cx_store(b + 6, z3);
    cx_store(b + 8, z4), cx_store(b + 10, z5), cx_store(b + 12, z6), cx_store(b + 14, z7);
}
