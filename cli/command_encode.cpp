// tarqa encode IN... [-o OUT | -d DIR] [--bitrate K | --quality Q]
// [--raw --rate R --channels C] [-f] [-q] [-j N]: encodes audio files (or
// raw PCM) into containers, several at a time with -j.
//
// Every output is worked out and checked before anything is encoded, with
// the rules of decode: two inputs may not map to one output, no output may
// be an input, and an existing output needs -f.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_input.h"
#include "cli/commands.h"
#include "cli/core_encoder.h"
#include "cli/encode_job.h"
#include "cli/file_identity.h"
#include "cli/output_names.h"
#include "cli/safe_output.h"

namespace {

int usage_error(const std::string &message) {
    std::fprintf(stderr, "tarqa encode: %s\nRun with --help for more information.\n", message.c_str());
    return exit_usage;
}

}  // namespace

int command_encode(const encode_options &options) {
    const std::vector<std::string> &inputs = options.inputs;
    if (std::count(inputs.begin(), inputs.end(), std::string("-")) > 1)
        return usage_error("standard input can be read only once");
    if (!options.output.empty() && inputs.size() > 1)
        return usage_error("-o names the output of one input; use -d DIR for several");
    if (!options.folder.empty() && std::count(inputs.begin(), inputs.end(), std::string("-")) > 0)
        return usage_error("standard input has no name to give an output in " + options.folder +
                           "; use -o OUT");

    raw_layout layout;
    if (options.raw) {
        if (!options.rate_given || !options.channels_given)
            return usage_error("--raw needs the sample rate and the channel count: --rate R --channels C");
        const std::string refused = shape_refusal(options.channels, options.rate);
        if (!refused.empty()) return usage_error("cannot encode " + refused);
        layout.raw = true;
        layout.sample_rate = options.rate;
        layout.channels = options.channels;
    } else if (options.rate_given || options.channels_given) {
        return usage_error("--rate and --channels describe raw input; add --raw");
    } else if (!audio_files_readable()) {
        return usage_error("this build reads raw PCM only (signed 16-bit little-endian, "
                           "interleaved): give --raw --rate R --channels C");
    }

    std::vector<encode_job> jobs;
    for (const std::string &input : inputs) {
        encode_job job;
        job.input = input;
        job.layout = layout;
        job.bitrate_kbps = options.bitrate_kbps;
        job.quality = options.quality >= 0 ? uint32_t(options.quality) : core_quality_default;
        job.quiet = options.quiet;
        if (!options.output.empty())
            job.output = options.output;
        else if (input == "-")
            job.output = "-";
        else
            job.output = default_output(input, options.folder, ".tarqa");
        jobs.push_back(job);
    }

    std::map<std::string, std::string> claimed;  // output key -> input
    for (const encode_job &job : jobs) {
        const auto [at, fresh] = claimed.emplace(output_key(job.output), job.input);
        if (!fresh)
            return usage_error(at->second + " and " + job.input + " would both be written to " +
                               shown_output_name(job.output));
    }

    std::vector<file_identity> input_ids;
    for (const std::string &input : inputs)
        input_ids.push_back(input == "-" ? identity_of_descriptor(0) : identity_of_path(input));
    std::vector<bool> allowed(jobs.size(), true);
    bool any_refused = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::string error;
        if (!output_allowed(jobs[i].output, options.force, input_ids, error)) {
            std::fprintf(stderr, "tarqa encode: %s\n", error.c_str());
            allowed[i] = false;
            any_refused = true;
        }
    }

    const bool progress = !options.quiet && stderr_is_terminal();
    std::vector<int> status(jobs.size(), exit_failed);
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            if (!allowed[i]) continue;
            jobs[i].progress = progress;
            status[i] = run_encode_job(jobs[i]);
        }
    };
    const unsigned threads = std::min<unsigned>(std::max(1u, options.jobs), unsigned(jobs.size()));
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread &t : pool) t.join();
    }

    int result = any_refused ? exit_failed : exit_ok;
    for (int s : status)
        if (s != exit_ok) result = exit_failed;
    return result;
}
