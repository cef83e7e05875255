// The codec-level functions of "UXA codec", called through the broker the way
// a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/loaded_plugin.h"
#include "tests/support/unaligned_slot.h"

namespace {

// A recognisable start value for output words. A refused call must leave it in place, which a
// start value of zero could not show if the call had stored a zero.
constexpr tq_word untouched = static_cast<tq_word>(0x5A5A5A5Au);

class CodecProperties : public testing::Test {
protected:
    // The assertions here are fatal, and googletest skips the test body after a fatal failure in
    // SetUp, so the bodies call `property` without checking it for null.
    void SetUp() override {
        ASSERT_TRUE(p.loaded());
        property = p.function<provider_property_fn>("UXA codec", "PROVIDER_property");
        ASSERT_NE(nullptr, property);
    }
    loaded_plugin p;
    provider_property_fn property = nullptr;
};

// A text answer: the stored word is the address of `size` bytes equal to
// `want` (terminators included).
void expect_text_at(tq_word value, const char *want, size_t size) {
    // Stops before the comparison below would read from address zero. The assertion leaves only
    // this helper; the calling test goes on with its next case.
    ASSERT_NE(0u, value);
    // Compares with memcmp because the file type lists hold NULs inside them; a string comparison
    // would stop after the description and miss the pattern.
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char *>(value), want, size))
        << "got \"" << reinterpret_cast<const char *>(value) << "\"";
}

TEST_F(CodecProperties, AnswersEachTextProperty) {
    struct text_case {
        int32_t token;
        const char *bytes;
        size_t size;  // including every NUL
    };
    static const char name[] = "KTR Tarq Audio Decoder";
    // The written NUL at the end and the one the compiler adds close the list with two in a row.
    // Its size is 20 + 1 + 7 + 1 + 1 = 30 bytes.
    static const char input[] = "KTR Tarq Audio Files\0*.TARQA\0";
    static const char output[] = "Raw PCM files\0*.RAW\0";
    const text_case cases[] = {
        {-100, name, sizeof name},
        {0, input, sizeof input},
        {1, input, sizeof input},
        {2, output, sizeof output},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE("token " + std::to_string(c.token));
        tq_word value = untouched;
        EXPECT_EQ(1u, property(c.token, &value, nullptr, nullptr));
        expect_text_at(value, c.bytes, c.size);
    }
}

TEST_F(CodecProperties, VersionIsOneWord) {
    tq_word value = untouched;
    EXPECT_EQ(1u, property(-101, &value, nullptr, nullptr));
    // Version is answered by value: the stored word is the number itself, not the address of a
    // text.
    EXPECT_EQ(tq_word_from_u32(0x120), value);
}

TEST_F(CodecProperties, InputAndEditorTypesShareOneAddress) {
    // The start values differ so that two calls that stored nothing could not pass as equal.
    tq_word input = 0, editor = 1;
    ASSERT_EQ(1u, property(0, &input, nullptr, nullptr));
    ASSERT_EQ(1u, property(1, &editor, nullptr, nullptr));
    EXPECT_EQ(input, editor);
}

TEST_F(CodecProperties, StoresEachWordIntoASlotAtAnyAddress) {
    for (int32_t token : {-100, -101, 0, 1, 2}) {
        SCOPED_TRACE("token " + std::to_string(token));
        expect_same_word_at_every_offset(
            [&](void *slot) { return property(token, slot, nullptr, nullptr); });
    }
}

TEST_F(CodecProperties, RefusesBadArgumentsAndStoresNothing) {
    const uint32_t some_value = 7;
    // Shared by all cases and not reset between them, so a write made by one case also fails the
    // check in the cases after it.
    uint32_t extra = 0;
    struct refusal {
        const char *what;
        int32_t token;
        // When false, the call gets a null output pointer, and the check of `value` holds
        // trivially.
        bool with_output;
        const void *new_value;
        void *extra_out;
    };
    // The unknown tokens sit directly beside the answered ones: -102 and -99 around -101 and -100,
    // and -1 just below 0. Tokens 3 and 14 are registered, but under "UXA stream", so the codec
    // function must refuse them.
    const refusal cases[] = {
        {"no output pointer", -100, false, nullptr, nullptr},
        {"no output pointer, version", -101, false, nullptr, nullptr},
        {"a new value for Name", -100, true, &some_value, nullptr},
        {"a new value for Output file types", 2, true, &some_value, nullptr},
        {"an extra output", -100, true, nullptr, &extra},
        {"an extra output for Version", -101, true, nullptr, &extra},
        {"both new value and extra output", 0, true, &some_value, &extra},
        {"unknown token -102", -102, true, nullptr, nullptr},
        {"unknown token -99", -99, true, nullptr, nullptr},
        {"unknown token -1", -1, true, nullptr, nullptr},
        {"stream token 3", 3, true, nullptr, nullptr},
        {"stream token 14", 14, true, nullptr, nullptr},
        {"unknown token 0x7fffffff", 0x7fffffff, true, nullptr, nullptr},
        {"unknown token INT32_MIN", INT32_MIN, true, nullptr, nullptr},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        tq_word value = untouched;
        EXPECT_EQ(0u,
                  property(c.token, c.with_output ? &value : nullptr, c.new_value, c.extra_out));
        EXPECT_EQ(untouched, value);
        EXPECT_EQ(0u, extra);
    }
}

TEST_F(CodecProperties, StartupErrorAndShutdown) {
    auto startup = p.function<uxa_startup_fn>("UXA codec", "UXA_startup");
    auto error = p.function<uxa_error_fn>("UXA codec", "UXA_error");
    auto shutdown = p.function<uxa_shutdown_fn>("UXA codec", "UXA_shutdown");
    ASSERT_NE(nullptr, startup);
    ASSERT_NE(nullptr, error);
    ASSERT_NE(nullptr, shutdown);

    // Has to come before the startup call, because startup empties the text and would hide one
    // left over from loading.
    EXPECT_EQ(nullptr, error()) << "error text not empty at load";
    EXPECT_EQ(0u, startup());
    EXPECT_EQ(nullptr, error());
    EXPECT_EQ(nullptr, error());
    EXPECT_EQ(0u, shutdown());
    EXPECT_EQ(nullptr, error());
}

}  // namespace
