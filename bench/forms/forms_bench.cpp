// The synthesis forms' speed against each other, for any build including the
// 32-bit Windows one (no benchmark library needed; run it under wine). Run on
// demand, never part of the test suite:
//
//   forms_bench [--rounds N]
//
// Times, on one 44.1 kHz stereo frame (2048 samples a channel), the PCM
// conversion (plain, SSE2) and the crossfade of a 256-value tail (plain,
// MMX, SSE2), each form in turn within every round so that all see the same
// machine load; each figure is the median over N rounds (default 15) of the
// time per call. Prints one line per form and then
//   forms: plain/sse2 X, plain/mmx Y, plain/sse2-xfade Z
// each a ratio of times per call (the conversion's plain over SSE2, the
// crossfade's plain over MMX and over SSE2), "n/a" where the processor lacks
// a form's instructions. On x86-64 the compiler puts the MMX form's
// intrinsics in SSE registers, so its figure there is not MMX; the 32-bit
// build's is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/pcm_convert.h"
#include "transform/x87_precision.h"

namespace {

using clock_type = std::chrono::steady_clock;

const uint32_t FRAME = 2048;
const uint32_t TAIL_VALUES = 256;
const uint32_t SHIFT = 8;  // 2^8 = 256 values blended
const float SCALE = 0.0441941738f;

// Calls per timed stretch: a stretch of each form takes some hundreds of
// microseconds, well above the clock's resolution.
const uint32_t CONVERSIONS = 200;
const uint32_t CROSSFADES = 4000;

struct alignas(16) frame_buffers {
    float left[FRAME];
    float right[FRAME];
    int16_t pcm[2 * FRAME];
    int16_t tail[TAIL_VALUES];
};

// A small integer generator: the same frame on every platform.
struct generator {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t between(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low + 1));
    }
};

// Unscaled samples whose scaled values span the 16-bit range and beyond,
// and a tail and output of random 16-bit values.
void fill(frame_buffers &b) {
    generator g;
    for (uint32_t i = 0; i < FRAME; ++i) {
        b.left[i] = static_cast<float>(g.between(-36000, 36000)) * 22.627417f;
        b.right[i] = static_cast<float>(g.between(-36000, 36000)) * 22.627417f;
    }
    for (uint32_t i = 0; i < TAIL_VALUES; ++i) b.tail[i] = static_cast<int16_t>(g.next());
    for (uint32_t i = 0; i < 2 * FRAME; ++i) b.pcm[i] = static_cast<int16_t>(g.next());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct form {
    const char *name;
    bool available;
    void (*run)(frame_buffers &b);
    uint32_t calls;
    std::vector<double> ns_per_call;
};

void convert_plain(frame_buffers &b) {
    float_to_pcm_stereo_plain(b.left, b.right, FRAME, SCALE, b.pcm);
}
void convert_sse2(frame_buffers &b) {
    float_to_pcm_stereo_sse2(b.left, b.right, FRAME, SCALE, b.pcm);
}
void crossfade_plain(frame_buffers &b) { crossfade_tail_plain(b.pcm, b.tail, SHIFT); }
void crossfade_mmx(frame_buffers &b) { crossfade_tail_mmx(b.pcm, b.tail, SHIFT); }
void crossfade_sse2(frame_buffers &b) { crossfade_tail_sse2(b.pcm, b.tail, SHIFT); }

// Keeps the compiler from dropping the calls' stores as unused.
volatile int16_t sink;

std::string ratio(const form &slow, const form &fast) {
    if (!slow.available || !fast.available) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", median(slow.ns_per_call) / median(fast.ns_per_call));
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: forms_bench [--rounds N]\n");
            return 2;
        }
    }
    const uint32_t features = probe_cpu_features();
    const bool sse2 = (features & CPU_SSE2) != 0;
    const bool mmx = (features & CPU_MMX) != 0;
    std::vector<form> forms = {
        {"convert/plain", true, convert_plain, CONVERSIONS, {}},
        {"convert/sse2", sse2, convert_sse2, CONVERSIONS, {}},
        {"crossfade/plain", true, crossfade_plain, CROSSFADES, {}},
        {"crossfade/mmx", mmx, crossfade_mmx, CROSSFADES, {}},
        {"crossfade/sse2", sse2, crossfade_sse2, CROSSFADES, {}},
    };

    static frame_buffers buffers;
    fill(buffers);
    // The plain conversion rounds under the x87 control word on 32-bit x86;
    // set it as the decoder does.
    const x87_saved_control caller = x87_precision_begin(X87_PRECISION_DOUBLE);
    // One unmeasured round first, then the measured ones.
    for (int r = -1; r < rounds; ++r) {
        for (form &f : forms) {
            if (!f.available) continue;
            const auto start = clock_type::now();
            for (uint32_t c = 0; c < f.calls; ++c) f.run(buffers);
            const std::chrono::duration<double, std::nano> took = clock_type::now() - start;
            sink = buffers.pcm[FRAME];
            if (r >= 0) f.ns_per_call.push_back(took.count() / f.calls);
        }
    }
    x87_precision_end(caller);

    std::printf("forms_bench: medians of %d rounds, nanoseconds per call\n", rounds);
    for (const form &f : forms) {
        if (f.available) {
            std::printf("%-16s %10.1f\n", f.name, median(f.ns_per_call));
        } else {
            std::printf("%-16s %10s\n", f.name, "n/a");
        }
    }
    std::printf("forms: plain/sse2 %s, plain/mmx %s, plain/sse2-xfade %s\n",
                ratio(forms[0], forms[1]).c_str(), ratio(forms[2], forms[3]).c_str(),
                ratio(forms[2], forms[4]).c_str());
    return 0;
}
