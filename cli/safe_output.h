// Output files that are never lost or left half-written.
//
// A regular file (or a name that does not exist yet) is written to a new
// temporary file in the target's folder, created exclusively with mode
// 0666 & ~umask, and only when everything is written, flushed and synced
// is it renamed over the target, in one step; until then the target is
// untouched. If anything fails, or the command is interrupted, the
// temporary file is removed. Standard output ("-"), devices and FIFOs are
// written directly. Every failure names the file and the system's reason.
#ifndef TARQA_CLI_SAFE_OUTPUT_H
#define TARQA_CLI_SAFE_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/file_identity.h"

// Whether `path` may be written: refuses a folder, any of the `inputs` (by
// identity, whatever name reaches it) and, without `force`, an existing
// regular file. Devices, FIFOs and "-" are always allowed.
bool output_allowed(const std::string &path, bool force, const std::vector<file_identity> &inputs,
                    std::string &error);

// "standard output" for "-", the path otherwise.
std::string shown_output_name(const std::string &path);

class safe_output : public byte_sink {
public:
    safe_output() = default;
    safe_output(const safe_output &) = delete;
    safe_output &operator=(const safe_output &) = delete;
    ~safe_output() override;

    bool open(const std::string &path, std::string &error);
    bool write(const void *data, size_t size, std::string &error) override;
    bool can_rewrite() const override { return rewritable_; }
    bool rewrite(uint64_t offset, const void *data, size_t size, std::string &error) override;
    // Flushes and syncs; a temporary file is then renamed over the target.
    bool commit(std::string &error);
    // Drops what was written: a temporary file is closed and removed.
    void abandon();

    // The temporary file's name ("" when writing directly).
    const std::string &temporary_path() const { return temporary_; }

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool own_fd_ = false;
    bool rewritable_ = false;
    uint64_t start_ = 0;  // offset of the first byte written (standard output)
    int cleanup_slot_ = -1;
};

#endif
