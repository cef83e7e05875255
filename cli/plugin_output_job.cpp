/*
 * Decodes one input by streaming it through a plug-in and writes the frames that fall in the
 * wanted range. The job reads and checks the input, plans the slice, and opens the session and the
 * output before decoding starts. The decoder then hands its PCM in pieces to take_pcm, which
 * shares a pcm_cut with the job. Afterwards the flags in pcm_cut tell a wanted stop from a
 * failure, and the output is committed or abandoned. Losses are gathered after the commit, so
 * damaged input can still leave an output, marked by its own exit status.
 */
#include "cli/plugin_output_job.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/container_facts.h"
#include "cli/decode_slice.h"
#include "cli/loss_text.h"
#include "cli/safe_output.h"
#include "cli/stream_session.h"
#include "host/ktr32_stream.h"
#include "lib/include/tarqa/tarqa.h"

namespace {

// Bytes asked for per process call.
const uint32_t request_bytes = 65536;

// What the PCM sink needs while the plug-in delivers.
struct pcm_cut {
    pcm_output *out = nullptr;
    uint32_t frame_bytes = 0;
    std::vector<uint8_t> carry;  // bytes short of a whole frame
    uint64_t position = 0;       // frames delivered so far
    uint64_t skip = 0;
    uint64_t until = UINT64_MAX;
    // reached_until, overflowed and failed each mean that take_pcm itself ended the decoding; the
    // job needs them to tell such a stop from a decoder that gave up.
    bool reached_until = false;
    bool overflowed = false;  // more than a pipe's WAV header announced
    bool failed = false;
    std::string error;
    // Progress on stderr.
    const char *name = nullptr;
    uint64_t expected = 0;
    // No percentage equals -1, so the first call prints even at 0%.
    int shown_percent = -1;
};

void show_progress(pcm_cut &cut) {
    if (cut.name == nullptr || cut.expected == 0) return;
    const uint64_t done = cut.out->frames_written();
    // The division rounds down, so 100% appears only when all expected frames are written: 199 of
    // 200 shows 99%.
    const int percent = int(done >= cut.expected ? 100 : done * 100 / cut.expected);
    // Redrawing only when the whole percentage changes keeps small pieces from flooding the
    // terminal.
    if (percent == cut.shown_percent) return;
    cut.shown_percent = percent;
    std::fprintf(stderr, "\r%s: %3d%%", cut.name, percent);
}

// Returns 1 to go on and 0 to stop, and sets a flag before each 0 to say why. A piece may end
// inside a frame, so the bytes pass through carry and only whole frames are taken out of it.
int take_pcm(void *context, const void *pcm, uint32_t bytes) {
    pcm_cut &cut = *static_cast<pcm_cut *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    cut.carry.insert(cut.carry.end(), p, p + bytes);
    const uint64_t frames = cut.carry.size() / cut.frame_bytes;
    // The part of [position, position + frames) inside [skip, until).
    const uint64_t first = cut.position > cut.skip ? cut.position : cut.skip;
    const uint64_t end = cut.position + frames < cut.until ? cut.position + frames : cut.until;
    // With position 100, 50 frames in hand, skip 120 and until 140, first is 120 and end is 140,
    // so 20 frames are written, starting 20 frames into carry. A piece wholly before skip has end
    // at or below first and writes nothing.
    if (end > first) {
        uint64_t count = end - first;
        // What still fits is written before the stop, so the output is filled right up to its
        // limit.
        if (count > cut.out->room()) {
            count = cut.out->room();
            cut.overflowed = true;
        }
        const uint8_t *from = cut.carry.data() + (first - cut.position) * cut.frame_bytes;
        if (count > 0 && !cut.out->write_frames(from, count, cut.error)) {
            cut.failed = true;
            return 0;
        }
        if (cut.overflowed) return 0;
    }
    // Skipped frames count too, because skip and until are measured from the start of what the
    // plug-in delivers.
    cut.position += frames;
    // Less than one frame stays behind. If decoding ends now, the job reports those bytes as
    // dropped.
    cut.carry.erase(cut.carry.begin(),
                    cut.carry.begin() + std::ptrdiff_t(frames * cut.frame_bytes));
    show_progress(cut);
    // Tested after the write, so the frames of this same piece that lie before until are already
    // in the output.
    if (cut.position >= cut.until) {
        cut.reached_until = true;
        return 0;
    }
    return 1;
}

// Frames of each block of this input, as the library gives them (0 when it
// cannot open it).
uint64_t block_frames_of(const std::vector<uint8_t> &data) {
    int code = 0;
    tarqa_file *file = tarqa_open_memory(data.data(), data.size(), nullptr, &code);
    if (file == nullptr) return 0;
    tarqa_info info{};
    info.size = sizeof info;
    const bool known = tarqa_get_info(file, &info) == TARQA_OK;
    // info is a local struct, so the file can be closed before its result is read, and one call
    // covers both success and failure.
    tarqa_close(file);
    return known ? info.block_frames : 0;
}

}  // namespace

int run_plugin_output_job(const plugin_session &plugin, const decode_job &job) {
    const std::string in = job.input == "-" ? std::string("standard input") : job.input;
    const std::string out_name = shown_output_name(job.output);
    // Only prints the message and gives the status. It leaves the output alone, so steps that fail
    // once the output is open call abandon first.
    auto fail = [&](const std::string &message) {
        std::fprintf(stderr, "tarqa decode: %s\n", message.c_str());
        return exit_failed;
    };

    std::vector<uint8_t> data;
    std::string error;
    if (!read_input(job.input, data, error)) return fail(error);
    // This check has to precede the parse below, whose outcome is not tested.
    const std::string refusal = header_refusal(data.data(), data.size(), data.size());
    if (!refusal.empty()) return fail(in + ": header refused: " + refusal);
    container_header_fields header;
    parse_container_header(data.data(), data.size(), header);

    const uint32_t rate = header.sample_rate;
    const uint64_t total = header.total_samples;
    // The plug-in delivers whole blocks: the header's length rounded up to
    // a whole block is what an intact input gives, and what the output
    // announces (within [skip, until)).
    const uint64_t block = block_frames_of(data);
    // With total 1000 and block 576 this is (1000 + 575) / 576 = 2 blocks, or 1152 frames. A block
    // of 0 means that the library gave no size; the header's length then stands as it is, and
    // nothing is divided by zero.
    const uint64_t whole = block == 0 ? total : (total + block - 1) / block * block;
    decode_slice slice;
    const int planned = plan_decode_slice(job, in, header.channels, rate, whole, slice, error);
    // error is printed only for exit_failed; another status that is not exit_ok is passed on
    // without a message from here.
    if (planned == exit_failed) return fail(error);
    if (planned != exit_ok) return planned;
    const uint64_t skip = slice.skip, until = slice.until, expected = slice.expected;
    const wav_shape &shape = slice.shape;

    stream_session stream;
    // The session is opened before the output, so an input that the plug-in cannot open creates no
    // temporary file and touches no existing output.
    if (!stream.open(plugin, data, error)) return fail(in + ": " + error);

    safe_output output;
    if (!output.open(job.output, error)) return fail(error);
    pcm_output pcm;
    if (!pcm.begin(output, job.container, shape, expected, error)) {
        output.abandon();
        return fail(error);
    }

    pcm_cut cut;
    cut.out = &pcm;
    // take_pcm receives 16-bit samples, so a frame is two bytes per channel even when the output
    // holds floats.
    cut.frame_bytes = 2 * header.channels;
    cut.skip = skip;
    cut.until = until;
    cut.expected = expected;
    // The pointer reaches into in, which must therefore stay unchanged while decoding runs.
    cut.name = job.progress ? in.c_str() : nullptr;
    ktr_decode_report report;
    const int ended = ktr_decode_stream(&stream.api(), stream.handle(), stream.source(),
                                        request_bytes, take_pcm, &cut, &report);
    // Ends the progress line, which \r keeps redrawing, so that the next message starts on a line
    // of its own.
    if (cut.name != nullptr && cut.shown_percent >= 0) std::fprintf(stderr, "\n");
    // Tested before the general case below, which would otherwise hide the sink's own message
    // behind "decoding stopped".
    if (cut.failed) {
        output.abandon();
        return fail(cut.error);
    }
    // A zero from the decoder is expected when take_pcm asked for the stop. Without one of these
    // flags the decoding broke off by itself.
    if (!ended && !cut.reached_until && !cut.overflowed) {
        output.abandon();
        return fail(in + ": decoding stopped");
    }
    // finish has to run first: it may rewrite the header, which needs the descriptor still open,
    // while commit can close it and move the temporary file to its final name.
    if (!pcm.finish(error) || !output.commit(error)) {
        output.abandon();
        return fail(error);
    }

    // Every loss, as far as it can be seen from here. Payload bits changed
    // in a way that still frames cleanly cannot be.
    std::vector<std::string> losses;
    const bool cut_short = cut.reached_until || cut.overflowed;
    // After an early stop the rest of the input was not decoded, so breaks in the data or a
    // shortfall of frames would say nothing about this output.
    if (!cut_short) {
        for (const chain_break &b : chain_breaks(data, first_block_offset(header))) {
            char text[200];
            if (b.cut)
                std::snprintf(text, sizeof text,
                              "the input ends inside block %" PRIu32 " (byte offset %" PRIu64
                              ", %" PRIu64 " bytes left)",
                              b.block + 1, b.offset, b.skipped);
            else
                std::snprintf(text, sizeof text,
                              "block framing lost after block %" PRIu32 " at byte offset %" PRIu64
                              "; %" PRIu64 " bytes skipped to the next block",
                              b.block, b.offset, b.skipped);
            losses.push_back(text);
        }
        // The plug-in's own count is a fallback. Breaks found in the data already name their
        // place, and giving both could report one loss twice.
        if (losses.empty() && report.framing_lost != 0)
            losses.push_back("the plug-in lost block framing " +
                             std::to_string(report.framing_lost) + " time" +
                             (report.framing_lost == 1 ? "" : "s"));
        if (!cut.carry.empty())
            losses.push_back(std::to_string(cut.carry.size()) +
                             " bytes at the end do not make a whole frame and were dropped");
        // expected is the length of the slice, not of the whole input, so skipped frames do not
        // count as missing. Since finish has succeeded, header_matches is false here only for a
        // WAV on a sink that cannot rewrite.
        if (pcm.frames_written() < expected) {
            const uint64_t missing = expected - pcm.frames_written();
            losses.push_back(
                "decoded " + std::to_string(pcm.frames_written()) + " of the " +
                std::to_string(expected) + " frames of the header's length in whole blocks (" +
                seconds_text(missing, rate) + " missing)" +
                (pcm.header_matches() ? std::string()
                                      : "; the WAV header on " + out_name + " still announces " +
                                            std::to_string(expected)));
        }
    } else if (report.framing_lost != 0) {
        // The data is not searched for breaks on this path, so the plug-in's count is what tells
        // of damage in the decoded part.
        losses.push_back("the plug-in lost block framing " + std::to_string(report.framing_lost) +
                         " time" + (report.framing_lost == 1 ? "" : "s") +
                         " before the end asked for");
    }
    // Kept apart from the branches above because delivering too much counts as damage even when no
    // framing was lost.
    if (cut.overflowed) {
        losses.push_back("the plug-in delivered more than the " + std::to_string(expected) +
                         " frames of the header's length in whole blocks; " + out_name +
                         " stops there");
    }
    for (const std::string &loss : losses)
        std::fprintf(stderr, "tarqa decode: %s: damaged: %s\n", in.c_str(), loss.c_str());
    if (!job.quiet)
        std::fprintf(stderr, "tarqa decode: %s -> %s: %" PRIu64 " frames (%s)%s\n", in.c_str(),
                     out_name.c_str(), pcm.frames_written(),
                     seconds_text(pcm.frames_written(), rate).c_str(),
                     losses.empty() ? "" : ", damaged input");
    // The output is already committed at this point, so exit_damaged means that it exists but came
    // from damaged input.
    return losses.empty() ? exit_ok : exit_damaged;
}
