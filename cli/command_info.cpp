// tarqa info IN [--plugin PATH]: what a container holds, from its header
// and block headers, and what the plug-in's stream reports about it, as
// "Label : value" lines.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/container_facts.h"
#include "cli/plugin_session.h"
#include "cli/stream_session.h"

namespace {

const char usage[] = "usage: tarqa info IN [--plugin PATH]";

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

void print(const info_lines &lines) {
    size_t width = 0;
    for (const auto &line : lines) width = std::max(width, line.first.size());
    for (const auto &line : lines)
        std::printf("%-*s : %s\n", int(width), line.first.c_str(), line.second.c_str());
}

std::string property_text(const std::string &name, uint32_t value_type, tq_word value) {
    if ((value_type & ~PROPERTY_TYPE_REPORT_ONLY) == PROPERTY_TYPE_PERCENT)
        return format("%.2f %%", double(tq_word_to_float(value)));
    const uint32_t v = tq_word_to_u32(value);
    if (name == "SPU flags") return format("0x%08" PRIx32, v);
    if (name == "Input bit rate") return format("%" PRIu32 " bytes/s", v);
    if (name == "Output bit rate") return format("%" PRIu32 " bits/s", v);
    if (name == "Input sample rate" || name == "Output sample rate") return format("%" PRIu32 " Hz", v);
    if (name == "Input sample width" || name == "Output sample width") return format("%" PRIu32 " bits", v);
    if (name == "Output reservoir" || name == "Position") return format("%" PRIu32 " bytes", v);
    return format("%" PRIu32, v);
}

// Every report-only property of "UXA stream", in registration order.
void add_stream_properties(const plugin_session &plugin, const stream_session &stream,
                           info_lines &lines) {
    char interface_name[KTR_NAME_MAX];
    ktr_entry entry;
    for (uint32_t i = 0; ktr_registered_entry(plugin.provider(), i, interface_name, &entry); ++i) {
        const uint32_t type = tq_word_to_u32(entry.value_type);
        if (std::string(interface_name) != "UXA stream" || entry.kind != INTERFACE_ENTRY_PROPERTY ||
            !(type & PROPERTY_TYPE_REPORT_ONLY))
            continue;
        tq_word value = 0;
        const std::string name = entry.name;
        lines.emplace_back(name, stream.property(entry.name, value) ? property_text(name, type, value)
                                                                    : std::string("(no answer)"));
    }
}

}  // namespace

int command_info(const command_args &args) {
    std::string input, plugin_path;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (take_plugin_option(args, i, plugin_path, error)) {
            if (error.empty()) continue;
            std::fprintf(stderr, "tarqa info: %s\n", error.c_str());
            return exit_usage;
        }
        if (input.empty() && (args[i] == "-" || args[i][0] != '-')) {
            input = args[i];
        } else {
            std::fprintf(stderr, "tarqa info: unexpected argument '%s'\n%s\n", args[i].c_str(), usage);
            return exit_usage;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "tarqa info: no input given\n%s\n", usage);
        return exit_usage;
    }
    const std::string shown_input = input == "-" ? "standard input" : input;

    std::vector<uint8_t> data;
    std::string error;
    if (!read_input(input, data, error)) {
        std::fprintf(stderr, "tarqa info: %s\n", error.c_str());
        return exit_failed;
    }
    container_header_fields header;
    if (!parse_container_header(data.data(), data.size(), header)) {
        std::fprintf(stderr, "tarqa info: %s is not a TARQA container\n", shown_input.c_str());
        return exit_failed;
    }

    info_lines lines;
    lines.emplace_back("File", shown_input);
    lines.emplace_back("Channels", format("%u", unsigned(header.channels)));
    lines.emplace_back("Sample rate", format("%u Hz", unsigned(header.sample_rate)));
    lines.emplace_back("Samples", format("%" PRIu32 " per channel", header.total_samples));
    if (header.sample_rate != 0) {
        const uint64_t ms = uint64_t(header.total_samples) * 1000 / header.sample_rate;
        lines.emplace_back("Duration", format("%" PRIu64 ".%03u s", ms / 1000, unsigned(ms % 1000)));
    } else {
        lines.emplace_back("Duration", "unknown (sample rate 0)");
    }
    lines.emplace_back("Largest block", format("%" PRIu32 " bytes", header.largest_block));
    lines.emplace_back("File size", format("%" PRIu32 " bytes (header), %" PRIu32 " bytes read",
                                           header.file_size, uint32_t(data.size())));
    lines.emplace_back("Seek-table entries", format("%" PRIu32, header.seek_entry_count));
    const block_chain chain = scan_block_chain(data, first_block_offset(header));
    lines.emplace_back("Blocks", chain.intact ? format("%" PRIu32, chain.blocks)
                                              : format("%" PRIu32 " (framing broken at offset %" PRIu64 ")",
                                                       chain.blocks, chain.broken_at));

    plugin_session plugin;
    if (!plugin.open(plugin_path, error)) {
        std::fprintf(stderr, "tarqa info: %s\n", error.c_str());
        return exit_usage;
    }
    stream_session stream;
    if (!stream.open(plugin, data, error)) {
        print(lines);
        std::fprintf(stderr, "tarqa info: %s: %s\n", shown_input.c_str(), error.c_str());
        return exit_failed;
    }
    add_stream_properties(plugin, stream, lines);
    print(lines);
    return exit_ok;
}
