// Resynchronisation figures: what the worst single process call costs the
// host over input that never frames, decoded through the plug-in module
// loaded by the stand-in host. Run on demand (release preset), never part of
// the test suite:
//
//   build/release/bin/resync_figures [CASE...]
//
// Each case is a valid header followed by bytes that hold no block: zero
// padding, pseudo-random garbage, or the dense pattern 99 99 FF 7F repeated
// (a sync word with a fitting size at every fourth offset). The input comes
// from a fetch callback of this program that generates it on demand, so a
// case may be gigabytes long; an "endless" case never runs out of its own
// accord and stops delivering only at a budget, which no process call should
// ever reach. The host loop calls process until the stream ends by the
// stand-in host's rule (a call that returns 0 with "Output reservoir" 0, the
// input exhausted or "Position" standing still for two calls).
//
// Per case one line: the process calls made, and for the worst single call
// the fetches it made, the bytes they delivered and the time it took; then
// the totals. Times are wall clock and vary from run to run; the fetch
// counts do not.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/container_writer.h"
#include "format/container_format.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"

namespace {

enum class filler { zeros, random, dense };

struct figure_case {
    const char *name;
    uint32_t largest_block;
    filler kind;
    uint64_t length;        // bytes behind the header
    uint32_t max_per_call;  // most bytes one fetch delivers behind the header, 0 = all asked for
    bool endless;           // `length` is a budget, not the end of the input
};

const figure_case cases[] = {
    {"padding_2GiB_full_reads", 100, filler::zeros, 2ull << 30, 0, false},
    {"endless_garbage_full_reads", 100, filler::random, 1ull << 30, 0, true},
    {"garbage_256KiB_1_byte_fetches_largest_65535", 65535, filler::random, 256u << 10, 1, false},
    {"dense_1MiB_full_reads_largest_65535", 65535, filler::dense, 1u << 20, 0, false},
    {"dense_256KiB_16_byte_fetches_largest_65535", 65535, filler::dense, 256u << 10, 16, false},
};

// The generated input: the header, then the filler.
struct generated_input {
    tarqa::bytes header;
    figure_case c;
    uint64_t offset = 0;
    uint64_t fetches = 0;
    uint64_t delivered = 0;
};

uint8_t filler_byte(filler kind, uint64_t at) {
    switch (kind) {
    case filler::zeros: return 0;
    case filler::dense: {
        static const uint8_t pattern[4] = {BLOCK_SYNC_WORD & 0xFFu, BLOCK_SYNC_WORD >> 8, 0xFF,
                                           0x7F};
        return pattern[at % 4];
    }
    case filler::random: {
        uint64_t x = (at / 8 + 1) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 31;
        return uint8_t(x >> (8 * (at % 8)));
    }
    }
    return 0;
}

uint32_t TQ_CALL generated_fetch(tq_word user, void *destination, uint32_t count,
                                 int32_t position) {
    generated_input *in = reinterpret_cast<generated_input *>(user);
    ++in->fetches;
    if (position == TQ_FETCH_START) in->offset = 0;
    const uint64_t size = in->header.size() + in->c.length;
    uint64_t n = count;
    // The header and seek table are read whole at open; the limit holds
    // behind them.
    if (in->c.max_per_call != 0 && in->offset >= in->header.size())
        n = std::min<uint64_t>(n, in->c.max_per_call);
    n = std::min(n, size - std::min(size, in->offset));
    uint8_t *out = static_cast<uint8_t *>(destination);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = in->offset + i;
        out[i] = at < in->header.size() ? in->header[at]
                                        : filler_byte(in->c.kind, at - in->header.size());
    }
    in->offset += n;
    in->delivered += n;
    return uint32_t(n);
}

struct call_figures {
    uint64_t fetches = 0;
    uint64_t bytes = 0;
    double seconds = 0;
};

ktr_stream_api api;

bool run(const figure_case &c) {
    generated_input in;
    in.c = c;
    in.header = tarqa::make_header(CONTAINER_MAGIC, 0, 2, 44100, 0, c.largest_block, 0, 0);
    void *stream = api.open(reinterpret_cast<tq_word>(&in), generated_fetch, 0);
    if (stream == nullptr) {
        std::fprintf(stderr, "resync_figures: %s: open failed\n", c.name);
        return false;
    }
    const uint64_t size = in.header.size() + c.length;
    std::vector<uint8_t> pcm(65536);
    call_figures worst;
    uint64_t calls = 0;
    bool ran_to_budget = false;  // a call that returned only when the budget ran out
    uint64_t pcm_bytes = 0;
    uint32_t stalled = 0;
    uint32_t position = ktr_stream_read_u32(&api, stream, api.position_token, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const uint64_t fetches_before = in.fetches;
        const uint64_t bytes_before = in.delivered;
        const bool input_left = in.offset < size;
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t got = api.process(stream, pcm.data(), uint32_t(pcm.size()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        ++calls;
        pcm_bytes += got;
        call_figures now_call{in.fetches - fetches_before, in.delivered - bytes_before,
                              took.count()};
        worst.fetches = std::max(worst.fetches, now_call.fetches);
        worst.bytes = std::max(worst.bytes, now_call.bytes);
        worst.seconds = std::max(worst.seconds, now_call.seconds);
        if (c.endless && input_left && in.offset >= size && now_call.bytes > c.length / 2)
            ran_to_budget = true;
        const uint32_t reservoir = ktr_stream_read_u32(&api, stream, api.reservoir_token, nullptr);
        const uint32_t now = ktr_stream_read_u32(&api, stream, api.position_token, nullptr);
        stalled = (got == 0 && now == position) ? stalled + 1 : 0;
        position = now;
        if (ktr_stream_finished(got, reservoir, in.offset >= size, stalled)) break;
    }
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
    api.close(stream);
    std::printf("%s: %" PRIu64 " calls; worst call %" PRIu64 " fetches, %" PRIu64
                " bytes, %.3f ms; total %" PRIu64 " fetches, %.2f s, %" PRIu64 " PCM bytes%s\n",
                c.name, calls, worst.fetches, worst.bytes, worst.seconds * 1e3, in.fetches,
                total.count(), pcm_bytes,
                ran_to_budget
                    ? " (one call returned only when the budget ran out: it would never return)"
                    : "");
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    ktr_mem_set_quiet(1);
    ktr_plugin *plugin = ktr_load_plugin(ktr_default_plugin_path());
    if (plugin == nullptr || ktr_stream_api_find(ktr_plugin_provider(plugin), &api) != 1) {
        std::fprintf(stderr, "resync_figures: cannot load the plug-in: %s\n", ktr_last_error());
        return 1;
    }
    bool ok = true;
    for (const figure_case &c : cases) {
        bool chosen = argc < 2;
        for (int i = 1; i < argc; ++i) chosen = chosen || std::strcmp(argv[i], c.name) == 0;
        if (chosen) ok = run(c) && ok;
    }
    const uint32_t leaked = ktr_unload_plugin(plugin);
    if (leaked != 0) {
        std::fprintf(stderr, "resync_figures: %u blocks leaked\n", leaked);
        return 1;
    }
    return ok ? 0 : 1;
}
