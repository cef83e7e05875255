// Inputs the fuzz harnesses found to break a rule a host relies on, each
// kept as the case that showed the fault.
#include <gtest/gtest.h>

#include "encoder/container_writer.h"
#include "tests/stream/stream_fixture.h"

namespace {

// A seek past every block boundary skips to the header's file size. A
// header claiming nearly 4 GiB over a 16-byte input buffer once made the
// skip ask the host for every 16-byte chunk of it: 268 million fetches in
// one process call, all but the first of them after the input had ended.
TEST(FoundFaults, ASeekSkipStopsFetchingOnceTheInputHasEnded) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const uint32_t file_size = 0xFFFFFFF0u;
    tarqa::bytes data = tarqa::make_header(tarqa::container_magic, 0, 1, 11025, 480,
                                           /*largest_block=*/4, file_size, 1);
    tarqa::put_u16le(data, 8);  // one seek entry: block_ends = {34}
    for (int i = 0; i < 8; ++i) data.push_back(uint8_t(i));
    host_stream s(p, data);
    ASSERT_TRUE(s.open());
    const uint32_t calls_after_open = ktr_source_calls(s.source);

    EXPECT_EQ(1u, s.set_seek_position(100));
    EXPECT_TRUE(s.pull(64).empty());
    // The 8 bytes behind the table, then one empty fetch, then no more.
    EXPECT_LE(ktr_source_calls(s.source) - calls_after_open, 3u);
    // The whole skip still counts as made.
    EXPECT_EQ(file_size, s.u32(PROPERTY_POSITION));
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

}  // namespace
