/*
 * Encodes one input in a single pass: the input is checked, the output opened, a place for the
 * blocks chosen, and PCM fed to the encoder piece by piece until the input ends. The encoder hands
 * blocks to a callback that writes either to the output or to a spool, and it delivers the head
 * only when finished. Each failure after the output is open goes through give_up, which abandons
 * the output before reporting. The commit is the last step that can fail.
 */
#include "cli/encode_job.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/core_encoder.h"
#include "cli/safe_output.h"
#include "cli/scratch_file.h"

namespace {

// Frames read and handed to the encoder per call.
const uint32_t piece_frames = 4096;

// Cuts to whole milliseconds: 66150 frames at 44100 make 1500 ms, shown as "1.500 s". `rate` is a
// divisor and must not be zero.
std::string seconds_text(uint64_t frames, uint32_t rate) {
    char text[64];
    const uint64_t ms = frames * 1000 / rate;
    std::snprintf(text, sizeof text, "%" PRIu64 ".%03u s", ms / 1000, unsigned(ms % 1000));
    return text;
}

// Redraws one stderr line in place, and only when the displayed number changes, so show can be
// called after each piece. `shown` starts at -1 so that a first value of 0 is still drawn.
struct progress_line {
    const char *name = nullptr;  // null: no progress
    uint64_t expected = 0;       // 0: the length is not known
    uint32_t rate = 1;
    long long shown = -1;

    void show(uint64_t done) {
        if (name == nullptr) return;
        if (expected > 0) {
            const long long percent = done >= expected ? 100 : (long long)(done * 100 / expected);
            if (percent == shown) return;
            shown = percent;
            std::fprintf(stderr, "\r%s: %3lld%%", name, percent);
        } else {
            const long long seconds = (long long)(done / rate);
            if (seconds == shown) return;
            shown = seconds;
            std::fprintf(stderr, "\r%s: %lld s", name, seconds);
        }
    }
    void end() {
        // Moves off the progress line, so that the next message does not land on it; nothing is
        // printed if nothing was drawn.
        if (name != nullptr && shown >= 0) std::fprintf(stderr, "\n");
    }
};

}  // namespace

int run_encode_job(const encode_job &job) {
    const std::string in = job.input == "-" ? std::string("standard input") : job.input;
    const std::string out_name = shown_output_name(job.output);
    auto fail = [&](const std::string &message) {
        std::fprintf(stderr, "tarqa encode: %s\n", message.c_str());
        return exit_failed;
    };

    std::string error;
    std::unique_ptr<audio_input> input = open_audio_input(job.input, job.layout, error);
    if (!input) return fail(error);
    const audio_facts facts = input->facts();
    // An empty text from shape_refusal or length_refusal means the value is accepted.
    const std::string shape = shape_refusal(facts.channels, facts.sample_rate);
    if (!shape.empty()) return fail(in + ": refused: " + shape);
    // A length known beforehand is refused before the output is opened; an unknown one can be
    // checked only after the last read.
    if (facts.frames_known) {
        const std::string length = length_refusal(facts.frames, facts.sample_rate);
        if (!length.empty()) return fail(in + ": refused: " + length);
    }

    safe_output output;
    if (!output.open(job.output, error)) return fail(error);
    auto give_up = [&](const std::string &message) {
        output.abandon();
        return fail(message);
    };

    // Where the blocks go: behind a reserved head in the output, or into a
    // temporary file until the head is known.
    const bool reserve = facts.frames_known && output.can_rewrite();
    const uint64_t reserved = reserve ? head_bytes_for(facts.frames, facts.sample_rate) : 0;
    scratch_file spool;
    if (reserve) {
        // The zeros hold the head's place, so the first block lands at offset `reserved`; the
        // rewrite at offset 0 later replaces exactly these bytes.
        const std::vector<uint8_t> zeros(size_t(reserved), 0);
        if (!output.write(zeros.data(), zeros.size(), error)) return give_up(error);
    } else if (!spool.open(error)) {
        return give_up(error);
    }

    // Kept apart from `error` so that a failed block write is reported with its own reason instead
    // of the encoder's.
    std::string sink_error;
    auto write_block = [&](const uint8_t *bytes, uint32_t count) {
        return reserve ? output.write(bytes, count, sink_error)
                       : spool.append(bytes, count, sink_error);
    };
    core_settings settings;
    settings.channels = facts.channels;
    settings.sample_rate = facts.sample_rate;
    settings.bitrate_kbps = job.bitrate_kbps;
    settings.quality = job.quality;
    core_encoder encoder;
    if (!encoder.open(settings, write_block, error)) return give_up(in + ": " + error);

    progress_line progress;
    progress.name = job.progress ? in.c_str() : nullptr;
    progress.expected = facts.frames_known ? facts.frames : 0;
    progress.rate = facts.sample_rate;
    // Sized in samples, not frames: stereo needs 4096 * 2 = 8192 floats.
    std::vector<float> pcm(size_t(piece_frames) * facts.channels);
    uint64_t frames = 0;
    for (;;) {
        // A negative count is a read error and 0 is the end; any other count, even below
        // piece_frames, is encoded as it is.
        const long long n = input->read(pcm.data(), piece_frames, error);
        if (n < 0) {
            progress.end();
            return give_up(error);
        }
        if (n == 0) break;
        if (!encoder.write(pcm.data(), uint32_t(n), error)) {
            progress.end();
            return give_up(in + ": " + (sink_error.empty() ? error : sink_error));
        }
        frames += uint64_t(n);
        progress.show(frames);
    }
    progress.end();
    // The head's space was sized from the announced frame count, so an input that delivers more or
    // fewer frames is refused.
    if (reserve && frames != facts.frames)
        return give_up(in + ": the input announced " + std::to_string(facts.frames) +
                       " frames but delivered " + std::to_string(frames));
    if (!facts.frames_known) {
        const std::string length = length_refusal(frames, facts.sample_rate);
        if (!length.empty()) return give_up(in + ": refused: " + length);
    }

    std::vector<uint8_t> head;
    // Each call replaces what `head` held, so the whole head has to arrive in one call.
    auto keep_head = [&](const uint8_t *bytes, uint32_t count) {
        head.assign(bytes, bytes + count);
        return true;
    };
    core_summary summary;
    if (!encoder.finish(keep_head, summary, error))
        return give_up(in + ": " + (sink_error.empty() ? error : sink_error));
    if (reserve) {
        // A shorter head would leave stray zeros before the first block and a longer one would
        // overwrite that block, so the sizes must match exactly.
        if (head.size() != reserved)
            return give_up(in + ": the head takes " + std::to_string(head.size()) +
                           " bytes, not the " + std::to_string(reserved) + " reserved");
        if (!output.rewrite(0, head.data(), head.size(), error)) return give_up(error);
    } else {
        // The head goes out first and the spooled blocks follow in 64 KiB chunks, so this path
        // needs no seeking in the output.
        if (!output.write(head.data(), head.size(), error) || !spool.rewind(error))
            return give_up(error);
        std::vector<uint8_t> chunk(1 << 16);
        for (;;) {
            const long long n = spool.read(chunk.data(), chunk.size(), error);
            if (n < 0) return give_up(error);
            if (n == 0) break;
            if (!output.write(chunk.data(), size_t(n), error)) return give_up(error);
        }
    }
    // Committing before the messages below means that the summary line is printed only for an
    // output that was completed.
    if (!output.commit(error)) return give_up(error);

    // Shown even when `quiet` is set, and the status stays exit_ok.
    if (summary.target_out_of_reach)
        std::fprintf(stderr,
                     "tarqa encode: %s: even the highest quality needs only %.1f kbit/s, less than "
                     "the %" PRIu32
                     " kbit/s asked for; written at the highest quality (a container "
                     "cannot be padded)\n",
                     in.c_str(), summary.bitrate / 1000.0, job.bitrate_kbps);
    if (!job.quiet)
        std::fprintf(stderr,
                     "tarqa encode: %s -> %s: %" PRIu64 " frames (%s), %" PRIu64
                     " bytes, %.1f kbit/s\n",
                     in.c_str(), out_name.c_str(), summary.frames,
                     seconds_text(summary.frames, facts.sample_rate).c_str(), summary.file_size,
                     summary.bitrate / 1000.0);
    return exit_ok;
}
