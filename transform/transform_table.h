// The constant table every transform reads: 512 twiddles, then 2048
// half-cosines, shared read-only by every stream and thread.
#ifndef TARQA_TRANSFORM_TRANSFORM_TABLE_H
#define TARQA_TRANSFORM_TRANSFORM_TABLE_H

#include <stdint.h>

#define TRANSFORM_TABLE_SIZE 2560u
#define TRANSFORM_TWIDDLE_COUNT 512u
#define TRANSFORM_COS_COUNT 2048u

extern const float transform_table[TRANSFORM_TABLE_SIZE];

#endif
