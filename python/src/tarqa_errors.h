// The exceptions the extension raises: tarqa.TarqaError (a RuntimeError)
// with the library's message and code, and the system's OSError (its
// subclass for the errno, FileNotFoundError for a missing path).
#ifndef TARQA_PYTHON_TARQA_ERRORS_H
#define TARQA_PYTHON_TARQA_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

#include <tarqa/tarqa.h>

// Creates tarqa.TarqaError and adds it to the module.
void define_tarqa_error(pybind11::module_ &module);

// Raises TarqaError for a library code; `detail`, when given, follows the
// library's text after a colon. The exception carries the code as `code`.
[[noreturn]] void throw_tarqa_error(int code, const std::string &detail = std::string());

// Raises TarqaError for TARQA_ERR_LOSS with where the loss lay: the
// attributes `block`, `byte_offset` and `frames_skipped` (None where not
// known).
[[noreturn]] void throw_loss_error(const tarqa_loss &loss);

// Raises the OSError subclass for `errno_value`, naming `filename`.
[[noreturn]] void throw_os_error(int errno_value, pybind11::handle filename);

#endif
