// The rules that produce the transform table: every sine and cosine is
// evaluated in double precision from an angle step that was first rounded to
// single precision, and each result is rounded once to single precision.
// Shared by the table generator and by the test that regenerates the table.
#ifndef TARQA_TOOLS_TRANSFORM_TABLE_RULES_H
#define TARQA_TOOLS_TRANSFORM_TABLE_RULES_H

#include <array>

#include "transform/transform_table.h"

using transform_table_values = std::array<float, TRANSFORM_TABLE_SIZE>;

enum class angle_steps {
    rounded,  // the steps pi/1024 and pi/4096 rounded to single precision (the table's rule)
    exact,    // the steps kept in double precision (only to show that the rounding matters)
};

// All 2560 values: 512 twiddles, then 2048 half-cosines.
transform_table_values build_transform_table(angle_steps steps);

#endif
