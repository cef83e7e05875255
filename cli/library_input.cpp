/*
 * Opens a file or standard input, checks the container header and then lets libtarqa pull bytes
 * through callbacks that get this object as their user pointer. Where the size is known, the
 * stream is rewound and the library reads the header itself; otherwise the checked bytes are
 * replayed from head_ before the rest. offset_ follows what the callbacks give and where they
 * seek, and tell reports it.
 */
#include "cli/library_input.h"

#include <cerrno>
#include <cstring>

#include "cli/native_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

// The library is closed first, while the stream behind its callbacks is still open. Standard input
// is left open because own_stream_ is set only for a file opened here.
library_input::~library_input() {
    if (file_ != nullptr) tarqa_close(file_);
    if (own_stream_) std::fclose(stream_);
}

// With 20 header bytes left and 100 requested, it copies those 20 and reads up to 80 from the
// stream. A read error after some bytes still returns them; -1 means nothing could be given.
// read_error_ keeps the first reason.
long TARQA_CDECL library_input::read_callback(void *user, void *buffer, size_t size) {
    library_input &in = *static_cast<library_input *>(user);
    uint8_t *to = static_cast<uint8_t *>(buffer);
    size_t given = 0;
    // The header bytes already taken from a stream that cannot go back.
    while (given < size && in.head_at_ < in.head_size_) to[given++] = in.head_[in.head_at_++];
    if (given < size) {
        const size_t n = std::fread(to + given, 1, size - given, in.stream_);
        if (n < size - given && std::ferror(in.stream_)) {
            if (in.read_error_.empty())
                in.read_error_ = "cannot read " + in.shown_ + ": " + error_text(errno);
            if (given == 0) return -1;
        }
        given += n;
    }
    in.offset_ += given;
    return long(given);
}

int TARQA_CDECL library_input::seek_callback(void *user, int64_t offset) {
    library_input &in = *static_cast<library_input *>(user);
    if (offset < 0 || !seek_file(in.stream_, uint64_t(offset))) return -1;
    in.offset_ = uint64_t(offset);
    return 0;
}

int64_t TARQA_CDECL library_input::tell_callback(void *user) {
    return int64_t(static_cast<library_input *>(user)->offset_);
}

bool library_input::open(const std::string &path, std::string &error) {
    const bool from_stdin = path == "-";
    shown_ = from_stdin ? std::string("standard input") : path;
    const std::string &shown = shown_;
    if (from_stdin) {
        stream_ = stdin;
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        stream_ = open_file(path, "rb");
        if (stream_ == nullptr) {
            error = "cannot open " + path + ": " + error_text(errno);
            return false;
        }
        // From here on the destructor closes the stream, so the early returns below need no
        // cleanup of their own.
        own_stream_ = true;
    }
    size_known_ = open_file_size(stream_, size_);
    seekable_ = size_known_;
    if (size_known_ && size_ > UINT32_MAX) {
        error = shown + ": " + std::to_string(size_) +
                " bytes, more than the 4 GiB a container can address";
        return false;
    }

    // A short read alone is not an error; the count actually read goes to the header check.
    head_size_ = std::fread(head_, 1, sizeof head_, stream_);
    if (head_size_ < sizeof head_ && std::ferror(stream_)) {
        error = "cannot read " + shown + ": " + error_text(errno);
        return false;
    }
    // Without a size, a seek table past the end is left to the library,
    // which finds the input ending inside it.
    const std::string refusal = header_refusal(head_, head_size_, size_known_ ? size_ : UINT64_MAX);
    if (!refusal.empty()) {
        error = shown + ": header refused: " + refusal;
        return false;
    }
    parse_container_header(head_, head_size_, header_);

    // Zeroed, so seek and tell stay null for an input that cannot seek.
    tarqa_callbacks callbacks{};
    callbacks.read = read_callback;
    if (seekable_) {
        // The library reads the header again from the start.
        if (!seek_file(stream_, 0)) {
            error = "cannot read " + shown + ": " + error_text(errno);
            return false;
        }
        // Empties the replay buffer; otherwise the library would be given the header twice.
        head_size_ = 0;
        callbacks.seek = seek_callback;
        callbacks.tell = tell_callback;
    }
    int code = 0;
    file_ = tarqa_open_callbacks(this, &callbacks, nullptr, &code);
    if (file_ == nullptr) {
        error = shown + ": " + tarqa_strerror(code);
        return false;
    }
    return true;
}
