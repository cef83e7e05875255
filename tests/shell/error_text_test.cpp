// The process-wide error text, set the way stream open sets it when the host
// refuses memory, and read and emptied through the codec functions.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/error_text.h"
#include "shell/plugin_api.h"

namespace {

TEST(ErrorText, EmptyAtLoad) { EXPECT_EQ(nullptr, UXA_error()); }

TEST(ErrorText, OutOfMemoryIsReportedUntilStartup) {
    error_text_set_out_of_memory();
    const char *first = UXA_error();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("Out of memory", first);
    // Reading changes nothing: same text at the same place.
    EXPECT_EQ(first, UXA_error());
    EXPECT_STREQ("Out of memory", UXA_error());
    EXPECT_EQ(0u, UXA_shutdown());
    EXPECT_STREQ("Out of memory", UXA_error());

    EXPECT_EQ(0u, UXA_startup());
    EXPECT_EQ(nullptr, UXA_error());
}

TEST(ErrorText, SettingAgainReplacesTheText) {
    error_text_set_out_of_memory();
    error_text_set_out_of_memory();
    EXPECT_STREQ("Out of memory", UXA_error());
    UXA_startup();
    error_text_set_out_of_memory();
    EXPECT_STREQ("Out of memory", UXA_error());
    UXA_startup();
}

}  // namespace
