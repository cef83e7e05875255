// Results of the encoder session's calls, and their messages.
#ifndef TARQA_ENCODER_ENCODER_STATUS_H
#define TARQA_ENCODER_ENCODER_STATUS_H

enum encoder_status {
    ENCODER_OK = 0,
    ENCODER_ERROR_ARGUMENT,       // a missing pointer or callback
    ENCODER_ERROR_CHANNELS,       // channel count 0 or above 8
    ENCODER_ERROR_SAMPLE_RATE,    // sample rate 0 or above 65535
    ENCODER_ERROR_BITRATE,        // bitrate outside 1..10000 kbit/s
    ENCODER_ERROR_QUALITY,        // quality above 10
    ENCODER_ERROR_EMPTY_INPUT,    // no sample frame to encode
    ENCODER_ERROR_TOO_LONG,       // 2^32 sample frames or more
    ENCODER_ERROR_DURATION,       // a duration of 2^32 milliseconds or more
    ENCODER_ERROR_FILE_SIZE,      // the container would reach 2^32 bytes
    ENCODER_ERROR_BLOCK_SIZE,     // a block above 65535 bytes, its header included
    ENCODER_ERROR_OUT_OF_MEMORY,  // the allocator refused
    ENCODER_ERROR_WRITE,          // an output callback reported failure
    ENCODER_ERROR_STATE,          // the session failed or finished earlier
};

// A sentence that says what went wrong, for the user.
const char *encoder_status_text(encoder_status status);

#endif
