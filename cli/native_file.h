// Files named by UTF-8 paths on every target: on Windows the names are
// converted to UTF-16 and opened through the wide APIs, so any name the
// command line can carry can be opened.
#ifndef TARQA_CLI_NATIVE_FILE_H
#define TARQA_CLI_NATIVE_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

// fopen for a UTF-8 path (_wfopen on Windows). errno is set on failure.
std::FILE *open_file(const std::string &path, const char *mode);

// The text of an errno value.
std::string error_text(int error_number);

// The size of an open file; false with errno set when it has none.
bool open_file_size(std::FILE *file, uint64_t &size);

// Moves to an absolute offset of an open file, past 2 GiB on every target.
bool seek_file(std::FILE *file, uint64_t offset);

#if defined(_WIN32)
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &utf16);
#endif

#endif
