// A binary file-like Python object as the library's input callbacks.
//
// The library calls the callbacks while the decoding thread runs without
// the GIL; each callback takes the GIL back for the object's own methods
// and lets it go again on return. A Python exception raised by the object
// is kept (the callback reports a failure, which the library takes as the
// end of the input or a failed seek) and raised again once the library call
// has returned.
#ifndef TARQA_PYTHON_PYTHON_INPUT_H
#define TARQA_PYTHON_PYTHON_INPUT_H

#include <pybind11/pybind11.h>

#include <exception>

#include <tarqa/tarqa.h>

struct python_input {
    pybind11::object file;
    // Bound methods: readinto where the object has it (no copy), else read.
    pybind11::object readinto;
    pybind11::object read;
    pybind11::object seek;
    pybind11::object tell;
    // The first exception a callback met; later callbacks fail at once.
    std::exception_ptr error;
};

// Fills `input` for `file`: seek and tell only when file.seekable() says so.
// Raises TypeError for an object without read or readinto.
void python_input_init(python_input &input, pybind11::object file);

// The callbacks for tarqa_open_callbacks, with `&input` as the user value.
tarqa_callbacks python_input_callbacks(const python_input &input);

// Raises the kept exception, if any, and forgets it. Call with the GIL held.
void python_input_raise(python_input &input);

#endif
