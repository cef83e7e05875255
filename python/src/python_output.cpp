// Output callbacks over a Python file object (python_output.h).
#include "python/src/python_output.h"

namespace py = pybind11;

namespace {

// Carries the encoder's output to a Python object's write() and, where there is one, seek().
// python_output_init must run first: it binds the methods and notes the starting position, and
// python_output_callbacks then offers seeking only if it was bound. A failing callback stores its
// exception in the shared python_output, which makes later callbacks fail without touching the
// object until python_output_raise hands the exception on.
int TARQA_CDECL write_callback(void *user, const void *data, size_t size) {
    python_output *out = static_cast<python_output *>(user);
    if (out->error) return -1;
    py::gil_scoped_acquire gil;
    try {
        const char *bytes = static_cast<const char *>(data);
        // A raw stream may take fewer bytes than it is given: the rest is
        // offered again.
        while (size != 0) {
            py::object view = py::memoryview::from_memory(bytes, (ssize_t)size);
            py::object taken = out->write(view);
            view.attr("release")();
            if (taken.is_none())
                throw py::value_error("write() took no bytes (a non-blocking stream)");
            const ssize_t n = taken.cast<ssize_t>();
            // Zero is refused as well, since the loop would never end. If 4 of 10 bytes are taken,
            // the next round offers the remaining 6.
            if (n <= 0 || (size_t)n > size) throw py::value_error("write() returned a bad count");
            bytes += n;
            size -= (size_t)n;
        }
        return 0;
    } catch (...) {
        out->error = std::current_exception();
        return -1;
    }
}

int TARQA_CDECL seek_callback(void *user, int64_t offset) {
    python_output *out = static_cast<python_output *>(user);
    if (out->error) return -1;
    py::gil_scoped_acquire gil;
    try {
        // With base 100, the encoder's offset 16 becomes seek(116, 0), so data already in front of
        // the output is left in place.
        out->seek(out->base + offset, 0);
        return 0;
    } catch (...) {
        out->error = std::current_exception();
        return -1;
    }
}

}  // namespace

void python_output_init(python_output &output, py::object file) {
    if (!py::hasattr(file, "write")) {
        throw py::type_error("file must be a path or a writable binary file-like object");
    }
    output.write = file.attr("write");
    if (py::hasattr(file, "seekable") && py::hasattr(file, "seek") && py::hasattr(file, "tell") &&
        file.attr("seekable")().cast<bool>()) {
        output.seek = file.attr("seek");
        // Read before the encoder is opened, so nothing has been written yet. For an object that
        // cannot seek, base stays 0 and is not used.
        output.base = file.attr("tell")().cast<int64_t>();
    }
}

tarqa_write_callbacks python_output_callbacks(const python_output &output) {
    tarqa_write_callbacks callbacks;
    callbacks.write = write_callback;
    callbacks.seek = output.seek ? seek_callback : nullptr;
    return callbacks;
}

void python_output_raise(python_output &output) {
    if (!output.error) return;
    std::exception_ptr error = output.error;
    // Cleared first because the rethrow leaves the function; the local copy keeps the exception
    // alive.
    output.error = nullptr;
    std::rethrow_exception(error);
}
