// The tarqa subcommands: what each takes from the command line and the
// function that runs it, returning the process exit status.
#ifndef TARQA_CLI_COMMANDS_H
#define TARQA_CLI_COMMANDS_H

#include <string>
#include <vector>

// Exit statuses shared by every subcommand.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;   // the work ran and went wrong; no output is left
constexpr int exit_usage = 2;    // bad arguments, or the plug-in could not be used
constexpr int exit_damaged = 3;  // damaged input: what decoded is kept, each loss named

struct codec_options {
    std::string plugin_path;
};

struct decode_options {
    std::vector<std::string> inputs;
    std::string output;  // -o, one input only
    std::string folder;  // -d
    bool raw = false;
    bool float_samples = false;
    std::string skip, until;  // positions, still as text
    bool force = false;
    bool quiet = false;
    unsigned jobs = 1;
    bool plugin_output = false;  // what the plug-in delivers, whole blocks
    std::string plugin_path;     // the module, for --plugin-output
};

struct encode_options {
    std::vector<std::string> inputs;
    std::string output;         // -o, one input only
    std::string folder;         // -d
    uint32_t bitrate_kbps = 0;  // --bitrate; 0: not given
    int quality = -1;           // --quality; -1: not given
    bool raw = false;           // --raw with --rate and --channels
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool rate_given = false, channels_given = false;
    bool force = false;
    bool quiet = false;
    unsigned jobs = 1;
};

// What `info` prints: everything as text, one JSON document, or one value.
enum class info_view { text, json, sample_rate, channels, samples, duration };

struct info_options {
    std::vector<std::string> inputs;
    info_view view = info_view::text;
    std::string plugin_path;
};

struct verify_options {
    std::vector<std::string> inputs;
    bool quiet = false;
    unsigned jobs = 1;
};

int command_codec(const codec_options &options);
int command_decode(const decode_options &options);
int command_encode(const encode_options &options);
int command_info(const info_options &options);
int command_verify(const verify_options &options);

#endif
