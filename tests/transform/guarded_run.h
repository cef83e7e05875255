// Runs an in-place transform on a copy of its input placed between guard
// values, and checks that nothing outside the array was written.
#ifndef TARQA_TESTS_TRANSFORM_GUARDED_RUN_H
#define TARQA_TESTS_TRANSFORM_GUARDED_RUN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// `transform(values, n)` works on the n values in place.
template <typename Transform>
std::vector<float> run_guarded(const std::vector<float> &input, Transform transform) {
    constexpr std::uint32_t guard = 16;
    const float sentinel = -12345.5f;
    const std::uint32_t n = static_cast<std::uint32_t>(input.size());
    std::vector<float> buffer(n + 2 * guard, sentinel);
    std::copy(input.begin(), input.end(), buffer.begin() + guard);
    transform(buffer.data() + guard, n);
    for (std::uint32_t i = 0; i < guard; ++i) {
        EXPECT_EQ(sentinel, buffer[i]) << "wrote before the array at " << i;
        EXPECT_EQ(sentinel, buffer[guard + n + i]) << "wrote past the array at " << i;
    }
    return std::vector<float>(buffer.begin() + guard, buffer.begin() + guard + n);
}

#endif
