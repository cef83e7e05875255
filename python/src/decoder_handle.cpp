// One open tarqa file for Python (decoder_handle.h).
#include "python/src/decoder_handle.h"

#include <limits>
#include <vector>

#include "python/src/tarqa_errors.h"

namespace py = pybind11;

namespace {

// numpy's sample types as the read loop knows them.
enum class sample_kind { s16, s32, f32, f64 };

// Tests the dtype without converting: reads write into the caller's own memory, so a converted
// copy would lose them. Types outside the four raise ValueError.
sample_kind kind_of(const py::array &out) {
    if (py::isinstance<py::array_t<int16_t>>(out)) return sample_kind::s16;
    if (py::isinstance<py::array_t<int32_t>>(out)) return sample_kind::s32;
    if (py::isinstance<py::array_t<float>>(out)) return sample_kind::f32;
    if (py::isinstance<py::array_t<double>>(out)) return sample_kind::f64;
    throw py::value_error("out must hold float64, float32, int32 or int16 samples, not " +
                          py::str(out.dtype()).cast<std::string>());
}

// Frames of the 16-bit chunk that int32 and float64 reads convert from.
constexpr long chunk_frames = 4096;

// What one read loop did: the frames read and the code that stopped it
// early (0 when it read everything asked or reached the end).
struct read_result {
    int64_t frames = 0;
    long stop = 0;
};

// The 16-bit samples widened: int32 as the upper half (<< 16), float64 as
// the same samples over 32768, exactly as the float read scales them.
void widen(const int16_t *from, int32_t *to, size_t samples) {
    // A multiplication because shifting a negative value left is undefined in older C++; the
    // extreme -32768 gives -2147483648, which still fits in int32.
    for (size_t i = 0; i < samples; ++i) to[i] = (int32_t)from[i] * 65536;
}
void widen(const int16_t *from, double *to, size_t samples) {
    for (size_t i = 0; i < samples; ++i) to[i] = (double)from[i] * (1.0 / 32768.0);
}

// Reads through a 16-bit chunk and converts into `out`; with a null `out`
// the frames are dropped.
template <typename T>
read_result read_converted(tarqa_file *file, T *out, int64_t frames, long channels) {
    read_result r;
    std::vector<int16_t> chunk((size_t)chunk_frames * (size_t)channels);
    while (r.frames < frames) {
        // Asking for 10000 frames makes requests of 4096, 4096 and 1808. A request that comes back
        // short does not end the loop, only a result of 0 or below does.
        const long ask = (long)std::min<int64_t>(frames - r.frames, chunk_frames);
        const long n = tarqa_read_s16(file, chunk.data(), ask);
        if (n <= 0) {
            // Zero (the end) leaves stop at 0, a negative code is kept. Frames converted before it
            // stay counted, so the caller can hand them over first.
            r.stop = n;
            break;
        }
        if (out) widen(chunk.data(), out + r.frames * channels, (size_t)n * (size_t)channels);
        r.frames += n;
    }
    return r;
}

// Reads straight into `out` with the library's 16-bit or float read.
template <typename T, long (*read)(tarqa_file *, T *, long)>
read_result read_direct(tarqa_file *file, T *out, int64_t frames, long channels) {
    read_result r;
    while (r.frames < frames) {
        // long has 32 bits on Windows, so a larger count is split over several calls. The library
        // also caps what one call delivers, which the loop makes up for.
        const long ask =
            (long)std::min<int64_t>(frames - r.frames, std::numeric_limits<long>::max());
        const long n = read(file, out + r.frames * channels, ask);
        if (n <= 0) {
            r.stop = n;
            break;
        }
        r.frames += n;
    }
    return r;
}

}  // namespace

std::unique_ptr<decoder_handle> decoder_handle::open_path(py::bytes path, py::object filename) {
    std::unique_ptr<decoder_handle> h(new decoder_handle());
    // Copied while the GIL is held, so that the open below touches no Python object.
    const std::string name = path;
    int error = 0;
    int errno_value = 0;
    tarqa_file *file;
    {
        py::gil_scoped_release unlocked;
        file = tarqa_open_path(name.c_str(), nullptr, &error, &errno_value);
    }
    if (!file && error == TARQA_ERR_IO && errno_value != 0) throw_os_error(errno_value, filename);
    h->seekable_ = true;
    h->finish_open(file, error);
    return h;
}

std::unique_ptr<decoder_handle> decoder_handle::open_file(py::object file_object) {
    std::unique_ptr<decoder_handle> h(new decoder_handle());
    // The library keeps this pointer as its callbacks' user value, so the handle owns the object
    // for as long as the file is open.
    h->input_.reset(new python_input());
    python_input_init(*h->input_, file_object);
    const tarqa_callbacks callbacks = python_input_callbacks(*h->input_);
    int error = 0;
    tarqa_file *file;
    {
        py::gil_scoped_release unlocked;
        file = tarqa_open_callbacks(h->input_.get(), &callbacks, nullptr, &error);
    }
    // An exception met inside a callback comes before the library's error code, which finish_open
    // would raise.
    if (!file) python_input_raise(*h->input_);
    h->seekable_ = callbacks.seek != nullptr;
    h->finish_open(file, error);
    return h;
}

// Takes ownership of an opened file, or raises. A null file with error 0 still raises, as an
// invalid argument. The channel count is cached because the reads need it for their sample
// arithmetic.
void decoder_handle::finish_open(tarqa_file *file, int error) {
    if (!file) throw_tarqa_error(error ? error : TARQA_ERR_INVALID_ARGUMENT);
    file_ = file;
    tarqa_info info;
    info.size = sizeof info;
    tarqa_get_info(file_, &info);
    channels_ = (long)info.channels;
    samplerate_ = (long)info.sample_rate;
}

// Members are destroyed after this body, so input_ still exists while the library closes.
decoder_handle::~decoder_handle() {
    // Closing calls none of the input's callbacks.
    if (file_) tarqa_close(file_);
}

// Callers that release the GIL check before and again after, since another thread may close the
// handle in between.
tarqa_file *decoder_handle::checked() {
    if (!file_) throw py::value_error("I/O operation on closed file");
    return file_;
}

// Takes no lock: info calls it with mutex_ held, and a std::mutex cannot be locked twice by one
// thread. If the loss record cannot be had, the plain error for the code is raised.
void decoder_handle::fail(long code) {
    if (input_) python_input_raise(*input_);
    if (code == TARQA_ERR_LOSS) {
        tarqa_loss loss;
        loss.size = sizeof loss;
        if (tarqa_last_loss(file_, &loss) == TARQA_OK) throw_loss_error(loss);
    }
    if (code == TARQA_ERR_NOT_SEEKABLE)
        throw_tarqa_error((int)code, "the file object is not seekable");
    throw_tarqa_error((int)code);
}

py::dict decoder_handle::info() {
    tarqa_info info;
    info.size = sizeof info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int code = tarqa_get_info(checked(), &info);
        if (code != TARQA_OK) fail(code);
    }
    py::dict d;
    d["channels"] = info.channels;
    d["samplerate"] = info.sample_rate;
    d["total_samples"] = info.total_samples;
    d["duration_ms"] = info.duration_ms;
    d["bitrate"] = info.bitrate;
    d["file_size"] = info.file_size;
    d["largest_block"] = info.largest_block;
    d["seek_entries"] = info.seek_entries;
    d["block_count"] = info.block_count;
    d["block_frames"] = info.block_frames;
    return d;
}

int64_t decoder_handle::frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tarqa_length(checked());
}

// After a short read that met a loss the library has already moved past it: with 100 frames read
// from 0 and decoding resumed at frame 400, this gives 400 and not 100, even before the loss is
// raised.
int64_t decoder_handle::tell() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tarqa_tell(checked());
}

int64_t decoder_handle::read_into(py::array out, int64_t frames) {
    checked();
    if (frames < 0) throw py::value_error("frames must not be negative");
    const sample_kind kind = kind_of(out);
    if (!(out.flags() & py::array::c_style)) throw py::value_error("out must be C-contiguous");
    if (!out.writeable()) throw py::value_error("out must be writable");
    if ((int64_t)out.size() / channels_ < frames) {
        throw py::value_error("out has room for fewer frames than asked for");
    }
    // Comes after the argument checks, so a bad call does not use up the pending loss. The flag is
    // cleared first because fail does not return.
    if (loss_pending_) {
        loss_pending_ = false;
        fail(TARQA_ERR_LOSS);
    }
    void *data = out.mutable_data();
    read_result r;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        // Read again under the mutex: close may have run while this thread waited for it.
        tarqa_file *file = file_;
        if (file) {
            switch (kind) {
            case sample_kind::s16:
                r = read_direct<int16_t, tarqa_read_s16>(file, static_cast<int16_t *>(data), frames,
                                                         channels_);
                break;
            case sample_kind::f32:
                r = read_direct<float, tarqa_read_float>(file, static_cast<float *>(data), frames,
                                                         channels_);
                break;
            case sample_kind::s32:
                r = read_converted(file, static_cast<int32_t *>(data), frames, channels_);
                break;
            case sample_kind::f64:
                r = read_converted(file, static_cast<double *>(data), frames, channels_);
                break;
            }
        }
    }
    checked();  // closed by another thread meanwhile
    // A failed callback can look like the end of the input to the library, leaving r.stop at 0, so
    // the input's own error is looked at before the code.
    if (input_ && input_->error) fail(r.stop);
    // The library returns a loss once, so it must be remembered here when frames come first. If
    // 500 are asked and 100 arrive before the loss, this call returns 100 and the next raises;
    // with no frames it is raised at once.
    if (r.stop == TARQA_ERR_LOSS && r.frames > 0) {
        loss_pending_ = true;
    } else if (r.stop < 0) {
        fail(r.stop);
    }
    return r.frames;
}

void decoder_handle::raise_pending_loss() {
    checked();
    if (!loss_pending_) return;
    loss_pending_ = false;
    fail(TARQA_ERR_LOSS);
}

int64_t decoder_handle::skip(int64_t frames) {
    checked();
    if (loss_pending_) {
        loss_pending_ = false;
        fail(TARQA_ERR_LOSS);
    }
    read_result r;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        // With a null destination nothing is converted, so the type argument only selects the
        // template.
        if (file_) r = read_converted<int32_t>(file_, nullptr, frames, channels_);
    }
    checked();
    if (input_ && input_->error) fail(r.stop);
    // Unlike read_into, a loss is raised at once even when frames were dropped before it.
    if (r.stop < 0) fail(r.stop);
    return r.frames;
}

int64_t decoder_handle::seek(int64_t frame) {
    checked();
    int code;
    int64_t position = 0;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        code = file_ ? tarqa_seek(file_, frame) : TARQA_ERR_INVALID_ARGUMENT;
        // Taken under the same lock as the seek, so no other thread's read can move it. It differs
        // from the frame asked for when that lies past the end or in a lost block.
        if (file_) position = tarqa_tell(file_);
    }
    checked();
    if (input_ && input_->error) fail(code);
    if (code != TARQA_OK) fail(code);
    // A loss held back belongs to the old position. It is dropped only when the seek succeeds; a
    // loss at the target itself is returned by the library's next read.
    loss_pending_ = false;
    return position;
}

void decoder_handle::close() {
    tarqa_file *file;
    {
        // The GIL is released before waiting for the mutex, so a read in progress can finish
        // callbacks that need Python.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        file = file_;
        // Cleared under the mutex so that waiting threads find null; a second close then finds
        // nothing to do.
        file_ = nullptr;
        if (file) tarqa_close(file);
    }
    // The file object stays the caller's: it is not closed here.
    if (input_) input_.reset();
}
