// An anonymous temporary file: bytes are appended, then read back from the
// start. It has no name anyone can see (unlinked at once on Linux, deleted
// on close on Windows), so nothing is left behind however the command
// ends. Made in TMPDIR (or /tmp) on Linux, in the user's temporary folder
// on Windows.
#ifndef TARQA_CLI_SCRATCH_FILE_H
#define TARQA_CLI_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class scratch_file {
public:
    scratch_file() = default;
    scratch_file(const scratch_file &) = delete;
    scratch_file &operator=(const scratch_file &) = delete;
    ~scratch_file();

    bool open(std::string &error);
    bool append(const void *data, size_t size, std::string &error);
    // Bytes appended so far.
    uint64_t size() const { return size_; }
    // Moves back to the start for reading.
    bool rewind(std::string &error);
    // Reads up to `size` bytes; returns how many, 0 at the end, -1 on error.
    long long read(void *data, size_t size, std::string &error);
    // The descriptor, positioned where the last call left it.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

#endif
