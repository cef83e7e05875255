// Input callbacks over a Python file object (python_input.h).
#include "python/src/python_input.h"

#include <string.h>

#include <limits>

namespace py = pybind11;

namespace {

// Lets the library read, seek and tell on a Python object by turning each callback into a method
// call. python_input_init binds the methods, python_input_callbacks picks the matching functions,
// and after a library call python_input_raise rethrows what a callback stored. The python_input is
// the state they share: it must stay at the same address while the library can call back. Each
// callback tests the stored error before taking the GIL, so after one failure the object is left
// alone until the error is raised and cleared.
long TARQA_CDECL read_callback(void *user, void *buffer, size_t size) {
    python_input *in = static_cast<python_input *>(user);
    if (in->error) return -1;
    // The count is returned as a long, which may be narrower than size_t, so a larger request is
    // cut to what a long can report.
    if (size > (size_t)std::numeric_limits<long>::max()) size = std::numeric_limits<long>::max();
    py::gil_scoped_acquire gil;
    try {
        if (in->readinto) {
            py::object view = py::memoryview::from_memory(buffer, (ssize_t)size);
            py::object got = in->readinto(view);
            // The buffer is the library's: a view the object kept would
            // outlive it, so the view is released here.
            view.attr("release")();
            // A non-blocking stream with nothing ready says None.
            if (got.is_none()) return 0;
            const long n = got.cast<long>();
            // A count above size would make the library take bytes that were never filled in.
            if (n < 0 || (size_t)n > size) throw py::value_error("readinto() returned a bad count");
            return n;
        }
        py::object got = in->read(size);
        char *data = nullptr;
        ssize_t n = 0;
        if (!PyBytes_Check(got.ptr())) {
            throw py::type_error("the file object's read() must return bytes");
        }
        if (PyBytes_AsStringAndSize(got.ptr(), &data, &n) != 0) throw py::error_already_set();
        // Must come before the memcpy, as a read() that ignores its argument would otherwise
        // overrun the library's buffer.
        if ((size_t)n > size) throw py::value_error("read() returned more bytes than asked for");
        memcpy(buffer, data, (size_t)n);
        return (long)n;
    } catch (...) {
        // Storing the exception keeps it from unwinding through the library's own frames. The GIL
        // is still held here, since its guard lies outside the try.
        in->error = std::current_exception();
        return -1;
    }
}

int TARQA_CDECL seek_callback(void *user, int64_t offset) {
    python_input *in = static_cast<python_input *>(user);
    if (in->error) return -1;
    py::gil_scoped_acquire gil;
    try {
        // The 0 is Python's whence for an absolute position, counted from the start of the object.
        in->seek(offset, 0);
        return 0;
    } catch (...) {
        in->error = std::current_exception();
        return -1;
    }
}

int64_t TARQA_CDECL tell_callback(void *user) {
    python_input *in = static_cast<python_input *>(user);
    if (in->error) return -1;
    py::gil_scoped_acquire gil;
    try {
        return in->tell().cast<int64_t>();
    } catch (...) {
        in->error = std::current_exception();
        return -1;
    }
}

}  // namespace

void python_input_init(python_input &input, py::object file) {
    input.file = file;
    // Just one of readinto and read is set, and read_callback chooses by testing readinto.
    if (py::hasattr(file, "readinto")) {
        input.readinto = file.attr("readinto");
    } else if (py::hasattr(file, "read")) {
        input.read = file.attr("read");
    } else {
        throw py::type_error("file must be a path or a binary file-like object with read()");
    }
    // The attribute tests come first, so seekable() is called only on an object that has it. seek
    // and tell are set together or not at all.
    if (py::hasattr(file, "seekable") && py::hasattr(file, "seek") && py::hasattr(file, "tell") &&
        file.attr("seekable")().cast<bool>()) {
        input.seek = file.attr("seek");
        input.tell = file.attr("tell");
    }
}

tarqa_callbacks python_input_callbacks(const python_input &input) {
    tarqa_callbacks callbacks;
    callbacks.read = read_callback;
    // An unset py::object tests false, so an object that cannot seek gives null callbacks.
    callbacks.seek = input.seek ? seek_callback : nullptr;
    callbacks.tell = input.tell ? tell_callback : nullptr;
    return callbacks;
}

void python_input_raise(python_input &input) {
    if (!input.error) return;
    std::exception_ptr error = input.error;
    // Cleared before the rethrow, which does not return; otherwise later callbacks would go on
    // failing and the same exception would be raised twice.
    input.error = nullptr;
    std::rethrow_exception(error);
}
