// The library's error code for each result of the encoder core.
#ifndef TARQA_LIB_ENCODER_STATUS_CODE_H
#define TARQA_LIB_ENCODER_STATUS_CODE_H

#include "encoder/encoder_status.h"

// 0 for ENCODER_OK, else a negative TARQA_ERR_* code.
int lib_encoder_code(encoder_status status);

#endif
