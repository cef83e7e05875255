// tarqa codec [--plugin PATH]: loads the plug-in and prints what it
// registered: the codec's name, version and file types, and the stream
// interface's functions and properties with their tokens.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/plugin_session.h"

namespace {

// Both names are lookup keys compared in full against what the plug-in registered, so a changed
// letter finds nothing.
const char codec_interface[] = "UXA codec";
const char stream_interface[] = "UXA stream";

// Asks PROVIDER_property for the property registered under `name`.
bool codec_value(const plugin_session &session, const char *name, tq_word &value) {
    // Takes two lookups: the function that answers properties, then the token that stands for this
    // name. The function is called with the token, not the name, and only a return of exactly 1
    // counts as an answer.
    auto property = reinterpret_cast<provider_property_fn>(
        session.function(codec_interface, "PROVIDER_property"));
    int32_t token = 0;
    if (property == nullptr ||
        !ktr_find_property(session.provider(), codec_interface, name, &token, nullptr))
        return false;
    return property(token, &value, nullptr, nullptr) == 1;
}

// A file-type list: pairs of description and pattern, each NUL-terminated,
// closed by an empty text.
std::string file_types(const char *list) {
    std::string shown;
    // For "WAV", "*.wav" and the closing empty text, p moves 4 bytes to the pattern, then 6 to the
    // final NUL, and the result is "WAV (*.wav)".
    for (const char *p = list; *p != '\0';) {
        std::string description = p;
        p += description.size() + 1;
        std::string pattern = p;
        // If the list stops after a description, p already stands on the closing NUL. Staying
        // there ends the loop instead of stepping past the end of the list.
        p += *p != '\0' ? pattern.size() + 1 : 0;
        if (!shown.empty()) shown += "; ";
        shown += description + " (" + pattern + ")";
    }
    return shown;
}

std::string value_type_text(uint32_t value_type) {
    std::string text;
    // The report-only bit is masked off to find the base type and looked at separately below, so
    // each type can appear with either suffix.
    switch (value_type & ~PROPERTY_TYPE_REPORT_ONLY) {
    case PROPERTY_TYPE_TEXT: text = "text"; break;
    case PROPERTY_TYPE_VERSION: text = "version"; break;
    case PROPERTY_TYPE_UNSIGNED: text = "unsigned"; break;
    case PROPERTY_TYPE_PERCENT: text = "percent"; break;
    default: text = "type " + std::to_string(value_type & ~PROPERTY_TYPE_REPORT_ONLY); break;
    }
    return text + ((value_type & PROPERTY_TYPE_REPORT_ONLY) ? ", report-only" : ", settable");
}

void print_stream_interface(const plugin_session &session) {
    std::printf("\n%s functions:\n", stream_interface);
    char interface_name[KTR_NAME_MAX];
    ktr_entry entry;
    // The index runs over the entries of every interface until the registry has no more, hence the
    // filter on the name. Wrapping it in std::string compares the characters rather than the
    // addresses.
    for (uint32_t i = 0; ktr_registered_entry(session.provider(), i, interface_name, &entry); ++i) {
        if (std::string(interface_name) == stream_interface &&
            entry.kind == INTERFACE_ENTRY_FUNCTION)
            std::printf("  %s\n", entry.name);
    }
    std::printf("\n%s properties:\n  %6s  %-24s %s\n", stream_interface, "token", "name", "type");
    // A second walk over the same entries keeps the properties together under their own heading,
    // whatever order they were registered in.
    for (uint32_t i = 0; ktr_registered_entry(session.provider(), i, interface_name, &entry); ++i) {
        if (std::string(interface_name) == stream_interface &&
            entry.kind == INTERFACE_ENTRY_PROPERTY)
            std::printf("  %6" PRId32 "  %-24s %s\n", static_cast<int32_t>(entry.target),
                        entry.name, value_type_text(tq_word_to_u32(entry.value_type)).c_str());
    }
}

}  // namespace

int command_codec(const codec_options &options) {
    plugin_session session;
    std::string error;
    if (!session.open(options.plugin_path, error)) {
        std::fprintf(stderr, "tarqa codec: %s\n", error.c_str());
        return exit_usage;
    }

    tq_word name = 0, version = 0, input = 0, output = 0;
    // All four values are fetched before the first line goes to standard output, so a plug-in that
    // lacks one yields an error and no partial listing.
    if (!codec_value(session, "Name", name) || !codec_value(session, "Version", version) ||
        !codec_value(session, "Input file types", input) ||
        !codec_value(session, "Output file types", output)) {
        std::fprintf(stderr, "tarqa codec: %s does not answer the codec properties\n",
                     session.path().c_str());
        return exit_failed;
    }
    std::printf("Plug-in:           %s\n", session.path().c_str());
    // A text property comes back as an address held in the word, while the version is a plain
    // number. The session stays open until the function returns, after the last of these texts is
    // printed.
    std::printf("Codec:             %s\n", reinterpret_cast<const char *>(name));
    std::printf("Version:           0x%" PRIx32 "\n", tq_word_to_u32(version));
    std::printf("Input file types:  %s\n",
                file_types(reinterpret_cast<const char *>(input)).c_str());
    std::printf("Output file types: %s\n",
                file_types(reinterpret_cast<const char *>(output)).c_str());
    print_stream_interface(session);
    return exit_ok;
}
