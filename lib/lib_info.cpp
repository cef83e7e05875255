// What a library handle reports: the file's facts, the last loss and the
// last failure, the library's version and the texts of its error codes.
#include <string.h>

#include "lib/lib_state.h"

// Two steps are needed because # turns its argument into text unexpanded: the outer macro first
// replaces TARQA_VERSION_MAJOR by its number, the inner one then quotes that number.
#define TARQA_TEXT2(x) #x
#define TARQA_TEXT(x) TARQA_TEXT2(x)

extern "C" {

TARQA_API uint32_t TARQA_CDECL tarqa_version(void) {
    // Version 1.2.3 would give 0x010203. Minor and patch must stay below 256, or they run into the
    // field above.
    return (uint32_t)TARQA_VERSION_MAJOR << 16 | (uint32_t)TARQA_VERSION_MINOR << 8 |
           (uint32_t)TARQA_VERSION_PATCH;
}

TARQA_API const char *TARQA_CDECL tarqa_version_string(void) {
    // Adjacent literals join into one constant string, so the caller must not free it.
    return TARQA_TEXT(TARQA_VERSION_MAJOR) "." TARQA_TEXT(TARQA_VERSION_MINOR) "." TARQA_TEXT(
        TARQA_VERSION_PATCH);
}

TARQA_API const char *TARQA_CDECL tarqa_strerror(int error) {
    switch (error) {
    case TARQA_OK: return "No error";
    case TARQA_ERR_INVALID_ARGUMENT: return "Invalid argument";
    case TARQA_ERR_OUT_OF_MEMORY: return "Out of memory";
    case TARQA_ERR_NOT_TARQA: return "Not a tarqa file";
    case TARQA_ERR_TRUNCATED: return "The file ends inside its header or seek table";
    case TARQA_ERR_IO: return "The file could not be opened";
    case TARQA_ERR_NOT_SEEKABLE: return "The input cannot seek";
    case TARQA_ERR_SEEK_FAILED: return "Seeking the input failed";
    case TARQA_ERR_LOSS: return "Part of the stream was lost";
    case TARQA_ERR_BAD_TARGET: return "Invalid seek target";
    case TARQA_ERR_SETTINGS:
        return "The channels, sample rate, bitrate or quality are out of range";
    case TARQA_ERR_TOO_LONG: return "The container would pass the format's limits";
    case TARQA_ERR_EMPTY: return "No frame was written";
    case TARQA_ERR_WRITE_FAILED: return "Writing the output failed";
    case TARQA_ERR_STATE: return "The call is out of order";
    // Codes outside the list, positive ones included, still get a text, so the result is never
    // null.
    default: return "Unknown error";
    }
}

TARQA_API int TARQA_CDECL tarqa_get_info(const tarqa_file *f, tarqa_info *info) {
    if (!f || !info || info->size < sizeof(uint32_t)) return TARQA_ERR_INVALID_ARGUMENT;
    const stream_header *h = &f->plan.header;
    tarqa_info full;
    // Clears the padding between fields as well, since the memcpy below copies the struct as raw
    // bytes.
    memset(&full, 0, sizeof full);
    full.size = sizeof full;
    full.channels = h->channels;
    full.sample_rate = h->sample_rate;
    full.total_samples = h->total_samples;
    full.duration_ms = f->plan.duration_ms;
    // Bits per second: the file size over the duration.
    full.bitrate =
        f->plan.duration_ms ? (uint32_t)((uint64_t)h->file_size * 8000u / f->plan.duration_ms) : 0;
    full.file_size = h->file_size;
    // The header's maximum counts the block header too; the figure reported leaves it out.
    full.largest_block = h->max_block_bytes - BLOCK_HEADER_BYTES;
    full.seek_entries = h->seek_entry_count;
    full.block_count = f->block_count;
    full.block_frames = f->block_frames;
    // A caller with a shorter struct gets just its leading fields, and size then tells how many
    // bytes were filled.
    const uint32_t n = info->size < sizeof full ? info->size : (uint32_t)sizeof full;
    memcpy(info, &full, n);
    info->size = n;
    return TARQA_OK;
}

TARQA_API int TARQA_CDECL tarqa_last_loss(const tarqa_file *f, tarqa_loss *loss) {
    if (!f || !loss || !f->have_loss || loss->size < sizeof(uint32_t)) {
        return TARQA_ERR_INVALID_ARGUMENT;
    }
    const uint32_t n = loss->size < sizeof f->loss ? loss->size : (uint32_t)sizeof f->loss;
    memcpy(loss, &f->loss, n);
    // The memcpy has just overwritten the caller's size with the one stored in the handle, so the
    // count actually copied is set afterwards.
    loss->size = n;
    return TARQA_OK;
}

TARQA_API int TARQA_CDECL tarqa_last_error(const tarqa_file *f) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    return f->last_error;
}

}  // extern "C"
