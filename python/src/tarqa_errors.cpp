// The extension's exceptions (tarqa_errors.h).
#include "python/src/tarqa_errors.h"

#include <string.h>

namespace py = pybind11;

namespace {

// The class object, created once at import and kept for the process.
PyObject *tarqa_error_type = nullptr;

const char *const tarqa_error_doc =
    "An error of the tarqa library: the input is not a tarqa file, ends\n"
    "inside its head, is damaged, cannot seek, or a setting is refused.\n"
    "\n"
    "The message is the library's text; ``code`` is the library's\n"
    "(negative) error code.";

// Sets Python's error indicator, which error_already_set then takes over. Passing a finished
// instance keeps the attributes put on it.
[[noreturn]] void raise_with(py::object error) {
    PyErr_SetObject(tarqa_error_type, error.ptr());
    throw py::error_already_set();
}

py::object make_error(int code, const std::string &message) {
    // Calls the class like Python code would, so define_tarqa_error must have run. Borrowing takes
    // a reference of its own, and the global one is not used up.
    py::object error = py::reinterpret_borrow<py::object>(tarqa_error_type)(message);
    error.attr("code") = code;
    return error;
}

}  // namespace

void define_tarqa_error(py::module_ &module) {
    // The part before the dot becomes the class's __module__, so users see tarqa.TarqaError
    // although the extension is named _tarqa.
    tarqa_error_type =
        PyErr_NewExceptionWithDoc("tarqa.TarqaError", tarqa_error_doc, PyExc_RuntimeError, nullptr);
    if (!tarqa_error_type) throw py::error_already_set();
    module.add_object("TarqaError", py::handle(tarqa_error_type));
}

void throw_tarqa_error(int code, const std::string &detail) {
    std::string message = tarqa_strerror(code);
    if (!detail.empty()) message += ": " + detail;
    raise_with(make_error(code, message));
}

void throw_loss_error(const tarqa_loss &loss) {
    std::string message = std::string(tarqa_strerror(TARQA_ERR_LOSS)) + " at block " +
                          std::to_string(loss.block) + ", byte " + std::to_string(loss.byte_offset);
    // A negative count means not known, so the clause is left out; 0 is a real count and is shown.
    if (loss.frames_skipped >= 0) {
        message += " (" + std::to_string(loss.frames_skipped) + " frames not delivered)";
    }
    py::object error = make_error(TARQA_ERR_LOSS, message);
    error.attr("block") = loss.block;
    error.attr("byte_offset") = loss.byte_offset;
    // Both branches are made py::object because the conditional needs one common type.
    error.attr("frames_skipped") =
        loss.frames_skipped >= 0 ? py::object(py::int_(loss.frames_skipped)) : py::none();
    raise_with(error);
}

void throw_os_error(int errno_value, py::handle filename) {
    // Calling OSError with an errno lets Python choose the subclass: ENOENT gives a
    // FileNotFoundError.
    py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        errno_value, strerror(errno_value), filename);
    // Takes the type from the instance, since the constructor may have returned a subclass of
    // OSError.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
