// --skip and --until positions: frame counts and times, the rounding of
// times to frames, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "cli/position.h"

namespace {

struct position_case {
    const char *text;
    uint32_t rate;
    uint64_t frames;
};

const position_case good[] = {
    {"0", 44100, 0},
    {"44100", 8000, 44100},  // frames do not depend on the rate
    {"0:00", 44100, 0},
    {"1:00", 44100, 2646000},
    {"0:00.5", 44100, 22050},
    {"0:00.00001", 44100, 0},    // 0.441 frames
    {"0:00.0000114", 44100, 1},  // 0.50274 frames
    {"0:00.5", 1, 1},            // a half rounds up
    {"0:01.5", 1, 2},
    {"0:01.49", 1, 1},
    {"1:02:03.25", 8000, 29786000},
    {"90:00", 1000, 5400000},          // minutes without hours may exceed 59
    {"0:00.999999999", 65535, 65535},  // 65534.99993
    {"01:00:00", 22050, 3600ull * 22050},
};

TEST(Position, FramesAndTimes) {
    for (const position_case &c : good) {
        stream_position p;
        std::string error;
        ASSERT_TRUE(parse_position(c.text, p, error)) << c.text << ": " << error;
        EXPECT_EQ(c.frames, position_frames(p, c.rate)) << c.text << " at " << c.rate;
    }
}

TEST(Position, Refused) {
    for (const char *text :
         {"", "abc", "-5", "5 ", "1.5", ":30", "1:", "1:60", "1:2:60", "1:60:00", "1:00.",
          "1:00.1234567890", "1:2:3:4", "1:0x", "0:0.-1", "99999999999999999999"}) {
        stream_position p;
        std::string error;
        EXPECT_FALSE(parse_position(text, p, error)) << '"' << text << '"';
        EXPECT_NE(std::string::npos, error.find(text)) << error;
    }
}

}  // namespace
