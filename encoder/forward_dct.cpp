// The forward DCT as the transpose of the inverse one. inverse_dct is
// fold . split . FFT(+) . rotate, each a linear map; the transpose of the
// product is the product of the transposes in reverse order:
//   - the fold's transpose pairs neighbouring values back up;
//   - the split's transpose is the split with the conjugate twiddle;
//   - the transpose of the positive-exponent complex FFT, taken as a real
//     map on (re, im) pairs, is the negative-exponent FFT, which is the
//     positive one between two conjugations;
//   - the rotation is symmetric (each pair turns by [[p, q], [q, -p]] and
//     the middle value is scaled), so it is its own transpose.
// Like the inverse passes, each pass runs with 24-bit precision on the x87
// unit.
#include "encoder/forward_dct.h"

#include "transform/cfft.h"
#include "transform/dct_passes.h"
#include "transform/x87_precision.h"

namespace {

// Transpose of dct_post_fold. The fold wrote a[j-1] = x[j] - x[j+1] and
// a[j] = x[j] + x[j+1] for even j >= 2, a[0] = x[0] + x[1] and
// a[n-1] = x[0] - x[1]; so x[j] = a[j-1] + a[j], x[j+1] = a[j] - a[j-1],
// x[0] = a[0] + a[n-1], x[1] = a[0] - a[n-1]. Running j downwards reads each
// a[j-1] before the step below overwrites it.
void fold_transposed(float *a, uint32_t n) {
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
    const float last = a[n - 1];
    for (uint32_t j = n - 2; j >= 2; j -= 2) {
        const float below = a[j - 1];
        const float at = a[j];
        a[j] = below + at;
        a[j + 1] = at - below;
    }
    const float first = a[0];
    a[0] = first + last;
    a[1] = first - last;
    x87_precision_end(caller);
}

// Transpose of rfft_post_plus: the same pairs and twiddle magnitudes, with
// the sign of wi turned.
void split_transposed(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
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
        const float yr = wr * xr + wi * xi;
        const float yi = wr * xi - wi * xr;
        a[j] = a[j] - yr;
        a[j + 1] = a[j + 1] - yi;
        a[k] = a[k] + yr;
        a[k + 1] = a[k + 1] - yi;
    }
    x87_precision_end(caller);
}

void conjugate(float *a, uint32_t n) {
    for (uint32_t i = 1; i < n; i += 2) a[i] = -a[i];
}

}  // namespace

void forward_dct(float *a, uint32_t n, uint32_t cos_count, const float *table) {
    const uint32_t tw_count = cos_count / 4;
    const float *c_table = table + tw_count;
    fold_transposed(a, n);
    split_transposed(a, n, cos_count, c_table);
    conjugate(a, n);
    cfft_plus(a, n, tw_count, table);
    conjugate(a, n);
    dct_pre_rotate(a, n, cos_count, c_table);
}
