/*
 * Checks a batch's outputs, spreads its jobs over worker threads and folds their statuses into
 * one. Entry i of the inputs, outputs, permissions and statuses belongs to the same job
 * throughout. Workers share only an atomic counter for picking the next job.
 */
#include "cli/job_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "cli/commands.h"
#include "cli/file_identity.h"
#include "cli/output_names.h"
#include "cli/safe_output.h"

// emplace leaves an existing entry alone, so on a clash at->second is the input that claimed the
// output first. Only the first clash is reported.
std::string output_clash(const std::vector<std::string> &inputs,
                         const std::vector<std::string> &outputs) {
    std::map<std::string, std::string> claimed;  // output key -> input
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto [at, fresh] = claimed.emplace(output_key(outputs[i]), inputs[i]);
        if (!fresh)
            return at->second + " and " + inputs[i] + " would both be written to " +
                   shown_output_name(outputs[i]);
    }
    return std::string();
}

std::vector<bool> writable_outputs(const char *command, const std::vector<std::string> &inputs,
                                   const std::vector<std::string> &outputs, bool force,
                                   bool &any_refused) {
    std::vector<file_identity> input_ids;
    // Collected up front because each output is checked against the whole list of inputs, not just
    // its own.
    for (const std::string &input : inputs)
        input_ids.push_back(input == "-" ? identity_of_descriptor(0) : identity_of_path(input));
    std::vector<bool> allowed(outputs.size(), true);
    any_refused = false;
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string error;
        if (!output_allowed(outputs[i], force, input_ids, error)) {
            std::fprintf(stderr, "tarqa %s: %s\n", command, error.c_str());
            allowed[i] = false;
            any_refused = true;
        }
    }
    return allowed;
}

std::vector<int> run_job_batch(const std::vector<bool> &allowed, unsigned threads,
                               const std::function<int(size_t)> &run) {
    std::vector<int> status(allowed.size(), exit_failed);
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        // fetch_add gives each index to one worker, so no two threads write the same status entry
        // and no lock is needed.
        for (size_t i; (i = next.fetch_add(1)) < allowed.size();) {
            if (allowed[i]) status[i] = run(i);
        }
    };
    // Eight threads for three jobs become three. An empty batch gives 0 and runs the worker
    // inline, which returns at once.
    threads = std::min<unsigned>(std::max(1u, threads), unsigned(allowed.size()));
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread &t : pool) t.join();
    }
    return status;
}

// Damage replaces only exit_ok, while failure replaces either: damaged, failed, ok gives
// exit_failed. A usage status ends the scan.
int batch_status(bool any_refused, const std::vector<int> &status) {
    int result = any_refused ? exit_failed : exit_ok;
    for (int s : status) {
        if (s == exit_usage) return exit_usage;
        if (s == exit_failed) result = exit_failed;
        if (s == exit_damaged && result == exit_ok) result = exit_damaged;
    }
    return result;
}
