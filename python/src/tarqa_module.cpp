// The extension module tarqa._tarqa: the library's decoding handle, the
// encoder and the error type for the package's Python layer (tarqa/__init__.py), which
// gives them the shape numpy users know.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/src/decoder_handle.h"
#include "python/src/encoder_write.h"
#include "python/src/tarqa_errors.h"

namespace py = pybind11;

// Builds the module when Python imports it, exposing three things: the TarqaError class, the
// Decoder class and the encode function. Decoding goes through a Decoder object that keeps its
// state between calls, while encoding is a single call that takes the whole array and returns a
// dict. Errors from the library reach Python as the exception type registered here.
PYBIND11_MODULE(_tarqa, m) {
    m.doc() = "The tarqa library's decoder and encoder; use the package tarqa instead.";
    // Done first, because raising a TarqaError needs the class object this creates.
    define_tarqa_error(m);
    m.def(
        "library_version", [] { return std::string(tarqa_version_string()); },
        "The tarqa library's version, \"major.minor.patch\".");

    // No constructor is bound, so Python code gets a Decoder only from open_path or open_file;
    // calling the class itself raises TypeError.
    py::class_<decoder_handle>(m, "Decoder", "An open tarqa file (the library's handle).")
        .def_static("open_path", &decoder_handle::open_path, py::arg("path"), py::arg("filename"),
                    "Opens a path given as bytes.")
        .def_static("open_file", &decoder_handle::open_file, py::arg("file"),
                    "Opens a binary file-like object from where it stands.")
        .def("info", &decoder_handle::info, "The file's facts as a dict.")
        .def_property_readonly("channels", &decoder_handle::channels)
        .def_property_readonly("samplerate", &decoder_handle::samplerate)
        .def_property_readonly("frames", &decoder_handle::frames)
        .def_property_readonly("seekable", &decoder_handle::seekable)
        .def_property_readonly("closed", &decoder_handle::closed)
        .def("read_into", &decoder_handle::read_into, py::arg("out"), py::arg("frames"),
             "Reads up to `frames` frames into `out`; returns the frames read.")
        .def("raise_pending_loss", &decoder_handle::raise_pending_loss,
             "Raises the loss a short read left for the next call, if any.")
        .def("skip", &decoder_handle::skip, py::arg("frames"),
             "Decodes and drops up to `frames` frames; returns the frames dropped.")
        .def("tell", &decoder_handle::tell)
        .def("seek", &decoder_handle::seek, py::arg("frame"),
             "Moves to a frame; returns the new position.")
        .def("close", &decoder_handle::close);

    // The names are matched to encode_array's parameters by position, so both lists must keep the
    // same order. None has a default: a caller writing to a file object still passes None as path.
    m.def("encode", &encode_array, py::arg("path"), py::arg("filename"), py::arg("file"),
          py::arg("data"), py::arg("samplerate"), py::arg("bitrate_kbps"), py::arg("quality"),
          "Encodes a C-contiguous (frames, channels) array to a path (bytes) or a file object.");
}
