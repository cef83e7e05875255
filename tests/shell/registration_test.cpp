#include <gtest/gtest.h>

#include "shell/plugin_api.h"

TEST(Registration, ZebMainReturnsOne) { EXPECT_EQ(1u, ZEB_Main(1, 0)); }
