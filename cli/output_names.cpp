/*
 * Derives output names from input paths by string work alone, and turns to the file system only to
 * tell whether two outputs are the same. name_start marks where the folder part ends, and the
 * extension functions rely on it so that a dot in a folder name is not taken for an extension.
 * Refusals are returned as text, with an empty string meaning that the mapping is fine.
 */
#include "cli/output_names.h"

#include <algorithm>
#include <cctype>

#include "cli/file_identity.h"

#if defined(_WIN32)
#include <io.h>
#include <cstdio>
#else
#include <unistd.h>
#endif

namespace {

std::string lower(std::string text) {
    // The cast keeps bytes above 127 in UTF-8 names from reaching tolower as negative values,
    // which is undefined behaviour.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

size_t name_start(const std::string &path) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\:");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string extension_of(const std::string &path) {
    const size_t start = name_start(path);
    const size_t dot = path.find_last_of('.');
    // A dot that opens the name starts no extension: in "a/.rc" both start and dot are 2. A dot
    // before start belongs to a folder, as in "a.b/c".
    if (dot == std::string::npos || dot <= start) return std::string();
    return lower(path.substr(dot));
}

std::string without_extension(const std::string &path) {
    const size_t start = name_start(path);
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= start) return path;
    return path.substr(0, dot);
}

std::string default_output(const std::string &input, const std::string &folder,
                           const std::string &extension) {
    if (folder.empty()) return without_extension(input) + extension;
    std::string in_folder = folder;
    if (in_folder.back() != '/' && in_folder.back() != '\\') in_folder += '/';
    // The input's own folder is dropped: "in/x.wav" with folder "out" and extension ".pcm" gives
    // "out/x.pcm".
    return in_folder + without_extension(input.substr(name_start(input))) + extension;
}

std::string output_key(const std::string &path) {
    if (path == "-") return "standard output";
    const std::string folder = path.substr(0, name_start(path));
    std::string name = path.substr(name_start(path));
#if defined(_WIN32)
    name = lower(name);  // file names on Windows ignore case
#endif
    // The folder is looked up, not the file, so the key does not depend on the output existing
    // yet. A bare name lies in the current folder.
    const file_identity id = identity_of_path(folder.empty() ? std::string(".") : folder);
    if (!id.known) return "path " + path;
    return std::to_string(id.volume) + ":" + std::to_string(id.index) + "/" + name;
}

bool stderr_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(2) != 0;
#endif
}

std::string output_mapping_refusal(const std::vector<std::string> &inputs,
                                   const std::string &output, const std::string &folder) {
    const auto from_stdin = std::count(inputs.begin(), inputs.end(), std::string("-"));
    if (from_stdin > 1) return "standard input can be read only once";
    if (!output.empty() && inputs.size() > 1)
        return "-o names the output of one input; use -d DIR for several";
    if (!folder.empty() && from_stdin > 0)
        return "standard input has no name to give an output in " + folder + "; use -o OUT";
    return "";
}
