// Filling the caller's buffer with interleaved 16-bit PCM, first from PCM
// decoded earlier, then block by block.
#include "stream/stream_process.h"

#include <string.h>

#include "stream/block_framing.h"
#include "stream/block_reader.h"
#include "stream/decode_block.h"

uint32_t stream_process(stream_record *s, void *destination, uint32_t count) {
    uint8_t *out = static_cast<uint8_t *>(destination);
    uint32_t written = 0;

    // A fetch that delivers nothing ends the call once the PCM in hand is
    // delivered: the input has ended or paused, and asking again at once
    // would only keep the host busy. Nothing buffered is dropped.
    const uint32_t empty_fetches_before = s->input_ended;
    if (s->resync_pending) {
        resync_stream(s);
    } else if (s->seek_pending) {
        apply_pending_seek(s);
    }
    int ran_dry = s->input_ended > empty_fetches_before;
    if (count == 0) return 0;

    uint32_t wanted = count;
    for (;;) {
        if (s->pcm_available != 0) {
            const uint32_t held = s->pcm_available - s->pcm_delivered;
            const uint32_t n = wanted < held ? wanted : held;
            memcpy(out, reinterpret_cast<const uint8_t *>(s->pcm_buffer) + s->pcm_delivered, n);
            s->pcm_delivered += n;
            written += n;
            if (n == wanted) return written;
            out += n;
            wanted -= n;
            s->pcm_available = 0;
            s->pcm_delivered = 0;
        }

        // Framing still lost: resynchronisation stopped at a pause of the
        // input or at the end of its share of work for one call.
        if (s->resync_pending || ran_dry) return written;

        const uint32_t empty_fetches = s->input_ended;
        if (!buffer_block(s)) return written;
        ran_dry = s->input_ended > empty_fetches;
        switch (frame_block(s)) {
        case BLOCK_READY: decode_block(s); break;
        case BLOCK_WAIT: break;
        case BLOCK_LOST: s->resync_pending = 1; return written;
        }
        if (s->resync_pending) return written;
    }
}
