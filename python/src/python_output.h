// A writable binary file-like Python object as the encoder's output
// callbacks.
//
// The encoder calls them while the encoding thread runs without the GIL;
// each callback takes the GIL back for the object's write() (and seek(),
// when the object is seekable). A Python exception is kept, the callback
// reports a failure, and the exception is raised again once the encoder
// call has returned.
#ifndef TARQA_PYTHON_PYTHON_OUTPUT_H
#define TARQA_PYTHON_PYTHON_OUTPUT_H

#include <pybind11/pybind11.h>

#include <exception>

#include <tarqa/tarqa.h>

struct python_output {
    pybind11::object write;
    pybind11::object seek;
    // Where the object stood when the encoder was opened: the encoder's
    // offsets count from there.
    int64_t base = 0;
    std::exception_ptr error;
};

// Fills `output` for `file`; seek only when file.seekable() says so. Raises
// TypeError for an object without write().
void python_output_init(python_output &output, pybind11::object file);

// The callbacks for tarqa_encoder_open_callbacks, with `&output` as the
// user value.
tarqa_write_callbacks python_output_callbacks(const python_output &output);

// Raises the kept exception, if any, and forgets it. Call with the GIL held.
void python_output_raise(python_output &output);

#endif
