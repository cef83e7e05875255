/*
 * Prints the measured errors of cfft_plus and inverse_dct against the direct double-precision
 * sums, for three random inputs at each length. It asserts nothing and its exit status does not
 * depend on the errors.
 */
#include <cstdio>
#include <random>
#include <cmath>
#include "tests/transform/direct_transforms.h"
#include "transform/cfft.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"
int main() {
  // One generator serves all lengths and trials, so adding a trial changes the inputs of those
  // after it.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1, 1);
  for (unsigned n : {512u, 1024u, 2048u}) {
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<float> v(n); for (auto &x : v) x = u(rng);
      auto ref = direct_dft_plus(v);
      std::vector<float> a = v; cfft_plus(a.data(), n, 512, transform_table);
      double e2 = 0, r2 = 0, emax = 0, rmax = 0;
      for (unsigned k = 0; k < n/2; ++k) { std::complex<double> z{a[2*k], a[2*k+1]}; double e = std::abs(z - ref[k]); e2 += e*e; r2 += std::norm(ref[k]); emax = std::max(emax, e); rmax = std::max(rmax, std::abs(ref[k])); }
      auto dref = direct_dct3(v);
      std::vector<float> d = v; inverse_dct(d.data(), n, 2048, transform_table);
      double de2 = 0, dr2 = 0, demax = 0, drmax = 0;
      for (unsigned k = 0; k < n; ++k) { double e = std::fabs(d[k]-dref[k]); de2 += e*e; dr2 += dref[k]*dref[k]; demax = std::max(demax, e); drmax = std::max(drmax, std::fabs(dref[k])); }
      // Dividing by 2^-24 expresses the error in unit roundoffs: a relative error of 1.19e-7
      // prints as 2.00 eps.
      std::printf("n=%u fft rel2 %.3g (%.2f eps) maxrel %.3g | dct rel2 %.3g (%.2f eps) maxrel %.3g\n", n, std::sqrt(e2/r2), std::sqrt(e2/r2)/0x1p-24, emax/rmax, std::sqrt(de2/dr2), std::sqrt(de2/dr2)/0x1p-24, demax/drmax);
    }
  }
}
