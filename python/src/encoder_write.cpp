// Encoding a numpy array with the library's encoder (encoder_write.h).
#include "python/src/encoder_write.h"

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include <tarqa/tarqa.h>

#include "python/src/python_output.h"
#include "python/src/tarqa_errors.h"

namespace py = pybind11;

namespace {

// Frames converted to 16 bits per write call.
constexpr long chunk_frames = 4096;

// The shift keeps the upper half and rounds towards minus infinity: 98304 (0x18000) gives 1, 65535
// gives 0 and -1 stays -1. The result always fits 16 bits, so no clipping is needed.
int16_t narrow(int32_t v) { return (int16_t)(v >> 16); }

// The float rule of the library's float write (x 32768, halves up, clipped,
// NaN to the lowest value), in double precision for float64 samples.
int16_t narrow(double v) {
    const double scaled = v * 32768.0;
    // The test is negated so that NaN, for which every comparison is false, is caught here and
    // never reaches the integer cast below.
    if (!(scaled > -32768.0)) return -32768;
    if (scaled >= 32767.0) return 32767;
    // Floor after adding a half sends ties upwards for both signs: 0.5 becomes 1 and -0.5 becomes
    // 0. The two tests above keep the sum below 32767.5, so the cast cannot overflow.
    return (int16_t)floor(scaled + 0.5);
}

// Writes `frames` frames of T through a 16-bit chunk.
template <typename T>
int write_converted(tarqa_encoder *e, const T *data, int64_t frames, long channels) {
    // Sized in samples, not frames: two channels need 8192 entries. The one buffer is reused for
    // every write.
    std::vector<int16_t> chunk((size_t)chunk_frames * (size_t)channels);
    for (int64_t done = 0; done < frames;) {
        // With 10000 frames the calls take 4096, 4096 and 1808. With none the loop is skipped and
        // nothing is written.
        const long n = (long)std::min<int64_t>(frames - done, chunk_frames);
        const T *from = data + done * channels;
        for (size_t i = 0; i < (size_t)n * (size_t)channels; ++i) chunk[i] = narrow(from[i]);
        // The count is in frames, while the loop above runs over n * channels samples.
        const int code = tarqa_encoder_write_s16(e, chunk.data(), n);
        if (code != TARQA_OK) return code;
        done += n;
    }
    return TARQA_OK;
}

// Writes every frame, in calls of at most 2^20 frames.
template <typename T, int (*write)(tarqa_encoder *, const T *, long)>
int write_direct(tarqa_encoder *e, const T *data, int64_t frames, long channels) {
    for (int64_t done = 0; done < frames;) {
        // The cap keeps the count within a 32-bit long: 2,500,000 frames go out as 1,048,576 twice
        // and then 402,848.
        const long n = (long)std::min<int64_t>(frames - done, 1 << 20);
        const int code = write(e, data + done * channels, n);
        if (code != TARQA_OK) return code;
        done += n;
    }
    return TARQA_OK;
}

// Lets unique_ptr close the encoder on every way out of encode_array, exceptions included.
struct encoder_closer {
    void operator()(tarqa_encoder *e) const { tarqa_encoder_close(e); }
};

}  // namespace

// Runs in fixed stages: check the array, open the encoder on a path or a file object, write the
// samples by their type, finish, raise what went wrong, close, then build the dict. The GIL is
// released only in inner scopes, so it is held again wherever an exception is raised or a Python
// object is built.
py::dict encode_array(py::object path, py::object filename, py::object file, py::array data,
                      long samplerate, long bitrate_kbps, long quality) {
    // The writers step through the samples by plain pointer arithmetic, which is right only for an
    // unbroken row-major block.
    if (data.ndim() != 2 || !(data.flags() & py::array::c_style)) {
        throw py::value_error("data must be a C-contiguous (frames, channels) array");
    }
    const int64_t frames = (int64_t)data.shape(0);
    const long channels = (long)data.shape(1);

    tarqa_encoder_settings settings;
    tarqa_encoder_settings_init(&settings);
    settings.channels = (uint32_t)channels;
    settings.sample_rate = (uint32_t)samplerate;
    settings.bitrate_kbps = (uint32_t)bitrate_kbps;
    settings.quality = (int32_t)quality;
    settings.expected_frames = (uint64_t)frames;

    // Declared before the encoder so that it is destroyed after it: the encoder holds this address
    // as its callbacks' user value. It stays null for a path.
    std::unique_ptr<python_output> output;
    tarqa_encoder *opened = nullptr;
    int error = 0;
    int errno_value = 0;
    if (!path.is_none()) {
        // The bytes are copied while the GIL is still held, so the open call below uses no Python
        // memory.
        const std::string name = path.cast<py::bytes>();
        py::gil_scoped_release unlocked;
        opened = tarqa_encoder_open_path(name.c_str(), &settings, nullptr, &error, &errno_value);
    } else {
        output.reset(new python_output());
        python_output_init(*output, file);
        const tarqa_write_callbacks callbacks = python_output_callbacks(*output);
        py::gil_scoped_release unlocked;
        opened = tarqa_encoder_open_callbacks(output.get(), &callbacks, &settings, nullptr, &error);
    }
    if (!opened) {
        // Only the path branch passes errno_value on, so a file object's failure to open never
        // becomes an OSError here.
        if (error == TARQA_ERR_IO && errno_value != 0) throw_os_error(errno_value, filename);
        throw_tarqa_error(error ? error : TARQA_ERR_INVALID_ARGUMENT);
    }
    std::unique_ptr<tarqa_encoder, encoder_closer> encoder(opened);

    const void *samples = data.data();
    tarqa_encoder_result result;
    // The struct carries its own size, which must be set before tarqa_encoder_finish receives it.
    result.size = sizeof result;
    int code;
    {
        py::gil_scoped_release unlocked;
        tarqa_encoder *e = encoder.get();
        if (py::isinstance<py::array_t<int16_t>>(data)) {
            code = write_direct<int16_t, tarqa_encoder_write_s16>(
                e, static_cast<const int16_t *>(samples), frames, channels);
        } else if (py::isinstance<py::array_t<float>>(data)) {
            code = write_direct<float, tarqa_encoder_write_float>(
                e, static_cast<const float *>(samples), frames, channels);
        } else if (py::isinstance<py::array_t<int32_t>>(data)) {
            code = write_converted(e, static_cast<const int32_t *>(samples), frames, channels);
        } else if (py::isinstance<py::array_t<double>>(data)) {
            code = write_converted(e, static_cast<const double *>(samples), frames, channels);
        } else {
            // Any other sample type writes nothing; the code is raised below, once the GIL is
            // back.
            code = TARQA_ERR_INVALID_ARGUMENT;
        }
        // After a failed write finish is skipped and result stays unfilled; the checks below throw
        // before it is read.
        if (code == TARQA_OK) code = tarqa_encoder_finish(e, &result);
    }
    // Comes before the code check so that the file object's own exception reaches the caller, not
    // the general library error it led to.
    if (output) python_output_raise(*output);
    if (code != TARQA_OK) throw_tarqa_error(code);
    {
        // Closing a path's encoder closes its file.
        py::gil_scoped_release unlocked;
        encoder.reset();
    }
    py::dict d;
    d["frames"] = result.total_samples;
    d["file_size"] = result.file_size;
    d["blocks"] = result.block_count;
    d["bitrate"] = result.bitrate;
    d["target_out_of_reach"] = (bool)result.target_out_of_reach;
    return d;
}
