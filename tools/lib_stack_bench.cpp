// How much stack the library's calls use: each call runs on a painted stack
// (tools/painted_stack.h) and the deepest byte it wrote is kept, per call,
// over channel counts 1 to 8 and the three frame lengths, on encoder output.
// Prints one line per call and the maximum; run on demand on an optimised
// build:
//
//   build/release/bin/lib_stack_bench
#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "lib/include/tarqa/tarqa.h"
#include "tools/painted_stack.h"

namespace {

template <typename F>
void invoke(void *f) {
    (*static_cast<F *>(f))();
}
template <typename F>
size_t depth_of(painted_stack &stack, F &&f) {
    using G = std::remove_reference_t<F>;
    return stack.run(&invoke<G>, const_cast<void *>(static_cast<const void *>(&f)));
}

enum call { OPEN, READ_S16, READ_FLOAT, SEEK, CLOSE, CALL_COUNT };
const char *const call_names[CALL_COUNT] = {"open", "read_s16", "read_float", "seek", "close"};

}  // namespace

int main() {
    painted_stack stack(1u << 20);
    size_t deepest[CALL_COUNT] = {};
    bool ok = true;
    for (uint32_t rate : {11025u, 22050u, 44100u}) {
        for (uint32_t channels = 1; channels <= 8; ++channels) {
            const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, 0.6, channels);
            const tarqa::encode_result r =
                tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 5), pcm);
            tarqa_file *f = nullptr;
            size_t d = depth_of(stack, [&] {
                f = tarqa_open_memory(r.container.data(), r.container.size(), nullptr, nullptr);
            });
            deepest[OPEN] = std::max(deepest[OPEN], d);
            if (!f) {
                ok = false;
                continue;
            }
            std::vector<int16_t> s16(4096 * channels);
            std::vector<float> flt(4096 * channels);
            long n = 1;
            while (n > 0) {
                d = depth_of(stack, [&] { n = tarqa_read_s16(f, s16.data(), 4096); });
                deepest[READ_S16] = std::max(deepest[READ_S16], d);
            }
            d = depth_of(stack, [&] { tarqa_seek(f, 3000); });
            deepest[SEEK] = std::max(deepest[SEEK], d);
            n = 1;
            while (n > 0) {
                d = depth_of(stack, [&] { n = tarqa_read_float(f, flt.data(), 4096); });
                deepest[READ_FLOAT] = std::max(deepest[READ_FLOAT], d);
            }
            d = depth_of(stack, [&] { tarqa_close(f); });
            deepest[CLOSE] = std::max(deepest[CLOSE], d);
        }
    }
    size_t most = 0;
    for (int c = 0; c < CALL_COUNT; ++c) {
        std::printf("%-11s %7zu bytes\n", call_names[c], deepest[c]);
        most = std::max(most, deepest[c]);
        if (deepest[c] >= stack.capacity()) ok = false;
    }
    std::printf("deepest     %7zu bytes\n", most);
    if (!ok) std::printf("a call failed or reached the bottom of the painted stack\n");
    return ok ? 0 : 1;
}
