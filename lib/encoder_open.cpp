// Opening and closing encoder handles: the settings checked and handed to
// the encoder core, the handle's allocator adapted to the core's (which
// wants 16-byte alignment), the output opened and its head placement
// chosen.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "lib/encoder_output.h"
#include "lib/handle_allocator.h"
#include "lib/encoder_state.h"
#include "lib/encoder_status_code.h"

namespace {

// The core's allocator over the caller's, which may return any alignment:
// each block is 16-byte aligned inside a larger one, the larger one's
// address kept just in front of it.
const size_t alignment = 16;

void *aligned_allocate(void *user, size_t bytes) {
    const tarqa_allocator *a = static_cast<const tarqa_allocator *>(user);
    const size_t extra = alignment + sizeof(void *);
    if (bytes > (size_t)-1 - extra) return 0;
    void *raw = a->alloc(a->user, bytes + extra);
    if (!raw) return 0;
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + alignment - 1) & ~(alignment - 1);
    void **slot = reinterpret_cast<void **>(start) - 1;
    memcpy(slot, &raw, sizeof raw);
    return reinterpret_cast<void *>(start);
}

void aligned_release(void *user, void *block) {
    const tarqa_allocator *a = static_cast<const tarqa_allocator *>(user);
    void *raw;
    memcpy(&raw, static_cast<void **>(block) - 1, sizeof raw);
    a->free(a->user, raw);
}

void set_error(int *error, int code) {
    if (error) *error = code;
}

// The caller's settings over the defaults, as far as its size reaches.
int read_settings(const tarqa_encoder_settings *given, tarqa_encoder_settings *out) {
    tarqa_encoder_settings_init(out);
    if (!given || given->size < sizeof(uint32_t)) return TARQA_ERR_INVALID_ARGUMENT;
    const size_t n = given->size < sizeof *out ? given->size : sizeof *out;
    memcpy(out, given, n);
    out->size = sizeof *out;
    return 0;
}

// The core's settings for `s`.
int core_settings(const tarqa_encoder_settings *s, encoder_settings *out) {
    encoder_settings_default(out);
    if (s->quality < -1 || s->quality > (int32_t)ENCODER_QUALITY_MAX) return TARQA_ERR_SETTINGS;
    out->channels = s->channels;
    out->sample_rate = s->sample_rate;
    out->bitrate_kbps = s->bitrate_kbps;
    out->quality = s->quality < 0 ? ENCODER_QUALITY_DEFAULT : (uint32_t)s->quality;
    return 0;
}

// Makes the handle on `allocator` with its output described by `output`
// (kind, user, callbacks, file set by the caller) and opens the core. On
// failure nothing stays allocated and the output is left to the caller.
tarqa_encoder *open_encoder(const tarqa_encoder *output, const tarqa_encoder_settings *given,
                            const tarqa_allocator *allocator, int *error) {
    tarqa_encoder_settings settings;
    int code = read_settings(given, &settings);
    encoder_settings core;
    if (code == 0) code = core_settings(&settings, &core);
    if (code != 0) {
        set_error(error, code);
        return 0;
    }
    tarqa_allocator a = allocator_or_default(allocator);
    tarqa_encoder *e = static_cast<tarqa_encoder *>(aligned_allocate(&a, sizeof(tarqa_encoder)));
    if (!e) {
        set_error(error, TARQA_ERR_OUT_OF_MEMORY);
        return 0;
    }
    *e = *output;
    e->allocator = a;
    e->core_allocator.allocate = aligned_allocate;
    e->core_allocator.release = aligned_release;
    e->core_allocator.user = &e->allocator;
    e->channels = settings.channels;
    e->sample_rate = settings.sample_rate;

    core.allocator = e->core_allocator;
    core.write_block = encoder_output_block;
    core.write_head = encoder_output_head;
    core.write_user = e;
    const encoder_status status = encoder_open(&core, &e->session);
    code = status == ENCODER_OK ? encoder_output_begin(e, settings.expected_frames)
                                : lib_encoder_code(status);
    if (code != 0) {
        if (e->held) fclose(e->held);
        encoder_close(e->session);
        aligned_release(&e->allocator, e);
        set_error(error, code);
        return 0;
    }
    set_error(error, TARQA_OK);
    return e;
}

// A copy of `path` from the allocator in the form the system's file
// functions take (on Windows wide, else the UTF-8 bytes). Returns 0 with
// `*code` set: TARQA_ERR_OUT_OF_MEMORY, or TARQA_ERR_IO with errno set for
// a name that is not UTF-8.
void *system_name(const char *path, tarqa_allocator *a, int *code) {
#if defined(_WIN32)
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, 0, 0);
    if (wide <= 0) {
        errno = EINVAL;
        *code = TARQA_ERR_IO;
        return 0;
    }
    wchar_t *name = static_cast<wchar_t *>(aligned_allocate(a, sizeof(wchar_t) * wide));
    if (!name) {
        *code = TARQA_ERR_OUT_OF_MEMORY;
        return 0;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name, wide);
    return name;
#else
    const size_t length = strlen(path) + 1;
    char *copy = static_cast<char *>(aligned_allocate(a, length));
    if (!copy) {
        *code = TARQA_ERR_OUT_OF_MEMORY;
        return 0;
    }
    memcpy(copy, path, length);
    return copy;
#endif
}

// Creates the file `name` (from system_name) for writing.
FILE *create_file(void *name) {
#if defined(_WIN32)
    return _wfopen(static_cast<wchar_t *>(name), L"wb");
#else
    return fopen(static_cast<char *>(name), "wb");
#endif
}

void remove_file(void *name) {
#if defined(_WIN32)
    _wremove(static_cast<wchar_t *>(name));
#else
    remove(static_cast<char *>(name));
#endif
}

}  // namespace

extern "C" {

TARQA_API void TARQA_CDECL tarqa_encoder_settings_init(tarqa_encoder_settings *settings) {
    if (!settings) return;
    memset(settings, 0, sizeof *settings);
    settings->size = sizeof *settings;
    settings->channels = 2;
    settings->sample_rate = 44100;
    settings->quality = -1;
}

TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_memory(
    const tarqa_encoder_settings *settings, const tarqa_allocator *allocator, int *error) {
    tarqa_encoder output;
    memset(&output, 0, sizeof output);
    output.kind = LIB_OUTPUT_MEMORY;
    return open_encoder(&output, settings, allocator, error);
}

TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_callbacks(
    void *user, const tarqa_write_callbacks *callbacks, const tarqa_encoder_settings *settings,
    const tarqa_allocator *allocator, int *error) {
    if (!callbacks || !callbacks->write) {
        set_error(error, TARQA_ERR_INVALID_ARGUMENT);
        return 0;
    }
    tarqa_encoder output;
    memset(&output, 0, sizeof output);
    output.kind = LIB_OUTPUT_CALLBACKS;
    output.user = user;
    output.callbacks = *callbacks;
    return open_encoder(&output, settings, allocator, error);
}

TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_path(const char *path,
                                                             const tarqa_encoder_settings *settings,
                                                             const tarqa_allocator *allocator,
                                                             int *error, int *errno_value) {
    if (errno_value) *errno_value = 0;
    tarqa_encoder_settings checked;
    int code = path ? read_settings(settings, &checked) : TARQA_ERR_INVALID_ARGUMENT;
    encoder_settings core;
    if (code == 0) code = core_settings(&checked, &core);
    if (code == 0) code = lib_encoder_code(encoder_settings_check(&core));
    // Settings are refused before anything is created.
    if (code != 0) {
        set_error(error, code);
        return 0;
    }
    tarqa_allocator a = allocator_or_default(allocator);
    tarqa_encoder output;
    memset(&output, 0, sizeof output);
    output.kind = LIB_OUTPUT_PATH;
    output.path_name = system_name(path, &a, &code);
    if (output.path_name) output.file = create_file(output.path_name);
    if (!output.file) {
        if (output.path_name) {
            const int saved = errno;
            aligned_release(&a, output.path_name);
            errno = saved;
            code = TARQA_ERR_IO;
        }
        if (code == TARQA_ERR_IO && errno_value) *errno_value = errno;
        set_error(error, code);
        return 0;
    }
    output.user = output.file;
    output.callbacks = lib_file_write_callbacks;
    tarqa_encoder *e = open_encoder(&output, settings, &a, error);
    if (!e) {
        fclose(output.file);
        remove_file(output.path_name);
        aligned_release(&a, output.path_name);
    }
    return e;
}

TARQA_API void TARQA_CDECL tarqa_encoder_close(tarqa_encoder *e) {
    if (!e) return;
    tarqa_allocator a = e->allocator;
    encoder_close(e->session);
    if (e->held) fclose(e->held);
    if (e->memory) aligned_release(&a, e->memory);
    if (e->file) fclose(e->file);
    if (e->kind == LIB_OUTPUT_PATH && !e->finished) remove_file(e->path_name);
    if (e->path_name) aligned_release(&a, e->path_name);
    aligned_release(&a, e);
}

TARQA_API int TARQA_CDECL tarqa_encoder_last_error(const tarqa_encoder *e) {
    if (!e) return TARQA_ERR_INVALID_ARGUMENT;
    return e->last_error;
}

}  // extern "C"
