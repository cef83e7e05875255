// Opening and closing library handles: the stream core reads the header
// and sizes the stream, the handle's allocator provides one block for the
// stream and the handle behind it, and the core sets the stream up there.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "decoder/decoder_setup.h"
#include "lib/block_starts.h"
#include "lib/handle_allocator.h"
#include "lib/lib_input.h"
#include "lib/lib_state.h"

namespace {

void set_error(int *error, int code) {
    if (error) *error = code;
}

// Reads the header, allocates and sets the stream up. `in` describes the
// input; on failure nothing stays allocated and the input is left open for
// the caller to close.
tarqa_file *open_input(const lib_input *in, const tarqa_allocator *given, int *error) {
    const tarqa_allocator allocator = allocator_or_default(given);
    // The header is read through a copy of the input on the stack: the
    // handle does not exist before the stream's size is known.
    lib_input probe = *in;
    stream_open_plan plan;
    if (!stream_open_measure(lib_fetch, reinterpret_cast<tq_word>(&probe), &plan)) {
        // lib_fetch advances probe.offset by the bytes it delivered. Fewer than a whole header
        // means the input ran out; otherwise the header was there but was refused.
        set_error(error, probe.offset < CONTAINER_HEADER_BYTES ? TARQA_ERR_TRUNCATED
                                                               : TARQA_ERR_NOT_TARQA);
        return 0;
    }
    const size_t stream_bytes = plan.layout.total_bytes;
    // Room behind the stream for the handle, one uint32_t per seek entry, and the bytes lost to
    // aligning the start.
    const size_t extra = sizeof(tarqa_file) +
                         sizeof(uint32_t) * (size_t)plan.header.seek_entry_count +
                         STREAM_BLOCK_ALIGN;
    // Guards the sum above, which may have wrapped but is not used before this passes. Dividing by
    // 8 although an entry takes 4 bytes leaves space for the alignment slack.
    if (plan.header.seek_entry_count > ((size_t)-1 - sizeof(tarqa_file)) / 8) {
        set_error(error, TARQA_ERR_OUT_OF_MEMORY);
        return 0;
    }
    // Compares by subtraction because stream_bytes + extra could itself wrap and lead to a block
    // that is too small.
    if (stream_bytes > (size_t)-1 - extra) {
        set_error(error, TARQA_ERR_OUT_OF_MEMORY);
        return 0;
    }
    void *allocation = allocator.alloc(allocator.user, stream_bytes + extra);
    if (!allocation) {
        set_error(error, TARQA_ERR_OUT_OF_MEMORY);
        return 0;
    }
    // The allocator may return any alignment, so the start is rounded up. The mask needs a power
    // of two: with an alignment of 16, 0x1009 becomes 0x1018 and then 0x1010.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(allocation) + STREAM_BLOCK_ALIGN - 1) &
                            ~(uintptr_t)(STREAM_BLOCK_ALIGN - 1);
    uint8_t *block = reinterpret_cast<uint8_t *>(start);
    // The handle follows the stream directly, so total_bytes must keep the alignment tarqa_file
    // needs.
    tarqa_file *f = reinterpret_cast<tarqa_file *>(block + stream_bytes);
    memset(f, 0, sizeof *f);
    // Kept beside the aligned block because the allocator's free must get the pointer that alloc
    // returned.
    f->allocation = allocation;
    f->block = block;
    f->allocator = allocator;
    f->plan = plan;
    // The probe is copied, not *in, because its offset already counts the header bytes consumed.
    f->input = probe;
    // From here fetches go through the input inside the handle; the stack copy ends with this
    // function, so the stream must not refer to it.
    f->stream = stream_open_init(block, &f->plan, lib_fetch, reinterpret_cast<tq_word>(&f->input));
    if (!f->stream) {
        allocator.free(allocator.user, allocation);
        set_error(error, TARQA_ERR_TRUNCATED);
        return 0;
    }
    // The array starts right behind the handle, in the space counted in extra.
    f->stretch_first_block = reinterpret_cast<uint32_t *>(f + 1);
    f->anchored = 1;
    f->block_count = -1;
    block_starts_reset(f);
    block_starts_from_table(f);
    f->block_frames = block_frames_for_rate(plan.header.sample_rate);
    // Two bytes per 16-bit sample, so a stereo frame takes 4.
    f->frame_bytes = 2u * plan.header.channels;
    f->length = plan.header.total_samples;
    set_error(error, TARQA_OK);
    return f;
}

// Returns null with the reason in errno, which tarqa_open_path passes on. On Windows the UTF-8
// path is converted to wide characters first; elsewhere it is used as given.
FILE *open_file(const char *path, const tarqa_allocator *given) {
#if defined(_WIN32)
    const tarqa_allocator allocator = allocator_or_default(given);
    // The call without a buffer only measures. With a length of -1 the count includes the
    // terminating null, and invalid UTF-8 gives 0.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, 0, 0);
    if (wide <= 0) {
        errno = EINVAL;
        return 0;
    }
    wchar_t *name = static_cast<wchar_t *>(allocator.alloc(allocator.user, sizeof(wchar_t) * wide));
    if (!name) {
        errno = ENOMEM;
        return 0;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name, wide);
    FILE *file = _wfopen(name, L"rb");
    // The caller's free function may change errno, so the value left by _wfopen is kept across it.
    const int saved = errno;
    allocator.free(allocator.user, name);
    errno = saved;
    return file;
#else
    (void)given;
    return fopen(path, "rb");
#endif
}

}  // namespace

extern "C" {

TARQA_API tarqa_file *TARQA_CDECL tarqa_open_memory(const void *data, size_t size,
                                                    const tarqa_allocator *allocator, int *error) {
    if (!data && size != 0) {
        set_error(error, TARQA_ERR_INVALID_ARGUMENT);
        return 0;
    }
    lib_input in;
    memset(&in, 0, sizeof in);
    in.kind = LIB_SOURCE_MEMORY;
    in.data = static_cast<const uint8_t *>(data);
    in.data_size = size;
    return open_input(&in, allocator, error);
}

TARQA_API tarqa_file *TARQA_CDECL tarqa_open_callbacks(void *user, const tarqa_callbacks *callbacks,
                                                       const tarqa_allocator *allocator,
                                                       int *error) {
    if (!callbacks || !callbacks->read) {
        set_error(error, TARQA_ERR_INVALID_ARGUMENT);
        return 0;
    }
    lib_input in;
    memset(&in, 0, sizeof in);
    in.kind = LIB_SOURCE_CALLBACKS;
    in.user = user;
    in.callbacks = *callbacks;
    // base is used only when seeking, so tell matters only together with seek. If the input stands
    // at byte 100, a seek to offset 40 asks the callback for 140. An unknown position counts as 0.
    if (in.callbacks.seek && in.callbacks.tell) {
        const int64_t at = in.callbacks.tell(user);
        in.base = at > 0 ? at : 0;
    }
    return open_input(&in, allocator, error);
}

TARQA_API tarqa_file *TARQA_CDECL tarqa_open_path(const char *path,
                                                  const tarqa_allocator *allocator, int *error,
                                                  int *errno_value) {
    // Cleared first, so a failure after the file has opened, such as a refused header, reports 0.
    if (errno_value) *errno_value = 0;
    if (!path) {
        set_error(error, TARQA_ERR_INVALID_ARGUMENT);
        return 0;
    }
    FILE *file = open_file(path, allocator);
    if (!file) {
        if (errno_value) *errno_value = errno;
        set_error(error, TARQA_ERR_IO);
        return 0;
    }
    lib_input in;
    memset(&in, 0, sizeof in);
    in.kind = LIB_SOURCE_PATH;
    in.user = file;
    in.callbacks = lib_file_callbacks;
    // Marks the FILE as the handle's own: tarqa_close closes it through this field, which stays
    // null for memory and callback inputs.
    in.file = file;
    tarqa_file *f = open_input(&in, allocator, error);
    // open_input leaves the input open on failure; on success the handle owns the file.
    if (!f) fclose(file);
    return f;
}

TARQA_API void TARQA_CDECL tarqa_close(tarqa_file *f) {
    if (!f) return;
    // These are copied out first because the handle lies inside the allocation and cannot be read
    // once that is freed. The stream lies there too, so it is closed before the free.
    FILE *file = f->input.file;
    const tarqa_allocator allocator = f->allocator;
    void *allocation = f->allocation;
    if (f->stream) stream_close(f->stream);
    allocator.free(allocator.user, allocation);
    if (file) fclose(file);
}

}  // extern "C"
