// An input opened for libtarqa: a file or standard input read through the
// library's callbacks, a few kilobytes at a time, after the container's
// header has been checked here so that a refusal can name its field.
//
// A regular file can seek, so the library can seek in it; standard input
// and FIFOs cannot, and the header bytes read for the check are handed to
// the library first, then the rest of the stream.
#ifndef TARQA_CLI_LIBRARY_INPUT_H
#define TARQA_CLI_LIBRARY_INPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/container_facts.h"
#include "lib/include/tarqa/tarqa.h"

class library_input {
public:
    library_input() = default;
    library_input(const library_input &) = delete;
    library_input &operator=(const library_input &) = delete;
    ~library_input();

    // Opens `path` ("-": standard input), reads and checks the header and
    // opens the library on it. False with the reason in `error` (naming the
    // refused header field where that is why).
    bool open(const std::string &path, std::string &error);

    tarqa_file *file() const { return file_; }
    // The open input, for reading beside the library (info's block walk);
    // whoever moves it must not read through the library afterwards.
    std::FILE *stream() const { return stream_; }
    const container_header_fields &header() const { return header_; }
    // Whether the library can seek in the input.
    bool seekable() const { return seekable_; }
    // The input's size in bytes, where it is a regular file.
    bool size_known() const { return size_known_; }
    uint64_t size() const { return size_; }
    // Bytes the library has read so far.
    uint64_t bytes_read() const { return offset_; }
    // Why reading the input failed after open ("" when it has not): the
    // library takes a failed read as the end of the input.
    const std::string &read_error() const { return read_error_; }

private:
    static long TARQA_CDECL read_callback(void *user, void *buffer, size_t size);
    static int TARQA_CDECL seek_callback(void *user, int64_t offset);
    static int64_t TARQA_CDECL tell_callback(void *user);

    std::FILE *stream_ = nullptr;
    bool own_stream_ = false;
    tarqa_file *file_ = nullptr;
    container_header_fields header_;
    uint8_t head_[container_header_size] = {};
    size_t head_size_ = 0;  // header bytes still to hand to the library
    size_t head_at_ = 0;
    bool seekable_ = false;
    bool size_known_ = false;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
    std::string shown_;
    std::string read_error_;
};

#endif
