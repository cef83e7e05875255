// ZEB_Main, the module's one export: registers the plug-in's two interfaces
// with the host's broker, or removes them again.
//
// The tables are built afresh in this function's frame on every call; the
// broker copies them during each call. The names and functions they point to
// live as long as the module.
#include <stddef.h>

#include "shell/plugin_api.h"
#include "shell/property_tokens.h"

namespace {

// Describes the plug-in to the host as rows of function pointers and property tokens, grouped in
// small constant tables. ZEB_Main picks removal or registration; registration builds all the
// tables first, then passes them one by one to the broker under one of these two names. The tokens
// listed for the stream interface are the ones UXA_stream_property switches on, so a row added
// here needs a case there, or the host's query returns 0.
const char codec_interface[] = "UXA codec";
const char stream_interface[] = "UXA stream";

// Function is deduced from the argument, so functions of any signature fit one row type. The
// address travels as an integer, which needs a tq_word wide enough for a pointer; the signature is
// lost, so nothing checks that the host calls it correctly. The last field has no use for a
// function and stays 0.
template <typename Function>
interface_entry function_entry(const char *name, Function *function) {
    return interface_entry{tq_word_from_u32(INTERFACE_ENTRY_FUNCTION), name,
                           reinterpret_cast<tq_word>(function), tq_word_from_u32(0)};
}

// Here the third field carries the token instead of an address, and the fourth tells how the value
// is to be read, so value_type must agree with what the property function stores.
interface_entry property_entry(const char *name, int32_t token, uint32_t value_type) {
    return interface_entry{tq_word_from_u32(INTERFACE_ENTRY_PROPERTY), name,
                           tq_word_from_token(token), tq_word_from_u32(value_type)};
}

// Taking the array by reference lets the compiler deduce Count, so the number sent always matches
// the table: codec_main has 4 rows and sends 4. A plain pointer would not compile here.
template <size_t Count>
void register_table(tq_word provider, const char *interface_name,
                    const interface_entry (&entries)[Count]) {
    ZEB_register_interface(provider, interface_name, static_cast<uint32_t>(Count), entries);
}

// Nine codec rows and eighteen stream rows are split over eight tables. The split carries no
// meaning for the host's lookup by name: stream_control also holds input properties, and
// stream_input also holds output ones.
void register_all(tq_word provider) {
    const interface_entry codec_main[] = {
        function_entry("PROVIDER_property", &PROVIDER_property),
        property_entry("Name", PROPERTY_NAME, VALUE_TYPE_REPORT_TEXT),
        property_entry("Version", PROPERTY_VERSION, VALUE_TYPE_REPORT_VERSION),
        property_entry("Input file types", PROPERTY_INPUT_FILE_TYPES, VALUE_TYPE_REPORT_TEXT),
    };
    const interface_entry codec_file_types[] = {
        property_entry("Editor-supported input file types", PROPERTY_EDITOR_INPUT_FILE_TYPES,
                       VALUE_TYPE_REPORT_TEXT),
        property_entry("Output file types", PROPERTY_OUTPUT_FILE_TYPES, VALUE_TYPE_REPORT_TEXT),
    };
    const interface_entry codec_functions[] = {
        function_entry("UXA_startup", &UXA_startup),
        function_entry("UXA_error", &UXA_error),
        function_entry("UXA_shutdown", &UXA_shutdown),
    };
    const interface_entry stream_functions[] = {
        function_entry("UXA_stream_open", &UXA_stream_open),
        function_entry("UXA_stream_process", &UXA_stream_process),
        function_entry("UXA_stream_property", &UXA_stream_property),
    };
    const interface_entry stream_control[] = {
        function_entry("UXA_stream_seek", &UXA_stream_seek),
        function_entry("UXA_stream_close", &UXA_stream_close),
        property_entry("Input bit rate", PROPERTY_INPUT_BIT_RATE, VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Input sample rate", PROPERTY_INPUT_SAMPLE_RATE, VALUE_TYPE_REPORT_UNSIGNED),
    };
    const interface_entry stream_input[] = {
        property_entry("Input sample width", PROPERTY_INPUT_SAMPLE_WIDTH,
                       VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Input channels", PROPERTY_INPUT_CHANNELS, VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Output bit rate", PROPERTY_OUTPUT_BIT_RATE, VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Output sample rate", PROPERTY_OUTPUT_SAMPLE_RATE,
                       VALUE_TYPE_REPORT_UNSIGNED),
    };
    const interface_entry stream_output[] = {
        property_entry("Output sample width", PROPERTY_OUTPUT_SAMPLE_WIDTH,
                       VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Output channels", PROPERTY_OUTPUT_CHANNELS, VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Output reservoir", PROPERTY_OUTPUT_RESERVOIR, VALUE_TYPE_REPORT_UNSIGNED),
        property_entry("Position", PROPERTY_POSITION, VALUE_TYPE_REPORT_UNSIGNED),
    };
    // Percent done is the one row with a percent type, matching the float that UXA_stream_property
    // packs for it, and the seek position is the one settable row.
    const interface_entry stream_progress[] = {
        property_entry("Percent done", PROPERTY_PERCENT_DONE, VALUE_TYPE_REPORT_PERCENT),
        property_entry("Stream seek position", PROPERTY_STREAM_SEEK_POSITION,
                       VALUE_TYPE_SETTABLE_UNSIGNED),
        property_entry("SPU flags", PROPERTY_SPU_FLAGS, VALUE_TYPE_REPORT_UNSIGNED),
    };

    // Both interface names are registered several times, so each call must add to the earlier rows
    // under that name.
    register_table(provider, codec_interface, codec_main);
    register_table(provider, codec_interface, codec_file_types);
    register_table(provider, codec_interface, codec_functions);
    register_table(provider, stream_interface, stream_functions);
    register_table(provider, stream_interface, stream_control);
    register_table(provider, stream_interface, stream_input);
    register_table(provider, stream_interface, stream_output);
    register_table(provider, stream_interface, stream_progress);
}

}  // namespace

// A null name with no entries asks for removal of everything this provider registered. Flags 1 and
// 2 both register, and either path returns 1.
extern "C" uint32_t TQ_CALL ZEB_Main(tq_word provider, uint32_t flag) {
    if (flag == 0)
        ZEB_unregister_interface(provider, nullptr, 0, nullptr);
    else
        register_all(provider);
    return 1;
}
