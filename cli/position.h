// Positions in a stream as --skip and --until take them: a count of sample
// frames ("44100") or a time ("[hh:]mm:ss[.fraction]", "1:02:03.5",
// "0:01.25").
//
// A time becomes frames as time * sample rate rounded to the nearest frame,
// a half frame rounding up. The arithmetic is exact: the decimal digits are
// kept as an integer fraction, never as a floating-point number, so "0:00.5"
// at 44100 Hz is frame 22050 and "0:00.00001" at 44100 Hz (0.441 frames) is
// frame 0.
#ifndef TARQA_CLI_POSITION_H
#define TARQA_CLI_POSITION_H

#include <cstdint>
#include <string>

struct stream_position {
    bool is_time = false;
    uint64_t frames = 0;    // when !is_time
    uint64_t seconds = 0;   // when is_time: whole seconds
    uint64_t fraction = 0;  //   and fraction / fraction_scale of one
    uint64_t fraction_scale = 1;
};

// Parses `text`; false with the reason in `error`. Minutes and seconds after
// a colon are below 60; the minutes of "mm:ss" may be any number. At most
// nine fraction digits are taken.
bool parse_position(const std::string &text, stream_position &out, std::string &error);

// The frame a position names at `sample_rate` (rounding as described above).
uint64_t position_frames(const stream_position &position, uint32_t sample_rate);

#endif
