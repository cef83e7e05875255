// Direct double-precision evaluations of the sums the transforms compute,
// the references for their accuracy tests.
#ifndef TARQA_TESTS_TRANSFORM_DIRECT_TRANSFORMS_H
#define TARQA_TESTS_TRANSFORM_DIRECT_TRANSFORMS_H

#include <complex>
#include <vector>

// Z[k] = sum_j z[j] e^(+2 pi i j k / N) over the N = values.size()/2 complex
// points stored as (re, im) pairs.
std::vector<std::complex<double>> direct_dft_plus(const std::vector<float> &values);

// out[k] = sum_j in[j] cos(pi j (k + 1/2) / n), n = in.size().
std::vector<double> direct_dct3(const std::vector<float> &in);

#endif
