// Decoding one input to one output through libtarqa, with the output
// written safely (safe_output), optionally cut to [skip, until), and every
// loss of the input named on stderr.
#ifndef TARQA_CLI_DECODE_JOB_H
#define TARQA_CLI_DECODE_JOB_H

#include <optional>
#include <string>

#include "cli/pcm_output.h"
#include "cli/position.h"

struct decode_job {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    pcm_container container = pcm_container::wav;
    sample_format format = sample_format::int16;
    std::optional<stream_position> skip, until;
    bool quiet = false;
    bool progress = false;  // show progress on stderr
};

// Runs the job and returns its exit status: exit_ok, exit_failed (nothing
// is left at the output), exit_usage (positions that do not fit the input)
// or exit_damaged (the output holds what decoded; the losses were named).
//
// The output holds exactly the frames the header announces (within
// [skip, until)); --skip seeks where the input can, and decodes and drops
// the frames before it where it cannot (standard input, a FIFO).
int run_decode_job(const decode_job &job);

#endif
