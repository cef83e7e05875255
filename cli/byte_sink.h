// Where written bytes go: a file, standard output or, in tests, memory. A
// sink that can rewrite lets a header be fixed up once the length is known.
#ifndef TARQA_CLI_BYTE_SINK_H
#define TARQA_CLI_BYTE_SINK_H

#include <cstddef>
#include <cstdint>
#include <string>

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Appends `size` bytes; false with the reason in `error`.
    virtual bool write(const void *data, size_t size, std::string &error) = 0;
    // Whether rewrite works here (a regular file, not a pipe or device).
    virtual bool can_rewrite() const = 0;
    // Overwrites bytes already written, `offset` counted from the first
    // byte this sink wrote; later writes still append.
    virtual bool rewrite(uint64_t offset, const void *data, size_t size, std::string &error) = 0;
};

#endif
