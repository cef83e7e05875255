// Finding the block framing again after it was lost.
//
// Each pass scans the buffered bytes from offset 0 for a sync word whose
// size field fits and behind whose payload the next sync word stands; drops
// the oldest max_block_bytes + 4 bytes when more than that are held;
// refills the buffer; and then checks the first few possible blocks that ran
// past the bytes buffered at the scan (the candidates), asking one byte more
// behind them than the scan does.
//
// The scan's verdict on an offset changes only while the block there runs
// past the buffered bytes (the offset is waiting): the bytes never change,
// a drop only moves them down, and the fill only grows. So after the first
// scan of a call only the remembered waiting offsets and the offsets not
// examined yet are looked at again, and each offset costs once while few
// offsets wait. Waiting offsets beyond what the list holds are found again
// by examining every offset from the first one not remembered, so dense
// runs of sync words are slower, never different.
//
// One call does a bounded share of the work: between two passes, once the
// bytes it has fetched and the offsets it has examined come to more than
// resync_call_budget, it returns with framing still lost, and the next
// call's first pass is the pass this one would have made next. A refill
// that delivers nothing for now ends the call too, with the buffer kept;
// the next call's first pass scans the same bytes and so repeats that refill
// and confirms the same candidates. Only when the input has ended is the
// buffer emptied.
#include <string.h>

#include "format/byte_order.h"
#include "stream/block_reader.h"

namespace {

// Waiting offsets one call remembers from one pass to the next.
const uint32_t REMEMBERED_WAITING = 64;
const uint32_t MIN_CALL_BUDGET = 65536;
const uint32_t NOT_FOUND = 0xFFFFFFFFu;

struct possible_block {
    uint32_t offset;
    uint32_t payload_size;
};

enum offset_verdict {
    OFFSET_PASSED,   // no block here, whatever input follows
    OFFSET_WAITING,  // a possible block that runs past the buffered bytes
    OFFSET_FOUND,    // a framed block: the next sync word stands behind it
};

// Waiting offsets in offset order. Every waiting offset below `next` is
// listed; every offset below `next` that is not listed is passed for good.
struct waiting_list {
    possible_block entries[REMEMBERED_WAITING];
    uint32_t count;
    uint32_t next;  // where examining resumes
};

// Moves the bytes from `offset` to the fill end to the start of the buffer.
void move_to_start(stream_record *s, uint32_t offset) {
    memmove(s->input_buffer, s->input_buffer + offset, s->input_fill - offset);
    s->input_fill -= offset;
}

void found_block_at(stream_record *s, uint32_t offset) {
    move_to_start(s, offset);
    s->input_read = 0;
    s->resync_pending = 0;
}

uint32_t sync_at(const stream_record *s, uint32_t offset) {
    return read_u16le(s->input_buffer + offset);
}

// The scan's test of offset i, for i + 4 < input_fill.
offset_verdict examine(const stream_record *s, uint32_t i, uint32_t *payload_size) {
    if (sync_at(s, i) != BLOCK_SYNC_WORD) return OFFSET_PASSED;
    const uint32_t size = read_u16le(s->input_buffer + i + 2);
    if (size > s->header.max_block_bytes) return OFFSET_PASSED;
    if (i + 8 + size <= s->input_fill) {
        return sync_at(s, i + 4 + size) == BLOCK_SYNC_WORD ? OFFSET_FOUND : OFFSET_PASSED;
    }
    *payload_size = size;
    return OFFSET_WAITING;
}

// One scan: the remembered waiting offsets, then the offsets from `next` on
// while i + 4 < input_fill, all in offset order, as a scan of every offset
// from 0 would meet them. Returns the first framed block's offset, or
// NOT_FOUND with the list brought up to date. Adds the offsets examined to
// `work`.
uint32_t scan(const stream_record *s, waiting_list *w, uint64_t *work) {
    uint32_t size = 0;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < w->count; ++k) {
        const uint32_t i = w->entries[k].offset;
        ++*work;
        const offset_verdict v = examine(s, i, &size);
        if (v == OFFSET_FOUND) return i;
        if (v == OFFSET_WAITING) w->entries[kept++] = w->entries[k];
    }
    w->count = kept;

    uint32_t first_unlisted = NOT_FOUND;
    uint32_t i = w->next;
    for (; i + BLOCK_HEADER_BYTES < s->input_fill; ++i) {
        ++*work;
        // Most offsets do not even hold the sync word's first byte.
        if (s->input_buffer[i] != (BLOCK_SYNC_WORD & 0xFFu)) continue;
        const offset_verdict v = examine(s, i, &size);
        if (v == OFFSET_FOUND) return i;
        if (v != OFFSET_WAITING) continue;
        if (w->count < REMEMBERED_WAITING) {
            w->entries[w->count].offset = i;
            w->entries[w->count].payload_size = size;
            ++w->count;
        } else if (first_unlisted == NOT_FOUND) {
            first_unlisted = i;
        }
    }
    w->next = first_unlisted != NOT_FOUND ? first_unlisted : i;
    return NOT_FOUND;
}

// After the first `dropped` bytes were dropped: the list in the moved
// buffer's offsets. Returns how many of the first `candidates` entries went.
uint32_t drop_from_list(waiting_list *w, uint32_t dropped, uint32_t candidates) {
    uint32_t gone = 0;
    while (gone < w->count && w->entries[gone].offset < dropped) ++gone;
    for (uint32_t k = gone; k < w->count; ++k) {
        w->entries[k - gone].offset = w->entries[k].offset - dropped;
        w->entries[k - gone].payload_size = w->entries[k].payload_size;
    }
    w->count -= gone;
    w->next = w->next > dropped ? w->next - dropped : 0;
    return gone < candidates ? gone : candidates;
}

}  // namespace

uint32_t resync_call_budget(const stream_record *s) {
    const uint32_t capacity = s->input_capacity;
    if (capacity > 0xFFFFFFFFu / 4) return 0xFFFFFFFFu;
    return 4 * capacity > MIN_CALL_BUDGET ? 4 * capacity : MIN_CALL_BUDGET;
}

void resync_stream(stream_record *s) {
    if (s->input_read > s->input_fill) s->input_read = s->input_fill;
    if (s->input_read != 0) {
        move_to_start(s, s->input_read);
        s->input_read = 0;
    }
    const uint32_t drop = s->header.max_block_bytes + BLOCK_HEADER_BYTES;
    const uint64_t budget = resync_call_budget(s);
    uint64_t work = 0;

    waiting_list w;
    w.count = 0;
    w.next = 0;
    // A pass kept from the call before confirms only the candidates it
    // still had.
    uint32_t candidate_limit = RESYNC_CANDIDATES;
    if (s->resync_candidates_dropped != 0) {
        candidate_limit = s->resync_candidates_dropped < RESYNC_CANDIDATES
                              ? RESYNC_CANDIDATES - s->resync_candidates_dropped
                              : 0;
        s->resync_candidates_dropped = 0;
    }

    for (;;) {
        const uint32_t found = scan(s, &w, &work);
        if (found != NOT_FOUND) {
            found_block_at(s, found);
            return;
        }
        // The candidates: the first waiting offsets, at most the limit.
        uint32_t candidates = w.count < candidate_limit ? w.count : candidate_limit;
        candidate_limit = RESYNC_CANDIDATES;

        if (s->input_fill > drop) {
            move_to_start(s, drop);
            candidates -= drop_from_list(&w, drop, candidates);
        }

        const uint32_t got =
            fetch_input(s, s->input_buffer + s->input_fill, s->input_capacity - s->input_fill);
        if (got == 0) {
            if (input_has_ended(s)) {
                s->input_fill = 0;
                s->input_read = 0;
                s->resync_pending = 0;
            } else {
                s->resync_candidates_dropped = RESYNC_CANDIDATES - candidates;
            }
            return;
        }
        s->input_fill += got;
        s->input_position += got;
        work += got;

        // Confirm: the following header must be buffered with at least one
        // byte behind it.
        for (uint32_t c = 0; c < candidates; ++c) {
            const uint32_t b = w.entries[c].offset;
            const uint32_t size = w.entries[c].payload_size;
            if (b + size + 8 < s->input_fill && sync_at(s, b + 4 + size) == BLOCK_SYNC_WORD) {
                found_block_at(s, b);
                return;
            }
        }

        if (work > budget) return;
    }
}
