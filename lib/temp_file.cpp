/*
 * Makes a file that vanishes on close and returns it as a binary read-write stdio stream. On
 * Windows a uniquely named file is reopened with a delete-on-close handle, which a descriptor and
 * then a FILE wrap in turn, each taking over the one below; other systems leave it all to
 * tmpfile().
 */
#include "lib/temp_file.h"

#include <errno.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

FILE *lib_temp_file(void) {
#if defined(_WIN32)
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tqe", 0, name) == 0) {
        errno = ENOENT;
        return 0;
    }
    // GetTempFileNameW made the file; this opens it again for deletion on
    // close, shared with nobody.
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, 0);
    if (h == INVALID_HANDLE_VALUE) {
        // Without the delete-on-close handle nothing else would remove the file GetTempFileNameW
        // created.
        DeleteFileW(name);
        errno = EACCES;
        return 0;
    }
    const int fd = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return 0;
    }
    FILE *f = _fdopen(fd, "w+b");
    // The descriptor owns the handle by now, so closing it also closes the handle and deletes the
    // file.
    if (!f) _close(fd);
    return f;
#else
    return tmpfile();
#endif
}
