/*
 * Marks the padding of a stream's single allocation as unaddressable in AddressSanitizer builds
 * and lifts the marks before the memory is given back. Poisoning uses the layout its caller passes
 * in, while unpoisoning works the layout out again from the header in the record, so that header
 * must still hold its opening values.
 */
#include "stream/stream_poison.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TARQA_POISON_GAPS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARQA_POISON_GAPS 1
#endif
#endif

#if defined(TARQA_POISON_GAPS)

namespace {

void poison_between(uint8_t *block, uint32_t from, uint32_t to) {
    // Parts that touch leave no gap, and the test also stops the unsigned difference from
    // wrapping.
    if (to > from) ASAN_POISON_MEMORY_REGION(block + from, to - from);
}

}  // namespace

void stream_poison_gaps(uint8_t *block, uint32_t record_bytes, uint32_t seek_entry_count,
                        const stream_layout *l) {
    poison_between(block, record_bytes, l->block_ends_offset);
    poison_between(block, l->block_ends_offset + 4 * seek_entry_count, l->input_offset);
    poison_between(block, l->input_offset + l->input_capacity, l->decoder_offset);
    poison_between(block, l->decoder_offset + l->decoder_bytes, l->pcm_offset);
    poison_between(block, l->pcm_offset + l->pcm_bytes, l->total_bytes);
}

void stream_unpoison(stream_record *s) {
    stream_layout l;
    // The record keeps the largest block with its block header added, so that is subtracted before
    // recomputing.
    if (s != nullptr &&
        stream_layout_compute((uint32_t)sizeof(stream_record), s->header.channels,
                              s->header.sample_rate, s->header.max_block_bytes - BLOCK_HEADER_BYTES,
                              s->header.seek_entry_count, &l)) {
        ASAN_UNPOISON_MEMORY_REGION(s, l.total_bytes);
    }
}

#else

void stream_poison_gaps(uint8_t *, uint32_t, uint32_t, const stream_layout *) {}
void stream_unpoison(stream_record *) {}

#endif
