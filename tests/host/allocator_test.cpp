// The stand-in host's allocator catches what it exists to catch: overruns
// either side of a block, leaks at unload, bad frees, refused allocations,
// and code that assumes more alignment than 16 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/ktr32.h"
#include "tests/support/sanitizer_build.h"

namespace {

class Allocator : public testing::Test {
protected:
    void SetUp() override {
        ktr_mem_set_quiet(1);
        // The reset comes before the snapshot, so that `before` holds what is still live after it.
        // Taken the other way round, the snapshot would carry counts from earlier tests.
        ktr_mem_reset_stats();
        ktr_mem_get_stats(&before);
    }
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave a refusal, a low
    // limit or an odd alignment to the tests that follow.
    void TearDown() override {
        ktr_mem_refuse_nth(0);
        ktr_mem_set_alignment_offset(16);
        ktr_mem_set_limit(KTR_MEM_DEFAULT_LIMIT);
        ktr_mem_set_quiet(0);
        ktr_mem_set_census(0);
    }
    static ktr_mem_stats stats() {
        ktr_mem_stats s;
        ktr_mem_get_stats(&s);
        return s;
    }
    ktr_mem_stats before{};
};

// A remainder of 16 modulo 64 means that the address divides by 16 but not by 32 or 64. Code that
// needs wider alignment then fails here every time instead of by chance. The sizes lie around the
// multiples of 16 and 64, and size 0 must give a real block as well.
TEST_F(Allocator, DefaultBlocksAreAlignedTo16ButNot64) {
    std::vector<void *> blocks;
    for (uint32_t size : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 1000u, 4096u, 100000u}) {
        void *block = HOV_mem_alloc_lock(size);
        ASSERT_NE(nullptr, block) << size;
        EXPECT_EQ(16u, reinterpret_cast<uintptr_t>(block) % 64) << size;
        blocks.push_back(block);
    }
    for (void *block : blocks) EXPECT_EQ(1u, HOV_mem_free_lock(block));
    EXPECT_EQ(0u, stats().guard_faults);
    EXPECT_EQ(0u, stats().bad_frees);
}

TEST_F(Allocator, AlignmentOffsetIsSwitchable) {
    for (uint32_t offset : {0u, 16u, 32u, 48u}) {
        ASSERT_EQ(1, ktr_mem_set_alignment_offset(offset));
        void *block = HOV_mem_alloc_lock(100);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(offset, reinterpret_cast<uintptr_t>(block) % 64);
        HOV_mem_free_lock(block);
    }
    // 8 and 17 are not multiples of 16, and 64 and 80 lie outside one 64-byte step. The loop above
    // ended on 48, so the block allocated next must still show 48.
    for (uint32_t offset : {8u, 17u, 64u, 80u}) EXPECT_EQ(0, ktr_mem_set_alignment_offset(offset));
    void *block = HOV_mem_alloc_lock(100);
    EXPECT_EQ(48u, reinterpret_cast<uintptr_t>(block) % 64) << "a refused offset changed it";
    HOV_mem_free_lock(block);
}

// With a = 100 and b = 300 the live bytes rise to 400, fall to 100 when b is freed and reach 150
// with c. The peak stays at 400, and the allocation count is 3 because frees do not lower it.
TEST_F(Allocator, AccountsLiveBlocksBytesAndPeak) {
    void *a = HOV_mem_alloc_lock(100);
    void *b = HOV_mem_alloc_lock(300);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(before.live_blocks + 2, stats().live_blocks);
    EXPECT_EQ(before.live_bytes + 400, stats().live_bytes);
    HOV_mem_free_lock(b);
    // Asked before the next allocation, which may reuse b's address.
    uint32_t size = 0;
    EXPECT_EQ(0, ktr_mem_block_size(b, &size));
    void *c = HOV_mem_alloc_lock(50);
    ktr_mem_stats now = stats();
    EXPECT_EQ(before.live_blocks + 2, now.live_blocks);
    EXPECT_EQ(before.live_bytes + 150, now.live_bytes);
    EXPECT_EQ(before.live_bytes + 400, now.peak_bytes);
    EXPECT_EQ(3u, now.allocations);
    EXPECT_EQ(1, ktr_mem_block_size(c, &size));
    EXPECT_EQ(50u, size);
    HOV_mem_free_lock(a);
    HOV_mem_free_lock(c);
    EXPECT_EQ(before.live_blocks, stats().live_blocks);
    EXPECT_EQ(before.live_bytes, stats().live_bytes);
}

TEST_F(Allocator, NewBlocksAreNotCleared) {
    const uint32_t size = 256;
    unsigned char *block = static_cast<unsigned char *>(HOV_mem_alloc_lock(size));
    ASSERT_NE(nullptr, block);
    // Every byte must be nonzero, so that code which takes fresh memory for cleared memory goes
    // wrong visibly. The census test below relies on this when it writes zeros.
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < size; ++i) zeros += block[i] == 0;
    EXPECT_EQ(0u, zeros);
    HOV_mem_free_lock(block);
}

// The census counts the bytes that no longer hold the fill, and gives the end as the last such
// offset plus one. Writes at 10 and 70000 give 2 written bytes and an end of 70001, however large
// the gap between them.
TEST_F(Allocator, CensusAtFreeFindsTheBytesWritten) {
    struct census_case {
        const char *what;
        uint32_t size;
        std::vector<uint32_t> written;  // offsets given a value other than the fill
        uint32_t expected_end;
    };
    const census_case cases[] = {
        {"nothing written", 4096, {}, 0},
        {"first byte", 4096, {0}, 1},
        {"two bytes far apart", 100000, {10, 70000}, 70001},
        {"last byte", 1000, {999}, 1000},
        {"two bytes side by side", 64, {17, 18}, 19},
        {"last byte, behind the last group of eight", 1003, {1002}, 1003},
        {"zero-sized block", 0, {}, 0},
    };
    ktr_mem_census c;
    ktr_mem_set_census(1);
    EXPECT_EQ(0, ktr_mem_last_census(&c)) << "a census before any free";
    for (const census_case &k : cases) {
        SCOPED_TRACE(k.what);
        unsigned char *block = static_cast<unsigned char *>(HOV_mem_alloc_lock(k.size));
        ASSERT_NE(nullptr, block);
        // Zero is certain to differ from the fill, since a new block holds no zero byte.
        for (uint32_t at : k.written) block[at] = 0;
        HOV_mem_free_lock(block);
        ASSERT_EQ(1, ktr_mem_last_census(&c));
        EXPECT_EQ(k.size, c.size);
        EXPECT_EQ(k.written.size(), c.written_bytes);
        EXPECT_EQ(k.expected_end, c.written_end);
    }
    // Off, frees take no census and the last one is forgotten.
    ktr_mem_set_census(0);
    void *block = HOV_mem_alloc_lock(64);
    HOV_mem_free_lock(block);
    EXPECT_EQ(0, ktr_mem_last_census(&c));
}

// Flips a byte outside a block, as an overrun would. Under AddressSanitizer
// the host keeps those bytes poisoned, so the test opens the one byte first.
void flip(unsigned char *byte) {
#if defined(TARQA_ADDRESS_SANITIZED)
    ASAN_UNPOISON_MEMORY_REGION(byte, 1);
#endif
    *byte ^= 0xFF;
}

// Offsets 40 and 71 are the first and last of the 32 bytes behind the block, -1 and -32 the
// nearest and farthest of the 32 before it. Flipping the same byte a second time restores it, so
// one block serves for a fault, a clean check and another fault.
TEST_F(Allocator, CatchesWritesOutsideTheBlock) {
    struct overrun {
        const char *what;
        int32_t at;  // offset from the block's start; the block is 40 bytes
    };
    const overrun cases[] = {
        {"one byte past the end", 40},
        {"far past the end", 40 + 31},
        {"one byte before the start", -1},
        {"far before the start", -32},
    };
    for (const overrun &c : cases) {
        SCOPED_TRACE(c.what);
        // Caught on demand...
        unsigned char *block = static_cast<unsigned char *>(HOV_mem_alloc_lock(40));
        ASSERT_NE(nullptr, block);
        std::memset(block, 0xAB, 40);  // the whole block itself is fine
        EXPECT_EQ(0u, ktr_mem_check_guards());
        flip(block + c.at);
        EXPECT_EQ(1u, ktr_mem_check_guards());
        flip(block + c.at);
        EXPECT_EQ(0u, ktr_mem_check_guards());
        // ...and at free.
        uint32_t faults = stats().guard_faults;
        flip(block + c.at);
        HOV_mem_free_lock(block);
        EXPECT_EQ(faults + 1, stats().guard_faults);
    }
}

#if defined(TARQA_ADDRESS_SANITIZED)
// The guards are the host's own memory: without the poison a read of them
// would pass AddressSanitizer unseen.
TEST_F(Allocator, GuardsStayPoisonedWhileTheBlockIsUsable) {
    // AddressSanitizer tracks memory in groups of eight bytes. Sizes 1 and 13 end inside such a
    // group, where the poison must still begin exactly at block + size; 40 and 64 end on a group's
    // edge.
    for (uint32_t size : {1u, 13u, 40u, 64u}) {
        SCOPED_TRACE(size);
        unsigned char *block = static_cast<unsigned char *>(HOV_mem_alloc_lock(size));
        ASSERT_NE(nullptr, block);
        // This call returns the first poisoned address in the range, so null means that the whole
        // block can be used.
        EXPECT_EQ(nullptr, __asan_region_is_poisoned(block, size));
        EXPECT_TRUE(__asan_address_is_poisoned(block - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(block - 32));
        EXPECT_TRUE(__asan_address_is_poisoned(block + size));
        EXPECT_TRUE(__asan_address_is_poisoned(block + size + 24));
        // The host's own check opens the guards only while it looks.
        EXPECT_EQ(0u, ktr_mem_check_guards());
        EXPECT_TRUE(__asan_address_is_poisoned(block + size));
        EXPECT_EQ(nullptr, __asan_region_is_poisoned(block, size));
        EXPECT_EQ(1u, HOV_mem_free_lock(block));
    }
}
#endif

// The count is from one and starts at the call that sets it. Of four requests the third fails,
// which gives one refusal and three allocations: a refused request is not counted as an
// allocation.
TEST_F(Allocator, RefusesTheNthAllocationOnly) {
    ktr_mem_refuse_nth(3);
    void *first = HOV_mem_alloc_lock(10);
    void *second = HOV_mem_alloc_lock(10);
    void *third = HOV_mem_alloc_lock(10);
    void *fourth = HOV_mem_alloc_lock(10);
    EXPECT_NE(nullptr, first);
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(nullptr, third);
    EXPECT_NE(nullptr, fourth);
    EXPECT_EQ(1u, stats().refusals);
    EXPECT_EQ(3u, stats().allocations);
    HOV_mem_free_lock(first);
    HOV_mem_free_lock(second);
    HOV_mem_free_lock(fourth);

    // Setting it again starts a new count, so 1 means the very next request, whatever came before.
    // The one after that succeeds without a reset.
    ktr_mem_refuse_nth(1);
    EXPECT_EQ(nullptr, HOV_mem_alloc_lock(10));
    void *after = HOV_mem_alloc_lock(10);
    EXPECT_NE(nullptr, after);
    HOV_mem_free_lock(after);
}

TEST_F(Allocator, RefusesRequestsAboveTheLimit) {
    // The limit is inclusive: 1000 bytes pass and 1001 do not. UINT32_MAX is the size at which
    // adding anything in 32 bits would wrap to a small number.
    ktr_mem_set_limit(1000);
    void *fits = HOV_mem_alloc_lock(1000);
    EXPECT_NE(nullptr, fits);
    EXPECT_EQ(nullptr, HOV_mem_alloc_lock(1001));
    EXPECT_EQ(nullptr, HOV_mem_alloc_lock(UINT32_MAX));
    EXPECT_EQ(2u, stats().refusals);
    HOV_mem_free_lock(fits);
}

// The four bad frees are a stack address, an address 16 bytes into a live block, null, and a
// second free of the same block. Unlike the C library's free, this one counts null as an error.
// The block must survive the first three, since its proper free still has to return 1.
TEST_F(Allocator, CountsBadFrees) {
    int on_stack = 0;
    void *block = HOV_mem_alloc_lock(32);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, HOV_mem_free_lock(&on_stack));
    EXPECT_EQ(0u, HOV_mem_free_lock(static_cast<char *>(block) + 16));
    EXPECT_EQ(0u, HOV_mem_free_lock(nullptr));
    EXPECT_EQ(1u, HOV_mem_free_lock(block));
    EXPECT_EQ(0u, HOV_mem_free_lock(block));  // twice
    EXPECT_EQ(4u, stats().bad_frees);
    EXPECT_EQ(before.live_blocks, stats().live_blocks);
}

// Only `kept` counts as leaked: `returned` was freed in time, and host_block was there before the
// load. Unloading takes `kept` back, so its size can no longer be asked, and the one live block
// above the starting level is host_block.
TEST_F(Allocator, ReportsAndTakesBackBlocksLeakedByAPlugin) {
    void *host_block = HOV_mem_alloc_lock(8);  // before the load: not the plug-in's
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    ASSERT_NE(nullptr, plugin) << ktr_last_error();
    // Blocks taken while the plug-in is loaded, as its calls would take them.
    void *kept = HOV_mem_alloc_lock(64);
    void *returned = HOV_mem_alloc_lock(64);
    ASSERT_TRUE(kept && returned);
    HOV_mem_free_lock(returned);
    EXPECT_EQ(1u, ktr_unload_plugin(plugin));
    ktr_mem_stats now = stats();
    EXPECT_EQ(1u, now.leaked_blocks);
    EXPECT_EQ(before.live_blocks + 1, now.live_blocks);
    EXPECT_EQ(0, ktr_mem_block_size(kept, nullptr));
    EXPECT_EQ(1, ktr_mem_block_size(host_block, nullptr));
    EXPECT_EQ(1u, HOV_mem_free_lock(host_block));
}

// Nothing is allocated here between load and unload, so a count above zero would come from blocks
// taken by loading or unloading itself.
TEST_F(Allocator, UnloadWithoutLeaksReportsNone) {
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    ASSERT_NE(nullptr, plugin) << ktr_last_error();
    EXPECT_EQ(0u, ktr_unload_plugin(plugin));
    EXPECT_EQ(0u, stats().leaked_blocks);
}

}  // namespace
