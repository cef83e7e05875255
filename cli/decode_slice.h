// The part of an input a decode writes: the job's --skip and --until turned
// into frames at the input's rate, checked against the frames the input
// gives, and the output's shape, refused before anything is written when a
// WAV could not hold it.
#ifndef TARQA_CLI_DECODE_SLICE_H
#define TARQA_CLI_DECODE_SLICE_H

#include <cstdint>
#include <string>

#include "cli/decode_job.h"
#include "cli/wav_header.h"

struct decode_slice {
    uint64_t skip = 0;
    uint64_t until = UINT64_MAX;  // exclusive
    uint64_t expected = 0;        // frames the output announces: [skip, until) of the input
    wav_shape shape;
};

// Fills `slice` for an input of `length` frames of `channels` at `rate`.
// Returns exit_ok, exit_usage (positions that do not fit; the reason is
// printed, naming `shown_input`) or exit_failed (a WAV too large; the
// reason is in `error`).
int plan_decode_slice(const decode_job &job, const std::string &shown_input, uint32_t channels,
                      uint32_t rate, uint64_t length, decode_slice &slice, std::string &error);

#endif
