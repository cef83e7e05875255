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

namespace {

// The pre-rotation with the table stride s fixed at compile time for the
// decoder's three lengths, so that the loop walks plain pointers.
template <uint32_t s>
void pre_rotate_stride(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const uint32_t h = n / 2;
  const float *cos_half = c_table + s;              // C[j*s] = cos(theta)/2
  const float *sin_half = c_table + cos_count - s;  // C[cos_count - j*s] = sin(theta)/2
  float *lo = a + 1;
  float *hi = a + n - 1;
  for (uint32_t j = 1; j < h; ++j) {
    const float c = *cos_half;
    const float d = *sin_half;
    const float p = c - d;
    const float q = c + d;
    const float x = *lo;
    const float y = *hi;
    *lo = p * x + q * y;
    *hi = q * x - p * y;
    cos_half += s;
    sin_half -= s;
    ++lo;
    --hi;
  }
  a[h] = a[h] * c_table[0];
}

void pre_rotate_any(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const uint32_t h = n / 2;
  const uint32_t s = cos_count / n;
  for (uint32_t j = 1; j < h; ++j) {
    const uint32_t k = n - j;
    const float c = c_table[j * s];
    const float d = c_table[cos_count - j * s];
    const float p = c - d;
    const float q = c + d;
    const float x = a[j];
    const float y = a[k];
    a[j] = p * x + q * y;
    a[k] = q * x - p * y;
  }
  a[h] = a[h] * c_table[0];
}

}  // namespace

// Turns each pair (a[j], a[n - j]) by the angle theta = pi*j/(2n), folding the
// real spectrum into the n/2 complex points the FFT works on.
void dct_pre_rotate(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
  switch (cos_count / n) {
    case 1: pre_rotate_stride<1>(a, n, cos_count, c_table); break;
    case 2: pre_rotate_stride<2>(a, n, cos_count, c_table); break;
    case 4: pre_rotate_stride<4>(a, n, cos_count, c_table); break;
    default: pre_rotate_any(a, n, cos_count, c_table); break;
  }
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

// rfft_post_plus and dct_post_fold in one sweep, with the same operations on
// the same operands, so the results are bit for bit those of the two passes.
// The fold of pair p writes a[p - 1], the imaginary part of pair p - 2. On the
// rising side that pair is finished; on the falling side (pair k) it is the
// next step's input, so that difference is held back and stored only after
// the next step has loaded it. Pair 0 is folded first and pair n/2 last,
// and a[n - 1] receives pair 0's difference at the very end.
void rfft_post_fold(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const x87_saved_control caller = x87_precision_begin(X87_PRECISION_SINGLE);
  const uint32_t h = n / 2;
  const uint32_t s2 = 2 * cos_count / h;
  const float first_difference = a[0] - a[1];
  a[0] = a[0] + a[1];
  const float *cos_half = c_table + s2;
  const float *sin_half = c_table + cos_count - s2;
  float *lo = a + 2;
  float *hi = a + n - 2;
  float held = hi[1];  // stored back unchanged by the first step
  for (uint32_t j = 2; j < h; j += 2) {
    const float wr = 0.5f - *sin_half;
    const float wi = *cos_half;
    const float jr = lo[0], ji = lo[1];
    const float kr = hi[0], ki = hi[1];
    hi[1] = held;
    const float xr = jr - kr;
    const float xi = ji + ki;
    const float yr = wr * xr - wi * xi;
    const float yi = wr * xi + wi * xr;
    const float jr2 = jr - yr, ji2 = ji - yi;
    const float kr2 = kr + yr, ki2 = ki - yi;
    lo[-1] = jr2 - ji2;
    lo[0] = jr2 + ji2;
    hi[0] = kr2 + ki2;
    held = kr2 - ki2;
    cos_half += s2;
    sin_half -= s2;
    lo += 2;
    hi -= 2;
  }
  const float mr = a[h], mi = a[h + 1];
  a[h - 1] = mr - mi;
  a[h] = mr + mi;
  a[h + 1] = held;
  a[n - 1] = first_difference;
  x87_precision_end(caller);
}

void inverse_dct(float *a, uint32_t n, uint32_t cos_count, const float *table) {
  const uint32_t tw_count = cos_count / 4;
  const float *c_table = table + tw_count;
  dct_pre_rotate(a, n, cos_count, c_table);
  cfft_plus(a, n, tw_count, table);
  rfft_post_fold(a, n, cos_count, c_table);
}
