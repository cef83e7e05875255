// The inverse DCT (DCT-III, first coefficient at full weight) as a complex
// FFT of n/2 points between three linear passes over the cosine table C,
// where C[k] = cos(k*pi/4096)/2 and C[2048 - k] = sin(k*pi/4096)/2.
#include "transform/inverse_dct.h"

#include "transform/cfft.h"

namespace {

// Turns each pair (a[j], a[n - j]) by the angle theta = pi*j/(2n), folding the
// real spectrum into the n/2 complex points the FFT works on.
void dct_pre_rotate(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const uint32_t h = n / 2;
  const uint32_t s = cos_count / n;
  const float *cos_half = c_table;             // C[j*s] = cos(theta)/2
  const float *sin_half = c_table + cos_count;  // C[cos_count - j*s] = sin(theta)/2
  for (uint32_t j = 1; j < h; ++j) {
    const uint32_t k = n - j;
    const float c = cos_half[j * s];
    const float d = sin_half[-static_cast<int32_t>(j * s)];
    const float p = c - d;
    const float q = c + d;
    const float x = a[j];
    const float y = a[k];
    a[j] = p * x + q * y;
    a[k] = q * x - p * y;
  }
  a[h] = a[h] * c_table[0];
}

// Separates the FFT of the packed points into the transform of the real
// sequence: each point j and its mirror n - j share one twiddle
// (1 - sin(phi), cos(phi))/2 with phi = pi*j/n. Points 0 and n/2 need none.
void rfft_post_plus(float *a, uint32_t n, uint32_t cos_count, const float *c_table) {
  const uint32_t h = n / 2;
  const uint32_t s2 = 2 * cos_count / h;
  const float *sin_half = c_table + cos_count;
  for (uint32_t j = 2; j < h; j += 2) {
    const uint32_t k = n - j;
    const uint32_t t = (j / 2) * s2;
    const float wr = 0.5f - sin_half[-static_cast<int32_t>(t)];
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
}

// Unfolds the real and imaginary parts into the samples: sums stay at the
// even positions, each difference moves one position down, and the first
// difference becomes the last sample.
void dct_post_fold(float *a, uint32_t n) {
  const float last = a[0] - a[1];
  a[0] = a[0] + a[1];
  for (uint32_t j = 2; j < n; j += 2) {
    const float x = a[j];
    const float y = a[j + 1];
    a[j - 1] = x - y;
    a[j] = x + y;
  }
  a[n - 1] = last;
}

}  // namespace

void inverse_dct(float *a, uint32_t n, uint32_t cos_count, const float *table) {
  const uint32_t tw_count = cos_count / 4;
  const float *c_table = table + tw_count;
  dct_pre_rotate(a, n, cos_count, c_table);
  cfft_plus(a, n, tw_count, table);
  rfft_post_plus(a, n, cos_count, c_table);
  dct_post_fold(a, n);
}
