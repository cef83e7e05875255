// The fetch function of library handles and the inputs behind it.
#include "lib/lib_input.h"

#include <string.h>

namespace {

long TARQA_CDECL file_read(void *user, void *buffer, size_t size) {
    FILE *f = static_cast<FILE *>(user);
    const size_t n = fread(buffer, 1, size, f);
    if (n == 0 && ferror(f)) return -1;
    return (long)n;
}

int TARQA_CDECL file_seek(void *user, int64_t offset) {
    FILE *f = static_cast<FILE *>(user);
    clearerr(f);
#if defined(_WIN32)
    return _fseeki64(f, offset, SEEK_SET) == 0 ? 0 : -1;
#else
    return fseeko(f, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
#endif
}

int64_t TARQA_CDECL file_tell(void *user) {
#if defined(_WIN32)
    return _ftelli64(static_cast<FILE *>(user));
#else
    return (int64_t)ftello(static_cast<FILE *>(user));
#endif
}

// Reads up to `count` bytes, calling the read callback until it has them or
// it reports the end.
uint32_t read_callbacks(lib_input *in, uint8_t *out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const long n = in->callbacks.read(in->user, out + done, count - done);
        if (n <= 0) {
            in->failed = n < 0;
            break;
        }
        // A callback claiming more than it was asked for is held to the ask.
        done += (uint32_t)n > count - done ? count - done : (uint32_t)n;
    }
    return done;
}

}  // namespace

const tarqa_callbacks lib_file_callbacks = {file_read, file_seek, file_tell};

int lib_input_seekable(const lib_input *in) {
    return in->kind == LIB_SOURCE_MEMORY || in->callbacks.seek != 0;
}

int lib_input_seek(lib_input *in, uint64_t offset) {
    if (in->kind == LIB_SOURCE_MEMORY) {
        in->offset = offset < in->data_size ? offset : in->data_size;
        return 0;
    }
    if (!in->callbacks.seek) return TARQA_ERR_NOT_SEEKABLE;
    if (in->callbacks.seek(in->user, in->base + (int64_t)offset) != 0) return TARQA_ERR_SEEK_FAILED;
    in->offset = offset;
    in->failed = 0;
    return 0;
}

uint32_t TQ_CALL lib_fetch(tq_word user, void *destination, uint32_t count, int32_t position) {
    lib_input *in = reinterpret_cast<lib_input *>(user);
    // The stream reads from the start only once, for the header at open,
    // where the input already stands.
    if (position == TQ_FETCH_START && in->offset != 0 && lib_input_seek(in, 0) != 0) return 0;
    uint8_t *out = static_cast<uint8_t *>(destination);
    uint32_t n;
    if (in->kind == LIB_SOURCE_MEMORY) {
        const uint64_t left = in->data_size - in->offset;
        n = left < count ? (uint32_t)left : count;
        memcpy(out, in->data + in->offset, n);
    } else {
        n = read_callbacks(in, out, count);
    }
    in->offset += n;
    return n;
}
