/*
 * Turns a status code into a fixed English sentence through one switch; it keeps no state and
 * allocates nothing.
 */
#include "encoder/encoder_status.h"

// The result points to a string literal, so it stays valid for the whole program and must not be
// freed or modified.
const char *encoder_status_text(encoder_status status) {
    switch (status) {
    case ENCODER_OK: return "No error";
    case ENCODER_ERROR_ARGUMENT: return "A required argument or callback is missing";
    case ENCODER_ERROR_CHANNELS: return "The channel count must be between 1 and 8";
    case ENCODER_ERROR_SAMPLE_RATE: return "The sample rate must be between 1 and 65535 Hz";
    case ENCODER_ERROR_BITRATE: return "The bitrate must be between 1 and 10000 kbit/s";
    case ENCODER_ERROR_QUALITY: return "The quality must be between 0 and 10";
    case ENCODER_ERROR_EMPTY_INPUT: return "The input holds no samples";
    case ENCODER_ERROR_TOO_LONG:
        return "The input has 2^32 sample frames or more, more than the container can count";
    case ENCODER_ERROR_DURATION:
        return "The input lasts 2^32 milliseconds or more, longer than the container allows";
    case ENCODER_ERROR_FILE_SIZE:
        return "The container would reach 4 GiB (2^32 bytes), more than it can address";
    case ENCODER_ERROR_BLOCK_SIZE:
        return "A block would exceed 65535 bytes, the most a seek-table entry can hold";
    case ENCODER_ERROR_OUT_OF_MEMORY: return "Out of memory";
    case ENCODER_ERROR_WRITE: return "Writing the output failed";
    case ENCODER_ERROR_STATE: return "The encoder session has already failed or finished";
    }
    // Reached only by a value without a case, such as a cast integer; leaving out a default label
    // lets compilers warn about a new status that has no message.
    return "Unknown error";
}
