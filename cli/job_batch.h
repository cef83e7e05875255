// A batch of per-input jobs as decode and encode run them: every output is
// worked out and checked before any job starts, then the jobs run on up to
// -j threads, and their statuses make the command's one exit status.
#ifndef TARQA_CLI_JOB_BATCH_H
#define TARQA_CLI_JOB_BATCH_H

#include <functional>
#include <string>
#include <vector>

// The message naming two inputs whose outputs are one file, or an empty
// text when every output is its own. outputs[i] belongs to inputs[i].
std::string output_clash(const std::vector<std::string> &inputs,
                         const std::vector<std::string> &outputs);

// Which outputs may be written: one that is an input (by identity, standard
// input included) is refused, and so is an existing one without `force`.
// Each refusal is reported on stderr after "tarqa COMMAND: ", and sets
// `any_refused`.
std::vector<bool> writable_outputs(const char *command, const std::vector<std::string> &inputs,
                                   const std::vector<std::string> &outputs, bool force,
                                   bool &any_refused);

// Runs `run(i)` for every allowed job, on up to `threads` threads, and gives
// each job's exit status; a job not allowed counts as failed.
std::vector<int> run_job_batch(const std::vector<bool> &allowed, unsigned threads,
                               const std::function<int(size_t)> &run);

// The batch's exit status: bad usage first, then failures (a refused output
// among them), then damage.
int batch_status(bool any_refused, const std::vector<int> &status);

#endif
