// The block reader on a hand-made stream record: buffering, framing,
// resynchronisation, the seek skip and discarding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stream/block_framing.h"
#include "stream/block_reader.h"
#include "tests/stream/reader_fixture.h"

namespace {

// Header largest_block 96: max_block_bytes 100, capacity 200.
const uint32_t largest = 96;
const uint32_t max_block = largest + 4;

std::vector<uint8_t> garbage(size_t n, uint8_t value = 0x42) {
    return std::vector<uint8_t>(n, value);
}

// ---- buffer_block ---------------------------------------------------------

struct wanted_case {
    const char *what;
    std::vector<uint8_t> unread;
    uint32_t wanted;
};

class WantedAmount : public ::testing::TestWithParam<wanted_case> {};

TEST_P(WantedAmount, FollowsTheBlockAtTheReadPosition) {
    reader_fixture f;
    f.start(largest, {});
    f.preload(GetParam().unread);
    EXPECT_EQ(GetParam().wanted, wanted_block_bytes(&f.s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WantedAmount,
    ::testing::Values(wanted_case{"nothing buffered", {}, max_block},
                      wanted_case{"three bytes", {0x99, 0x99, 0x0A}, max_block},
                      wanted_case{"no sync word", {0x12, 0x34, 0x0A, 0x00}, max_block},
                      wanted_case{"small block: it and the next header", {0x99, 0x99, 10, 0}, 18},
                      wanted_case{"payload + 8 just below the maximum", {0x99, 0x99, 91, 0}, 99},
                      wanted_case{"payload + 8 at the maximum", {0x99, 0x99, 92, 0}, max_block},
                      wanted_case{
                          "payload above the maximum", {0x99, 0x99, 0xFF, 0xFF}, max_block}),
    [](const auto &info) {
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(BufferBlock, DoesNotReadWhenTheWantedBytesAreBuffered) {
    reader_fixture f;
    f.start(largest, garbage(500));
    f.preload(concat({test_block(10), {0x99, 0x99, 0, 0}}));
    EXPECT_TRUE(buffer_block(&f.s));
    EXPECT_TRUE(f.in.calls.empty());
}

TEST(BufferBlock, OneFetchForAllTheFreeRoom) {
    reader_fixture f;
    f.start(largest, garbage(500));
    EXPECT_TRUE(buffer_block(&f.s));
    ASSERT_EQ(1u, f.in.calls.size());
    EXPECT_EQ(2 * max_block, f.in.calls[0].count);
    EXPECT_EQ(-1, f.in.calls[0].position);
    EXPECT_EQ(2 * max_block, f.s.input_fill);
    EXPECT_EQ(2 * max_block, f.s.input_position);
    EXPECT_TRUE(f.guards_intact());
}

TEST(BufferBlock, ShortReadsAreAddedAsDelivered) {
    reader_fixture f;
    f.start(largest, garbage(500));
    f.in.max_per_call = 7;
    f.s.input_position = 1000;
    EXPECT_TRUE(buffer_block(&f.s));
    EXPECT_TRUE(buffer_block(&f.s));
    EXPECT_EQ(2u, f.in.calls.size());
    EXPECT_EQ(14u, f.s.input_fill);
    EXPECT_EQ(1014u, f.s.input_position);
    EXPECT_EQ(2 * max_block - 7, f.in.calls[1].count);
}

TEST(BufferBlock, CompactsWhenTheBlockCannotFitBehindTheReadPosition) {
    reader_fixture f;
    // 30 unread bytes at 170 open a block of 60 (wanted 68); only 30 bytes
    // of room follow the read position.
    std::vector<uint8_t> head = concat({test_block(60)});
    head.resize(30);
    f.start(largest, garbage(500, 0x77));
    f.preload(concat({garbage(170), head}), 170);
    EXPECT_TRUE(buffer_block(&f.s));
    EXPECT_EQ(0u, f.s.input_read);
    ASSERT_EQ(1u, f.in.calls.size());
    EXPECT_EQ(170u, f.in.calls[0].count);
    EXPECT_EQ(2 * max_block, f.s.input_fill);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.s.input_buffer));
    EXPECT_EQ(0x77, f.s.input_buffer[30]);
}

TEST(BufferBlock, LeavesTheBytesWhereTheyAreWhenTheBlockFits) {
    reader_fixture f;
    std::vector<uint8_t> head = test_block(60);
    head.resize(30);
    f.start(largest, garbage(500, 0x77));
    f.preload(concat({garbage(50), head}), 50);
    EXPECT_TRUE(buffer_block(&f.s));
    EXPECT_EQ(50u, f.s.input_read);
    ASSERT_EQ(1u, f.in.calls.size());
    EXPECT_EQ(2 * max_block - 80, f.in.calls[0].count);
    EXPECT_EQ(0x99, f.s.input_buffer[50]);
}

TEST(BufferBlock, ReportsNothingOnceTheInputHasEnded) {
    reader_fixture f;
    f.start(largest, {});
    EXPECT_FALSE(buffer_block(&f.s));
    EXPECT_EQ(1u, f.s.input_ended);
    f.preload({1, 2, 3}, 3);
    EXPECT_FALSE(buffer_block(&f.s));
}

TEST(BufferBlock, CountsEmptyFetchesInARowUntilAByteComes) {
    reader_fixture f;
    f.start(largest, garbage(500));
    f.in.empty_calls = {0, 1, 3};
    EXPECT_FALSE(buffer_block(&f.s));
    EXPECT_EQ(1u, f.s.input_ended);
    EXPECT_FALSE(input_has_ended(&f.s));
    EXPECT_FALSE(buffer_block(&f.s));
    EXPECT_EQ(2u, f.s.input_ended);
    EXPECT_TRUE(input_has_ended(&f.s));
    f.in.max_per_call = 5;
    EXPECT_TRUE(buffer_block(&f.s));  // a delivered byte: nothing has ended
    EXPECT_EQ(0u, f.s.input_ended);
    EXPECT_TRUE(buffer_block(&f.s));  // an empty fetch keeps what is buffered
    EXPECT_EQ(1u, f.s.input_ended);
    EXPECT_EQ(5u, f.s.input_fill);
    EXPECT_EQ(5u, f.s.input_position);
}

TEST(BufferBlock, HoldsAFetchThatClaimsMoreToTheRoomItHad) {
    reader_fixture f;
    f.start(largest, garbage(500));
    f.in.max_per_call = 150;
    f.in.claims_extra = 1000;
    f.preload(garbage(30), 30);
    EXPECT_TRUE(buffer_block(&f.s));
    // The callback wrote 150 bytes and claimed 1150: taken for the 170 of
    // room it had.
    EXPECT_EQ(2 * max_block, f.s.input_fill);
    EXPECT_EQ(2 * max_block - 30, f.s.input_position);
    EXPECT_TRUE(f.invariant_holds());
    EXPECT_TRUE(f.guards_intact());
}

// ---- framing --------------------------------------------------------------

struct framing_case {
    const char *what;
    std::vector<uint8_t> unread;
    uint32_t input_ended;
    block_framing expected;
};

class Framing : public ::testing::TestWithParam<framing_case> {};

TEST_P(Framing, DecidesTheBlockAtTheReadPosition) {
    reader_fixture f;
    f.start(largest, {});
    f.preload(concat({garbage(5), GetParam().unread}), 5);
    f.s.input_ended = GetParam().input_ended;
    EXPECT_EQ(GetParam().expected, frame_block(&f.s));
}

std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        framing_case{"followed by a sync word", concat({test_block(10), {0x99, 0x99}}), 0,
                     BLOCK_READY},
        framing_case{"followed by a wrong word", concat({test_block(10), {0x99, 0x98}}), 0,
                     BLOCK_LOST},
        framing_case{"wrong first word", concat({{0x98, 0x99, 0, 0}, {0x99, 0x99}}), 0, BLOCK_LOST},
        framing_case{"ending at the fill end", test_block(10), 0, BLOCK_READY},
        framing_case{"one byte behind, more may come", concat({test_block(10), {0x99}}), 0,
                     BLOCK_WAIT},
        framing_case{"one byte behind, one empty fetch", concat({test_block(10), {0x99}}), 1,
                     BLOCK_READY},
        framing_case{"one byte behind, input ended", concat({test_block(10), {0x99}}), 2,
                     BLOCK_READY},
        framing_case{"one byte behind the largest block", concat({test_block(96), {0x99}}), 0,
                     BLOCK_READY},
        framing_case{"partly buffered, more may come", cut(test_block(50), 30), 0, BLOCK_WAIT},
        framing_case{"partly buffered, one empty fetch", cut(test_block(50), 30), 1, BLOCK_WAIT},
        framing_case{"partly buffered, input ended", cut(test_block(50), 30), 2, BLOCK_LOST},
        framing_case{"larger than the buffer will hold", cut(test_block(200), max_block), 0,
                     BLOCK_LOST},
        framing_case{"larger than the buffer will hold, one empty fetch",
                     cut(test_block(200), max_block), 1, BLOCK_LOST},
        framing_case{"three bytes, more may come", {0x99, 0x99, 0x0A}, 0, BLOCK_WAIT},
        framing_case{"three bytes, one empty fetch", {0x99, 0x99, 0x0A}, 1, BLOCK_WAIT},
        framing_case{"three bytes, input ended", {0x99, 0x99, 0x0A}, 2, BLOCK_LOST},
        framing_case{"one byte, one empty fetch", {0x99}, 1, BLOCK_WAIT},
        framing_case{"one byte, input ended", {0x99}, 2, BLOCK_LOST}),
    [](const auto &info) {
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// ---- resync_stream --------------------------------------------------------

TEST(Resync, FindsABlockAtOffsetZeroWithoutReading) {
    reader_fixture f;
    f.start(largest, garbage(300));
    const auto bytes = concat({test_block(10), test_block(5)});
    f.preload(bytes);
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    EXPECT_TRUE(f.in.calls.empty());
    EXPECT_EQ(0u, f.s.resync_pending);
    EXPECT_EQ(0u, f.s.input_read);
    EXPECT_EQ(bytes.size(), f.s.input_fill);
}

TEST(Resync, StartsTheSearchAtTheReadPosition) {
    reader_fixture f;
    f.start(largest, {});
    // A framed block before the read position is consumed and not found.
    const auto later = concat({garbage(3), test_block(7), test_block(1)});
    f.preload(concat({test_block(10), test_block(2), later}), 18);
    resync_stream(&f.s);
    EXPECT_EQ(concat({test_block(7), test_block(1)}), f.unread());
}

struct resync_case {
    const char *what;
    std::vector<uint8_t> buffered;
    std::vector<uint8_t> found;  // the unread bytes afterwards
};

class ResyncScan : public ::testing::TestWithParam<resync_case> {};

TEST_P(ResyncScan, MovesTheFirstFramedBlockToTheStart) {
    reader_fixture f;
    f.start(largest, {});
    f.preload(GetParam().buffered);
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    EXPECT_EQ(0u, f.s.resync_pending);
    EXPECT_EQ(0u, f.s.input_read);
    EXPECT_EQ(GetParam().found, f.unread());
    EXPECT_TRUE(f.guards_intact());
}

const std::vector<uint8_t> two_blocks = concat({test_block(10, 0x21), test_block(3, 0x22)});

INSTANTIATE_TEST_SUITE_P(
    Cases, ResyncScan,
    ::testing::Values(
        resync_case{"garbage in front", concat({garbage(13), two_blocks}), two_blocks},
        resync_case{"size above the maximum passed over",
                    concat({{0x99, 0x99, 0xFF, 0x00}, two_blocks}), two_blocks},
        resync_case{"wrong following word passed over",
                    concat({{0x99, 0x99, 2, 0, 7, 7, 0x12, 0x34}, two_blocks}), two_blocks},
        resync_case{"sync word split across offsets",
                    concat({{0x99, 0x99, 0x99, 0x01}, two_blocks}), two_blocks}),
    [](const auto &info) {
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(Resync, TheFirstEmptyRefillWaitsAndTheSecondEmptiesTheBuffer) {
    reader_fixture f;
    f.start(largest, garbage(450, 0x00));
    f.preload(garbage(60, 0x00));
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    // Nothing for now: framing still lost, the bytes kept.
    EXPECT_EQ(1u, f.s.resync_pending);
    EXPECT_EQ(1u, f.s.input_ended);
    EXPECT_NE(0u, f.s.input_fill);
    EXPECT_EQ(450u, f.s.input_position);  // everything fetched counts
    EXPECT_EQ(0u, f.in.calls.back().delivered);
    const size_t calls = f.in.calls.size();

    resync_stream(&f.s);
    EXPECT_EQ(calls + 1, f.in.calls.size());
    EXPECT_EQ(0u, f.s.resync_pending);
    EXPECT_EQ(0u, f.s.input_fill);
    EXPECT_EQ(0u, f.s.input_read);
    EXPECT_EQ(450u, f.s.input_position);
    EXPECT_EQ(0u, f.in.calls.back().delivered);
    EXPECT_TRUE(f.guards_intact());
}

TEST(Resync, AnEmptyRefillAfterAnEmptyFetchElsewhereIsTheEnd) {
    reader_fixture f;
    f.start(largest, garbage(450, 0x00));
    f.preload(garbage(60, 0x00));
    f.s.input_ended = 1;  // buffer_block's last fetch delivered nothing
    f.in.empty_calls = {0};
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    EXPECT_EQ(1u, f.in.calls.size());
    EXPECT_EQ(0u, f.s.resync_pending);
    EXPECT_EQ(0u, f.s.input_fill);
}

// The refill's test asks one byte more behind a candidate than the scan
// does, so it can pass over a block that the next scan would take and take
// a later one instead. Blocks at offset 0 (payload 100) and at offset 10
// (payload 50) are both waiting; refilled to 108 bytes, the first is
// complete exactly at the fill and fails the refill's test, the second
// passes it.
TEST(Resync, TheRefillsStricterTestDecidesBetweenCandidates) {
    reader_fixture f;
    const uint32_t big = 200;  // largest block: no drop, room for all
    std::vector<uint8_t> bytes(108, 0x42);
    const auto first = test_block(100, 0x42);
    const auto second = test_block(50, 0x42);
    std::copy(first.begin(), first.begin() + 4, bytes.begin());
    std::copy(second.begin(), second.begin() + 4, bytes.begin() + 10);
    bytes[64] = bytes[65] = 0x99;    // behind the block at 10
    bytes[104] = bytes[105] = 0x99;  // behind the block at 0
    f.start(big, std::vector<uint8_t>(bytes.begin() + 20, bytes.end()));
    f.preload(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    EXPECT_EQ(0u, f.s.resync_pending);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.end()), f.unread());
}

// Candidates of a pass whose refill delivers nothing for now are confirmed
// by the next call, and only those: the pass dropped two of its eight
// (offsets 95 and 99), so the block behind them that would be the seventh
// now (at 64 after the drop) is not confirmed, and the scan that follows
// the refill takes the block at 60, complete exactly at the fill.
TEST(Resync, AnEmptyRefillKeepsThePassAndItsCandidates) {
    std::vector<uint8_t> bytes(250, 0x42);
    auto header = [&](uint32_t at, uint32_t payload) {
        bytes[at] = bytes[at + 1] = 0x99;
        bytes[at + 2] = uint8_t(payload);
        bytes[at + 3] = 0;
    };
    header(95, 100);
    header(99, 100);
    // After the drop of 104 bytes: 40, 44, 48, 52, 56, 60, then 64.
    const uint32_t payloads[] = {90, 90, 80, 80, 80, 78, 60};
    for (uint32_t k = 0; k < 7; ++k) header(144 + 4 * k, payloads[k]);
    bytes[104 + 142] = bytes[104 + 143] = 0x99;  // behind the block at 60
    bytes[104 + 128] = bytes[104 + 129] = 0x99;  // behind the block at 64
    const std::vector<uint8_t> input(bytes.begin() + 200, bytes.end());
    const std::vector<uint8_t> found(bytes.begin() + 164, bytes.end());

    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "refill empty once" : "no empty refill");
        reader_fixture f;
        f.start(largest, input);
        f.in.max_per_call = 50;
        if (pause) f.in.empty_calls = {0};
        f.preload(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));
        f.s.resync_pending = 1;
        resync_stream(&f.s);
        if (pause) {
            EXPECT_EQ(1u, f.s.resync_pending);
            EXPECT_EQ(96u, f.s.input_fill);
            resync_stream(&f.s);
        }
        EXPECT_EQ(0u, f.s.resync_pending);
        EXPECT_EQ(found, f.unread());
    }
}

// Input that never frames and never ends: each call returns between two
// passes once it has fetched and examined more than its budget, and the
// next call carries on.
TEST(Resync, EachCallStopsAfterItsShareOfWork) {
    for (uint32_t fetch_size : {0u, 1u, 7u}) {
        SCOPED_TRACE("fetch size " + std::to_string(fetch_size));
        reader_fixture f;
        f.start(largest, garbage(1u << 20, 0x00));
        f.in.max_per_call = fetch_size;
        f.s.resync_pending = 1;
        const uint32_t budget = resync_call_budget(&f.s);
        EXPECT_EQ(65536u, budget);
        uint32_t position = 0;
        for (int call = 0; call < 5; ++call) {
            const size_t calls = f.in.calls.size();
            resync_stream(&f.s);
            EXPECT_EQ(1u, f.s.resync_pending);
            const uint32_t fetched = f.s.input_position - position;
            position = f.s.input_position;
            // Fetched bytes and examined offsets together exceed the budget
            // only by the last pass.
            EXPECT_LE(fetched, budget + 2 * max_block);
            EXPECT_GE(fetched, fetch_size == 0 ? budget / 2 - 2 * max_block : budget / 2 - 8);
            EXPECT_LE(f.in.calls.size() - calls, budget);
            EXPECT_TRUE(f.invariant_holds());
        }
        EXPECT_TRUE(f.guards_intact());
    }
}

TEST(Resync, TheBudgetFollowsTheBuffer) {
    reader_fixture f;
    f.start(65535, {});
    EXPECT_EQ(4u * 2 * (65535 + 4), resync_call_budget(&f.s));
    f.start(0, {});
    EXPECT_EQ(65536u, resync_call_budget(&f.s));
}

TEST(Resync, ABlockRunningPastTheBufferedBytesIsConfirmedAfterTheRefill) {
    reader_fixture f;
    const auto target = concat({test_block(80, 0x31), test_block(4, 0x32), {0x99}});
    std::vector<uint8_t> buffered = concat({garbage(30), target});
    buffered.resize(54);  // the header and 20 payload bytes
    f.start(largest, std::vector<uint8_t>(target.begin() + 24, target.end()));
    f.preload(buffered);
    resync_stream(&f.s);
    EXPECT_EQ(1u, f.in.calls.size());
    EXPECT_EQ(target, f.unread());
}

TEST(Resync, ACandidateWhoseHeaderWasDroppedIsNotTaken) {
    reader_fixture f;
    // 106 bytes buffered: garbage, a block of payload 90 at offset 10 and
    // the first 2 bytes of the block behind it. The block at 10 becomes a
    // candidate (its following header is not wholly buffered); the pass then
    // drops 104 bytes, that header with them, so the block found is the one
    // behind it.
    const auto next = concat({test_block(20, 0x51), test_block(6, 0x52)});
    std::vector<uint8_t> buffered = concat({garbage(10), test_block(90, 0x41), next});
    buffered.resize(106);
    f.start(largest, std::vector<uint8_t>(next.begin() + 2, next.end()));
    f.preload(buffered);
    f.s.resync_pending = 1;
    resync_stream(&f.s);
    EXPECT_EQ(next, f.unread());
    EXPECT_EQ(1u, f.in.calls.size());
}

TEST(Resync, MoreThanEightCandidatesStillFindTheBlockLater) {
    reader_fixture f;
    // Nine headers whose blocks run past the buffered bytes; the ninth is
    // the real one.
    std::vector<uint8_t> buffered;
    for (int i = 0; i < 8; ++i) buffered.insert(buffered.end(), {0x99, 0x99, 90, 0, 0x60});
    const auto real = concat({test_block(40, 0x61), test_block(2, 0x62)});
    buffered.insert(buffered.end(), real.begin(), real.begin() + 20);
    f.start(largest, std::vector<uint8_t>(real.begin() + 20, real.end()));
    f.preload(buffered);
    resync_stream(&f.s);
    EXPECT_EQ(real, f.unread());
    EXPECT_TRUE(f.guards_intact());
}

TEST(Resync, NeverLeavesTheBufferWhateverTheBytes) {
    // Every size field claims a block right up to or past the buffer end.
    for (uint32_t size = 90; size <= 100; ++size) {
        reader_fixture f;
        std::vector<uint8_t> input;
        for (int i = 0; i < 60; ++i) input.insert(input.end(), {0x99, 0x99, uint8_t(size), 0});
        f.start(largest, input);
        f.s.resync_pending = 1;
        resync_stream(&f.s);
        EXPECT_TRUE(f.invariant_holds());
        EXPECT_TRUE(f.guards_intact()) << size;
    }
}

// ---- apply_pending_seek and discard_input ----------------------------------

struct seek_case {
    const char *what;
    uint32_t position;
    uint32_t expected_position;  // after the skip
    uint32_t expected_pending;
};

class SeekTarget : public ::testing::TestWithParam<seek_case> {};

// Three entries, data starting at 30, file size 600.
TEST_P(SeekTarget, SkipsToTheNextBlockBoundary) {
    reader_fixture f;
    f.start(largest, garbage(2000), {128, 328, 500}, 600);
    f.s.input_position = GetParam().position;
    f.s.seek_pending = 1;
    apply_pending_seek(&f.s);
    EXPECT_EQ(GetParam().expected_position, f.s.input_position);
    EXPECT_EQ(GetParam().expected_pending, f.s.seek_pending);
    EXPECT_EQ(GetParam().expected_position - GetParam().position, uint32_t(f.in.at));
    EXPECT_TRUE(f.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekTarget,
    ::testing::Values(seek_case{"offset zero", 0, 128, 0}, seek_case{"data start", 30, 128, 0},
                      seek_case{"entry zero itself", 128, 128, 0},
                      seek_case{"between entries", 200, 328, 0},
                      seek_case{"equal to entry one", 328, 500, 0},
                      seek_case{"equal to the last entry", 500, 600, 0},
                      seek_case{"past the entries, before the end", 550, 600, 0},
                      seek_case{"at the file size", 600, 600, 0},
                      seek_case{"beyond the file size", 700, 700, 0}),
    [](const auto &info) {
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(Seek, AnEmptyTableSkipsNothingAndStaysPending) {
    reader_fixture f;
    f.start(largest, garbage(100), {}, 600);
    f.preload(garbage(20), 5);
    f.s.input_position = 50;
    f.s.seek_pending = 1;
    apply_pending_seek(&f.s);
    EXPECT_EQ(1u, f.s.seek_pending);
    EXPECT_EQ(50u, f.s.input_position);
    EXPECT_TRUE(f.in.calls.empty());
    EXPECT_EQ(20u, f.s.input_fill);  // nothing dropped either
}

TEST(Seek, ALargeSkipIsMadeInChunksOfTheCapacity) {
    reader_fixture f;
    f.start(largest, garbage(2000), {1030}, 1100);
    f.s.input_position = 0;
    f.s.seek_pending = 1;
    apply_pending_seek(&f.s);
    ASSERT_EQ(6u, f.in.calls.size());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(2 * max_block, f.in.calls[i].count);
    EXPECT_EQ(30u, f.in.calls[5].count);
    EXPECT_EQ(1030u, f.s.input_position);
}

TEST(Seek, ShortReadsWhileDiscardingCountAsSkipped) {
    reader_fixture f;
    f.start(largest, garbage(10), {1030}, 1100);
    f.in.max_per_call = 3;
    f.s.seek_pending = 1;
    apply_pending_seek(&f.s);
    EXPECT_EQ(1030u, f.s.input_position);
    EXPECT_EQ(0u, f.s.seek_pending);
}

TEST(Seek, DropsWhatIsStillBufferedBeforeSkipping) {
    reader_fixture f;
    f.start(largest, garbage(1000), {128, 328}, 600);
    f.preload(concat({test_block(10), test_block(10)}), 3);
    f.s.input_position = 200;
    f.s.seek_pending = 1;
    apply_pending_seek(&f.s);
    EXPECT_EQ(0u, f.s.input_fill);
    EXPECT_EQ(0u, f.s.input_read);
    EXPECT_EQ(328u, f.s.input_position);
}

}  // namespace
