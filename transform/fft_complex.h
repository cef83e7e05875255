// Complex single-precision arithmetic on interleaved arrays (re, im), used by
// the FFT's butterflies. Every result is a float, so a value leaving one of
// these helpers has been rounded to single precision.
#ifndef TARQA_TRANSFORM_FFT_COMPLEX_H
#define TARQA_TRANSFORM_FFT_COMPLEX_H

struct fft_complex {
    float re;
    float im;
};

static inline fft_complex cx_load(const float *p) { return fft_complex{p[0], p[1]}; }

static inline void cx_store(float *p, fft_complex z) {
    p[0] = z.re;
    p[1] = z.im;
}

static inline fft_complex cx_add(fft_complex a, fft_complex b) {
    return fft_complex{a.re + b.re, a.im + b.im};
}

static inline fft_complex cx_sub(fft_complex a, fft_complex b) {
    return fft_complex{a.re - b.re, a.im - b.im};
}

// a + i*b and a - i*b
static inline fft_complex cx_add_i(fft_complex a, fft_complex b) {
    return fft_complex{a.re - b.im, a.im + b.re};
}

static inline fft_complex cx_sub_i(fft_complex a, fft_complex b) {
    return fft_complex{a.re + b.im, a.im - b.re};
}

static inline fft_complex cx_mul(fft_complex a, fft_complex w) {
    return fft_complex{a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// a * e^(i pi/4) and a * e^(3i pi/4), with c = cos(pi/4)
static inline fft_complex cx_mul_e1(fft_complex a, float c) {
    return fft_complex{c * (a.re - a.im), c * (a.re + a.im)};
}

static inline fft_complex cx_mul_e3(fft_complex a, float c) {
    return fft_complex{-c * (a.re + a.im), c * (a.re - a.im)};
}

// Quarter-turn identities for the mirrored index: with w = e^(it),
// e^(i(pi/2 - t)) = i*conj(w) = (w.im, w.re) and
// e^(i(3pi/2 - 3t)) = -i*conj(w^3) = (-w3.im, -w3.re).
static inline fft_complex cx_swap(fft_complex w) { return fft_complex{w.im, w.re}; }

static inline fft_complex cx_neg_swap(fft_complex w) { return fft_complex{-w.im, -w.re}; }

#endif
