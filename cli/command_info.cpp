// tarqa info IN... [--json | -r | -c | -s | -d] [--plugin PATH]: what
// containers hold, from their header and block headers, and what the
// plug-in's stream reports about them, as "Label : value" lines, one JSON
// document or single values for scripts.
//
// Only what is shown is read: the header, then the 4-byte header of each
// block (seeking over the payloads), and whatever the plug-in fetches when
// it opens a stream. Standard input, which cannot seek, is read whole.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/container_facts.h"
#include "cli/file_fetch.h"
#include "cli/native_file.h"
#include "cli/plugin_session.h"
#include "cli/stream_session.h"

namespace {

using info_lines = std::vector<std::pair<std::string, std::string>>;

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    char text[256];
    va_list list;
    va_start(list, pattern);
    std::vsnprintf(text, sizeof text, pattern, list);
    va_end(list);
    return text;
}

void print(const info_lines &lines, size_t width) {
    for (const auto &line : lines)
        std::printf("%-*s : %s\n", int(width), line.first.c_str(), line.second.c_str());
}

size_t label_width(const info_lines &lines) {
    size_t width = 0;
    for (const auto &line : lines) width = std::max(width, line.first.size());
    return width;
}

std::string property_text(const std::string &name, uint32_t value_type, tq_word value) {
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
    const uint64_t ms = samples * 1000 / rate;
    return format("%" PRIu64 ".%03u", ms / 1000, unsigned(ms % 1000));
}

// Everything known about one input.
struct input_facts {
    std::string shown;
    container_header_fields header;
    uint64_t size = 0;
    block_chain chain;
    bool have_stream = false;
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
        if (std::string(interface_name) != "UXA stream" || entry.kind != INTERFACE_ENTRY_PROPERTY ||
            !(type & PROPERTY_TYPE_REPORT_ONLY))
            continue;
        tq_word value = 0;
        const std::string name = entry.name;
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

// Reads what `info` shows about `input`; false with the reason printed.
bool gather(const std::string &input, const plugin_session *plugin, input_facts &facts) {
    const bool from_stdin = input == "-";
    facts.shown = from_stdin ? "standard input" : input;
    std::vector<uint8_t> data;  // the whole input, for standard input only
    std::FILE *file = nullptr;
    auto refuse = [&](const std::string &why) {
        std::fprintf(stderr, "tarqa info: %s: %s\n", facts.shown.c_str(), why.c_str());
        if (file) std::fclose(file);
        return false;
    };
    uint8_t head[container_header_size];
    size_t head_size = 0;
    std::string error;
    if (from_stdin) {
        if (!read_input(input, data, error)) return refuse(error);
        facts.size = data.size();
        head_size = std::min(data.size(), sizeof head);
        std::copy(data.begin(), data.begin() + std::ptrdiff_t(head_size), head);
    } else {
        file = open_file(input, "rb");
        if (file == nullptr) return refuse("cannot open " + input + ": " + error_text(errno));
        if (!open_file_size(file, facts.size)) {
            // Not a regular file (a FIFO, say): read as a stream, whole.
            std::fclose(file);
            file = nullptr;
            if (!read_input(input, data, error)) return refuse(error);
            facts.size = data.size();
            head_size = std::min(data.size(), sizeof head);
            std::copy(data.begin(), data.begin() + std::ptrdiff_t(head_size), head);
        } else if (facts.size > UINT32_MAX) {
            return refuse(std::to_string(facts.size) +
                          " bytes, more than the 4 GiB a container can address");
        } else {
            head_size = std::fread(head, 1, sizeof head, file);
        }
    }
    const std::string refusal = header_refusal(head, head_size, facts.size);
    if (!refusal.empty()) return refuse("header refused: " + refusal);
    parse_container_header(head, head_size, facts.header);
    const uint64_t first = first_block_offset(facts.header);
    facts.chain = file ? scan_block_chain(file, facts.size, first) : scan_block_chain(data, first);

    if (plugin != nullptr) {
        stream_session stream;
        file_fetch_source source{file};
        const bool opened =
            file ? stream.open(*plugin, file_fetch_user(source), file_fetch_function(), error)
                 : stream.open(*plugin, data, error);
        if (opened) {
            add_stream_properties(*plugin, stream, facts);
            facts.have_stream = true;
        } else {
            std::fprintf(stderr, "tarqa info: %s: %s\n", facts.shown.c_str(), error.c_str());
        }
    }
    if (file) std::fclose(file);
    return true;
}

info_lines header_lines(const input_facts &f) {
    const container_header_fields &h = f.header;
    info_lines lines;
    lines.emplace_back("File", f.shown);
    lines.emplace_back("Channels", format("%u", unsigned(h.channels)));
    lines.emplace_back("Sample rate", format("%u Hz", unsigned(h.sample_rate)));
    lines.emplace_back("Samples", format("%" PRIu32 " per channel", h.total_samples));
    lines.emplace_back("Duration", duration_text(h.total_samples, h.sample_rate) + " s");
    lines.emplace_back("Largest block", format("%" PRIu32 " bytes", h.largest_block));
    lines.emplace_back("File size",
                       format("%" PRIu64 " bytes (header: %" PRIu32 ")", f.size, h.file_size));
    lines.emplace_back("Seek-table entries", format("%" PRIu32, h.seek_entry_count));
    lines.emplace_back("Blocks", f.chain.intact
                                     ? format("%" PRIu32, f.chain.blocks)
                                     : format("%" PRIu32 " (framing broken at offset %" PRIu64 ")",
                                              f.chain.blocks, f.chain.broken_at));
    return lines;
}

nlohmann::json json_of(const input_facts &f) {
    const container_header_fields &h = f.header;
    nlohmann::json j;
    j["file"] = f.shown;
    j["channels"] = h.channels;
    j["sample_rate"] = h.sample_rate;
    j["samples"] = h.total_samples;
    j["duration"] = double(h.total_samples) / h.sample_rate;
    j["largest_block"] = h.largest_block;
    j["file_size"] = f.size;
    j["header_file_size"] = h.file_size;
    j["seek_entries"] = h.seek_entry_count;
    j["blocks"] = f.chain.blocks;
    j["framing_intact"] = f.chain.intact;
    if (!f.chain.intact) j["framing_broken_at"] = f.chain.broken_at;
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
        if (!have_plugin)
            std::fprintf(stderr, "tarqa info: no stream properties: %s\n", error.c_str());
    }

    int status = exit_ok;
    nlohmann::json documents = nlohmann::json::array();
    bool first = true;
    for (const std::string &input : options.inputs) {
        input_facts facts;
        if (!gather(input, have_plugin ? &plugin : nullptr, facts)) {
            status = exit_failed;
            continue;
        }
        const container_header_fields &h = facts.header;
        switch (options.view) {
        case info_view::sample_rate: std::printf("%u\n", unsigned(h.sample_rate)); break;
        case info_view::channels: std::printf("%u\n", unsigned(h.channels)); break;
        case info_view::samples: std::printf("%" PRIu32 "\n", h.total_samples); break;
        case info_view::duration:
            std::printf("%s\n", duration_text(h.total_samples, h.sample_rate).c_str());
            break;
        case info_view::json: documents.push_back(json_of(facts)); break;
        case info_view::text: {
            const info_lines lines = header_lines(facts);
            const size_t width = std::max(label_width(lines), label_width(facts.property_lines));
            if (!first) std::printf("\n");
            print(lines, width);
            print(facts.property_lines, width);
            break;
        }
        }
        first = false;
    }
    if (options.view == info_view::json) {
        if (options.inputs.size() == 1 && documents.size() == 1)
            std::printf("%s\n", documents[0].dump(2).c_str());
        else if (options.inputs.size() > 1)
            std::printf("%s\n", documents.dump(2).c_str());
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tarqa info: cannot write standard output: %s\n",
                     error_text(errno).c_str());
        return exit_failed;
    }
    return status;
}
