/*
 * Builds a comparable identity from a path or a descriptor, using file handles on Windows and stat
 * elsewhere. On either platform both lookups fill the struct through one shared helper, so their
 * results can be compared with each other. A lookup that fails gives a default identity, with
 * `exists` and `known` false.
 */
#include "cli/file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>

#include "cli/native_file.h"
#else
#include <sys/stat.h>
#endif

// Both must be known: two default identities have equal zero fields and would otherwise match,
// making two missing files look like one.
bool same_file(const file_identity &a, const file_identity &b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

#if defined(_WIN32)
namespace {

// A disk file whose information cannot be read takes the second branch too: it exists but is not
// known.
file_identity identity_of_handle(HANDLE handle) {
    file_identity id;
    if (handle == INVALID_HANDLE_VALUE) return id;
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        // Joins two 32-bit halves: high 1 and low 2 give 0x100000002.
        id.index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        id.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        id.known = true;
        id.exists = true;
    } else if (type != FILE_TYPE_UNKNOWN) {
        // A console, pipe or device: no index to compare, never a regular file.
        id.exists = true;
    }
    return id;
}

}  // namespace

file_identity identity_of_path(const std::string &path) {
    // Opening with no access rights is enough to read the identity and does
    // not disturb a file another program has open.
    HANDLE handle =
        CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return file_identity();
    const file_identity id = identity_of_handle(handle);
    CloseHandle(handle);
    return id;
}

// The handle still belongs to the descriptor, so it is not closed here.
file_identity identity_of_descriptor(int fd) {
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}
#else
namespace {

file_identity identity_of_stat(const struct stat &st) {
    file_identity id;
    id.volume = uint64_t(st.st_dev);
    id.index = uint64_t(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    id.known = true;
    id.exists = true;
    return id;
}

}  // namespace

// stat follows symbolic links, so a dangling link counts as not existing.
file_identity identity_of_path(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return file_identity();
    return identity_of_stat(st);
}

file_identity identity_of_descriptor(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return file_identity();
    return identity_of_stat(st);
}
#endif
