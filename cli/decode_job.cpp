#include "cli/decode_job.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "cli/decode_slice.h"
#include "cli/library_input.h"
#include "cli/loss_text.h"
#include "cli/safe_output.h"

namespace {

// Frames asked of the library per read.
const long read_frames = 4096;

struct progress_line {
    const char *name = nullptr;  // null: no progress shown
    uint64_t expected = 0;
    int shown_percent = -1;

    void show(uint64_t done) {
        if (name == nullptr || expected == 0) return;
        const int percent = int(done >= expected ? 100 : done * 100 / expected);
        if (percent == shown_percent) return;
        shown_percent = percent;
        std::fprintf(stderr, "\r%s: %3d%%", name, percent);
    }
    void end() const {
        if (name != nullptr && shown_percent >= 0) std::fprintf(stderr, "\n");
    }
};

}  // namespace

int run_decode_job(const decode_job &job) {
    const std::string in = job.input == "-" ? std::string("standard input") : job.input;
    const std::string out_name = shown_output_name(job.output);
    auto fail = [&](const std::string &message) {
        std::fprintf(stderr, "tarqa decode: %s\n", message.c_str());
        return exit_failed;
    };

    library_input input;
    std::string error;
    if (!input.open(job.input, error)) return fail(error);
    tarqa_file *file = input.file();
    const container_header_fields &header = input.header();

    const uint32_t rate = header.sample_rate;
    // What the output announces: the header's length within [skip, until).
    decode_slice slice;
    const int planned =
        plan_decode_slice(job, in, header.channels, rate, header.total_samples, slice, error);
    if (planned == exit_failed) return fail(error);
    if (planned != exit_ok) return planned;
    const uint64_t skip = slice.skip, until = slice.until, expected = slice.expected;
    const wav_shape &shape = slice.shape;

    // The frame the next read delivers, on the input's own time line: a
    // loss whose size the library knows moves it on by the frames lost.
    uint64_t position = 0;
    if (skip > 0 && input.seekable()) {
        const int sought = tarqa_seek(file, int64_t(skip));
        if (sought != TARQA_OK) return fail(in + ": cannot seek: " + tarqa_strerror(sought));
        position = uint64_t(tarqa_tell(file));
    }

    safe_output output;
    if (!output.open(job.output, error)) return fail(error);
    pcm_output pcm;
    if (!pcm.begin(output, job.container, shape, expected, error)) {
        output.abandon();
        return fail(error);
    }

    progress_line progress;
    progress.name = job.progress ? in.c_str() : nullptr;
    progress.expected = expected;
    std::vector<std::string> losses;
    std::vector<int16_t> frames(size_t(read_frames) * header.channels);
    const uint32_t frame_bytes = 2u * header.channels;
    bool overflowed = false;
    // A loss is named once the read after it shows what it was (see below
    // for the one that the end of the input follows).
    std::optional<tarqa_loss> pending;
    bool ended = false;
    auto name_pending = [&] {
        if (pending) losses.push_back(loss_text(*pending));
        pending.reset();
    };
    while (position < until) {
        const long n = tarqa_read_s16(file, frames.data(), read_frames);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n == TARQA_ERR_LOSS) {
            name_pending();
            tarqa_loss loss{};
            loss.size = sizeof loss;
            if (tarqa_last_loss(file, &loss) == TARQA_OK) {
                pending = loss;
                if (loss.frames_skipped > 0) position += uint64_t(loss.frames_skipped);
            } else {
                losses.push_back("part of the stream was lost");
            }
            continue;
        }
        if (n < 0) {
            progress.end();
            output.abandon();
            return fail(in + ": " + tarqa_strerror(int(n)));
        }
        name_pending();
        // The part of [position, position + n) inside [skip, until).
        const uint64_t first = position > skip ? position : skip;
        const uint64_t end = position + uint64_t(n) < until ? position + uint64_t(n) : until;
        if (end > first) {
            uint64_t count = end - first;
            if (count > pcm.room()) {
                count = pcm.room();
                overflowed = true;
            }
            const uint8_t *from =
                reinterpret_cast<const uint8_t *>(frames.data()) + (first - position) * frame_bytes;
            if (count > 0 && !pcm.write_frames(from, count, error)) {
                progress.end();
                output.abandon();
                return fail(error);
            }
        }
        position += uint64_t(n);
        progress.show(pcm.frames_written());
        if (overflowed) break;
    }
    // A last loss that only says the input ended short, after an earlier loss
    // already named where decoding lost its way, is the line about the frames
    // decoded below; alone, it is the one place the input was lost: named.
    if (ended && pending && pending->frames_skipped >= 0 && pcm.frames_written() < expected &&
        !losses.empty())
        pending.reset();
    name_pending();
    progress.end();
    if (!input.read_error().empty()) {
        output.abandon();
        return fail(input.read_error());
    }
    if (!pcm.finish(error) || !output.commit(error)) {
        output.abandon();
        return fail(error);
    }

    if (pcm.frames_written() < expected && !overflowed) {
        const uint64_t missing = expected - pcm.frames_written();
        losses.push_back("decoded " + std::to_string(pcm.frames_written()) + " of the " +
                         std::to_string(expected) + " frames the header announces (" +
                         seconds_text(missing, rate) + " missing)" +
                         (pcm.header_matches()
                              ? std::string()
                              : "; the WAV header on " + out_name + " still announces " +
                                    std::to_string(expected)));
    }
    if (overflowed)
        losses.push_back("the input delivered more than the " + std::to_string(expected) +
                         " frames the header announces; " + out_name + " stops there");
    for (const std::string &loss : losses)
        std::fprintf(stderr, "tarqa decode: %s: damaged: %s\n", in.c_str(), loss.c_str());
    if (!job.quiet)
        std::fprintf(stderr, "tarqa decode: %s -> %s: %" PRIu64 " frames (%s)%s\n", in.c_str(),
                     out_name.c_str(), pcm.frames_written(),
                     seconds_text(pcm.frames_written(), rate).c_str(),
                     losses.empty() ? "" : ", damaged input");
    return losses.empty() ? exit_ok : exit_damaged;
}
