#include "lib/encoder_status_code.h"

#include "lib/include/tarqa/tarqa.h"

int lib_encoder_code(encoder_status status) {
    switch (status) {
    case ENCODER_OK: return TARQA_OK;
    case ENCODER_ERROR_ARGUMENT: return TARQA_ERR_INVALID_ARGUMENT;
    case ENCODER_ERROR_CHANNELS:
    case ENCODER_ERROR_SAMPLE_RATE:
    case ENCODER_ERROR_BITRATE:
    case ENCODER_ERROR_QUALITY: return TARQA_ERR_SETTINGS;
    case ENCODER_ERROR_EMPTY_INPUT: return TARQA_ERR_EMPTY;
    // A block above the 16-bit payload size is a limit of the format too
    // (the encoder's largest blocks stay near half of it).
    case ENCODER_ERROR_TOO_LONG:
    case ENCODER_ERROR_DURATION:
    case ENCODER_ERROR_FILE_SIZE:
    case ENCODER_ERROR_BLOCK_SIZE: return TARQA_ERR_TOO_LONG;
    case ENCODER_ERROR_OUT_OF_MEMORY: return TARQA_ERR_OUT_OF_MEMORY;
    case ENCODER_ERROR_WRITE: return TARQA_ERR_WRITE_FAILED;
    case ENCODER_ERROR_STATE: return TARQA_ERR_STATE;
    }
    return TARQA_ERR_INVALID_ARGUMENT;
}
