// PROVIDER_property: what the codec is and which files it reads and writes.
// Every codec property is report-only.
#include <string.h>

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

extern "C" uint32_t TQ_CALL PROVIDER_property(int32_t token, void *value_out, const void *new_value,
                                              void *extra_out) {
    if (value_out == nullptr || new_value != nullptr || extra_out != nullptr) return 0;
    tq_word value;
    switch (token) {
    case PROPERTY_NAME: value = text_word(codec_name); break;
    case PROPERTY_VERSION: value = tq_word_from_u32(codec_version); break;
    case PROPERTY_INPUT_FILE_TYPES:
    case PROPERTY_EDITOR_INPUT_FILE_TYPES: value = text_word(input_file_types); break;
    case PROPERTY_OUTPUT_FILE_TYPES: value = text_word(output_file_types); break;
    default: return 0;
    }
    // The host's slot may lie at any address.
    memcpy(value_out, &value, sizeof value);
    return 1;
}
