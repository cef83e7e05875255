// Under AddressSanitizer the padding between the parts of a stream's one
// allocation is poisoned from open to close, so that an overrun from one
// part into the next is reported where it happens, and the host's own
// guards around the block are poisoned too. In other builds there is
// nothing to check and the test is skipped.
#include <gtest/gtest.h>

#include "stream/stream_layout.h"
#include "stream/stream_record.h"
#include "tests/robust/robust_streams.h"
#include "tests/support/sanitizer_build.h"

namespace {

#if defined(TARQA_ADDRESS_SANITIZED)
bool poisoned(const void *p) { return __asan_address_is_poisoned(p) != 0; }
bool usable(const void *p, size_t n) {
    return __asan_region_is_poisoned(const_cast<void *>(p), n) == nullptr;
}
#endif

TEST(PartPoisoning, EveryGapBetweenPartsIsPoisonedWhileTheStreamIsOpen) {
#if !defined(TARQA_ADDRESS_SANITIZED)
    GTEST_SKIP() << "not an AddressSanitizer build";
#else
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    // Three channels (two decoder records) and a largest block whose input
    // buffer does not end on a multiple of 64: every part leaves a gap.
    const spectra_stream s = random_stream(3, 22050, 2, 3);
    tarqa::container_options o;
    o.largest_block = 1001;
    const tarqa::container box = s.build(o);
    host_stream stream(p, box.data);
    ASSERT_TRUE(stream.open());
    const stream_record *r = static_cast<const stream_record *>(stream.handle);
    const uint8_t *base = reinterpret_cast<const uint8_t *>(r);
    stream_layout l;
    ASSERT_EQ(1, stream_layout_compute(uint32_t(sizeof(stream_record)), 3, 22050, 1001,
                                       r->header.seek_entry_count, &l));

    struct part {
        const char *what;
        uint32_t offset, bytes, next;
    };
    const part parts[] = {
        {"record", 0, uint32_t(sizeof(stream_record)), l.block_ends_offset},
        {"block_ends", l.block_ends_offset, 4 * r->header.seek_entry_count, l.input_offset},
        {"input buffer", l.input_offset, l.input_capacity, l.decoder_offset},
        {"decoder records", l.decoder_offset, l.decoder_bytes, l.pcm_offset},
        {"decoded PCM", l.pcm_offset, l.pcm_bytes, l.total_bytes},
    };
    for (const part &q : parts) {
        SCOPED_TRACE(q.what);
        EXPECT_TRUE(usable(base + q.offset, q.bytes));
        ASSERT_LT(q.offset + q.bytes, q.next) << "the test needs a gap behind every part";
        EXPECT_TRUE(poisoned(base + q.offset + q.bytes));
        EXPECT_TRUE(poisoned(base + q.next - 1));
    }
    EXPECT_EQ(base + l.input_offset, r->input_buffer);
    EXPECT_EQ(base + l.pcm_offset, reinterpret_cast<const uint8_t *>(r->pcm_buffer));
    // The host's guards around the block.
    EXPECT_TRUE(poisoned(base - 1));
    EXPECT_TRUE(poisoned(base + l.total_bytes));

    // Decoding works inside the parts only; closing opens the block again
    // before the host takes it back.
    EXPECT_EQ(2u * s.block_bytes(), stream.decode_all(4096).size());
    EXPECT_EQ(0u, ktr_mem_check_guards());
#endif
}

}  // namespace
