// The 64-bit division helpers that 32-bit x86 code calls for a division of
// 64-bit integers (__udivdi3 unsigned, __divdi3 signed; quotients truncated
// toward zero), for the Windows module, which links nothing of the
// compiler's support library that it can supply itself: the library's copies
// are built for a newer processor than the module's and bring unwind tables
// along.
//
// Each division is done with the processor's 64-by-32-bit divide: directly
// when the divisor fits in 32 bits, otherwise on the divisor's top 32 bits
// after normalising it, which gives the quotient or one more, corrected by
// one multiplication. No step divides 64-bit values in C, so nothing here
// calls these helpers again.
#include <stdint.h>

namespace {

// (high:low) / divisor for high < divisor: the quotient fits in 32 bits.
inline uint32_t divide_64_by_32(uint32_t high, uint32_t low, uint32_t divisor,
                                uint32_t *remainder) {
    uint32_t quotient, rest;
    __asm__("divl %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor) : "cc");
    *remainder = rest;
    return quotient;
}

uint64_t divide_unsigned(uint64_t dividend, uint64_t divisor) {
    const uint32_t dividend_high = (uint32_t)(dividend >> 32);
    const uint32_t divisor_high = (uint32_t)(divisor >> 32);
    if (divisor_high == 0) {
        const uint32_t d = (uint32_t)divisor;
        uint32_t rest;
        const uint32_t quotient_high = dividend_high / d;
        const uint32_t high_rest = dividend_high % d;
        const uint32_t quotient_low = divide_64_by_32(high_rest, (uint32_t)dividend, d, &rest);
        return ((uint64_t)quotient_high << 32) | quotient_low;
    }
    // Divisor of 2^32 or more: the quotient is below 2^32. Shift the divisor
    // so its top bit is set and divide half the dividend (so the 32-bit
    // quotient cannot overflow) by the top 32 bits; undone, that estimate is
    // the true quotient or one above it.
    const uint32_t shift = (uint32_t)__builtin_clz(divisor_high);
    const uint32_t top = (uint32_t)((divisor << shift) >> 32);
    const uint64_t half = dividend >> 1;
    uint32_t rest;
    const uint32_t estimate = divide_64_by_32((uint32_t)(half >> 32), (uint32_t)half, top, &rest);
    uint64_t quotient = ((uint64_t)estimate << shift) >> 31;
    if (quotient != 0) --quotient;  // now the true quotient or one below
    if (dividend - quotient * divisor >= divisor) ++quotient;
    return quotient;
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    return divide_unsigned(dividend, divisor);
}

int64_t __divdi3(int64_t dividend, int64_t divisor) {
    const uint64_t n = dividend < 0 ? 0 - (uint64_t)dividend : (uint64_t)dividend;
    const uint64_t d = divisor < 0 ? 0 - (uint64_t)divisor : (uint64_t)divisor;
    const uint64_t q = divide_unsigned(n, d);
    return (dividend < 0) != (divisor < 0) ? (int64_t)(0 - q) : (int64_t)q;
}

}  // extern "C"
