// The x87 control-word regions the plug-in's floating-point code runs in
// (transform/x87_precision.h): what they set, that they give the caller's
// control word back, and that a caller with unmasked exceptions does not
// trap on what a region did.
#include <gtest/gtest.h>

#include <stdint.h>

#include "transform/x87_precision.h"

namespace {

static_assert(TARQA_X87_MATH, "the i686 build's scalar code runs on the x87 unit");

uint16_t status_word() {
    uint16_t status;
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    return status;
}

void clear_exceptions() { __asm__ __volatile__("fnclex"); }

const uint16_t windows_default = 0x027f;   // 53-bit, nearest, all masked
const uint16_t invalid_unmasked = 0x037e;  // 64-bit, nearest, invalid operation unmasked

struct control_case {
    const char *name;
    uint16_t caller;
    uint16_t precision;
    uint16_t inside;  // what the region must set
};

const control_case control_cases[] = {
    {"single inside a 53-bit caller", windows_default, X87_PRECISION_SINGLE, 0x007f},
    {"double inside a 24-bit caller rounding down", 0x047f, X87_PRECISION_DOUBLE, 0x027f},
    {"single inside a caller rounding toward zero", 0x0f7f, X87_PRECISION_SINGLE, 0x007f},
    {"double inside a caller with exceptions unmasked", 0x0340, X87_PRECISION_DOUBLE, 0x027f},
    {"extended inside a 24-bit caller rounding up", 0x087f, X87_PRECISION_EXTENDED, 0x037f},
};

TEST(X87Precision, RegionSetsPrecisionNearestAndMasksThenRestores) {
    const uint16_t saved = x87_control_word();
    for (const control_case &c : control_cases) {
        clear_exceptions();
        x87_set_control_word(c.caller);
        const x87_saved_control region = x87_precision_begin(c.precision);
        const uint16_t inside = x87_control_word();
        x87_precision_end(region);
        const uint16_t after = x87_control_word();
        x87_set_control_word(saved);
        EXPECT_EQ(c.inside, inside) << c.name;
        EXPECT_EQ(c.caller, after) << c.name;
    }
}

TEST(X87Precision, NestedRegionsRestoreInTurn) {
    const uint16_t saved = x87_control_word();
    x87_set_control_word(windows_default);
    const x87_saved_control outer = x87_precision_begin(X87_PRECISION_DOUBLE);
    const x87_saved_control inner = x87_precision_begin(X87_PRECISION_SINGLE);
    EXPECT_EQ(0x007f, x87_control_word());
    x87_precision_end(inner);
    EXPECT_EQ(0x027f, x87_control_word());
    x87_precision_end(outer);
    EXPECT_EQ(windows_default, x87_control_word());
    x87_set_control_word(saved);
}

// 24-bit precision rounds each result to a float's significand: 1 + 2^-30
// stays 1 inside the region, while the caller's 64-bit precision keeps it.
TEST(X87Precision, SinglePrecisionRoundsEveryOperation) {
    const uint16_t saved = x87_control_word();
    x87_set_control_word(0x037f);
    volatile long double one = 1.0L;
    volatile long double tiny = 1.0L / (1u << 30);
    volatile long double wide = one + tiny;
    const x87_saved_control region = x87_precision_begin(X87_PRECISION_SINGLE);
    volatile long double narrow = one + tiny;
    x87_precision_end(region);
    x87_set_control_word(saved);
    EXPECT_NE(1.0L, (long double)wide);
    EXPECT_EQ(1.0L, (long double)narrow);
}

// The region masks everything, so 0/0 inside it gives a NaN and only sets the
// invalid-operation flag. A caller that has unmasked that exception would trap
// at its next x87 instruction on the pending flag; the region clears it.
TEST(X87Precision, PendingFlagsDoNotTrapACallerWithUnmaskedExceptions) {
    const uint16_t saved = x87_control_word();
    clear_exceptions();
    x87_set_control_word(invalid_unmasked);
    volatile double zero = 0.0;
    const x87_saved_control region = x87_precision_begin(X87_PRECISION_DOUBLE);
    volatile double nan = zero / zero;
    const uint16_t flags_inside = status_word();
    x87_precision_end(region);
    const uint16_t flags_after = status_word();
    volatile double sum = zero + 1.0;  // would trap if the flag were pending
    x87_set_control_word(saved);
    EXPECT_NE(nan, nan);
    EXPECT_EQ(1u, flags_inside & 1u) << "0/0 sets the invalid-operation flag";
    EXPECT_EQ(0u, flags_after & 0x3fu) << "flags left pending for an unmasked caller";
    EXPECT_EQ(1.0, sum);
}

// A caller with every exception masked keeps its sticky flags.
TEST(X87Precision, MaskedCallerKeepsItsFlags) {
    const uint16_t saved = x87_control_word();
    clear_exceptions();
    x87_set_control_word(windows_default);
    volatile double zero = 0.0;
    volatile double nan = zero / zero;  // the caller's own invalid operation
    const x87_saved_control region = x87_precision_begin(X87_PRECISION_SINGLE);
    volatile float x = 1.0f;
    volatile float y = x * 3.0f;
    x87_precision_end(region);
    const uint16_t flags_after = status_word();
    clear_exceptions();
    x87_set_control_word(saved);
    EXPECT_NE(nan, nan);
    EXPECT_EQ(3.0f, y);
    EXPECT_EQ(1u, flags_after & 1u);
}

}  // namespace
