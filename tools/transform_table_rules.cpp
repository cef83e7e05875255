#include "tools/transform_table_rules.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double pi = 3.14159265358979323846;

double step(double angle, angle_steps steps) {
    return steps == angle_steps::rounded ? static_cast<double>(static_cast<float>(angle)) : angle;
}

float single(double x) { return static_cast<float>(x); }

// Twiddle table: T_256 from the formulas, each smaller T_s copied from T_2s at
// doubled stride with only its two midpoint factors computed anew, then the
// two unused zeros at the end.
void build_twiddles(float *tw, angle_steps steps) {
    const double delta = step(pi / 1024.0, steps);
    float *t256 = tw;
    t256[0] = 1.0f;
    t256[1] = single(std::cos(256.0 * delta));
    t256[2] = single(0.5 / std::cos(2.0 * delta));
    t256[3] = single(0.5 / std::cos(6.0 * delta));
    for (int j = 4; j <= 252; j += 4) {
        t256[j] = single(std::cos(j * delta));
        t256[j + 1] = single(std::sin(j * delta));
        t256[j + 2] = single(std::cos(3.0 * j * delta));
        t256[j + 3] = single(std::sin(3.0 * j * delta));
    }

    const float *larger = t256;
    for (std::size_t s = 128; s >= 2; s /= 2) {
        float *t = tw + TRANSFORM_TWIDDLE_COUNT - 2 * s;
        t[0] = 1.0f;
        t[1] = t256[1];
        if (s >= 4) {
            t[2] = 0.5f / larger[4];
            t[3] = 0.5f / larger[6];
        }
        for (std::size_t j = 4; j + 4 <= s; j += 4) {
            t[j] = larger[2 * j];
            t[j + 1] = larger[2 * j + 1];
            t[j + 2] = larger[2 * j + 2];
            t[j + 3] = larger[2 * j + 3];
        }
        larger = t;
    }
    tw[510] = 0.0f;
    tw[511] = 0.0f;
}

// Cosine table: C[j] = cos(j*dc)/2 and C[2048 - j] = sin(j*dc)/2, with C[0]
// the cosine of pi/4 itself and C[1024] exactly half of it.
void build_cosines(float *c, angle_steps steps) {
    const double delta = step(pi / 4096.0, steps);
    c[0] = single(std::cos(1024.0 * delta));
    c[1024] = 0.5f * c[0];
    for (int j = 1; j <= 1023; ++j) {
        c[j] = single(0.5 * std::cos(j * delta));
        c[2048 - j] = single(0.5 * std::sin(j * delta));
    }
}

}  // namespace

transform_table_values build_transform_table(angle_steps steps) {
    transform_table_values table{};
    build_twiddles(table.data(), steps);
    build_cosines(table.data() + TRANSFORM_TWIDDLE_COUNT, steps);
    return table;
}
