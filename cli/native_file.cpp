/*
 * Opens, measures and seeks stdio files, with the Windows or the POSIX call picked at compile
 * time. On Windows a path goes through widen before a wide API sees it, and narrow brings UTF-16
 * text back to UTF-8. Failures come back as a null pointer or false, and errno holds the reason
 * for error_text to word.
 */
#include "cli/native_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#if defined(_WIN32)
std::wstring widen(const std::string &utf8) {
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    // This call only measures. With an explicit length no terminator is counted, so n is exactly
    // the length of the result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::string narrow(const std::wstring &utf16) {
    if (utf16.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &out[0], n, nullptr, nullptr);
    return out;
}
#endif

std::FILE *open_file(const std::string &path, const char *mode) {
#if defined(_WIN32)
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string error_text(int error_number) { return std::strerror(error_number); }

bool open_file_size(std::FILE *file, uint64_t &size) {
#if defined(_WIN32)
    // A pipe or a console has a length of sorts on Windows; as on Linux,
    // only a file on disk has a size.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return false;
    }
    const __int64 n = _filelengthi64(_fileno(file));
    if (n < 0) return false;
    size = uint64_t(n);
    return true;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    // fstat succeeds on a pipe too, so errno has to be set by hand here to give error_text
    // something to report.
    if (!S_ISREG(st.st_mode)) {
        errno = ESPIPE;
        return false;
    }
    size = uint64_t(st.st_size);
    return true;
#endif
}

bool seek_file(std::FILE *file, uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
#endif
}
