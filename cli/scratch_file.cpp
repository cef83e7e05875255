/*
 * Keeps bytes in a temporary file behind one descriptor, fd_, whose single file position is shared
 * by writing and reading. The order is open, append as often as needed, rewind, then read until it
 * returns 0. Failures come back as text in error, and closing the descriptor in the destructor is
 * what finally frees the file on both systems.
 */
#include "cli/scratch_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cli/native_file.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

scratch_file::~scratch_file() {
    if (fd_ < 0) return;
#if defined(_WIN32)
    _close(fd_);
#else
    ::close(fd_);
#endif
}

bool scratch_file::open(std::string &error) {
#if defined(_WIN32)
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // Given 0 as its number, GetTempFileNameW also creates the file, so the name is on disk from
    // here on.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"tqa", 0, name) == 0) {
        error = "cannot make a temporary file: error " + std::to_string(GetLastError());
        return false;
    }
    // Deleted by the system when the last handle closes, even when the
    // process is ended.
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, because DeleteFileW may replace the last error.
        const DWORD code = GetLastError();
        DeleteFileW(name);
        error = "cannot make a temporary file: error " + std::to_string(code);
        return false;
    }
    // On success the descriptor owns the handle and _close ends both; only on failure is the
    // handle closed by hand.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        error = "cannot make a temporary file";
        return false;
    }
#else
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tarqa-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp writes the final name over the six X's, so it needs a writable buffer ending in a
    // null.
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // 13 is the length of "/tarqa-XXXXXX", so "/tmp/tarqa-XXXXXX" is reported as "/tmp".
        error = "cannot make a temporary file in " + pattern.substr(0, pattern.size() - 13) + ": " +
                error_text(errno);
        return false;
    }
    unlink(name.data());
#endif
    size_ = 0;
    return true;
}

bool scratch_file::append(const void *data, size_t size, std::string &error) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
#if defined(_WIN32)
        // _write returns an int, so one call is capped at 1 GiB; 3 GiB takes at least three
        // rounds.
        const int n = _write(fd_, p, size > (1u << 30) ? (1u << 30) : unsigned(size));
#else
        const ssize_t n = ::write(fd_, p, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing could repeat for ever, so 0 is reported as an I/O error.
        if (n <= 0) {
            error = "cannot write a temporary file: " + error_text(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        size -= size_t(n);
        size_ += uint64_t(n);
    }
    return true;
}

// size_ is left alone; an append after this would write over the start while size_ went on
// growing.
bool scratch_file::rewind(std::string &error) {
#if defined(_WIN32)
    const bool ok = _lseeki64(fd_, 0, SEEK_SET) == 0;
#else
    const bool ok = lseek(fd_, 0, SEEK_SET) == 0;
#endif
    if (!ok) error = "cannot read a temporary file back: " + error_text(errno);
    return ok;
}

long long scratch_file::read(void *data, size_t size, std::string &error) {
    for (;;) {
#if defined(_WIN32)
        const int n = _read(fd_, data, size > (1u << 30) ? (1u << 30) : unsigned(size));
#else
        const ssize_t n = ::read(fd_, data, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = "cannot read a temporary file back: " + error_text(errno);
        return n;
    }
}
