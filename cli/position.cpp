/*
 * Parses a frame count or a colon-separated time into a stream_position, and turns that into a
 * frame number once the sample rate is known. parse_position takes the last field as seconds with
 * an optional fraction and passes each run of digits to digits_value with a limit of its own.
 * position_frames multiplies without checking for overflow and relies on those limits, so they
 * cannot be raised freely. The caller's position is written only after the whole text has been
 * accepted.
 */
#include "cli/position.h"

#include <vector>

namespace {

// A run of decimal digits as a number; false when empty, not all digits or
// too large for the `limit`.
bool digits_value(const std::string &text, uint64_t limit, uint64_t &value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Testing before the multiplication keeps v within limit. With limit 59, v 5 and digit 9
        // pass, as (59 - 9) / 10 is 5, while v 6 and digit 0 are refused. The limit must be at
        // least 9, or limit - digit could wrap.
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

}  // namespace

bool parse_position(const std::string &text, stream_position &out, std::string &error) {
    // Frames, hours and minutes are bounded so that any position times any
    // sample rate (below 65536) fits in 64 bits.
    const uint64_t frame_limit = uint64_t(1) << 47;
    const uint64_t second_limit = uint64_t(1) << 40;
    if (text.find(':') == std::string::npos) {
        uint64_t frames = 0;
        if (!digits_value(text, frame_limit, frames)) {
            error = "'" + text + "' is neither a frame count nor a time [hh:]mm:ss[.fraction]";
            return false;
        }
        out = stream_position();
        out.frames = frames;
        return true;
    }

    // At least two fields come out, since text without a colon has already returned. An empty
    // field, as in "1::2", is refused later by digits_value.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    const std::string bad = "'" + text + "' is not a time [hh:]mm:ss[.fraction]";
    if (fields.size() > 3) {
        error = bad;
        return false;
    }

    std::string seconds_text = fields.back();
    std::string fraction_text;
    const size_t dot = seconds_text.find('.');
    if (dot != std::string::npos) {
        fraction_text = seconds_text.substr(dot + 1);
        seconds_text.resize(dot);
        if (fraction_text.empty()) {
            error = bad;
            return false;
        }
        if (fraction_text.size() > 9) {
            error = "'" + text + "' has more than nine fraction digits";
            return false;
        }
    }
    uint64_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
    if (!digits_value(seconds_text, 59, seconds) ||
        (!fraction_text.empty() && !digits_value(fraction_text, 999999999, fraction))) {
        error = bad + " (seconds run from 00 to 59)";
        return false;
    }
    if (fields.size() == 3) {
        // Dividing the limit by 3600 keeps hours * 3600 within 2^40 seconds.
        if (!digits_value(fields[0], second_limit / 3600, hours) ||
            !digits_value(fields[1], 59, minutes)) {
            error = bad + " (minutes after hours run from 00 to 59)";
            return false;
        }
    } else if (!digits_value(fields[0], second_limit / 60, minutes)) {
        error = bad;
        return false;
    }

    out = stream_position();
    out.is_time = true;
    out.seconds = hours * 3600 + minutes * 60 + seconds;
    out.fraction = fraction;
    // The scale follows the number of digits, not their value, so leading zeros count: ".05" is 5
    // / 100 and ".5" is 5 / 10.
    for (size_t i = 0; i < fraction_text.size(); ++i) out.fraction_scale *= 10;
    return true;
}

uint64_t position_frames(const stream_position &position, uint32_t sample_rate) {
    if (!position.is_time) return position.frames;
    // Whole seconds are whole frames; only the fraction rounds.
    const uint64_t scale = position.fraction_scale;
    // Adding half the scale before dividing rounds to the nearest frame: 0.001 s at 44100 Hz is
    // (44100 + 500) / 1000 = 44.
    return position.seconds * sample_rate + (position.fraction * sample_rate + scale / 2) / scale;
}
