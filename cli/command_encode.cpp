// tarqa encode IN... [-o OUT | -d DIR] [--bitrate K | --quality Q]
// [--raw --rate R --channels C] [-f] [-q] [-j N]: encodes audio files (or
// raw PCM) into containers, several at a time with -j.
//
// Every output is worked out and checked before anything is encoded, with
// the rules of decode: two inputs may not map to one output, no output may
// be an input, and an existing output needs -f.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/audio_input.h"
#include "cli/commands.h"
#include "cli/core_encoder.h"
#include "cli/encode_job.h"
#include "cli/file_identity.h"
#include "cli/job_batch.h"
#include "cli/output_names.h"
#include "cli/safe_output.h"

namespace {

int usage_error(const std::string &message) {
    std::fprintf(stderr, "tarqa encode: %s\nRun with --help for more information.\n",
                 message.c_str());
    return exit_usage;
}

}  // namespace

int command_encode(const encode_options &options) {
    const std::vector<std::string> &inputs = options.inputs;
    const std::string refusal = output_mapping_refusal(inputs, options.output, options.folder);
    if (!refusal.empty()) return usage_error(refusal);

    raw_layout layout;
    if (options.raw) {
        if (!options.rate_given || !options.channels_given)
            return usage_error(
                "--raw needs the sample rate and the channel count: --rate R --channels C");
        const std::string refused = shape_refusal(options.channels, options.rate);
        if (!refused.empty()) return usage_error("cannot encode " + refused);
        layout.raw = true;
        layout.sample_rate = options.rate;
        layout.channels = options.channels;
    } else if (options.rate_given || options.channels_given) {
        return usage_error("--rate and --channels describe raw input; add --raw");
    } else if (!audio_files_readable()) {
        return usage_error(
            "this build reads raw PCM only (signed 16-bit little-endian, "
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

    std::vector<std::string> job_inputs, outputs;
    for (const encode_job &job : jobs) {
        job_inputs.push_back(job.input);
        outputs.push_back(job.output);
    }
    const std::string clash = output_clash(job_inputs, outputs);
    if (!clash.empty()) return usage_error(clash);
    bool any_refused = false;
    const std::vector<bool> allowed =
        writable_outputs("encode", inputs, outputs, options.force, any_refused);

    const bool progress = !options.quiet && stderr_is_terminal();
    for (encode_job &job : jobs) job.progress = progress;
    const std::vector<int> status =
        run_job_batch(allowed, options.jobs, [&](size_t i) { return run_encode_job(jobs[i]); });
    return batch_status(any_refused, status);
}
