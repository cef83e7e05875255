// The inverse DCT (DCT-III, first coefficient at full weight) as a complex
// FFT of n/2 points between three linear passes over the cosine table C,
// where C[k] = cos(k*pi/4096)/2 and C[2048 - k] = sin(k*pi/4096)/2.
//
// On the x87 unit (i686 without SSE2 arithmetic) each pass, like the FFT,
// runs with 24-bit precision, so that every operation rounds to single
// precision as it does everywhere else; the caller's control word comes
// back at the end of the pass.
#include "transform/inverse_dct.h"

#include "transform/cfft.h"
#include "transform/dct_passes.h"
#include "transform/x87_precision.h"

#include <stddef.h>

#include <type_traits>

namespace {

// The pre-rotation's loop, with the table stride s. Pair i is j = i + 1:
// lo[i] = a[j] and hi[-i] = a[n - j] lie in the two halves of the frame, so
// the two pointers never reach the same value and are marked restrict. With
// plain indexed accesses the loop is a straight map that the compiler can
// vectorise: the same operations on the same operands, lane by lane. A
// stride of 1 is fixed at compile time (contiguous table reads); the others
// stay run-time values, which the vectoriser reads element by element (with
// a constant stride above 1 it gives up on the descending sine reads).
template <size_t s>
using fixed_stride = std::integral_constant<size_t, s>;

template <typename stride_type>
void pre_rotate_pairs(float *__restrict lo, float *__restrict hi, const float *__restrict cos_half,
                      const float *__restrict sin_half, size_t count, stride_type s) {
    const size_t step = s;
    for (size_t i = 0; i < count; ++i) {
        const ptrdiff_t back = -static_cast<ptrdiff_t>(i);
        const float c = cos_half[i * step];                             // cos(theta)/2
        const float d = sin_half[back * static_cast<ptrdiff_t>(step)];  // sin(theta)/2
        const float p = c - d;
        const float q = c + d;
        const float x = lo[i];
        const float y = hi[back];
        lo[i] = p * x + q * y;
        hi[back] = q * x - p * y;
    }
}

}  // namespace

// Turns each pair (a[j], a[n - j]) by the angle theta = pi*j/(2n), folding the
// real spectrum into the n/2 complex points the FFT works on.
void dct_pre_rotate(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    const size_t s = cos_count / n;
    const size_t count = n / 2 - 1;
    float *lo = a + 1;
    float *hi = a + n - 1;
    const float *cos_half = c_table + s;              // C[j*s]
    const float *sin_half = c_table + cos_count - s;  // C[cos_count - j*s]
    if (s == 1) {
        pre_rotate_pairs(lo, hi, cos_half, sin_half, count, fixed_stride<1>{});
    } else {
        pre_rotate_pairs(lo, hi, cos_half, sin_half, count, s);
    }
    a[n / 2] = a[n / 2] * c_table[0];
    x87_precision_end(caller);
}

// Separates the FFT of the packed points into the transform of the real
// sequence: each point j and its mirror n - j share one twiddle
// (1 - sin(phi), cos(phi))/2 with phi = pi*j/n. Points 0 and n/2 need none.
void rfft_post_plus(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    const uint32_t h = n / 2;
    const uint32_t s2 = 2 * cos_count / h;
    for (uint32_t j = 2; j < h; j += 2) {
        const uint32_t k = n - j;
        const uint32_t t = (j / 2) * s2;
        const float wr = 0.5f - c_table[cos_count - t];
        const float wi = c_table[t];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wr * xr - wi * xi;
        const float yi = wr * xi + wi * xr;
        a[j] = a[j] - yr;
        a[j + 1] = a[j + 1] - yi;
        a[k] = a[k] + yr;
        a[k + 1] = a[k + 1] - yi;
    }
    x87_precision_end(caller);
}

// Unfolds the real and imaginary parts into the samples: sums stay at the
// even positions, each difference moves one position down, and the first
// difference becomes the last sample.
void dct_post_fold(float *a, uint32_t n) {
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    const float last = a[0] - a[1];
    a[0] = a[0] + a[1];
    for (uint32_t j = 2; j < n; j += 2) {
        const float x = a[j];
        const float y = a[j + 1];
        a[j - 1] = x - y;
        a[j] = x + y;
    }
    a[n - 1] = last;
    x87_precision_end(caller);
}

namespace {

// Exchanges lo[i] with hi[-i] for i < count. The two runs never meet, so
// each is reached through its own pointer and the loop is a straight map
// that the compiler can vectorise.
void reverse_in_place(float *__restrict lo, float *__restrict hi, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ptrdiff_t back = -static_cast<ptrdiff_t>(i);
        const float x = lo[i];
        lo[i] = hi[back];
        hi[back] = x;
    }
}

// Reverses the order of the `count` values at v in place.
void reverse_values(float *v, size_t count) { reverse_in_place(v, v + count - 1, count / 2); }

// The split pass and the fold for pairs j = 2, 4, ..., n/2 - 2 and their
// mirrors k = n - j, with the mirrors' half of the frame reversed in advance
// (see rfft_post_fold): pair i is j = 2(i + 1) at lo[2i], and its mirror k
// sits at hi[2i] with its imaginary part first. The step of pair j writes
// a[j - 1], a value the step before has already read; the mirror's sum and
// difference go back to the two values it was read from. Both sides then
// run upwards, so the loop is a straight map over pairs.
void split_fold_pairs(float *__restrict lo, float *__restrict hi, const float *__restrict cos_half,
                      const float *__restrict sin_half, size_t count, size_t s2) {
    for (size_t i = 0; i < count; ++i) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(2 * i);
        const ptrdiff_t t = static_cast<ptrdiff_t>(i * s2);
        const float wr = 0.5f - sin_half[-t];  // (1 - sin(phi))/2
        const float wi = cos_half[t];          // cos(phi)/2
        const float jr = lo[at], ji = lo[at + 1];
        const float ki = hi[at], kr = hi[at + 1];
        const float xr = jr - kr;
        const float xi = ji + ki;
        const float yr = wr * xr - wi * xi;
        const float yi = wr * xi + wi * xr;
        const float jr2 = jr - yr, ji2 = ji - yi;
        const float kr2 = kr + yr, ki2 = ki - yi;
        lo[at - 1] = jr2 - ji2;
        lo[at] = jr2 + ji2;
        hi[at] = kr2 + ki2;
        hi[at + 1] = kr2 - ki2;
    }
}

}  // namespace

// rfft_post_plus and dct_post_fold in one sweep, with the same operations on
// the same operands, so the results are bit for bit those of the two passes.
// The mirror k = n - j of a rising pair j falls, and its fold writes a[k - 1],
// the next mirror's imaginary part. So the upper half a[n/2 + 2 .. n - 1] is
// first reversed, value by value: mirror k then rises with j, imaginary part
// first, and its results go back to the two values it came from. A second
// reversal, of a[n/2 + 1 .. n - 1], puts every sum at a[k] and every
// difference at a[k - 1]; it also carries pair 0's difference, parked at
// a[n/2 + 1], to a[n - 1]. Pair n/2 is folded between the two reversals.
void rfft_post_fold(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    const size_t h = n / 2;
    const size_t s2 = 2 * cos_count / h;
    const float first_difference = a[0] - a[1];
    a[0] = a[0] + a[1];
    reverse_values(a + h + 2, h - 2);
    split_fold_pairs(a + 2, a + h + 2, c_table + s2, c_table + cos_count - s2, h / 2 - 1, s2);
    const float mr = a[h], mi = a[h + 1];
    a[h - 1] = mr - mi;
    a[h] = mr + mi;
    a[h + 1] = first_difference;
    reverse_values(a + h + 1, h - 1);
    x87_precision_end(caller);
}

void inverse_dct(float *a, uint32_t n, uint32_t cos_count, const float *table) {
    const uint32_t tw_count = cos_count / 4;
    const float *c_table = table + tw_count;
    dct_pre_rotate(a, n, cos_count, c_table);
    cfft_plus(a, n, tw_count, table);
    rfft_post_fold(a, n, cos_count, c_table);
}
