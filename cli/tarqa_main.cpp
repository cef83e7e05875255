// tarqa: the command that decodes containers through libtarqa (or the
// plug-in through the stand-in host), verifies them and encodes audio.
// This file reads the command line (CLI11) and picks the subcommand; each
// subcommand lives in its own file.
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/core_encoder.h"
#include "cli/interrupt_cleanup.h"

#if defined(_WIN32)
#include "cli/native_file.h"
#endif

namespace {

// Printed by run() when no command is given, after an unknown command, and as the footer of the
// top-level help. Nothing checks this text against the parser, so a changed option or exit status
// has to be changed here as well. It has no final newline; the fprintf calls add one.
const char synopsis[] =
    "Commands:\n"
    "  codec [--plugin PATH]\n"
    "  decode IN... [-o OUT | -d DIR] [--raw] [--float] [--skip POS] [--until POS]\n"
    "         [-f] [-q] [-j N] [--plugin-output [--plugin PATH]]\n"
    "  encode IN... [-o OUT | -d DIR] [--bitrate K | --quality Q]\n"
    "         [--raw --rate R --channels C] [-f] [-q] [-j N]\n"
    "  info IN... [--json | -r | -c | -s | -d] [--plugin PATH]\n"
    "  verify IN... [-q] [-j N]\n"
    "\n"
    "decode, info and verify decode through libtarqa and need no plug-in module;\n"
    "codec, info's stream properties and decode --plugin-output use the plug-in,\n"
    "tarqawin.uxa beside the tarqa binary unless --plugin says otherwise.\n"
    "Exit status: 0 done; 1 failed (no output is left); 2 bad usage or an unusable\n"
    "plug-in; 3 damaged input (what decoded is kept, each loss is named).";

// Shown below CLI11's own option list for decode. By its rule for POS, 1:02.5 in a 44100 Hz input
// means frame 62.5 * 44100 = 2756250, and with --until that frame itself is left out.
const char decode_footer[] =
    "OUT defaults to IN with the extension .wav (.raw with --raw), in DIR with -d.\n"
    "\"-\" reads standard input or writes standard output. The output format follows\n"
    "--raw or OUT's extension (.wav, .raw); the two must agree. Samples are 16-bit\n"
    "integers, or 32-bit floats with --float.\n"
    "POS is a count of sample frames (44100) or a time [hh:]mm:ss[.fraction]\n"
    "(1:02.5), rounded to the nearest frame, halves up; --until is exclusive.\n"
    "--skip seeks where the input can, and decodes and drops up to POS where it\n"
    "cannot (standard input, a FIFO).\n"
    "The output holds exactly the frames the header announces. --plugin-output\n"
    "writes what the plug-in delivers instead: whole blocks, the last one too,\n"
    "past the header's length; --skip and --until then count the plug-in's frames.\n"
    "An existing output is refused without -f, and an input is never written over.\n"
    "Exit status: 0 done; 1 failed (no output is left); 2 bad usage; 3 damaged\n"
    "input (what decoded is kept, each loss is named on stderr).";

// Adjacent literals are joined after preprocessing, so the #if inside the initialiser just swaps
// one paragraph. Unlike the synopsis, this text lists no status 3, which stands for damaged
// containers.
const char encode_footer[] =
    "OUT defaults to IN with the extension .tarqa, in DIR with -d. \"-\" reads\n"
    "standard input or writes standard output.\n"
#if defined(_WIN32)
    "This build reads raw PCM only: signed 16-bit little-endian interleaved\n"
    "samples, described by --raw --rate R --channels C.\n"
#else
    "IN is any audio file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...); with\n"
    "--raw --rate R --channels C it is raw signed 16-bit little-endian\n"
    "interleaved samples.\n"
#endif
    "Rates from 1 to 65535 Hz and 1 to 8 channels can be encoded.\n"
    "--quality Q runs from 0 to 10 (10 the highest: every band at the finest step\n"
    "that fits); each step down allows 3 dB more noise over the masking model's\n"
    "threshold. Without --bitrate or --quality the quality is 5.\n"
    "--bitrate K is an average in kbit/s over every byte of the container. When\n"
    "even quality 10 needs less, the file is written at quality 10 and a note\n"
    "says so: a container cannot be padded.\n"
    "An existing output is refused without -f, and an input is never written over.\n"
    "Exit status: 0 done; 1 failed (refused or unreadable input, an output that may\n"
    "not be written, an I/O error; no output is left); 2 bad usage.";

// The short flags differ between commands: -d is the duration here but the output folder in decode
// and encode.
const char info_footer[] =
    "Without a flag, prints \"Label : value\" lines: what libtarqa reads from the\n"
    "header, seek table and block headers and, under their own heading when the\n"
    "plug-in module loads, the stream properties it reports after open.\n"
    "--json prints one object (an array of them for several inputs).\n"
    "-r, -c, -s and -d print one value per input: sample rate in Hz, channels,\n"
    "samples per channel, duration in seconds.\n"
    "A header that cannot be decoded is refused by the field it fails on.";

const char verify_footer[] =
    "Decodes each IN to its end and throws the samples away, checking that the\n"
    "blocks frame one after the other, that no resynchronisation was needed and\n"
    "that the samples reach the length the header announces. Prints one line\n"
    "per input: \"IN: ok\" or \"IN: damaged at block K, offset O\" (the first\n"
    "place lost, O its byte offset); -q prints the damaged ones alone.\n"
    "Payload bits that are changed but still frame cleanly cannot be seen.\n"
    "Exit status: 0 every input is intact; 1 an input cannot be read; 2 bad\n"
    "usage; 3 an input is damaged.";

// CLI11_VERSION is joined by literal pasting, not with +, so it has to be a string literal.
std::string version_text() {
    return std::string("tarqa ") + TARQA_VERSION + " (CLI11 " CLI11_VERSION ")";
}

// Shared by codec, decode and info. CLI11 keeps a reference to path and writes to it during
// parsing, so the string has to live at least that long.
void add_plugin_option(CLI::App &command, std::string &path) {
    command.add_option("--plugin", path, "the plug-in module to load")
        ->type_name("PATH")
        ->check([](const std::string &value) {
            // CLI11 takes an empty result as accepted and any other text as the error message, so
            // an empty path ends as bad usage.
            return value.empty() ? std::string("--plugin needs a path") : std::string();
        });
}

// Sets up the parser, parses the words and returns the chosen command's exit status. The words
// come by value because one may be edited and CLI11 is then given writable pointers to them.
// words[0] is the program name, so the command is words[1].
int run(std::vector<std::string> words) {
    // Everything below may index words[1] because of this test, which also covers an empty
    // argument list.
    if (words.size() < 2) {
        std::fprintf(stderr, "usage: tarqa COMMAND [ARGS]\n\n%s\n", synopsis);
        return exit_usage;
    }
    // This has to come before the pointers are taken, since assigning to the string later could
    // move its text. The leading dash also keeps the word out of the unknown-command test in the
    // catch block.
    if (words[1] == "help") words[1] = "--help";

    // The name is fixed instead of taken from argv[0], and the failure message compares against
    // it. Subcommands inherit settings such as the footer when they are created, so the app is
    // configured before the first add_subcommand; codec sets no footer of its own and shows the
    // synopsis.
    CLI::App app(
        "tarqa: decodes TARQA containers, shows what they hold, verifies them and encodes "
        "audio into them.",
        "tarqa");
    // "/x" is a path here, not an option, on Windows too.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", version_text());
    // Exactly one subcommand, which the chain of tests after parsing relies on.
    app.require_subcommand(1);
    app.footer(synopsis);
    app.failure_message([](const CLI::App *failed, const CLI::Error &e) {
        std::string name = failed ? failed->get_name() : std::string();
        // A missing name and the top-level one both give "tarqa: "; an app named decode gives
        // "tarqa decode: ".
        std::string text = name.empty() || name == "tarqa" ? "tarqa: " : "tarqa " + name + ": ";
        return text + e.what() + "\nRun with --help for more information.\n";
    });

    // CLI11 writes parsed values straight into the fields of this and the other option structs, so
    // they are declared before parsing and stay in scope until their command has run. A field
    // whose option is absent keeps its initial value.
    codec_options codec;
    CLI::App *codec_command = app.add_subcommand("codec", "show what the plug-in registers");
    add_plugin_option(*codec_command, codec.plugin_path);

    decode_options decode;
    CLI::App *decode_command = app.add_subcommand("decode", "decode containers to WAV or raw PCM");
    // Takes one or more words. The parser does not hold -o to a single input; both are passed on
    // to command_decode as given.
    decode_command->add_option("IN", decode.inputs, "input containers (\"-\": standard input)")
        ->required();
    CLI::Option *output_option =
        decode_command->add_option("-o,--output", decode.output, "the output, for one input")
            ->type_name("OUT");
    CLI::Option *folder_option =
        decode_command->add_option("-d,--folder", decode.folder, "write the outputs into DIR")
            ->type_name("DIR");
    // In CLI11 an exclusion works both ways, so -o with -d is refused in either order.
    output_option->excludes(folder_option);
    decode_command->add_flag("--raw", decode.raw, "raw interleaved little-endian samples");
    decode_command->add_flag("--float", decode.float_samples, "32-bit float samples");
    // No check is attached to the two positions, and they are not compared with each other here.
    decode_command->add_option("--skip", decode.skip, "start at POS")->type_name("POS");
    decode_command->add_option("--until", decode.until, "stop before POS")->type_name("POS");
    decode_command->add_flag("-f,--force", decode.force, "write over an existing output");
    decode_command->add_flag("-q,--quiet", decode.quiet, "print nothing but errors");
    // Both bounds are included: 1 and 64 pass, 0 and 65 are bad usage.
    decode_command->add_option("-j,--jobs", decode.jobs, "decode N inputs at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u));
    // The parser does not tie --plugin to this flag, so --plugin alone is accepted too.
    decode_command->add_flag("--plugin-output", decode.plugin_output,
                             "write what the plug-in delivers: whole blocks, no trim");
    add_plugin_option(*decode_command, decode.plugin_path);
    decode_command->footer(decode_footer);

    encode_options encode;
    CLI::App *encode_command =
        app.add_subcommand("encode", "encode audio files or raw PCM into containers");
    encode_command->add_option("IN", encode.inputs, "input audio (\"-\": standard input)")
        ->required();
    CLI::Option *encode_output =
        encode_command->add_option("-o,--output", encode.output, "the output, for one input")
            ->type_name("OUT");
    CLI::Option *encode_folder =
        encode_command->add_option("-d,--folder", encode.folder, "write the outputs into DIR")
            ->type_name("DIR");
    encode_output->excludes(encode_folder);
    // The range begins at 1, so a 0 in bitrate_kbps cannot have come from the command line.
    CLI::Option *bitrate_option =
        encode_command->add_option("--bitrate", encode.bitrate_kbps, "average bitrate in kbit/s")
            ->type_name("K")
            ->check(CLI::Range(1u, core_bitrate_max));
    // CLI::Range deduces one type from both bounds, so core_quality_max is cast to match the int
    // 0.
    CLI::Option *quality_option =
        encode_command->add_option("--quality", encode.quality, "quality, 0 to 10 (default 5)")
            ->type_name("Q")
            ->check(CLI::Range(0, int(core_quality_max)));
    bitrate_option->excludes(quality_option);
    encode_command->add_flag("--raw", encode.raw,
                             "IN is raw signed 16-bit little-endian interleaved PCM");
    // This pointer and the one for --channels are kept because their counts are read after
    // parsing. Neither option has a range attached here.
    CLI::Option *rate_option =
        encode_command->add_option("--rate", encode.rate, "sample rate of raw input in Hz")
            ->type_name("R");
    CLI::Option *channels_option =
        encode_command->add_option("--channels", encode.channels, "channels of raw input")
            ->type_name("C");
    encode_command->add_flag("-f,--force", encode.force, "write over an existing output");
    encode_command->add_flag("-q,--quiet", encode.quiet, "print nothing but errors");
    encode_command->add_option("-j,--jobs", encode.jobs, "encode N inputs at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u));
    encode_command->footer(encode_footer);

    info_options info;
    CLI::App *info_command =
        app.add_subcommand("info", "show a container's header, blocks and stream properties");
    info_command->add_option("IN", info.inputs, "input containers (\"-\": standard input)")
        ->required();
    // Plain locals, because info_options takes a single view; the flags are folded into it once
    // parsing has succeeded.
    bool json = false, rate = false, channels = false, samples = false, duration = false;
    std::vector<CLI::Option *> views = {
        info_command->add_flag("--json", json, "one JSON document"),
        info_command->add_flag("-r,--rate", rate, "the sample rate alone"),
        info_command->add_flag("-c,--channels", channels, "the channel count alone"),
        info_command->add_flag("-s,--samples", samples, "the samples per channel alone"),
        info_command->add_flag("-d,--duration", duration, "the duration in seconds alone"),
    };
    // Each flag excludes the other four, so at most one is true after parsing and "info -r -c" is
    // bad usage. CLI11 throws when an option excludes itself, hence a != b. A new view has to join
    // this list and the chain that sets info.view.
    for (CLI::Option *a : views)
        for (CLI::Option *b : views)
            if (a != b) a->excludes(b);
    add_plugin_option(*info_command, info.plugin_path);
    info_command->footer(info_footer);

    verify_options verify;
    CLI::App *verify_command =
        app.add_subcommand("verify", "decode containers to their end and report any damage");
    verify_command->add_option("IN", verify.inputs, "input containers (\"-\": standard input)")
        ->required();
    verify_command->add_flag("-q,--quiet", verify.quiet, "print the damaged inputs alone");
    verify_command->add_option("-j,--jobs", verify.jobs, "verify N inputs at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u));
    verify_command->footer(verify_footer);

    // These point into words, which must not change or grow until parse has returned. An empty
    // word still gives a valid pointer, to its terminating null.
    std::vector<char *> pointers;
    for (std::string &word : words) pointers.push_back(&word[0]);
    try {
        app.parse(int(pointers.size()), pointers.data());
    } catch (const CLI::ParseError &e) {
        // Help and version exit 0; every parse error is bad usage.
        const bool unknown_command = words[1][0] != '-' && words[1] != "codec" &&
                                     words[1] != "decode" && words[1] != "encode" &&
                                     words[1] != "info" && words[1] != "verify";
        // The test looks at words[1] alone, whatever was thrown, so "tarqa foo --help" ends here
        // too, while "tarqa --foo" goes on to app.exit. A new subcommand has to be added to the
        // list above, or its parse errors, and even its help, would be reported as an unknown
        // command.
        if (unknown_command) {
            std::fprintf(stderr, "tarqa: unknown command '%s'\n\n%s\n", words[1].c_str(), synopsis);
            return exit_usage;
        }
        // exit() prints the help, version or error text and returns CLI11's own code. The various
        // non-zero codes are folded into exit_usage, so callers see only the documented statuses.
        return app.exit(e) == 0 ? exit_ok : exit_usage;
    }

    // An App tests true once it has been parsed. As exactly one subcommand was, the order of these
    // tests does not matter, and info is what remains at the end.
    if (*codec_command) return command_codec(codec);
    if (*decode_command) return command_decode(decode);
    if (*verify_command) return command_verify(verify);
    if (*encode_command) {
        // Taken from the count and not from the value, so a typed value equal to the default still
        // counts as given.
        encode.rate_given = rate_option->count() > 0;
        encode.channels_given = channels_option->count() > 0;
        return command_encode(encode);
    }
    // With at most one flag set, the order of this chain has no effect; with none set, the text
    // view is chosen.
    info.view = json       ? info_view::json
                : rate     ? info_view::sample_rate
                : channels ? info_view::channels
                : samples  ? info_view::samples
                : duration ? info_view::duration
                           : info_view::text;
    return command_info(info);
}

}  // namespace

// On Windows the program starts from the wide command line (wmain, linked
// with -municode) and converts it to UTF-8, so names outside the ANSI code
// page arrive intact.
#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) {
    install_interrupt_cleanup();
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(narrow(argv[i]));
    return run(words);
}
#else
int main(int argc, char **argv) {
    // Done before run(), so it comes ahead of parsing and of anything a command writes.
    install_interrupt_cleanup();
    // The copy gives run() strings of its own to edit and leaves argv untouched.
    return run(std::vector<std::string>(argv, argv + argc));
}
#endif
