// The stream allocation: record, block_ends, input buffer, decoder records
// and decoded-PCM buffer, each part at a multiple of 64 bytes from the start
// of the block. All sizes come from the file, so every step is checked
// against 32-bit overflow.
#include "stream/stream_layout.h"

#include "decoder/decoder_setup.h"

namespace {

// a + b, or 0 with *ok cleared when it does not fit in 32 bits.
uint32_t checked_add(uint32_t a, uint32_t b, int *ok) {
    uint32_t sum = a + b;
    if (sum < a) *ok = 0;
    return sum;
}

uint32_t checked_mul(uint32_t a, uint32_t b, int *ok) {
    uint64_t product = (uint64_t)a * b;
    if (product > 0xFFFFFFFFu) *ok = 0;
    return (uint32_t)product;
}

uint32_t checked_align(uint32_t offset, int *ok) {
    return checked_add(offset, STREAM_PART_ALIGN - 1, ok) & ~(STREAM_PART_ALIGN - 1);
}

}  // namespace

int stream_layout_compute(uint32_t record_bytes, uint32_t channels, uint32_t sample_rate,
                          uint32_t largest_block, uint32_t seek_entry_count, stream_layout *out) {
    if (channels == 0 || channels > CONTAINER_MAX_CHANNELS || sample_rate == 0) return 0;

    int ok = 1;
    stream_layout l = {};
    l.frame_length = frame_length_for_rate(sample_rate);
    l.group_count = (channels + 1) / 2;
    for (uint32_t g = 0; g < l.group_count; ++g) {
        l.group_channels[g] = (g * 2 + 1 < channels) ? 2u : 1u;
        l.group_record_bytes[g] = decoder_record_size(sample_rate, l.group_channels[g]);
        l.decoder_bytes = checked_add(l.decoder_bytes, l.group_record_bytes[g], &ok);
    }

    // The first block lies at 24 + 2 * seek_entry_count; that offset must
    // fit as well as the table itself.
    checked_add(CONTAINER_HEADER_BYTES, checked_mul(2, seek_entry_count, &ok), &ok);
    uint32_t block_ends_bytes = checked_mul(4, seek_entry_count, &ok);
    uint32_t max_block_bytes = checked_add(largest_block, BLOCK_HEADER_BYTES, &ok);
    l.input_capacity = checked_mul(2, max_block_bytes, &ok);
    l.pcm_bytes = channels * l.frame_length * 2 + channels * 1024 + 160;

    l.block_ends_offset = checked_align(record_bytes, &ok);
    uint32_t end = checked_add(l.block_ends_offset, block_ends_bytes, &ok);
    l.input_offset = checked_align(end, &ok);
    end = checked_add(l.input_offset, l.input_capacity, &ok);
    l.decoder_offset = checked_align(end, &ok);
    end = checked_add(l.decoder_offset, l.decoder_bytes, &ok);
    l.pcm_offset = checked_align(end, &ok);
    end = checked_add(l.pcm_offset, l.pcm_bytes, &ok);
    l.total_bytes = checked_align(end, &ok);

    if (!ok) return 0;
    *out = l;
    return 1;
}
