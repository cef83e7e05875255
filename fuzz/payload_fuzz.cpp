// Fuzz target: one channel group's section of a block payload through
// coefficient decoding and decode_group_frame, for every rate class and
// group shape. The input is a 3-byte control prefix and the payload:
//
//   byte 0     bits 0-1: rate class (0: 11025, 1: 22050, 2: 44100 Hz,
//              3: the rate in bytes 1-2, any 16-bit value)
//              bit 2: two channels; bit 3: planar flag; bit 4: not the
//              group's first frame (the tail is blended)
//   bytes 1-2  sample rate for class 3, little-endian
//
// Every buffer is a heap block of exactly its contractual size, so a read
// or write past one is caught by AddressSanitizer. The frame is decoded with
// the plain and with the SSE2 forms on the same tail; they may differ by one
// unit per value and nowhere more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/block_synthesis.h"
#include "decoder/coefficient_decoding.h"
#include "decoder/cpu_probe.h"
#include "decoder/decoder_setup.h"
#include "fuzz/fuzz_check.h"

namespace {

const uint32_t control_bytes = 3;
const uint32_t class_rates[3] = {11025, 22050, 44100};

struct aligned_free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using heap = std::unique_ptr<T, aligned_free>;

// A 16-byte aligned block of exactly `bytes` (a multiple of 16).
template <typename T>
heap<T> allocate(uint32_t bytes) {
    void *p = std::aligned_alloc(16, bytes);
    FUZZ_CHECK(p != nullptr);
    std::memset(p, 0, bytes);
    return heap<T>(static_cast<T *>(p));
}

// Decodes the channels of the group one after another with one reader, as
// decode_group_frame does, and checks what the reader may do.
void decode_channels(const decoder_record *d, const uint8_t *payload, uint32_t size) {
    const uint8_t *end = payload + size;
    const uint32_t f = d->frame_length;
    heap<float> coefficients = allocate<float>(f * 4);
    bit_reader reader{0, payload, 0};
    for (uint32_t c = 0; c < d->channel_count; ++c) {
        std::memset(coefficients.get(), 0, f * 4);
        const int ok =
            decode_coefficients(coefficients.get(), f, d->band_count, &reader, d->band_edges, end);
        FUZZ_CHECK(ok == 0 || ok == 1);
        FUZZ_CHECK(reader.bit_count <= 32);
        FUZZ_CHECK(reader.bit_count == 32 || (reader.bit_buffer >> reader.bit_count) == 0);
        const uintptr_t consumed = uintptr_t(reader.next_word) - uintptr_t(payload);
        FUZZ_CHECK(consumed % 4 == 0 && consumed <= (size + 3) / 4 * 4);
        for (uint32_t i = 0; i < f; ++i) FUZZ_CHECK(std::isfinite(coefficients.get()[i]));
    }
}

struct frame_result {
    heap<int16_t> output;
    heap<int16_t> tail;
    uint32_t consumed;
};

frame_result decode_frame(const synthesis_forms &forms, const decoder_record *d,
                          const int16_t *old_tail, uint32_t shift, const uint8_t *payload,
                          uint32_t size) {
    frame_result r{allocate<int16_t>(d->frame_bytes), allocate<int16_t>(d->tail_bytes), 0};
    std::memcpy(r.tail.get(), old_tail, d->tail_bytes);
    heap<float> scratch = allocate<float>(d->frame_length * d->channel_count * 4);
    r.consumed = decode_group_frame_with_forms(
        &forms, payload, d->frame_length, d->output_scale, d->channel_count, d->flags, d->cos_count,
        d->transform_table, r.output.get(), payload + size, d->band_count, d->band_edges,
        scratch.get(), d->tail_bytes, shift, r.tail.get());
    FUZZ_CHECK(r.consumed % 4 == 0 && r.consumed <= (size + 3) / 4 * 4);
    return r;
}

void run(const uint8_t *data, size_t size) {
    if (size < control_bytes) return;
    const uint8_t options = data[0];
    const uint32_t rate_class = options & 3u;
    const uint32_t rate =
        rate_class < 3 ? class_rates[rate_class] : uint32_t(data[1]) | uint32_t(data[2]) << 8;
    const uint32_t channels = (options & 4u) ? 2 : 1;
    const uint32_t flags = (options & 8u) ? DECODER_FLAG_PLANAR : 0u;
    const bool blend = (options & 16u) != 0;

    const uint32_t record_bytes = decoder_record_size(rate, channels);
    heap<decoder_record> memory = allocate<decoder_record>(record_bytes);
    const decoder_record *d = decoder_setup(memory.get(), rate, channels, flags);
    FUZZ_CHECK(d->record_size == record_bytes);
    for (uint32_t j = 0; j < d->band_count; ++j)
        FUZZ_CHECK(d->band_edges[j] < d->band_edges[j + 1]);

    // The payload alone in its own block: nothing behind it may be read.
    const uint32_t payload_size = uint32_t(size - control_bytes);
    std::unique_ptr<uint8_t[]> payload(new uint8_t[payload_size == 0 ? 1 : payload_size]);
    if (payload_size) std::memcpy(payload.get(), data + control_bytes, payload_size);

    decode_channels(d, payload.get(), payload_size);

    // A tail from an earlier frame: a pattern over the whole int16 range.
    heap<int16_t> old_tail = allocate<int16_t>(d->tail_bytes);
    for (uint32_t i = 0; i < d->tail_bytes / 2; ++i) old_tail.get()[i] = int16_t(i * 7919u);
    const uint32_t shift = blend ? d->crossfade_shift : 0;

    const frame_result plain = decode_frame(synthesis_forms_for_cpu(0), d, old_tail.get(), shift,
                                            payload.get(), payload_size);
    if ((probe_cpu_features() & CPU_SSE2) == 0) return;
    const frame_result sse2 = decode_frame(synthesis_forms_for_cpu(CPU_SSE2 | CPU_MMX), d,
                                           old_tail.get(), shift, payload.get(), payload_size);
    FUZZ_CHECK(plain.consumed == sse2.consumed);
    // Values the frame writes: everything delivered plus the new tail.
    if (plain.consumed == 0) return;
    for (uint32_t i = 0; i < d->frame_bytes / 2; ++i) {
        FUZZ_CHECK(std::abs(plain.output.get()[i] - sse2.output.get()[i]) <= 1);
    }
    for (uint32_t i = 0; i < d->tail_bytes / 2; ++i) {
        FUZZ_CHECK(std::abs(plain.tail.get()[i] - sse2.tail.get()[i]) <= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}
