/*
 * Turns a job's optional positions into a frame range, checks it against the input's length and
 * derives the output's frame count and shape. Usage refusals are printed at once, while the text
 * for a WAV that is too large is left in `error`.
 */
#include "cli/decode_slice.h"

#include <cinttypes>
#include <cstdio>

#include "cli/commands.h"

int plan_decode_slice(const decode_job &job, const std::string &shown_input, uint32_t channels,
                      uint32_t rate, uint64_t length, decode_slice &slice, std::string &error) {
    slice.skip = job.skip ? position_frames(*job.skip, rate) : 0;
    slice.until = job.until ? position_frames(*job.until, rate) : UINT64_MAX;
    if (slice.until <= slice.skip) {
        std::fprintf(stderr,
                     "tarqa decode: %s: --until (frame %" PRIu64
                     ") must come after --skip (frame %" PRIu64 ")\n",
                     shown_input.c_str(), slice.until, slice.skip);
        return exit_usage;
    }
    // A skip equal to the length passes and gives an output of zero frames.
    if (slice.skip > length) {
        std::fprintf(stderr,
                     "tarqa decode: %s: --skip (frame %" PRIu64 ") is past the end (%" PRIu64
                     " frames)\n",
                     shown_input.c_str(), slice.skip, length);
        return exit_usage;
    }
    // With length 1000, skip 200 and until 5000, the end is cut to 1000 and 800 frames are
    // expected. The two checks above keep this subtraction from wrapping.
    slice.expected = (slice.until < length ? slice.until : length) - slice.skip;

    slice.shape.channels = channels;
    slice.shape.sample_rate = rate;
    slice.shape.format = job.format;
    if (job.container == pcm_container::wav && !wav_fits(slice.shape, slice.expected)) {
        error = shown_input + ": " + wav_size_refusal(slice.shape, slice.expected);
        return exit_failed;
    }
    return exit_ok;
}
