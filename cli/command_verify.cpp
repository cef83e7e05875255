// tarqa verify IN... [-q] [-j N]: decodes every input through libtarqa and
// throws the PCM away, checking that the blocks frame one after the other
// to the end, that no resynchronisation was needed and that the frames
// reach the length the header announces. One line per input on standard
// output, "FILE: ok" or "FILE: damaged at block K, offset O" (the first
// place lost, O its byte offset); an input that cannot be read is named on
// stderr.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/job_batch.h"
#include "cli/library_input.h"
#include "cli/native_file.h"

namespace {

// Frames asked of the library per read.
const long read_frames = 4096;

struct verdict {
    bool damaged = false;
    int64_t block = 0, offset = 0;  // the first loss
    uint32_t losses = 0;
};

// Decodes `path` to its end. False with the reason in `error` when it
// cannot be read.
bool verify_input(const std::string &path, verdict &v, std::string &error) {
    library_input input;
    if (!input.open(path, error)) return false;
    tarqa_file *file = input.file();
    std::vector<int16_t> frames(size_t(read_frames) * input.header().channels);
    uint64_t decoded = 0;
    for (;;) {
        const long n = tarqa_read_s16(file, frames.data(), read_frames);
        if (n == 0) break;
        if (n == TARQA_ERR_LOSS) {
            tarqa_loss loss{};
            loss.size = sizeof loss;
            if (v.losses++ == 0) {
                v.damaged = true;
                if (tarqa_last_loss(file, &loss) == TARQA_OK) {
                    v.block = loss.block;
                    v.offset = loss.byte_offset;
                } else {
                    v.block = -1;
                    v.offset = int64_t(input.bytes_read());
                }
            }
            continue;
        }
        if (n < 0) {
            error = (path == "-" ? std::string("standard input") : path) + ": " +
                    tarqa_strerror(int(n));
            return false;
        }
        decoded += uint64_t(n);
    }
    if (!input.read_error().empty()) {
        error = input.read_error();
        return false;
    }
    // Fewer frames than the header announces with no loss reported: the
    // blocks end early, where the last one ends.
    if (!v.damaged && decoded < input.header().total_samples) {
        tarqa_info info{};
        info.size = sizeof info;
        v.damaged = true;
        v.block = tarqa_get_info(file, &info) == TARQA_OK && info.block_frames != 0
                      ? int64_t(decoded / info.block_frames)
                      : -1;
        v.offset = int64_t(input.bytes_read());
    }
    return true;
}

}  // namespace

int command_verify(const verify_options &options) {
    const std::vector<std::string> &inputs = options.inputs;
    if (std::count(inputs.begin(), inputs.end(), std::string("-")) > 1) {
        std::fprintf(stderr,
                     "tarqa verify: standard input can be read only once\n"
                     "Run with --help for more information.\n");
        return exit_usage;
    }
    std::vector<verdict> verdicts(inputs.size());
    std::vector<std::string> errors(inputs.size());
    const std::vector<int> status =
        run_job_batch(std::vector<bool>(inputs.size(), true), options.jobs, [&](size_t i) {
            if (!verify_input(inputs[i], verdicts[i], errors[i])) return exit_failed;
            return verdicts[i].damaged ? exit_damaged : exit_ok;
        });
    // In the order given, whatever order the jobs ended in.
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string shown = inputs[i] == "-" ? std::string("standard input") : inputs[i];
        if (status[i] == exit_failed) {
            std::fprintf(stderr, "tarqa verify: %s\n", errors[i].c_str());
        } else if (verdicts[i].damaged) {
            std::printf("%s: damaged at block %" PRId64 ", offset %" PRId64 "\n", shown.c_str(),
                        verdicts[i].block, verdicts[i].offset);
        } else if (!options.quiet) {
            std::printf("%s: ok\n", shown.c_str());
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tarqa verify: cannot write standard output: %s\n",
                     error_text(errno).c_str());
        return exit_failed;
    }
    return batch_status(false, status);
}
