// Encoding a whole numpy array into a tarqa container, to a path or a
// writable file object, with the library's encoder; the GIL is let go while
// it codes.
#ifndef TARQA_PYTHON_ENCODER_WRITE_H
#define TARQA_PYTHON_ENCODER_WRITE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// `data` is C-contiguous (frames, channels) of int16, int32, float32 or
// float64. int16 samples are coded as they are, int32 by their upper 16
// bits, floats x 32768 rounded (halves up) and clipped to 16 bits.
// `bitrate_kbps` 0 means code at `quality` (-1: the default). `path` is
// bytes or None; without a path the output is `file`. Returns the
// encoder's result as a dict; raises OSError when the path cannot be
// created, TarqaError when the encoder refuses or the output fails.
pybind11::dict encode_array(pybind11::object path, pybind11::object filename, pybind11::object file,
                            pybind11::array data, long samplerate, long bitrate_kbps, long quality);

#endif
