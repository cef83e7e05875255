// The split-radix complex FFT: dispatch by length, the radix-4 splits of
// type-1 and type-2 blocks, and the subtree and level functions that work a
// 1024- or 2048-value array one quarter at a time down to the leaf kernels.
// Blocks and sub-tables are addressed in single-precision values; the
// sub-table T_s starts 2s values before the end of the twiddle table.
#include "transform/cfft.h"

#include "transform/bit_reverse.h"
#include "transform/fft_butterflies.h"
#include "transform/fft_complex.h"
#include "transform/fft_leaves.h"
#include "transform/x87_precision.h"

#include <stddef.h>

// The butterfly helpers are small and sit in the hottest loops; they are
// always inlined so that each loop body is one straight stretch of code.
#define FFT_INLINE __attribute__((always_inline)) inline

namespace {

inline const float *sub_table(const float *tw_end, uint32_t s) { return tw_end - 2 * s; }

// One butterfly of a split: the points at b, b + q, b + 2q and b + 3q.
FFT_INLINE void butterfly_type1(float *b, uint32_t q, fft_complex w, fft_complex w3) {
    fft_complex u0 = cx_load(b), u1 = cx_load(b + q), u2 = cx_load(b + 2 * q),
                u3 = cx_load(b + 3 * q);
    radix4_type1(u0, u1, u2, u3, w, w3);
    cx_store(b, u0), cx_store(b + q, u1), cx_store(b + 2 * q, u2), cx_store(b + 3 * q, u3);
}

FFT_INLINE void butterfly_type1_plain(float *b, uint32_t q) {
    fft_complex u0 = cx_load(b), u1 = cx_load(b + q), u2 = cx_load(b + 2 * q),
                u3 = cx_load(b + 3 * q);
    radix4_type1(u0, u1, u2, u3);
    cx_store(b, u0), cx_store(b + q, u1), cx_store(b + 2 * q, u2), cx_store(b + 3 * q, u3);
}

FFT_INLINE void butterfly_type1_eighth(float *b, uint32_t q, float c) {
    fft_complex u0 = cx_load(b), u1 = cx_load(b + q), u2 = cx_load(b + 2 * q),
                u3 = cx_load(b + 3 * q);
    radix4_type1_eighth(u0, u1, u2, u3, c);
    cx_store(b, u0), cx_store(b + q, u1), cx_store(b + 2 * q, u2), cx_store(b + 3 * q, u3);
}

FFT_INLINE void butterfly_type2_first(float *b, uint32_t q, float c) {
    fft_complex u0 = cx_load(b), u1 = cx_load(b + q), u2 = cx_load(b + 2 * q),
                u3 = cx_load(b + 3 * q);
    radix4_type2(u0, u1, u2, u3, c);
    cx_store(b, u0), cx_store(b + q, u1), cx_store(b + 2 * q, u2), cx_store(b + 3 * q, u3);
}

// Butterfly j with twiddles w^j, w^(3j), and its mirror Q - j, whose
// twiddles follow by the quarter-turn identities. `q` is the quarter in
// values, `off` the offset of point j in values (2j).
FFT_INLINE void butterfly_pair_type1(float *b, uint32_t q, uint32_t off, fft_complex w,
                                     fft_complex w3) {
    butterfly_type1(b + off, q, w, w3);
    butterfly_type1(b + q - off, q, cx_swap(w), cx_neg_swap(w3));
}

// Runs of butterflies of a type-1 split: `count` consecutive indices from
// the quarters' starts q0..q3 on. Rising: twiddle pairs from p on, upwards.
// Mirrored: the indices above Q/2, whose twiddles come from the pairs below
// Q/2 by the quarter-turn identities, read from p downwards. The quarters
// never overlap, so each is reached through its own restrict pointer and the
// loops are straight maps over the indices.
FFT_INLINE void type1_run_rising(float *__restrict q0, float *__restrict q1, float *__restrict q2,
                                 float *__restrict q3, const float *__restrict p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * i;
        const fft_complex w{p[4 * i], p[4 * i + 1]}, w3{p[4 * i + 2], p[4 * i + 3]};
        fft_complex u0 = cx_load(q0 + at), u1 = cx_load(q1 + at), u2 = cx_load(q2 + at),
                    u3 = cx_load(q3 + at);
        radix4_type1(u0, u1, u2, u3, w, w3);
        cx_store(q0 + at, u0), cx_store(q1 + at, u1), cx_store(q2 + at, u2), cx_store(q3 + at, u3);
    }
}

FFT_INLINE void type1_run_mirrored(float *__restrict q0, float *__restrict q1, float *__restrict q2,
                                   float *__restrict q3, const float *__restrict p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * i;
        const ptrdiff_t back = -4 * static_cast<ptrdiff_t>(i);
        const fft_complex w = cx_swap(fft_complex{p[back], p[back + 1]});
        const fft_complex w3 = cx_neg_swap(fft_complex{p[back + 2], p[back + 3]});
        fft_complex u0 = cx_load(q0 + at), u1 = cx_load(q1 + at), u2 = cx_load(q2 + at),
                    u3 = cx_load(q3 + at);
        radix4_type1(u0, u1, u2, u3, w, w3);
        cx_store(q0 + at, u0), cx_store(q1 + at, u1), cx_store(q2 + at, u2), cx_store(q3 + at, u3);
    }
}

// split_type1: a type-1 block of m values becomes quarters of types 1, 2,
// 1, 1. Twiddles w = e^(2 pi i/M) from T_(m/4), pair j holding w^j, w^(3j).
template <uint32_t m>
void split_type1(float *b, const float *t) {
    constexpr uint32_t q = m / 4;         // a quarter, in values
    constexpr uint32_t half = q / 2;      // offset of point Q/2
    constexpr size_t run = half / 2 - 1;  // indices strictly between 0 and Q/2
    const float c = t[1];
    butterfly_type1_plain(b, q);
    type1_run_rising(b + 2, b + q + 2, b + 2 * q + 2, b + 3 * q + 2, t + 4, run);
    butterfly_type1_eighth(b + half, q, c);
    type1_run_mirrored(b + half + 2, b + q + half + 2, b + 2 * q + half + 2, b + 3 * q + half + 2,
                       t + 4 * run, run);
}

// split_type2: a type-2 block of m values (w = e^(i pi/M), twiddles from
// T_(m/2)) becomes quarters of types 1, 2, 1, 2. T_(m/2) holds a pair for
// every index 0 < j < Q, so one rising loop covers them all: index j reads
// its own pair (w^j, w^(3j)) upwards and, for the shifted factor w^(j+Q),
// the single factor of pair Q - j with real and imaginary parts exchanged,
// read downwards.
FFT_INLINE void type2_run(float *__restrict q0, float *__restrict q1, float *__restrict q2,
                          float *__restrict q3, const float *__restrict p,
                          const float *__restrict mirror, size_t count, float c) {
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * i;
        const ptrdiff_t back = -4 * static_cast<ptrdiff_t>(i);
        const fft_complex w{p[4 * i], p[4 * i + 1]}, w3{p[4 * i + 2], p[4 * i + 3]};
        const fft_complex wq = cx_swap(fft_complex{mirror[back], mirror[back + 1]});
        fft_complex u0 = cx_load(q0 + at), u1 = cx_load(q1 + at), u2 = cx_load(q2 + at),
                    u3 = cx_load(q3 + at);
        radix4_type2(u0, u1, u2, u3, w, wq, w3, c);
        cx_store(q0 + at, u0), cx_store(q1 + at, u1), cx_store(q2 + at, u2), cx_store(q3 + at, u3);
    }
}

template <uint32_t m>
void split_type2(float *b, const float *t) {
    constexpr uint32_t q = m / 4;
    constexpr size_t run = q / 2 - 1;  // indices 0 < j < Q
    const float c = t[1];
    butterfly_type2_first(b, q, c);
    type2_run(b + 2, b + q + 2, b + 2 * q + 2, b + 3 * q + 2, t + 4, t + 4 * run, run, c);
}

// first_split: the type-1 split of the whole array, on T_(n/8), which holds
// only the even powers of w = e^(2 pi i/N): pair t is w^(2t), w^(6t). An odd
// power is the midpoint of its even neighbours, scaled by T[2] (single angle)
// or T[3] (triple angle). Even and odd indices run in separate loops, each
// reading its factors straight from the table.
inline fft_complex midpoint(float f, fft_complex a, fft_complex b) {
    return fft_complex{f * (a.re + b.re), f * (a.im + b.im)};
}

template <uint32_t n>
void first_split(float *a, const float *t) {
    constexpr uint32_t q = n / 4;            // a quarter, in values
    constexpr uint32_t half = q / 2;         // offset of point Q/2
    constexpr uint32_t last = half / 4 - 1;  // the last pair, t = Q/4 - 1
    const float c = t[1];
    const float f1 = t[2];
    const float f3 = t[3];
    auto pair = [t](uint32_t i) { return fft_complex{t[4 * i], t[4 * i + 1]}; };
    auto triple = [t](uint32_t i) { return fft_complex{t[4 * i + 2], t[4 * i + 3]}; };

    // Even j = 2i at offset 4i.
    butterfly_type1_plain(a, q);
    for (uint32_t i = 1; i <= last; ++i) butterfly_pair_type1(a, q, 4 * i, pair(i), triple(i));
    butterfly_type1_eighth(a + half, q, c);

    // Odd j = 2i + 1 at offset 4i + 2, between pairs i and i + 1; pair 0 is
    // the implied 1 and pair Q/4 the angle pi/4 (e^(i pi/4), e^(3i pi/4)).
    const fft_complex one{1.0f, 0.0f};
    butterfly_pair_type1(a, q, 2, midpoint(f1, one, pair(1)), midpoint(f3, one, triple(1)));
    for (uint32_t i = 1; i < last; ++i) {
        butterfly_pair_type1(a, q, 4 * i + 2, midpoint(f1, pair(i), pair(i + 1)),
                             midpoint(f3, triple(i), triple(i + 1)));
    }
    butterfly_pair_type1(a, q, 4 * last + 2, midpoint(f1, pair(last), fft_complex{c, c}),
                         midpoint(f3, triple(last), fft_complex{-c, c}));
}

// The four leaves under a quarter of l values that has just been split:
// types 1, 2, 1, 1 under a type-1 quarter and 1, 2, 1, 2 under a type-2
// quarter, so only the last leaf's type depends on the quarter's.
template <uint32_t l, bool last_is_type2>
void leaves_under(float *b, const float *tw_end) {
    constexpr uint32_t leaf = l / 4;
    if constexpr (leaf == 32) {
        const float *t4 = sub_table(tw_end, 4);
        const float *t16 = sub_table(tw_end, 16);
        leaf16_type1(b, t4);
        leaf16_type2(b + leaf, t16);
        leaf16_type1(b + 2 * leaf, t4);
        if constexpr (last_is_type2) {
            leaf16_type2(b + 3 * leaf, t16);
        } else {
            leaf16_type1(b + 3 * leaf, t4);
        }
    } else {
        static_assert(leaf == 16, "leaves are 16 or 32 values");
        const float *t8 = sub_table(tw_end, 8);
        leaf8_type1(b, t8);
        leaf8_type2(b + leaf, t8);
        leaf8_type1(b + 2 * leaf, t8);
        if constexpr (last_is_type2) {
            leaf8_type2(b + 3 * leaf, t8);
        } else {
            leaf8_type1(b + 3 * leaf, t8);
        }
    }
}

template <uint32_t l>
void quarter_type1(float *b, const float *tw_end) {
    split_type1<l>(b, sub_table(tw_end, l / 4));
    leaves_under<l, false>(b, tw_end);
}

template <uint32_t l>
void quarter_type2(float *b, const float *tw_end) {
    split_type2<l>(b, sub_table(tw_end, l / 2));
    leaves_under<l, true>(b, tw_end);
}

// level_type1 / level_type2: a block of m values (256 or 512) whose own
// split is done; each quarter is split and at once finished by its leaves.
template <uint32_t m>
void level_type1(float *b, const float *tw_end) {
    constexpr uint32_t l = m / 4;
    quarter_type1<l>(b, tw_end);
    quarter_type2<l>(b + l, tw_end);
    quarter_type1<l>(b + 2 * l, tw_end);
    quarter_type1<l>(b + 3 * l, tw_end);
}

// The two type-1 quarters first, then the two type-2 quarters.
template <uint32_t m>
void level_type2(float *b, const float *tw_end) {
    constexpr uint32_t l = m / 4;
    quarter_type1<l>(b, tw_end);
    quarter_type1<l>(b + 2 * l, tw_end);
    quarter_type2<l>(b + l, tw_end);
    quarter_type2<l>(b + 3 * l, tw_end);
}

template <uint32_t m>
void subtree_type1(float *b, const float *tw_end) {
    split_type1<m>(b, sub_table(tw_end, m / 4));
    level_type1<m>(b, tw_end);
}

template <uint32_t m>
void subtree_type2(float *b, const float *tw_end) {
    split_type2<m>(b, sub_table(tw_end, m / 2));
    level_type2<m>(b, tw_end);
}

// Above 512 values: the first split, then each quarter finished in turn.
template <uint32_t n>
void transform_by_quarters(float *a, const float *tw_end) {
    constexpr uint32_t m = n / 4;
    first_split<n>(a, sub_table(tw_end, n / 8));
    subtree_type1<m>(a, tw_end);
    subtree_type2<m>(a + m, tw_end);
    subtree_type1<m>(a + 2 * m, tw_end);
    subtree_type1<m>(a + 3 * m, tw_end);
}

}  // namespace

#undef FFT_INLINE

// On the x87 unit (i686 without SSE2 arithmetic) the transform runs with
// 24-bit precision, so that every operation rounds to single precision as it
// does everywhere else; the caller's control word comes back at the end.
void cfft_plus(float *a, uint32_t n, uint32_t tw_count, const float *tw) {
    const float *tw_end = tw + tw_count;
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    switch (n) {
    case 512:
        first_split<512>(a, sub_table(tw_end, 64));
        level_type1<512>(a, tw_end);
        break;
    case 1024: transform_by_quarters<1024>(a, tw_end); break;
    case 2048: transform_by_quarters<2048>(a, tw_end); break;
    default:
        // No other length is ever passed; leave the array alone.
        x87_precision_end(caller);
        return;
    }
    x87_precision_end(caller);
    bit_reverse(a, n);
}
