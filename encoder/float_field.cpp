/*
 * Converts between doubles and the payload's float field, rounding on the way in.
 */
#include "encoder/float_field.h"

#include <math.h>

coded_float float_field_round(double value) {
    coded_float f;
    f.sign = value < 0 ? 1u : 0u;
    const double magnitude = fabs(value);
    for (uint32_t e = 0; e <= 23; ++e) {
        // For 1.0, e = 0 gives 8388608, one too many; e = 1 gives 4194304, which fits.
        const double m = floor(ldexp(magnitude, 23 - (int)e) + 0.5);
        if (m < 8388608.0) {
            f.exponent = e;
            f.mantissa = (uint32_t)m;
            // Keeps a tiny negative value from becoming negative zero.
            if (f.mantissa == 0) f.sign = 0;
            return f;
        }
    }
    f.exponent = 23;
    f.mantissa = 0x7FFFFFu;
    return f;
}

double float_field_decoded(const coded_float *field) {
    if (field->exponent > 23) return 0.0;
    const double v = ldexp((double)field->mantissa, (int)field->exponent - 23);
    return field->sign ? -v : v;
}
