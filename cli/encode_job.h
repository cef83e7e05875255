// Encoding one input to one container, written safely (safe_output). The
// head (header and seek table) is known only at the end: when the input's
// length is known beforehand and the output can seek, the head's bytes are
// reserved, the blocks follow them as they are made and the head is written
// into its place at the end; otherwise the blocks wait in an anonymous
// temporary file and the container is put together at the end. The
// container is never held in memory.
#ifndef TARQA_CLI_ENCODE_JOB_H
#define TARQA_CLI_ENCODE_JOB_H

#include <cstdint>
#include <string>

#include "cli/audio_input.h"

struct encode_job {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    raw_layout layout;
    uint32_t bitrate_kbps = 0;  // 0: code at `quality`
    uint32_t quality = 5;
    bool quiet = false;
    bool progress = false;  // show progress on stderr
};

// Runs the job and returns its exit status: exit_ok or exit_failed
// (nothing is left at the output).
int run_encode_job(const encode_job &job);

#endif
