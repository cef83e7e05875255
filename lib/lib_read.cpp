// Reading frames from a library handle: the stream's 16-bit PCM, trimmed at
// the file's length, with losses reported once each; the float read scales
// the same samples. A seek to frame s decodes the block that holds it,
// k = s / N, after the blocks before it that restore every group's state,
// and drops the frames before s.
#include <string.h>

#include "format/block_header.h"
#include "format/seek_table.h"
#include "lib/block_starts.h"
#include "lib/lib_input.h"
#include "lib/lib_state.h"
#include "stream/block_reader.h"
#include "stream/stream_control.h"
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
                                          (uint32_t)((frames - got) * fb)) /
                           fb;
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

enum restart_status { RESTART_OK, RESTART_UNKNOWN, RESTART_FAILED };

// Sets the stream up as open left it (buffers empty, every tail zero, the
// first-frame state set) with its input at block `block`; for a block
// after the first, the groups are marked as past their first block, as a
// linear decode leaves them.
restart_status restart_at(tarqa_file *f, uint64_t block, int past_first) {
    uint64_t offset = 0;
    if (block != 0 && !block_starts_offset(f, block, &offset)) return RESTART_UNKNOWN;
    // The seek table is read again from behind the header.
    if (lib_input_seek(&f->input, CONTAINER_HEADER_BYTES) != 0) return RESTART_FAILED;
    stream_close(f->stream);
    f->stream =
        stream_open_init(f->block, &f->plan, lib_fetch, reinterpret_cast<tq_word>(&f->input));
    f->position = 0;
    f->core_frames = 0;
    f->at_end = 0;
    f->in_loss = 0;
    f->loss_pending = 0;
    if (!f->stream) {
        // The seek table no longer reads: the handle can only be closed.
        f->at_end = 1;
        return RESTART_FAILED;
    }
    if (block != 0) {
        if (lib_input_seek(&f->input, offset) != 0) return RESTART_FAILED;
        stream_set_input_position(f->stream, (uint32_t)offset);
    }
    if (past_first) {
        for (uint32_t g = 0; g < f->stream->group_count; ++g)
            f->stream->group_decoder[g]->first_frame = 0;
    }
    return RESTART_OK;
}

// Decodes `frames` frames and throws them away. Returns 0 when the stream
// delivers fewer, or passes a loss on the way.
int drop_frames(tarqa_file *f, uint64_t frames) {
    stream_record *s = f->stream;
    uint8_t scratch[2048];
    const uint32_t per_call = (uint32_t)(sizeof scratch / f->frame_bytes) * f->frame_bytes;
    uint64_t left = frames * f->frame_bytes;
    while (left != 0) {
        const uint32_t ask = left < per_call ? (uint32_t)left : per_call;
        const uint32_t n = stream_process(s, scratch, ask);
        if (s->resync_pending) return 0;
        if (n == 0 && input_has_ended(s)) return 0;
        left -= n;
    }
    return 1;
}

// Whether every group's tail holds a sample other than zero.
int every_group_written(const stream_record *s) {
    for (uint32_t g = 0; g < s->group_count; ++g) {
        const decoder_record *d = s->group_decoder[g];
        const uint8_t *tail = reinterpret_cast<const uint8_t *>(d->tail);
        uint32_t i = 0;
        while (i < d->tail_bytes && tail[i] == 0) ++i;
        if (i == d->tail_bytes) return 0;
    }
    return 1;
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
    const uint64_t target = (uint64_t)frame;
    const uint64_t k = target / f->block_frames;
    // Blocks j..k-1 decoded from a fresh stream give block k the group
    // state a linear decode gives it once every group has been written in
    // them; with j = 0 the decode is the linear one. A group's tail is only
    // ever written whole, from its own block, so a tail still zero after
    // the decode means the group may not have been written and j goes
    // further back; the doubling keeps the work within twice the blocks
    // needed.
    uint64_t j = k;
    for (;;) {
        j = j == k ? (k > 0 ? k - 1 : 0) : (k - j >= j ? 0 : j - (k - j));
        int status = j == 0 ? restart_at(f, 0, 0) : restart_at(f, j, 1);
        if (status == RESTART_UNKNOWN) {
            // The blocks do not walk: decode from the start.
            j = 0;
            status = restart_at(f, 0, 0);
        }
        if (status != RESTART_OK) return (int)fail(f, TARQA_ERR_SEEK_FAILED);
        if (k == 0) break;
        if (!drop_frames(f, (k - j) * f->block_frames)) {
            if (j == 0) break;  // damaged input: as far as the linear decode goes
            continue;
        }
        if (j == 0 || every_group_written(f->stream)) break;
    }
    // Within block k: drop the frames before the target.
    f->position = k * f->block_frames;
    f->core_frames = f->position;
    int16_t scratch[1024];
    const uint64_t per_call = sizeof scratch / f->frame_bytes;
    while (f->position < target) {
        const uint64_t want = target - f->position;
        const long n = read_s16(f, scratch, want < per_call ? want : per_call);
        if (n == 0) break;
    }
    return TARQA_OK;
}

}  // extern "C"
