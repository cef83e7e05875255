// tarqa decode IN... [-o OUT | -d DIR] [--raw] [--float] [--skip POS]
// [--until POS] [-f] [-q] [-j N] [--plugin PATH] [--plugin-output]: decodes
// containers through libtarqa into WAV files (or raw PCM), several at a time
// with -j; with --plugin-output, through the plug-in in the stand-in host,
// writing the whole blocks it delivers.
//
// Every output is worked out and checked before anything is decoded: two
// inputs may not map to one output, no output may be an input, and an
// existing output needs -f.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/decode_job.h"
#include "cli/file_identity.h"
#include "cli/job_batch.h"
#include "cli/output_names.h"
#include "cli/plugin_output_job.h"
#include "cli/plugin_session.h"
#include "cli/safe_output.h"

namespace {

int usage_error(const std::string &message) {
    std::fprintf(stderr, "tarqa decode: %s\nRun with --help for more information.\n",
                 message.c_str());
    return exit_usage;
}

}  // namespace

int command_decode(const decode_options &options) {
    const std::vector<std::string> &inputs = options.inputs;
    const std::string refusal = output_mapping_refusal(inputs, options.output, options.folder);
    if (!refusal.empty()) return usage_error(refusal);

    if (!options.plugin_path.empty() && !options.plugin_output)
        return usage_error(
            "--plugin names the module --plugin-output decodes through; add "
            "--plugin-output");

    std::optional<stream_position> skip, until;
    for (auto [text, into, name] : {std::make_tuple(&options.skip, &skip, "--skip"),
                                    std::make_tuple(&options.until, &until, "--until")}) {
        if (text->empty()) continue;
        stream_position p;
        std::string error;
        if (!parse_position(*text, p, error)) return usage_error(std::string(name) + ": " + error);
        *into = p;
    }
    if (skip && until && !skip->is_time && !until->is_time && until->frames <= skip->frames)
        return usage_error("--until must come after --skip");

    // The container of each output: --raw, else the output's extension, else WAV.
    std::vector<decode_job> jobs;
    for (const std::string &input : inputs) {
        decode_job job;
        job.input = input;
        job.format = options.float_samples ? sample_format::float32 : sample_format::int16;
        job.skip = skip;
        job.until = until;
        job.quiet = options.quiet;
        const std::string default_extension = options.raw ? ".raw" : ".wav";
        if (!options.output.empty()) {
            job.output = options.output;
        } else if (input == "-") {
            job.output = "-";
        } else {
            job.output = default_output(input, options.folder, default_extension);
        }
        const std::string extension = job.output == "-" ? std::string() : extension_of(job.output);
        if (options.raw && extension == ".wav")
            return usage_error("--raw writes raw PCM, but " + job.output +
                               " names a WAV file; drop --raw or name the output .raw");
        job.container =
            options.raw || extension == ".raw" ? pcm_container::raw : pcm_container::wav;
        jobs.push_back(job);
    }

    std::vector<std::string> job_inputs, outputs;
    for (const decode_job &job : jobs) {
        job_inputs.push_back(job.input);
        outputs.push_back(job.output);
    }
    const std::string clash = output_clash(job_inputs, outputs);
    if (!clash.empty()) return usage_error(clash);
    bool any_refused = false;
    const std::vector<bool> allowed =
        writable_outputs("decode", inputs, outputs, options.force, any_refused);

    // The library decodes without the plug-in; only --plugin-output loads it.
    plugin_session plugin;
    if (options.plugin_output) {
        std::string error;
        if (!plugin.open(options.plugin_path, error)) {
            std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
            return exit_usage;
        }
    }

    const bool progress = !options.quiet && stderr_is_terminal();
    for (decode_job &job : jobs) job.progress = progress;
    const std::vector<int> status = run_job_batch(allowed, options.jobs, [&](size_t i) {
        return options.plugin_output ? run_plugin_output_job(plugin, jobs[i])
                                     : run_decode_job(jobs[i]);
    });
    return batch_status(any_refused, status);
}
