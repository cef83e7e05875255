// PROVIDER_property: what the codec is and which files it reads and writes.
// Every codec property is report-only.
#include "shell/plugin_api.h"
#include "shell/property_tokens.h"

namespace {

const char codec_name[] = "KTR Tarq Audio Decoder";
const uint32_t codec_version = 0x120;
// File-type lists: description, NUL, pattern, NUL, and a closing NUL (the
// literal's own terminator).
const char input_file_types[] = "KTR Tarq Audio Files\0*.TARQA\0";
const char output_file_types[] = "Raw PCM files\0*.RAW\0";

tq_word text_word(const char *text) { return reinterpret_cast<tq_word>(text); }

}  // namespace

extern "C" uint32_t TQ_CALL PROVIDER_property(int32_t token, tq_word *value_out,
                                              const void *new_value, void *extra_out) {
    if (value_out == nullptr || new_value != nullptr || extra_out != nullptr) return 0;
    switch (token) {
    case PROPERTY_NAME:
        *value_out = text_word(codec_name);
        return 1;
    case PROPERTY_VERSION:
        *value_out = tq_word_from_u32(codec_version);
        return 1;
    case PROPERTY_INPUT_FILE_TYPES:
    case PROPERTY_EDITOR_INPUT_FILE_TYPES:
        *value_out = text_word(input_file_types);
        return 1;
    case PROPERTY_OUTPUT_FILE_TYPES:
        *value_out = text_word(output_file_types);
        return 1;
    default:
        return 0;
    }
}
