// The stand-in host's fetch sources, over memory and over a file: positions
// 0 and -1, short reads from an offset on, failure from an offset on, calls
// that deliver nothing now and then, moves, and the callback's checks of its
// arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/ktr32.h"
#include "tests/support/private_temp.h"

namespace {

// Reads a known 200-byte input through the fetch callback and compares each delivered byte with
// the offset it should have come from. The fixture builds the source from memory or from a
// temporary file, so every parameterised test runs once on each and must see the same behaviour. A
// source keeps its offset, limits and call records between calls, which makes the order of reads
// within a test part of what it checks. The tests at the end stand apart from the fixture and
// cover a user value with no live source behind it, and a missing file.
constexpr uint32_t input_size = 200;

std::vector<unsigned char> input_bytes() {
    std::vector<unsigned char> bytes(input_size);
    // The factor 7 is odd, so the values repeat only after 256 bytes and all 200 differ. Data
    // delivered from a wrong offset therefore cannot match by accident: byte 36 is 255, and byte
    // 37 wraps to 6.
    for (uint32_t i = 0; i < input_size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

enum class source_kind { memory, file };

class FetchSource : public testing::TestWithParam<source_kind> {
protected:
    void SetUp() override {
        std::vector<unsigned char> bytes = input_bytes();
        if (GetParam() == source_kind::memory) {
            source = ktr_source_from_memory(bytes.data(), input_size);
        } else {
            std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            // The test's name becomes part of a file name, where the slash would be taken for a
            // directory. Using the name also gives each test a file of its own.
            for (char &c : name) c = c == '/' ? '_' : c;  // parameterised names hold a slash
            path = private_temp_path("fetch_source_test_" + name) + ".bin";
            std::FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(nullptr, f) << path;
            ASSERT_EQ(input_size, std::fwrite(bytes.data(), 1, input_size, f));
            // Closing writes out what is still buffered, so the source opened next finds all 200
            // bytes.
            std::fclose(f);
            source = ktr_source_from_file(path.c_str());
        }
        ASSERT_NE(nullptr, source);
        fetch = ktr_source_fetch();
        user = ktr_source_user(source);
    }
    void TearDown() override {
        // The source goes first, because Windows does not delete a file that is still open.
        ktr_source_free(source);
        if (!path.empty()) std::remove(path.c_str());
    }

    // One fetch of `count` bytes; returns what was delivered and checks the
    // bytes against the input from `expect_from`.
    uint32_t read(uint32_t count, int32_t position, uint32_t expect_from) {
        // The extra byte gives the check below a place to look even when all `count` bytes arrive.
        // The fill 0xEE occurs nowhere in the input, since i * 7 + 3 first reaches it at i = 253,
        // so a byte written past the reported count shows.
        std::vector<unsigned char> buffer(count + 1, 0xEE);
        uint32_t n = fetch(user, buffer.data(), count, position);
        std::vector<unsigned char> bytes = input_bytes();
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(bytes[expect_from + i], buffer[i]) << "byte " << i;
        EXPECT_EQ(0xEE, buffer[n]) << "wrote past what it reported";
        return n;
    }

    ktr_source *source = nullptr;
    tq_fetch_fn fetch = nullptr;
    tq_word user = 0;
    // Stays empty for a memory source, which tells TearDown that there is no file to remove.
    std::string path;
};

TEST_P(FetchSource, PositionZeroStartsAndMinusOneContinues) {
    EXPECT_EQ(input_size, ktr_source_size(source));
    EXPECT_EQ(24u, read(24, 0, 0));
    EXPECT_EQ(10u, read(10, -1, 24));
    EXPECT_EQ(34u, ktr_source_offset(source));
    EXPECT_EQ(5u, read(5, 0, 0));  // 0 goes back to the start
    // Asks for far more than is left and gets the remaining 200 - 5 = 195 bytes. The end is not
    // reported yet: that takes a further call which finds nothing.
    EXPECT_EQ(195u, read(1000, -1, 5));
    EXPECT_FALSE(ktr_source_at_end(source));
    EXPECT_EQ(0u, read(10, -1, 0));
    EXPECT_TRUE(ktr_source_at_end(source));
    EXPECT_EQ(5u, ktr_source_calls(source));
}

// The limit is 7 bytes a call from offset 30 on. The second read starts at 24, so it gets 6 bytes
// up to the offset and 7 beyond it, and stops at 37. The next two reach 44 and 47, where a limit
// of 0 lifts the restriction.
TEST_P(FetchSource, LimitsEachCallFromAnOffsetOn) {
    ktr_source_limit(source, 7, 30);
    EXPECT_EQ(24u, read(24, 0, 0));        // before the offset: in full
    EXPECT_EQ(6u + 7u, read(50, -1, 24));  // up to the offset, then at most 7
    EXPECT_EQ(7u, read(50, -1, 37));
    EXPECT_EQ(3u, read(3, -1, 44));  // fewer asked than the limit
    ktr_source_limit(source, 0, 0);
    EXPECT_EQ(100u, read(100, -1, 47));
}

TEST_P(FetchSource, FailsFromAnOffsetOn) {
    ktr_source_fail_from(source, 50);
    EXPECT_EQ(40u, read(40, 0, 0));
    EXPECT_EQ(10u, read(40, -1, 40));  // stops short at the offset
    EXPECT_EQ(0u, read(40, -1, 0));
    EXPECT_EQ(0u, read(1, -1, 0));
    EXPECT_FALSE(ktr_source_at_end(source)) << "a failure is not the end";
    // Position 0 goes back to the start even after a failed call, so a source that fails further
    // on can still be read again up to that point.
    EXPECT_EQ(20u, read(20, 0, 0));  // before the offset it still works
    // No offset in the input reaches this value, which turns the failure off. The read from 20 to
    // 60 then passes the old mark at 50.
    ktr_source_fail_from(source, UINT32_MAX);
    EXPECT_EQ(40u, read(40, -1, 20));
}

TEST_P(FetchSource, DeliversNothingOnEveryKthCallFromTheSwitchOn) {
    EXPECT_EQ(24u, read(24, 0, 0));
    // The count starts here, so the header read before it is not included. Calls 1 and 2 deliver,
    // 3 is empty, 4 and 5 deliver, 6 is empty, 7 takes the last 200 - 64 = 136 bytes, and 8 is
    // empty because the input has ended.
    ktr_source_empty_every(source, 3);
    EXPECT_EQ(10u, read(10, -1, 24));
    EXPECT_EQ(10u, read(10, -1, 34));
    EXPECT_EQ(0u, read(10, -1, 0));  // the third: nothing, the input stays
    EXPECT_EQ(44u, ktr_source_offset(source));
    EXPECT_FALSE(ktr_source_at_end(source));
    EXPECT_EQ(10u, read(10, -1, 44));
    EXPECT_EQ(10u, read(10, -1, 54));
    EXPECT_EQ(0u, read(10, -1, 0));  // the sixth
    EXPECT_EQ(136u, read(1000, -1, 64));
    EXPECT_EQ(0u, read(10, -1, 0));  // the end
    EXPECT_TRUE(ktr_source_at_end(source));
    ktr_source_empty_every(source, 0);
    ktr_source_limit(source, 0, 0);
    EXPECT_EQ(50u, read(50, 0, 0));
    EXPECT_EQ(50u, read(50, -1, 50));
    EXPECT_EQ(50u, read(50, -1, 100));
    ktr_fetch_record r;
    // Records count every call from zero, including the read before the switch, so index 3 is the
    // first empty call.
    ASSERT_TRUE(ktr_source_call_record(source, 3, &r));
    EXPECT_EQ(44u, r.offset);
    EXPECT_EQ(0u, r.delivered);
}

TEST_P(FetchSource, MovesAsAHostDoesWhenItSeeks) {
    EXPECT_EQ(24u, read(24, 0, 0));
    ktr_source_move(source, 150);
    EXPECT_EQ(150u, ktr_source_offset(source));
    EXPECT_EQ(20u, read(20, -1, 150));
    ktr_source_move(source, 10);
    EXPECT_EQ(5u, read(5, -1, 10));
    // A move past the end is accepted as it stands; the next read delivers nothing and reports the
    // end. Moving back clears that state without a read.
    ktr_source_move(source, input_size + 50);
    EXPECT_EQ(0u, read(5, -1, 0));
    EXPECT_TRUE(ktr_source_at_end(source));
    ktr_source_move(source, 0);
    EXPECT_FALSE(ktr_source_at_end(source));
    EXPECT_EQ(5u, read(5, -1, 0));
}

// The limit of 4 begins at offset 24, so the first read is complete and the second gets 4 of its
// 10 bytes. A request for no bytes is recorded like the others, at offset 28.
TEST_P(FetchSource, RecordsEachCall) {
    ktr_source_limit(source, 4, 24);
    read(24, 0, 0);
    read(10, -1, 24);
    read(0, -1, 0);
    ASSERT_EQ(3u, ktr_source_calls(source));
    struct want {
        uint32_t offset, count;
        int32_t position;
        uint32_t delivered;
    };
    const want expected[] = {{0, 24, 0, 24}, {24, 10, -1, 4}, {28, 0, -1, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        ktr_fetch_record r;
        ASSERT_TRUE(ktr_source_call_record(source, i, &r));
        EXPECT_EQ(expected[i].offset, r.offset) << i;
        EXPECT_EQ(expected[i].count, r.count) << i;
        EXPECT_EQ(expected[i].position, r.position) << i;
        EXPECT_EQ(expected[i].delivered, r.delivered) << i;
    }
    ktr_fetch_record r;
    EXPECT_FALSE(ktr_source_call_record(source, 3, &r));
}

TEST_P(FetchSource, RefusesOtherPositions) {
    ktr_mem_set_quiet(1);
    // Moves the input off the start first, so that a refused call which went back to 0 would
    // change the offset checked below.
    EXPECT_EQ(10u, read(10, 0, 0));
    for (int32_t position : {1, 10, -2, INT32_MIN, INT32_MAX}) EXPECT_EQ(0u, read(10, position, 0));
    EXPECT_EQ(5u, ktr_source_bad_positions(source));
    EXPECT_EQ(10u, ktr_source_offset(source)) << "a refused call moved the input";
    EXPECT_EQ(5u, read(5, -1, 10));
    ktr_mem_set_quiet(0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FetchSource,
                         testing::Values(source_kind::memory, source_kind::file),
                         [](const testing::TestParamInfo<source_kind> &info) {
                             // The returned text ends the test's name, as in
                             // RecordsEachCall/memory. It has to be unique for each value, and
                             // GoogleTest takes only letters, digits and underscores here.
                             return info.param == source_kind::memory ? "memory" : "file";
                         });

TEST(FetchCallback, RefusesAUserValueThatIsNoLiveSource) {
    ktr_mem_set_quiet(1);
    unsigned char byte = 1;
    ktr_source *source = ktr_source_from_memory(&byte, 1);
    tq_word user = ktr_source_user(source);
    uint32_t before = ktr_fetch_bad_user_count();
    unsigned char out = 0;
    // A user value cut to its low 32 bits, as a plug-in storing it in a
    // 32-bit field would pass it on x86-64.
    tq_word cut = tq_word_from_u32(tq_word_to_u32(user));
    // On a 32-bit build, or where the value fits in 32 bits anyway, cutting changes nothing. The
    // call would then be valid, so it is left out.
    if (cut != user) {
        EXPECT_EQ(0u, ktr_source_fetch()(cut, &out, 1, 0));
        EXPECT_EQ(before + 1, ktr_fetch_bad_user_count());
        before += 1;
    }
    ktr_source_free(source);
    EXPECT_EQ(0u, ktr_source_fetch()(user, &out, 1, 0)) << "freed source still served";
    EXPECT_EQ(before + 1, ktr_fetch_bad_user_count());
    // The source's only byte is 1, so a zero shows that neither refused call wrote to the buffer.
    EXPECT_EQ(0u, out);
    ktr_mem_set_quiet(0);
}

TEST(FetchSourceFile, MissingFileGivesNoSource) {
    EXPECT_EQ(nullptr, ktr_source_from_file((testing::TempDir() + "no/such/file.tarqa").c_str()));
}

}  // namespace
