/*
 * Formats losses and frame counts as short texts in fixed-size local buffers.
 */
#include "cli/loss_text.h"

#include <cinttypes>
#include <cstdio>

std::string loss_text(const tarqa_loss &loss) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "lost at block %" PRId64 ", byte offset %" PRId64,
                          loss.block, loss.byte_offset);
    // A negative count means unknown and is left out.
    if (loss.frames_skipped >= 0 && n > 0 && size_t(n) < sizeof text)
        std::snprintf(text + n, sizeof text - size_t(n), " (%" PRId64 " frame%s)",
                      loss.frames_skipped, loss.frames_skipped == 1 ? "" : "s");
    return text;
}

std::string seconds_text(uint64_t frames, uint32_t rate) {
    char text[64];
    // A zero rate gives "0.000 s" instead of a division by zero.
    const uint64_t ms = rate == 0 ? 0 : frames * 1000 / rate;
    std::snprintf(text, sizeof text, "%" PRIu64 ".%03u s", ms / 1000, unsigned(ms % 1000));
    return text;
}
