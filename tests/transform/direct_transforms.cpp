#include "tests/transform/direct_transforms.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

// The exponent j*k is reduced modulo N before it becomes an angle, so every
// factor is one exactly rounded cosine and sine of an angle below 2 pi.
std::vector<std::complex<double>> direct_dft_plus(const std::vector<float> &values) {
    const std::size_t points = values.size() / 2;
    std::vector<std::complex<double>> root(points);
    for (std::size_t i = 0; i < points; ++i) {
        const double angle = 2.0 * pi * static_cast<double>(i) / static_cast<double>(points);
        root[i] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<std::complex<double>> out(points);
    for (std::size_t k = 0; k < points; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < points; ++j) {
            const std::complex<double> z{values[2 * j], values[2 * j + 1]};
            sum += z * root[(j * k) % points];
        }
        out[k] = sum;
    }
    return out;
}

// cos(pi j (2k + 1) / (2n)) from a table of cos(pi i / (2n)), i < 4n.
std::vector<double> direct_dct3(const std::vector<float> &in) {
    const std::size_t n = in.size();
    std::vector<double> cosine(4 * n);
    for (std::size_t i = 0; i < 4 * n; ++i) {
        cosine[i] = std::cos(pi * static_cast<double>(i) / static_cast<double>(2 * n));
    }
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += static_cast<double>(in[j]) * cosine[(j * (2 * k + 1)) % (4 * n)];
        }
        out[k] = sum;
    }
    return out;
}
