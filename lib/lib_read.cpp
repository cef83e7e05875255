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
#include "stream/next_block.h"
#include "stream/stream_control.h"
#include "stream/stream_process.h"

namespace {

// Bytes of the stream's input buffer not yet consumed.
uint32_t unread_input(const stream_record *s) { return s->input_fill - s->input_read; }

void note_loss(tarqa_file *f, int64_t frames_skipped) {
    f->have_loss = 1;
    f->loss.size = sizeof f->loss;
    f->loss.block =
        f->anchored && f->block_frames ? (int64_t)(f->core_frames / f->block_frames) : -1;
    f->loss.byte_offset = (int64_t)(f->input.offset - unread_input(f->stream));
    f->loss.frames_skipped = frames_skipped;
}

// Once the stream has taken in the whole input and framed every block, the
// blocks it decoded are the file's: the block count is known where the
// position counts from the first block. (With the library's inputs a fetch
// that delivers nothing is the end.)
void note_block_count(tarqa_file *f) {
    const stream_record *s = f->stream;
    if (!f->anchored || unread_input(s) != 0 || s->input_ended == 0 || s->resync_pending) return;
    const uint64_t n = f->block_frames;
    f->block_count = (int64_t)((f->core_frames + n - 1) / n);
}

// Framing was lost at the block the position stands at: finishes the
// resynchronisation, and finds where decoding picks up again and how many
// frames a decode of the undamaged file would have delivered in between.
// Where the headers tell the number of the block found, the position goes
// on from its first frame (once the loss is returned); else the frames
// skipped are not known and the position goes on counting the frames
// delivered.
void settle_loss(tarqa_file *f) {
    stream_record *s = f->stream;
    note_loss(f, -1);
    f->resume_position = f->position;
    // The resynchronisation does a bounded share of work per call; with the
    // library's inputs a fetch that delivers nothing is the end, so it
    // finishes (finding a block, or emptying the buffer at the end).
    while (s->resync_pending) stream_process(s, 0, 0);
    if (unread_input(s) == 0 && input_has_ended(s)) {
        // No block before the end: the input ends short, and the position
        // stays at the frames delivered.
        f->at_end = 1;
        f->loss.frames_skipped = (int64_t)(f->length - f->position);
        return;
    }
    if (!f->anchored || !lib_input_seekable(&f->input)) {
        f->anchored = 0;
        return;
    }
    const uint64_t fetched = f->input.offset;
    const int failed = f->input.failed;
    const uint64_t resume = fetched - unread_input(s);
    uint64_t block = 0;
    const int known = block_starts_number_at(f, resume, &block);
    // The walk moved the input: back to where the stream reads on.
    if (lib_input_seek(&f->input, fetched) != 0) {
        f->at_end = 1;
        return;
    }
    f->input.failed = failed;
    if (!known) {
        f->anchored = 0;
        return;
    }
    uint64_t at = block * f->block_frames;
    if (at > f->length) at = f->length;
    if (at < f->position) at = f->position;
    f->resume_position = at;
    f->loss.frames_skipped = (int64_t)(at - f->position);
}

// Returns the pending loss: the position goes to where decoding picked up.
long take_loss(tarqa_file *f) {
    f->loss_pending = 0;
    f->position = f->resume_position;
    f->core_frames = f->resume_position;
    return TARQA_ERR_LOSS;
}

// Whether the next block can be decoded straight to `to`, which has room for
// `bytes`: no PCM is held (the buffer's delivered PCM is let go, as the
// process call does), the block's PCM and the last group's tail behind it
// fit, and `to` has the alignment the conversion's vector stores need. The
// frames and the stream's states are those of the process call; only the
// copy out of the PCM buffer is saved.
int direct_fits(stream_record *s, const int16_t *to, uint32_t bytes) {
    if (s->pcm_available != s->pcm_delivered || s->seek_pending) return 0;
    if ((reinterpret_cast<uintptr_t>(to) & (STREAM_BLOCK_ALIGN - 1)) != 0) return 0;
    if (bytes < stream_block_write_bytes(s)) return 0;
    s->pcm_available = 0;
    s->pcm_delivered = 0;
    return 1;
}

// Decodes up to `frames` frames into `out` and moves the position on.
// Returns the frames delivered, or TARQA_ERR_LOSS when a loss comes before
// any frame; a loss after some frames is returned by the next call.
long read_s16(tarqa_file *f, int16_t *out, uint64_t frames) {
    if (f->loss_pending) return take_loss(f);
    if (f->at_end || !f->stream) return 0;
    const uint64_t left = f->length - f->position;
    if (frames > left) frames = left;
    if (frames == 0) {
        f->at_end = 1;
        note_block_count(f);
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
        // A seek's look at the block it landed on may have lost framing.
        if (s->resync_pending) {
            lost = 1;
            break;
        }
        int16_t *const to = out + got * f->plan.header.channels;
        const uint32_t bytes = (uint32_t)((frames - got) * fb);
        const uint32_t n = (direct_fits(s, to, bytes) ? stream_decode_next_block(s, to)
                                                      : stream_process(s, to, bytes)) /
                           fb;
        got += n;
        f->core_frames += n;
        if (s->resync_pending) {
            lost = 1;
            break;
        }
        if (n == 0 && input_has_ended(s)) {
            f->at_end = 1;
            note_block_count(f);
            // The input ended short of the length the header states.
            if (f->position + got < f->length) {
                note_loss(f, (int64_t)(f->length - f->position - got));
                f->resume_position = f->position + got;
                lost = 1;
            }
            break;
        }
    }
    f->position += got;
    if (lost) {
        if (s->resync_pending) settle_loss(f);
        f->loss_pending = 1;
        if (got == 0) return take_loss(f);
    }
    return (long)got;
}

enum restart_status { RESTART_OK, RESTART_FAILED };

// Sets the stream up as open left it (buffers empty, every tail zero, the
// first-frame state set) with its input at block `block`, which starts at
// `offset`; for a block after the first, the groups are marked as past
// their first block, as a linear decode leaves them. The position is the
// block's first frame.
restart_status restart_at(tarqa_file *f, uint64_t block, uint64_t offset) {
    // The seek table is read again from behind the header.
    if (lib_input_seek(&f->input, CONTAINER_HEADER_BYTES) != 0) return RESTART_FAILED;
    stream_close(f->stream);
    f->stream =
        stream_open_init(f->block, &f->plan, lib_fetch, reinterpret_cast<tq_word>(&f->input));
    f->position = block * f->block_frames;
    f->core_frames = f->position;
    f->anchored = 1;
    f->at_end = 0;
    f->loss_pending = 0;
    if (!f->stream) {
        // The seek table no longer reads: the handle can only be closed.
        f->at_end = 1;
        return RESTART_FAILED;
    }
    if (block != 0) {
        if (lib_input_seek(&f->input, offset) != 0) return RESTART_FAILED;
        stream_set_input_position(f->stream, (uint32_t)offset);
        for (uint32_t g = 0; g < f->stream->group_count; ++g)
            f->stream->group_decoder[g]->first_frame = 0;
    }
    return RESTART_OK;
}

// Decodes on and throws the frames away until the position reaches
// `target`, through losses as a read goes through them; a loss may take the
// position past the target. Stops early at the end.
void drop_to(tarqa_file *f, uint64_t target) {
    int16_t scratch[1024];
    const uint64_t per_call = sizeof scratch / f->frame_bytes;
    while (f->position < target) {
        const uint64_t want = target - f->position;
        const long n = read_s16(f, scratch, want < per_call ? want : per_call);
        if (n == 0) break;
    }
}

// At a block's first frame, decodes that block into the stream's PCM
// buffer for the next read, so that a seek landing on a lost block moves on
// to the next block found. Returns 1 when it met a loss.
int decode_ahead(tarqa_file *f) {
    int lost = 0;
    int16_t scratch[CONTAINER_MAX_CHANNELS];
    while (!f->at_end && !f->loss_pending && f->stream && f->position < f->length) {
        stream_record *s = f->stream;
        if (s->pcm_available != s->pcm_delivered) break;  // inside a block
        s->pcm_available = 0;
        s->pcm_delivered = 0;
        if (!s->resync_pending) {
            const uint32_t n = stream_decode_next_block(s, s->pcm_buffer);
            if (n != 0) {
                s->pcm_available = n;
                s->pcm_delivered = 0;
                break;
            }
            if (!s->resync_pending) break;
        }
        // The read passes the loss: the position goes where decoding picks
        // up, or stays where the input ended.
        if (read_s16(f, scratch, 1) != TARQA_ERR_LOSS) break;
        lost = 1;
    }
    return lost;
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
    // The losses passed on the way to the target are not the reader's: the
    // loss record stays as it was unless the target itself was lost.
    const int had_loss = f->have_loss;
    const tarqa_loss loss = f->loss;
    // Blocks j..k-1 decoded from a fresh stream give block k the group
    // state a linear decode gives it once every group has been written in
    // them; with j = 0 the decode is the linear one. A group's tail is only
    // ever written whole, from its own block, so a tail still zero after
    // the decode means the group may not have been written and j goes
    // further back; the doubling keeps the work within twice the blocks
    // needed. A block j the walk of the headers cannot reach (damage on the
    // way) is replaced by the last block in front of the damage, and the
    // decode goes through the damage as a linear decode does.
    // A loss whose resumption block the headers do not tell leaves the
    // position counting the frames delivered, and where decoding picks up
    // again depends on what the stream held when framing was lost: past
    // such a loss only the decode from the first block is the linear one.
    uint64_t back = 1;
    uint64_t j = 0;
    for (;;) {
        j = k >= back ? k - back : 0;
        uint64_t offset = 0;
        block_starts_reachable(f, &j, &offset);
        if (restart_at(f, j, offset) != RESTART_OK) return (int)fail(f, TARQA_ERR_SEEK_FAILED);
        if (k == 0) break;
        drop_to(f, k * f->block_frames);
        if (j == 0) break;
        if (!f->anchored) {
            back = k;
            continue;
        }
        if (every_group_written(f->stream)) break;
        back = 2 * (k - j);
    }
    // Within block k: drop the frames before the target.
    drop_to(f, target);
    if (!f->anchored && j != 0) {
        if (restart_at(f, 0, 0) != RESTART_OK) return (int)fail(f, TARQA_ERR_SEEK_FAILED);
        drop_to(f, target);
    }
    if (decode_ahead(f) || f->position != target) {
        // The target was lost: the position is the first frame of the block
        // where decoding picked up, and the next read reports the loss.
        f->loss_pending = 1;
        f->resume_position = f->position;
    } else {
        f->have_loss = had_loss;
        f->loss = loss;
    }
    return TARQA_OK;
}

}  // extern "C"
