// How the command names outputs: extensions, default names beside an
// input or in a folder, and the key that tells whether two names reach one
// output.
#ifndef TARQA_CLI_OUTPUT_NAMES_H
#define TARQA_CLI_OUTPUT_NAMES_H

#include <string>
#include <vector>

// Where the file name starts in `path` (after the last separator).
size_t name_start(const std::string &path);

// The extension of the file name, lower case, with its dot ("" if none).
std::string extension_of(const std::string &path);

// `path` without the extension of its file name.
std::string without_extension(const std::string &path);

// The output of `input` with `extension`: beside the input, or in `folder`
// when it is not empty.
std::string default_output(const std::string &input, const std::string &folder,
                           const std::string &extension);

// What tells two outputs apart: the folder's identity and the file name,
// so that "a/x.wav" and "./a/x.wav" are one output.
std::string output_key(const std::string &path);

// Why `inputs` ("-" for standard input) cannot go to `output` (-o, one
// input only) or into `folder` (-d, named inputs only): "" when they can.
std::string output_mapping_refusal(const std::vector<std::string> &inputs,
                                   const std::string &output, const std::string &folder);

// Whether standard error is a terminal (progress is shown only there).
bool stderr_is_terminal();

#endif
