// The container's header, seek table and block header, against byte images
// written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/block_header.h"
#include "format/container_header.h"
#include "format/seek_table.h"

namespace {

// Checks that the container's structures are read and written in little-endian order, with
// hand-written bytes as the reference. One table of header cases drives both directions: the read
// test goes from bytes to fields, the write test from fields back to bytes, so the two functions
// cannot agree on a shared mistake. The seek table and block header tests work on short literals,
// where each offset and sum can be worked out by hand. No test depends on another or leaves state
// behind.
struct header_case {
    const char *what;
    uint8_t raw[CONTAINER_HEADER_BYTES];
    container_header fields;
    bool has_magic;
};

// The initializers follow the order of the fields in container_header, which is also their order
// in the 24 bytes. In the first case 0x44, 0xAC is 0xAC44 = 44100 and 0x10, 0x27, 0x00, 0x00 is
// 0x2710 = 10000.
const header_case header_cases[] = {
    {"stereo 44100",
     {0x31, 0x46, 0x43, 0x42, 0x00, 0x02, 0x44, 0xAC, 0x10, 0x27, 0x00, 0x00,
      0x04, 0x01, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
     {CONTAINER_MAGIC, 0, 2, 44100, 10000, 260, 800, 2},
     true},
    // Every byte of every field distinct, so a field read from the wrong
    // offset or in the wrong order shows.
    {"distinct bytes",
     {0x31, 0x46, 0x43, 0x42, 0xA5, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
      0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF1, 0xF2, 0xF3, 0xF4},
     {CONTAINER_MAGIC, 0xA5, 8, 0x2211, 0x66554433u, 0xAA998877u, 0xEEDDCCBBu, 0xF4F3F2F1u},
     true},
    {"magic byte-swapped",
     {0x42, 0x43, 0x46, 0x31, 0x00, 0x01, 0x11, 0x2B, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x31464342u, 0, 1, 11025, 0, 0, 0, 0},
     false},
};

void expect_same(const container_header &want, const container_header &got, const char *what) {
    EXPECT_EQ(want.magic, got.magic) << what;
    EXPECT_EQ(want.reserved, got.reserved) << what;
    EXPECT_EQ(want.channels, got.channels) << what;
    EXPECT_EQ(want.sample_rate, got.sample_rate) << what;
    EXPECT_EQ(want.total_samples, got.total_samples) << what;
    EXPECT_EQ(want.largest_block, got.largest_block) << what;
    EXPECT_EQ(want.file_size, got.file_size) << what;
    EXPECT_EQ(want.seek_entry_count, got.seek_entry_count) << what;
}

TEST(ContainerHeader, ReadsEachFieldFromItsBytes) {
    for (const header_case &c : header_cases) {
        const container_header h = container_header_read(c.raw);
        expect_same(c.fields, h, c.what);
        // The magic check is compared apart from the fields, because a header without the magic is
        // still read in full: the swapped case yields its 11025 and only the check turns it down.
        EXPECT_EQ(c.has_magic, container_header_has_magic(&h) != 0) << c.what;
    }
}

TEST(ContainerHeader, WritesTheBytesItReads) {
    for (const header_case &c : header_cases) {
        uint8_t raw[CONTAINER_HEADER_BYTES];
        container_header_write(&c.fields, raw);
        EXPECT_EQ(std::vector<uint8_t>(c.raw, c.raw + CONTAINER_HEADER_BYTES),
                  std::vector<uint8_t>(raw, raw + CONTAINER_HEADER_BYTES))
            << c.what;
    }
}

// The table starts after the 24 header bytes and takes two bytes an entry, so three entries put
// the first block at 24 + 3 * 2 = 30.
TEST(SeekTable, FirstBlockLiesBehindTheTable) {
    EXPECT_EQ(24u, container_first_block_offset(0));
    EXPECT_EQ(30u, container_first_block_offset(3));
    // A header may claim any count; the offset is not cut to 32 bits.
    EXPECT_EQ(24u + 2u * 0xFFFFFFFFull, container_first_block_offset(0xFFFFFFFFu));
}

TEST(SeekTable, EndsAreRunningSumsOfTheEntries) {
    const uint8_t entries[] = {0x10, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12};
    uint32_t ends[4] = {};
    // Entries are sizes, and the sums start from the offset passed in, here 30. The ends are 30 +
    // 16 = 46, 46 + 0 = 46, 46 + 65535 = 65581 and 65581 + 4660 = 70241; the last one is also the
    // return value.
    EXPECT_EQ(30u + 0x10 + 0xFFFF + 0x1234, seek_table_read_ends(entries, 4, 30, ends));
    EXPECT_EQ(46u, ends[0]);
    EXPECT_EQ(46u, ends[1]);  // a stretch of no bytes
    EXPECT_EQ(46u + 0xFFFF, ends[2]);
    EXPECT_EQ(46u + 0xFFFF + 0x1234, ends[3]);

    // Unsigned 32-bit sums wrap.
    uint32_t wrapped = 0;
    EXPECT_EQ(0x0Fu, seek_table_read_ends(entries, 1, 0xFFFFFFFFu, &wrapped));
    EXPECT_EQ(0x0Fu, wrapped);
}

TEST(SeekTable, EntryIsLittleEndian) {
    uint8_t raw[SEEK_ENTRY_BYTES];
    seek_entry_write(raw, 0xBEEF);
    EXPECT_EQ(0xEF, raw[0]);
    EXPECT_EQ(0xBE, raw[1]);
    uint32_t end = 0;
    seek_table_read_ends(raw, 1, 0, &end);
    EXPECT_EQ(0xBEEFu, end);
}

TEST(BlockHeader, SyncWordAndPayloadSize) {
    const struct {
        uint8_t raw[BLOCK_HEADER_BYTES];
        bool sync;
        uint32_t payload;
    } cases[] = {
        {{0x99, 0x99, 0x00, 0x00}, true, 0},
        {{0x99, 0x99, 0xFF, 0xFF}, true, BLOCK_PAYLOAD_LARGEST},
        {{0x99, 0x99, 0x34, 0x12}, true, 0x1234},
        {{0x99, 0x98, 0x34, 0x12}, false, 0x1234},
        {{0x98, 0x99, 0x01, 0x00}, false, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.sync, block_sync_at(c.raw) != 0);
        EXPECT_EQ(c.payload, block_payload_size(c.raw));
        // The payload size does not count the header's four bytes: 0x1234 is 4660, which makes a
        // block of 4664 bytes.
        EXPECT_EQ(BLOCK_HEADER_BYTES + c.payload, block_total_bytes(c.raw));
        // The writer is given no sync word, only a payload size, so a case with a broken sync word
        // cannot come back from it. The sizes of such cases are still checked above.
        if (!c.sync) continue;
        uint8_t written[BLOCK_HEADER_BYTES];
        block_header_write(written, c.payload);
        EXPECT_EQ(std::vector<uint8_t>(c.raw, c.raw + 4),
                  std::vector<uint8_t>(written, written + 4));
    }
    EXPECT_EQ(65539u, BLOCK_LARGEST_POSSIBLE);
}

}  // namespace
