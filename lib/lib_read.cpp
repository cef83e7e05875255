// Reading frames from a library handle: the stream's 16-bit PCM, trimmed at
// the file's length, with losses reported once each; the float read scales
// the same samples. Seeking sets the stream up as open left it and decodes
// forward to the target, dropping the frames before it.
#include <string.h>

#include "lib/lib_input.h"
#include "lib/lib_state.h"
#include "stream/block_reader.h"
#include "stream/stream_process.h"

namespace {

// Bytes of the stream's input buffer not yet consumed.
uint32_t unread_input(const stream_record *s) { return s->input_fill - s->input_read; }

void note_loss(tarqa_file *f, int64_t frames_skipped) {
    f->have_loss = 1;
    f->loss.size = sizeof f->loss;
    f->loss.block = f->block_frames ? (int64_t)(f->core_frames / f->block_frames) : 0;
    f->loss.byte_offset = (int64_t)(f->input.offset - unread_input(f->stream));
    f->loss.frames_skipped = frames_skipped;
}

// Decodes up to `frames` frames into `out` (null: into a scratch buffer,
// thrown away) and moves the position on. Returns the frames delivered, or
// TARQA_ERR_LOSS when a loss comes before any frame; a loss after some
// frames is returned by the next call.
long read_s16(tarqa_file *f, int16_t *out, uint64_t frames) {
    if (f->loss_pending) {
        f->loss_pending = 0;
        return TARQA_ERR_LOSS;
    }
    if (f->at_end || !f->stream) return 0;
    const uint64_t left = f->length - f->position;
    if (frames > left) frames = left;
    if (frames == 0) {
        f->at_end = 1;
        return 0;
    }
    stream_record *s = f->stream;
    const uint32_t fb = f->frame_bytes;
    // Whole frames of the largest count that stays below 2^31 bytes.
    const uint64_t most = 0x7FFFFFFFu / fb;
    if (frames > most) frames = most;
    uint64_t got = 0;
    int lost = 0;
    while (got < frames) {
        const uint32_t n = stream_process(s, out + got * f->plan.header.channels,
                                          (uint32_t)((frames - got) * fb)) / fb;
        got += n;
        f->core_frames += n;
        if (s->resync_pending) {
            if (!f->in_loss) {
                f->in_loss = 1;
                note_loss(f, -1);
                lost = 1;
                break;
            }
            continue;
        }
        f->in_loss = 0;
        if (n == 0 && input_has_ended(s)) {
            f->at_end = 1;
            // The input ended short of the length the header states.
            if (f->position + got < f->length) {
                note_loss(f, (int64_t)(f->length - f->position - got));
                lost = 1;
            }
            break;
        }
    }
    f->position += got;
    if (lost) {
        if (got == 0) return TARQA_ERR_LOSS;
        f->loss_pending = 1;
    }
    return (long)got;
}

long fail(tarqa_file *f, long code) {
    f->last_error = (int)code;
    return code;
}

}  // namespace

extern "C" {

TARQA_API long TARQA_CDECL tarqa_read_s16(tarqa_file *f, int16_t *pcm, long frames) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    if (!pcm || frames < 0) return fail(f, TARQA_ERR_INVALID_ARGUMENT);
    const long n = read_s16(f, pcm, (uint64_t)frames);
    if (n < 0 && n != TARQA_ERR_LOSS) f->last_error = (int)n;
    return n;
}

TARQA_API long TARQA_CDECL tarqa_read_float(tarqa_file *f, float *pcm, long frames) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    if (!pcm || frames < 0) return fail(f, TARQA_ERR_INVALID_ARGUMENT);
    // The 16-bit samples are decoded into the back half of the caller's
    // buffer and widened front to back: sample i is written to bytes
    // 4i..4i+3 and read from 2n+2i, so no sample is overwritten unread.
    const uint64_t channels = f->plan.header.channels;
    const long n = read_s16(f, reinterpret_cast<int16_t *>(pcm) + (uint64_t)frames * channels,
                            (uint64_t)frames);
    if (n <= 0) return n;
    const int16_t *from = reinterpret_cast<const int16_t *>(pcm) + (uint64_t)frames * channels;
    const uint64_t samples = (uint64_t)n * channels;
    for (uint64_t i = 0; i < samples; ++i) {
        int16_t v;
        memcpy(&v, from + i, sizeof v);
        pcm[i] = (float)v * (1.0f / 32768.0f);
    }
    return n;
}

TARQA_API int64_t TARQA_CDECL tarqa_tell(const tarqa_file *f) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    return (int64_t)f->position;
}

TARQA_API int64_t TARQA_CDECL tarqa_length(const tarqa_file *f) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    return (int64_t)f->length;
}

TARQA_API int TARQA_CDECL tarqa_seek(tarqa_file *f, int64_t frame) {
    if (!f) return TARQA_ERR_INVALID_ARGUMENT;
    if (frame < 0) return (int)fail(f, TARQA_ERR_BAD_TARGET);
    if (!lib_input_seekable(&f->input)) return (int)fail(f, TARQA_ERR_NOT_SEEKABLE);
    if (!f->stream) return (int)fail(f, TARQA_ERR_SEEK_FAILED);
    if ((uint64_t)frame >= f->length) {
        f->position = f->length;
        f->at_end = 1;
        f->loss_pending = 0;
        return TARQA_OK;
    }
    // Back to what open left: the input behind the header, the stream set
    // up afresh (buffers empty, every tail zero, the first-frame state set).
    const int moved = lib_input_seek(&f->input, CONTAINER_HEADER_BYTES);
    if (moved != 0) return (int)fail(f, moved);
    stream_close(f->stream);
    f->stream = stream_open_init(f->block, &f->plan, lib_fetch, reinterpret_cast<tq_word>(&f->input));
    f->position = 0;
    f->core_frames = 0;
    f->at_end = 0;
    f->in_loss = 0;
    f->loss_pending = 0;
    if (!f->stream) {
        // The seek table no longer reads: the handle can only be closed.
        f->at_end = 1;
        return (int)fail(f, TARQA_ERR_SEEK_FAILED);
    }
    // Decode forward and drop the frames before the target.
    int16_t scratch[1024];
    const uint64_t per_call = sizeof scratch / f->frame_bytes;
    while (f->position < (uint64_t)frame) {
        const uint64_t want = (uint64_t)frame - f->position;
        const long n = read_s16(f, scratch, want < per_call ? want : per_call);
        if (n == 0) break;
    }
    return TARQA_OK;
}

}  // extern "C"
