// Encoding through a handle: frames in, the finish that completes the
// container, its figures and the memory output.
#include <string.h>

#include "lib/encoder_state.h"
#include "lib/encoder_status_code.h"

namespace {

// Frames handed to the core per call (its counts are 32-bit).
const long piece_frames = 1L << 20;

// Records the code in the handle and hands it back, so an error path can store and return it in
// one statement.
int failure(tarqa_encoder *e, int code) {
    e->last_error = code;
    return code;
}

// The code of a core failure: a failed output write says why it failed.
int core_failure(tarqa_encoder *e, encoder_status status) {
    // The flag is never cleared in these functions: once the core has failed, later writes and the
    // finish stop at their state check with TARQA_ERR_STATE.
    e->failed = 1;
    int code = lib_encoder_code(status);
    if (status == ENCODER_ERROR_WRITE && e->output_error != 0) code = e->output_error;
    return failure(e, code);
}

template <typename sample_type, typename write_fn>
int write_frames(tarqa_encoder *e, const sample_type *pcm, long frames, write_fn write) {
    if (!e) return TARQA_ERR_INVALID_ARGUMENT;
    // A null pcm is accepted with zero frames, which then writes nothing. Refusals here set
    // last_error but not failed, so the encoder stays usable.
    if (frames < 0 || (!pcm && frames != 0)) return failure(e, TARQA_ERR_INVALID_ARGUMENT);
    if (e->failed || e->finished) return failure(e, TARQA_ERR_STATE);
    long done = 0;
    while (done < frames) {
        // Cuts the input so that each count fits the core's uint32_t: 2,500,000 frames go out as
        // 1,048,576, 1,048,576 and 402,848. The sample offset is computed in size_t, since frames
        // times channels can pass 32 bits.
        const long n = frames - done < piece_frames ? frames - done : piece_frames;
        const encoder_status status =
            write(e->session, pcm + (size_t)done * e->channels, (uint32_t)n);
        if (status != ENCODER_OK) return core_failure(e, status);
        done += n;
    }
    return TARQA_OK;
}

}  // namespace

extern "C" {

TARQA_API int TARQA_CDECL tarqa_encoder_write_s16(tarqa_encoder *e, const int16_t *pcm,
                                                  long frames) {
    return write_frames(e, pcm, frames, encoder_write_int16);
}

TARQA_API int TARQA_CDECL tarqa_encoder_write_float(tarqa_encoder *e, const float *pcm,
                                                    long frames) {
    return write_frames(e, pcm, frames, encoder_write_float);
}

TARQA_API int TARQA_CDECL tarqa_encoder_finish(tarqa_encoder *e, tarqa_encoder_result *result) {
    if (!e) return TARQA_ERR_INVALID_ARGUMENT;
    // The size field itself must fit, as it is read here and written back below. Checking before
    // the core finishes lets the caller correct the size and call again.
    if (result && result->size < sizeof(uint32_t)) return failure(e, TARQA_ERR_INVALID_ARGUMENT);
    if (e->failed || e->finished) return failure(e, TARQA_ERR_STATE);
    const encoder_status status = encoder_finish(e->session, &e->summary);
    if (status != ENCODER_OK) return core_failure(e, status);
    // A path's file is complete only once the C library's buffer is out.
    if (e->file) {
        const int closed = fclose(e->file);
        // Cleared before the result is tested, because fclose gives up the FILE even when it fails
        // and it must not be closed twice.
        e->file = 0;
        if (closed != 0) {
            e->failed = 1;
            return failure(e, TARQA_ERR_WRITE_FAILED);
        }
    }
    // Set only after the close has succeeded; tarqa_encoder_output refuses until then.
    e->finished = 1;
    if (result) {
        tarqa_encoder_result full;
        memset(&full, 0, sizeof full);
        full.size = sizeof full;
        full.total_samples = e->summary.total_samples;
        full.file_size = e->file_size;
        full.block_count = e->summary.block_count;
        // 160,000 bytes holding 441,000 frames at 44,100 Hz last 10 s, which gives 128,000 bit/s.
        full.bitrate = 8.0 * (double)e->file_size * e->sample_rate / (double)full.total_samples;
        full.target_out_of_reach = e->summary.target_out_of_reach;
        // Copies no more than the caller's struct holds, then stores the number of bytes filled in
        // its size field.
        const uint32_t n = result->size < sizeof full ? result->size : (uint32_t)sizeof full;
        memcpy(result, &full, n);
        result->size = n;
    }
    return TARQA_OK;
}

TARQA_API int TARQA_CDECL tarqa_encoder_output(const tarqa_encoder *e, const void **data,
                                               size_t *size) {
    // The handle is const here, so these errors are returned without being stored in last_error.
    if (!e || !data || !size || e->kind != LIB_OUTPUT_MEMORY) return TARQA_ERR_INVALID_ARGUMENT;
    if (!e->finished) return TARQA_ERR_STATE;
    *data = e->memory;
    *size = e->memory_size;
    return TARQA_OK;
}

}  // extern "C"
