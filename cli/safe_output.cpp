#include "cli/safe_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "cli/interrupt_cleanup.h"
#include "cli/native_file.h"

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of(
#if defined(_WIN32)
        "/\\:"
#else
        "/"
#endif
    );
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::string base_of(const std::string &path) { return path.substr(folder_of(path).size()); }

// A name in the target's folder that no one else will pick: a hidden file
// named after the target, with a random suffix.
std::string temporary_name(const std::string &path) {
    static std::atomic<uint32_t> counter{0};
    static const uint64_t seed =
        std::random_device{}() ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 random(seed + counter.fetch_add(1));
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random() & 0xFFFFFFFFu));
    return folder_of(path) + "." + base_of(path) + ".tarqa-" + suffix;
}

#if defined(_WIN32)
std::string system_error_text(DWORD code) {
    wchar_t *text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string shown = text ? narrow(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == '.'))
        shown.pop_back();
    return shown;
}
#endif

// Writes everything, across short writes and interruptions.
bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
#if defined(_WIN32)
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : unsigned(size);
        const int n = _write(fd, p, chunk);
#else
        const ssize_t n = ::write(fd, p, size);
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::string shown_output_name(const std::string &path) {
    return path == "-" ? std::string("standard output") : path;
}

bool output_allowed(const std::string &path, bool force, const std::vector<file_identity> &inputs,
                    std::string &error) {
    const file_identity target = path == "-" ? identity_of_descriptor(1) : identity_of_path(path);
    for (const file_identity &input : inputs) {
        if (same_file(target, input)) {
            error =
                shown_output_name(path) + " is an input of this command; it is not written over";
            return false;
        }
    }
    if (path == "-" || !target.exists) return true;
#if !defined(_WIN32)
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + " is a folder";
        return false;
    }
#endif
    if (target.regular && !force) {
        error = path + " exists; -f writes over it";
        return false;
    }
    return true;
}

safe_output::~safe_output() { abandon(); }

bool safe_output::open(const std::string &path, std::string &error) {
    path_ = path;
    if (path == "-") {
        fd_ = 1;
#if defined(_WIN32)
        _setmode(fd_, _O_BINARY);
        const __int64 at = _lseeki64(fd_, 0, SEEK_CUR);
        rewritable_ =
            at >= 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))) == FILE_TYPE_DISK;
#else
        struct stat st;
        const off_t at = lseek(fd_, 0, SEEK_CUR);
        // A file opened for appending would take the header rewrite at its end.
        rewritable_ = at >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
                      (fcntl(fd_, F_GETFL) & O_APPEND) == 0;
#endif
        start_ = rewritable_ ? uint64_t(at) : 0;
        return true;
    }

    const file_identity target = identity_of_path(path);
    if (target.exists && !target.regular) {
        // A device or FIFO: written as it is, nothing to rename.
#if defined(_WIN32)
        fd_ = _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY);
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
        if (fd_ < 0) {
            error = "cannot open " + path + ": " + error_text(errno);
            return false;
        }
        own_fd_ = true;
        return true;
    }

    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = temporary_name(path);
        cleanup_slot_ = register_cleanup(temporary_);
        if (cleanup_slot_ < 0) {
            error = "cannot write " + path + ": too many outputs at once, or a name too long";
            temporary_.clear();
            return false;
        }
#if defined(_WIN32)
        // Shared for deletion, so that the interrupt handler can remove it
        // while it is still open.
        HANDLE handle = CreateFileW(widen(temporary_).c_str(), GENERIC_WRITE | GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            unregister_cleanup(cleanup_slot_);
            cleanup_slot_ = -1;
            if (code == ERROR_FILE_EXISTS) continue;
            error =
                "cannot create a temporary file beside " + path + ": " + system_error_text(code);
            temporary_.clear();
            return false;
        }
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
#else
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int code = errno;
            unregister_cleanup(cleanup_slot_);
            cleanup_slot_ = -1;
            if (code == EEXIST) continue;
            error = "cannot create a temporary file beside " + path + ": " + error_text(code);
            temporary_.clear();
            return false;
        }
#endif
    }
    if (fd_ < 0) {
        error = "cannot find a free temporary name beside " + path;
        temporary_.clear();
        return false;
    }
    own_fd_ = true;
    rewritable_ = true;
    return true;
}

bool safe_output::write(const void *data, size_t size, std::string &error) {
    if (write_all(fd_, data, size)) return true;
    error = "cannot write " + shown_output_name(path_) + ": " + error_text(errno);
    return false;
}

bool safe_output::rewrite(uint64_t offset, const void *data, size_t size, std::string &error) {
#if defined(_WIN32)
    const __int64 end = _lseeki64(fd_, 0, SEEK_CUR);
    bool ok = end >= 0 && _lseeki64(fd_, static_cast<long long>(start_ + offset), SEEK_SET) >= 0 &&
              write_all(fd_, data, size);
    const int code = errno;
    ok = _lseeki64(fd_, end, SEEK_SET) >= 0 && ok;
#else
    bool ok = false;
    const char *p = static_cast<const char *>(data);
    off_t at = off_t(start_ + offset);
    for (size_t left = size;;) {
        if (left == 0) {
            ok = true;
            break;
        }
        const ssize_t n = pwrite(fd_, p, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        at += n;
        left -= size_t(n);
    }
    const int code = errno;
#endif
    if (!ok)
        error =
            "cannot rewrite the header of " + shown_output_name(path_) + ": " + error_text(code);
    return ok;
}

bool safe_output::commit(std::string &error) {
    const std::string shown = shown_output_name(path_);
    if (fd_ < 0) {
        error = "cannot write " + shown + ": not open";
        return false;
    }
    if (!own_fd_) return true;  // standard output: the caller's to close
    if (!temporary_.empty()) {
#if defined(_WIN32)
        if (_commit(fd_) != 0) {
#else
        if (fsync(fd_) != 0) {
#endif
            error = "cannot write " + shown + ": " + error_text(errno);
            abandon();
            return false;
        }
    }
#if defined(_WIN32)
    const int closed = _close(fd_);
#else
    const int closed = ::close(fd_);
#endif
    fd_ = -1;
    if (closed != 0) {
        error = "cannot write " + shown + ": " + error_text(errno);
        abandon();
        return false;
    }
    if (!temporary_.empty()) {
#if defined(_WIN32)
        if (!MoveFileExW(widen(temporary_).c_str(), widen(path_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = "cannot rename " + temporary_ + " to " + path_ + ": " +
                    system_error_text(GetLastError());
#else
        if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
            error = "cannot rename " + temporary_ + " to " + path_ + ": " + error_text(errno);
#endif
            abandon();
            return false;
        }
        unregister_cleanup(cleanup_slot_);
        cleanup_slot_ = -1;
        temporary_.clear();
    }
    return true;
}

void safe_output::abandon() {
    if (fd_ >= 0 && own_fd_) {
#if defined(_WIN32)
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
    fd_ = -1;
    if (!temporary_.empty()) {
#if defined(_WIN32)
        DeleteFileW(widen(temporary_).c_str());
#else
        unlink(temporary_.c_str());
#endif
        temporary_.clear();
    }
    if (cleanup_slot_ >= 0) unregister_cleanup(cleanup_slot_);
    cleanup_slot_ = -1;
}
