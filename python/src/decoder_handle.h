// One open tarqa file for Python: the library's handle, the file object
// behind it (if any), and the reads into numpy's four sample types.
//
// Every library call runs without the GIL, under the handle's own mutex, so
// threads may decode different files at the same time and a handle shared
// by threads is used by one at a time.
#ifndef TARQA_PYTHON_DECODER_HANDLE_H
#define TARQA_PYTHON_DECODER_HANDLE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <tarqa/tarqa.h>

#include "python/src/python_input.h"

class decoder_handle {
public:
    // Opens a path (bytes, the system's encoding); raises OSError when it
    // cannot be opened, TarqaError when it is not a readable tarqa file.
    static std::unique_ptr<decoder_handle> open_path(pybind11::bytes path,
                                                     pybind11::object filename);
    // Opens a binary file-like object from where it stands.
    static std::unique_ptr<decoder_handle> open_file(pybind11::object file);

    ~decoder_handle();

    // The facts of the file (tarqa_get_info's fields) as a dict.
    pybind11::dict info();
    long channels() const { return channels_; }
    long samplerate() const { return samplerate_; }
    // The frames the file delivers in all.
    int64_t frames();
    bool seekable() const { return seekable_; }
    bool closed() const { return file_ == nullptr; }

    // Reads up to `frames` frames into `out` (C-contiguous, of int16, int32,
    // float32 or float64, room for the frames) and returns the frames read,
    // 0 at the end. A loss met after some frames ends the read short and is
    // raised by the next call; reading then goes on behind it.
    int64_t read_into(pybind11::array out, int64_t frames);
    // Raises the loss a short read left for the next call, if any, so that
    // a caller reading a whole range does not end quietly short.
    void raise_pending_loss();
    // Decodes `frames` frames and drops them; returns the frames dropped.
    int64_t skip(int64_t frames);
    int64_t tell();
    // Moves to `frame` (a frame at or past the end moves to the end).
    int64_t seek(int64_t frame);
    void close();

private:
    decoder_handle() = default;
    void finish_open(tarqa_file *file, int error);
    tarqa_file *checked();
    // Raises what a file object's callback met, else TarqaError for `code`.
    [[noreturn]] void fail(long code);

    // Null once closed; read without the mutex by the checks that hold the
    // GIL, so atomic.
    std::atomic<tarqa_file *> file_{nullptr};
    std::unique_ptr<python_input> input_;
    std::mutex mutex_;
    long channels_ = 0;
    long samplerate_ = 0;
    bool seekable_ = false;
    bool loss_pending_ = false;
};

#endif
