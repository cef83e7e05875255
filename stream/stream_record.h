// The per-stream state at the start of a stream's one allocation (see
// stream_open.h). Its address is the stream every stream function receives,
// and the host's stream handle.
#ifndef TARQA_STREAM_STREAM_RECORD_H
#define TARQA_STREAM_STREAM_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "decoder/decoder_record.h"
#include "format/container_format.h"
#include "stream/fetch_abi.h"

// The container header as the stream keeps it: field for field as read,
// except that the largest-block field holds largest_block + 4, with
// largest_block taken as at most BLOCK_LARGEST_POSSIBLE.
struct stream_header {
    uint32_t magic;
    uint8_t reserved;  // not interpreted
    uint8_t channels;
    uint16_t sample_rate;
    uint32_t total_samples;
    uint32_t max_block_bytes;  // largest_block (at most 65,539) + 4
    uint32_t file_size;
    uint32_t seek_entry_count;
};
static_assert(sizeof(stream_header) == CONTAINER_HEADER_BYTES, "header copy is 24 bytes");

struct stream_record {
    int16_t *pcm_buffer;      // decoded PCM of one block
    uint32_t pcm_available;   // bytes of PCM held in pcm_buffer
    uint32_t pcm_delivered;   // bytes of those already copied to the host
    tq_word user_value;       // first argument of every fetch
    tq_fetch_fn fetch;        // the input function (the host's, or an adapter's)
    uint32_t input_position;  // running input byte count ("Position")
    uint32_t seek_pending;    // the host set "Stream seek position"
    uint32_t resync_pending;  // block framing was lost
    stream_header header;
    uint32_t *block_ends;  // seek_entry_count input offsets
    uint32_t duration_ms;
    uint8_t *input_buffer;    // input_capacity bytes
    uint32_t input_fill;      // bytes held in input_buffer
    uint32_t input_read;      // offset of the first byte not yet consumed
    uint32_t input_capacity;  // 2 * max_block_bytes
    uint32_t group_count;
    uint32_t group_channels[CONTAINER_MAX_GROUPS];
    decoder_record *group_decoder[CONTAINER_MAX_GROUPS];
    // Fetches in a row, the last one included, that delivered nothing, with
    // no byte delivered between them: one means nothing for now, two that
    // the input has ended (see block_reader.h). A delivered byte,
    // UXA_stream_seek and a write of "Stream seek position" reset it.
    uint32_t input_ended;
    // Set when a resynchronisation pass ended at a refill that delivered
    // nothing for now: the places of that pass's candidate list taken by
    // candidates whose headers it dropped. The next pass, which carries the
    // kept pass on, confirms only the rest (see resync_stream.cpp).
    uint32_t resync_candidates_dropped;
};

// On 32-bit targets the fields up to group_decoder take 116 bytes and the
// record must leave the block-boundary table its place at offset 128.
static_assert(sizeof(void *) != 4 || offsetof(stream_record, group_decoder) == 100,
              "32-bit stream record fields end at 116 bytes");
static_assert(sizeof(void *) != 4 || sizeof(stream_record) <= 128,
              "32-bit stream record fits in 128 bytes");

#endif
