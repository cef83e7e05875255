// tarqa info IN... [--json | -r | -c | -s | -d] [--plugin PATH]: what
// containers hold, as libtarqa reads it from their header and seek table
// and as the block headers show it, and, under their own heading, what the
// plug-in's stream reports about them when the module is there; as
// "Label : value" lines, one JSON document or single values for scripts.
//
// Only what is shown is read: the header and seek table, then the 4-byte
// header of each block (seeking over the payloads), and whatever the
// plug-in fetches when it opens a stream. Standard input and FIFOs, which
// cannot seek, are read only as far as the end of the seek table, and
// their blocks are not counted.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "cli/container_facts.h"
#include "cli/file_fetch.h"
#include "cli/library_input.h"
#include "cli/native_file.h"
#include "cli/plugin_session.h"
#include "cli/stream_session.h"
#include "lib/include/tarqa/tarqa.h"

namespace {

using info_lines = std::vector<std::pair<std::string, std::string>>;

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the pattern as it does for printf.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    // vsnprintf cuts the text at 255 characters plus the NUL. The callers here format only numbers
    // with short units; names and paths of free length should be joined as std::string instead.
    char text[256];
    va_list list;
    va_start(list, pattern);
    std::vsnprintf(text, sizeof text, pattern, list);
    va_end(list);
    return text;
}

void print(const info_lines &lines, size_t width) {
    // The * in the pattern takes its width as an int, hence the cast.
    for (const auto &line : lines)
        std::printf("%-*s : %s\n", int(width), line.first.c_str(), line.second.c_str());
}

size_t label_width(const info_lines &lines) {
    size_t width = 0;
    for (const auto &line : lines) width = std::max(width, line.first.size());
    return width;
}

std::string property_text(const std::string &name, uint32_t value_type, tq_word value) {
    // The type is tested before the name because a percentage holds a float in its word, and
    // reading it as an integer would print its bit pattern. The other units are chosen by property
    // name, and a name not listed below is shown as a bare number.
    if ((value_type & ~PROPERTY_TYPE_REPORT_ONLY) == PROPERTY_TYPE_PERCENT)
        return format("%.2f %%", double(tq_word_to_float(value)));
    const uint32_t v = tq_word_to_u32(value);
    if (name == "SPU flags") return format("0x%08" PRIx32, v);
    if (name == "Input bit rate") return format("%" PRIu32 " bytes/s", v);
    if (name == "Output bit rate") return format("%" PRIu32 " bits/s", v);
    if (name == "Input sample rate" || name == "Output sample rate")
        return format("%" PRIu32 " Hz", v);
    if (name == "Input sample width" || name == "Output sample width")
        return format("%" PRIu32 " bits", v);
    if (name == "Output reservoir" || name == "Position") return format("%" PRIu32 " bytes", v);
    return format("%" PRIu32, v);
}

std::string duration_text(uint64_t samples, uint32_t rate) {
    // Multiplying before dividing keeps the milliseconds, which are cut off rather than rounded:
    // 100000 samples at 44100 Hz give 2267 ms, shown as "2.267". The rate must not be 0.
    const uint64_t ms = samples * 1000 / rate;
    return format("%" PRIu64 ".%03u", ms / 1000, unsigned(ms % 1000));
}

// Everything known about one input.
struct input_facts {
    std::string shown;
    container_header_fields header;
    tarqa_info library{};  // what libtarqa reports
    // False for an input that cannot seek; the size stated in the header is then the only one to
    // show.
    bool size_known = false;
    uint64_t size = 0;
    bool chain_known = false;  // the blocks were walked (the input can seek)
    block_chain chain;
    bool have_stream = false;
    // The same properties in two forms, filled together: lines with units for the text view and
    // bare values for JSON.
    info_lines property_lines;
    nlohmann::json properties = nlohmann::json::object();
};

// Every report-only property of "UXA stream", in registration order.
void add_stream_properties(const plugin_session &plugin, const stream_session &stream,
                           input_facts &facts) {
    char interface_name[KTR_NAME_MAX];
    ktr_entry entry;
    for (uint32_t i = 0; ktr_registered_entry(plugin.provider(), i, interface_name, &entry); ++i) {
        const uint32_t type = tq_word_to_u32(entry.value_type);
        // Settable properties are skipped because they are what a host may change, not what the
        // stream reports.
        if (std::string(interface_name) != "UXA stream" || entry.kind != INTERFACE_ENTRY_PROPERTY ||
            !(type & PROPERTY_TYPE_REPORT_ONLY))
            continue;
        tq_word value = 0;
        const std::string name = entry.name;
        // A property that gives no answer keeps its place in the output, as "(no answer)" in text
        // and null in JSON, so it can be told from one that was never registered.
        if (!stream.property(entry.name, value)) {
            facts.property_lines.emplace_back(name, "(no answer)");
            facts.properties[name] = nullptr;
            continue;
        }
        facts.property_lines.emplace_back(name, property_text(name, type, value));
        if ((type & ~PROPERTY_TYPE_REPORT_ONLY) == PROPERTY_TYPE_PERCENT)
            facts.properties[name] = double(tq_word_to_float(value));
        else
            facts.properties[name] = tq_word_to_u32(value);
    }
}

// The header and seek table of an input that cannot seek, read into
// `prefix` and no further. False with the reason in `error`.
bool read_prefix(const std::string &input, std::vector<uint8_t> &prefix, std::string &error) {
    const bool from_stdin = input == "-";
    const std::string shown = from_stdin ? std::string("standard input") : input;
    std::FILE *file = from_stdin ? stdin : open_file(input, "rb");
    if (file == nullptr) {
        error = "cannot open " + input + ": " + error_text(errno);
        return false;
    }
#if defined(_WIN32)
    if (from_stdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
    // Grows the buffer, reads into the new part and shrinks it to what arrived. Running out of
    // input is not a failure here: a truncated header simply leaves `prefix` short, and gather's
    // own header check decides about it.
    auto take = [&](size_t bytes) {
        const size_t at = prefix.size();
        prefix.resize(at + bytes);
        prefix.resize(at + std::fread(prefix.data() + at, 1, bytes, file));
        return !std::ferror(file);
    };
    bool ok = take(container_header_size);
    container_header_fields header;
    // The length of the second read comes from the header, so the header has to pass its checks
    // first. A refused header still returns true, which lets gather print the actual reason
    // instead of a read error.
    if (ok && header_refusal(prefix.data(), prefix.size(), UINT64_MAX).empty() &&
        parse_container_header(prefix.data(), prefix.size(), header))
        ok = take(size_t(first_block_offset(header) - container_header_size));
    // Saved at once, since fclose may change errno before the message is built.
    const int code = errno;
    if (!from_stdin) std::fclose(file);
    if (!ok) error = "cannot read " + shown + ": " + error_text(code);
    return ok;
}

// Reads what `info` shows about `input`; false with the reason printed.
bool gather(const std::string &input, const plugin_session *plugin, input_facts &facts) {
    facts.shown = input == "-" ? std::string("standard input") : input;
    auto refuse = [&](const std::string &why) {
        std::fprintf(stderr, "tarqa info: %s\n", why.c_str());
        return false;
    };
    // Set ahead of the tarqa_get_info calls, which receive this struct and its size field.
    facts.library.size = sizeof facts.library;
    std::string error;
    library_input file;
    std::vector<uint8_t> prefix;  // an input that cannot seek: header and seek table
    bool seekable = false;
    // Standard input always takes the prefix route, even when it is redirected from a regular
    // file, so `seekable` stays false for it.
    if (input != "-") {
        if (!file.open(input, error)) return refuse(error);
        seekable = file.seekable();
    }
    if (seekable) {
        tarqa_get_info(file.file(), &facts.library);
        facts.header = file.header();
        facts.size_known = true;
        facts.size = file.size();
        // The walk starts just after the seek table and records how many blocks it found and where
        // the framing broke, if it did.
        facts.chain = scan_block_chain(file.stream(), facts.size, first_block_offset(facts.header));
        facts.chain_known = true;
    } else {
        if (!read_prefix(input, prefix, error)) return refuse(error);
        // Repeats the check made in read_prefix, this time to report the reason; the parse below
        // relies on it having passed.
        const std::string refusal = header_refusal(prefix.data(), prefix.size(), UINT64_MAX);
        if (!refusal.empty()) return refuse(facts.shown + ": header refused: " + refusal);
        parse_container_header(prefix.data(), prefix.size(), facts.header);
        int code = 0;
        // The library gets only the header and seek table, which is enough because nothing is
        // decoded. `prefix` has to stay unchanged while the handle is open; the handle can be
        // closed right away, as the facts are already in facts.library.
        tarqa_file *opened = tarqa_open_memory(prefix.data(), prefix.size(), nullptr, &code);
        if (opened == nullptr) return refuse(facts.shown + ": " + tarqa_strerror(code));
        tarqa_get_info(opened, &facts.library);
        tarqa_close(opened);
    }
    // Without a walk, a count from the library is used if it has one; a negative value means it
    // has none. chain_known then says only that the count is known, and `intact` is set so that
    // the count is shown without a framing remark.
    if (facts.library.block_count >= 0 && !facts.chain_known) {
        facts.chain.blocks = uint32_t(facts.library.block_count);
        facts.chain_known = true;
        facts.chain.intact = true;
    }

    if (plugin != nullptr) {
        stream_session stream;
        file_fetch_source source{file.stream()};
        // A seekable file is fetched through callbacks as the plug-in asks for data; otherwise it
        // gets the bytes already read, since the input cannot be read a second time.
        const bool opened =
            seekable ? stream.open(*plugin, file_fetch_user(source), file_fetch_function(), error)
                     : stream.open(*plugin, prefix, error);
        if (opened) {
            add_stream_properties(*plugin, stream, facts);
            facts.have_stream = true;
        } else {
            // A stream the plug-in will not open costs only its own section. The message goes to
            // standard error, have_stream stays false, and gather still succeeds with the
            // library's facts.
            std::fprintf(stderr, "tarqa info: %s: %s\n", facts.shown.c_str(), error.c_str());
        }
    }
    return true;
}

info_lines header_lines(const input_facts &f) {
    const container_header_fields &h = f.header;
    const tarqa_info &l = f.library;
    info_lines lines;
    lines.emplace_back("File", f.shown);
    lines.emplace_back("Channels", format("%" PRIu32, l.channels));
    lines.emplace_back("Sample rate", format("%" PRIu32 " Hz", l.sample_rate));
    lines.emplace_back("Samples", format("%" PRIu64 " per channel", l.total_samples));
    lines.emplace_back("Duration", duration_text(l.total_samples, l.sample_rate) + " s");
    lines.emplace_back("Block length", format("%" PRIu32 " samples", l.block_frames));
    lines.emplace_back("Bit rate", format("%" PRIu32 " bits/s", l.bitrate));
    lines.emplace_back("Largest block", format("%" PRIu32 " bytes", l.largest_block));
    // With a known size both figures are shown, so a file cut short or extended after it was
    // written stands out against the size its header states.
    lines.emplace_back("File size",
                       f.size_known
                           ? format("%" PRIu64 " bytes (header: %" PRIu64 ")", f.size, l.file_size)
                           : format("%" PRIu64 " bytes, as the header states", l.file_size));
    lines.emplace_back("Seek-table entries", format("%" PRIu32, h.seek_entry_count));
    // Three cases: no count at all, a complete count, or the blocks found before the framing broke
    // together with the offset where that happened.
    lines.emplace_back("Blocks", !f.chain_known ? std::string("not counted: the input cannot seek")
                                 : f.chain.intact
                                     ? format("%" PRIu32, f.chain.blocks)
                                     : format("%" PRIu32 " (framing broken at offset %" PRIu64 ")",
                                              f.chain.blocks, f.chain.broken_at));
    return lines;
}

nlohmann::json json_of(const input_facts &f) {
    const container_header_fields &h = f.header;
    const tarqa_info &l = f.library;
    nlohmann::json j;
    j["file"] = f.shown;
    j["channels"] = l.channels;
    j["sample_rate"] = l.sample_rate;
    j["samples"] = l.total_samples;
    // Unlike the text view this is not cut to milliseconds, so 100000 samples at 44100 Hz give
    // about 2.26757.
    j["duration"] = double(l.total_samples) / l.sample_rate;
    j["block_samples"] = l.block_frames;
    j["bitrate"] = l.bitrate;
    j["largest_block"] = l.largest_block;
    // An unknown size or block count is null, so those keys are present for every input. The
    // framing keys and stream_properties are left out when there is nothing to say, and readers of
    // the JSON must allow for that.
    j["file_size"] = f.size_known ? nlohmann::json(f.size) : nlohmann::json(nullptr);
    j["header_file_size"] = l.file_size;
    j["seek_entries"] = h.seek_entry_count;
    if (f.chain_known) {
        j["blocks"] = f.chain.blocks;
        j["framing_intact"] = f.chain.intact;
        if (!f.chain.intact) j["framing_broken_at"] = f.chain.broken_at;
    } else {
        j["blocks"] = nullptr;
    }
    if (f.have_stream) j["stream_properties"] = f.properties;
    return j;
}

}  // namespace

int command_info(const info_options &options) {
    if (std::count(options.inputs.begin(), options.inputs.end(), std::string("-")) > 1) {
        std::fprintf(stderr, "tarqa info: standard input can be read only once\n");
        return exit_usage;
    }
    // The stream properties need the plug-in; without it the rest is still
    // shown, unless --plugin named a module that cannot be used.
    const bool wants_stream = options.view == info_view::text || options.view == info_view::json;
    plugin_session plugin;
    bool have_plugin = false;
    if (wants_stream) {
        std::string error;
        have_plugin = plugin.open(options.plugin_path, error);
        if (!have_plugin && !options.plugin_path.empty()) {
            std::fprintf(stderr, "tarqa info: %s\n", error.c_str());
            return exit_usage;
        }
        // Not an error: the module is needed for that heading alone.
        if (!have_plugin)
            std::fprintf(stderr, "tarqa info: no stream properties: %s\n", error.c_str());
    }

    int status = exit_ok;
    nlohmann::json documents = nlohmann::json::array();
    bool first = true;
    for (const std::string &input : options.inputs) {
        input_facts facts;
        // One bad input does not stop the others; it only turns the final exit status into a
        // failure. `first` is left alone, so no blank line appears before the first input that is
        // shown.
        if (!gather(input, have_plugin ? &plugin : nullptr, facts)) {
            status = exit_failed;
            continue;
        }
        const container_header_fields &h = facts.header;
        switch (options.view) {
        // The single-value views print one bare value per line, without a label or file name, in
        // the order of the inputs.
        case info_view::sample_rate: std::printf("%u\n", unsigned(h.sample_rate)); break;
        case info_view::channels: std::printf("%u\n", unsigned(h.channels)); break;
        case info_view::samples: std::printf("%" PRIu64 "\n", uint64_t(h.total_samples)); break;
        case info_view::duration:
            std::printf("%s\n", duration_text(h.total_samples, h.sample_rate).c_str());
            break;
        // Collected rather than printed, since several inputs have to form one valid JSON
        // document.
        case info_view::json: documents.push_back(json_of(facts)); break;
        case info_view::text: {
            const info_lines lines = header_lines(facts);
            // Both sections share one width, so their colons line up although they are printed
            // separately.
            const size_t width = std::max(label_width(lines), label_width(facts.property_lines));
            if (!first) std::printf("\n");
            print(lines, width);
            if (facts.have_stream) {
                std::printf("Plug-in stream properties:\n");
                print(facts.property_lines, width);
            }
            break;
        }
        }
        first = false;
    }
    if (options.view == info_view::json) {
        // The shape follows the number of inputs given, not the number that worked. One input
        // prints a bare object, or nothing if it failed; two inputs print an array even when only
        // one of them could be read.
        if (options.inputs.size() == 1 && documents.size() == 1)
            std::printf("%s\n", documents[0].dump(2).c_str());
        else if (options.inputs.size() > 1)
            std::printf("%s\n", documents.dump(2).c_str());
    }
    // Standard output is buffered, so a full disk or closed pipe may not show until this flush.
    // Failing here keeps a script from taking cut-off output for a complete answer.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tarqa info: cannot write standard output: %s\n",
                     error_text(errno).c_str());
        return exit_failed;
    }
    return status;
}
