// Stream open and close: the header read and the allocation worked out
// before anything is allocated, then the seek table and the decoder records
// set up in the caller's allocation.
#include "stream/stream_open.h"

#include <string.h>

#include "decoder/decoder_setup.h"
#include "format/container_header.h"
#include "format/seek_table.h"
#include "stream/stream_poison.h"

namespace {

// Seek-table entries fetched per call.
const uint32_t SEEK_CHUNK_ENTRIES = 128;

// The header as the stream keeps it, with the largest block (at most
// BLOCK_LARGEST_POSSIBLE) and its 4 bytes of room.
stream_header stream_header_from(const container_header *read, uint32_t largest_block) {
    stream_header h;
    h.magic = read->magic;
    h.reserved = read->reserved;
    h.channels = read->channels;
    h.sample_rate = read->sample_rate;
    h.total_samples = read->total_samples;
    h.max_block_bytes = largest_block + BLOCK_HEADER_BYTES;
    h.file_size = read->file_size;
    h.seek_entry_count = read->seek_entry_count;
    return h;
}

// Reads the seek table in chunks and stores the running block boundaries.
// Returns 0 when a chunk comes back short.
int read_block_ends(stream_record *s) {
    const uint32_t count = s->header.seek_entry_count;
    // The layout has checked that the first block's offset fits in 32 bits.
    uint32_t offset = (uint32_t)container_first_block_offset(count);
    uint8_t chunk[SEEK_ENTRY_BYTES * SEEK_CHUNK_ENTRIES];
    for (uint32_t done = 0; done < count;) {
        const uint32_t left = count - done;
        const uint32_t n = left < SEEK_CHUNK_ENTRIES ? left : SEEK_CHUNK_ENTRIES;
        const uint32_t bytes = SEEK_ENTRY_BYTES * n;
        if (s->fetch(s->user_value, chunk, bytes, TQ_FETCH_CONTINUE) != bytes) return 0;
        offset = seek_table_read_ends(chunk, n, offset, s->block_ends + done);
        done += n;
    }
    return 1;
}

}  // namespace

int stream_open_measure(tq_fetch_fn fetch, tq_word user, stream_open_plan *plan) {
    uint8_t raw[CONTAINER_HEADER_BYTES];
    if (fetch(user, raw, CONTAINER_HEADER_BYTES, TQ_FETCH_START) != CONTAINER_HEADER_BYTES) {
        return 0;
    }
    const container_header read = container_header_read(raw);
    if (!container_header_has_magic(&read)) return 0;

    const uint32_t rate = read.sample_rate;
    // A largest block beyond what any block can be (its header and a payload
    // of 65,535 bytes) describes nothing the input can hold; the stream is
    // sized and read as for the largest possible block, so a lying header
    // cannot make open ask for gigabytes.
    const uint32_t largest_block =
        read.largest_block < BLOCK_LARGEST_POSSIBLE ? read.largest_block : BLOCK_LARGEST_POSSIBLE;
    stream_layout layout;
    if (!stream_layout_compute((uint32_t)sizeof(stream_record), read.channels, rate, largest_block,
                               read.seek_entry_count, &layout)) {
        return 0;
    }
    const uint64_t duration_ms = (uint64_t)1000 * read.total_samples / rate;
    if (duration_ms > 0xFFFFFFFFu) return 0;

    plan->header = stream_header_from(&read, largest_block);
    plan->layout = layout;
    plan->duration_ms = (uint32_t)duration_ms;
    return 1;
}

stream_record *stream_open_init(void *memory, const stream_open_plan *plan, tq_fetch_fn fetch,
                                tq_word user) {
    const stream_header *header = &plan->header;
    const stream_layout *layout = &plan->layout;
    uint8_t *block = static_cast<uint8_t *>(memory);
    // Only the record is cleared here. The rest is written before it is read
    // (block_ends by the seek-table read, the input buffer by fetches) or
    // cleared once the seek table has been read, so that a header claiming a
    // huge table makes open touch no more of the block than the input fills.
    memset(block, 0, sizeof(stream_record));
    stream_poison_gaps(block, (uint32_t)sizeof(stream_record), header->seek_entry_count, layout);

    stream_record *s = reinterpret_cast<stream_record *>(block);
    s->pcm_buffer = reinterpret_cast<int16_t *>(block + layout->pcm_offset);
    s->input_buffer = block + layout->input_offset;
    s->block_ends = reinterpret_cast<uint32_t *>(block + layout->block_ends_offset);
    s->input_capacity = layout->input_capacity;
    s->user_value = user;
    s->fetch = fetch;
    s->header = *header;

    if (!read_block_ends(s)) {
        stream_unpoison(s);
        return 0;
    }
    s->duration_ms = plan->duration_ms;

    // The decoded-PCM buffer starts as silence and every tail cleared: a
    // group whose payload runs out before its first frame is decoded leaves
    // its tail unwritten, and the next block crossfades with it.
    // decoder_setup clears each record's fixed part itself.
    memset(block + layout->pcm_offset, 0, layout->pcm_bytes);
    const uint32_t rate = header->sample_rate;
    const uint32_t flags = header->channels > 2 ? DECODER_FLAG_PLANAR : 0u;
    uint8_t *record = block + layout->decoder_offset;
    s->group_count = layout->group_count;
    for (uint32_t g = 0; g < layout->group_count; ++g) {
        s->group_channels[g] = layout->group_channels[g];
        decoder_record *d = decoder_setup(record, rate, layout->group_channels[g], flags);
        memset(d->tail, 0, d->tail_bytes);
        s->group_decoder[g] = d;
        record += layout->group_record_bytes[g];
    }
    return s;
}

void *stream_close(stream_record *s) {
    stream_unpoison(s);
    return s;
}
