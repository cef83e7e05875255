// tarqa decode IN [-o OUT] [--raw] [--plugin PATH]: decodes a container
// through the plug-in into a WAV file (or raw s16le PCM), writing exactly
// the PCM the plug-in delivers.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/container_facts.h"
#include "cli/pcm_output.h"
#include "cli/plugin_session.h"
#include "cli/stream_session.h"

namespace {

const char usage[] = "usage: tarqa decode IN [-o OUT] [--raw] [--plugin PATH]";
// Bytes asked for per process call.
const uint32_t request_bytes = 65536;

bool ends_with_raw(const std::string &path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".raw";
}

// IN with its extension (if any) replaced by `extension`.
std::string default_output(const std::string &input, const std::string &extension) {
    if (input == "-") return "-";
    const size_t slash = input.find_last_of("/\\");
    const size_t dot = input.find_last_of('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? input.substr(0, dot) : input) + extension;
}

int pcm_sink(void *context, const void *pcm, uint32_t bytes) {
    return static_cast<pcm_output *>(context)->write(pcm, bytes) ? 1 : 0;
}

}  // namespace

int command_decode(const command_args &args) {
    std::string input, output, plugin_path;
    bool raw = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (take_plugin_option(args, i, plugin_path, error)) {
            if (error.empty()) continue;
            std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
            return exit_usage;
        }
        const std::string &arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tarqa decode: -o needs a file name\n%s\n", usage);
                return exit_usage;
            }
            output = args[++i];
        } else if (arg == "--raw") {
            raw = true;
        } else if (input.empty() && (arg == "-" || arg[0] != '-')) {
            input = arg;
        } else {
            std::fprintf(stderr, "tarqa decode: unexpected argument '%s'\n%s\n", arg.c_str(), usage);
            return exit_usage;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "tarqa decode: no input given\n%s\n", usage);
        return exit_usage;
    }
    const std::string shown_input = input == "-" ? "standard input" : input;

    // Raw when asked for or named so; WAV otherwise, where this build has it.
    if (output.empty()) output = default_output(input, raw || !wav_output_available() ? ".raw" : ".wav");
    const pcm_format format = raw || ends_with_raw(output) ? pcm_format::raw : pcm_format::wav;

    std::vector<uint8_t> data;
    std::string error;
    if (!read_input(input, data, error)) {
        std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
        return exit_failed;
    }
    container_header_fields header;
    if (!parse_container_header(data.data(), data.size(), header)) {
        std::fprintf(stderr, "tarqa decode: %s is not a TARQA container\n", shown_input.c_str());
        return exit_failed;
    }
    if (format == pcm_format::wav && !wav_output_available()) {
        pcm_output refused;
        refused.open(output, format, header.channels, header.sample_rate, error);
        std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
        return exit_usage;
    }

    plugin_session plugin;
    if (!plugin.open(plugin_path, error)) {
        std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
        return exit_usage;
    }
    stream_session stream;
    if (!stream.open(plugin, data, error)) {
        std::fprintf(stderr, "tarqa decode: %s: %s\n", shown_input.c_str(), error.c_str());
        return exit_failed;
    }

    pcm_output out;
    if (!out.open(output, format, header.channels, header.sample_rate, error)) {
        std::fprintf(stderr, "tarqa decode: %s\n", error.c_str());
        return exit_failed;
    }
    ktr_decode_report report;
    const int ended = ktr_decode_stream(&stream.api(), stream.handle(), stream.source(),
                                        request_bytes, pcm_sink, &out, &report);
    if (!out.close(error) || !ended) {
        std::fprintf(stderr, "tarqa decode: %s\n", error.empty() ? "decoding stopped" : error.c_str());
        return exit_failed;
    }
    if (report.framing_lost != 0) {
        std::fprintf(stderr,
                     "tarqa decode: warning: %s is damaged: block framing was lost %" PRIu32
                     " time%s; decoded what could be decoded\n",
                     shown_input.c_str(), report.framing_lost, report.framing_lost == 1 ? "" : "s");
    }
    return exit_ok;
}
