// How much stack the library's calls use: each call runs on a painted stack
// (tools/painted_stack.h) and the deepest byte it wrote is kept, per call,
// over channel counts 1 to 8 and the three frame lengths, on encoder output
// and on a copy with 3000 bytes in its middle zeroed (reads and seeks that
// pass a loss). The read buffers are 64-byte aligned, so that reads decode
// whole blocks straight into them. Prints one line per call and the
// maximum; run on demand on an optimised build:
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
    long losses = 0;
    bool ok = true;
    for (uint32_t rate : {11025u, 22050u, 44100u}) {
        for (uint32_t channels = 1; channels <= 8; ++channels) {
            const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, 0.6, channels);
            const tarqa::encode_result r =
                tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 5), pcm);
            const std::vector<uint8_t> &clean = r.container;
            std::vector<uint8_t> damaged = clean;
            const size_t middle = damaged.size() / 2;
            std::fill(damaged.begin() + long(middle),
                      damaged.begin() + long(std::min(damaged.size(), middle + 3000)), 0);
            for (const std::vector<uint8_t> *file :
                 {&clean, static_cast<const std::vector<uint8_t> *>(&damaged)}) {
                tarqa_file *f = nullptr;
                size_t d = depth_of(stack, [&] {
                    f = tarqa_open_memory(file->data(), file->size(), nullptr, nullptr);
                });
                deepest[OPEN] = std::max(deepest[OPEN], d);
                if (!f) {
                    ok = false;
                    continue;
                }
                std::vector<uint8_t> storage(4096 * channels * sizeof(float) + 64);
                uint8_t *aligned = storage.data() + (64 - uintptr_t(storage.data()) % 64) % 64;
                int16_t *s16 = reinterpret_cast<int16_t *>(aligned);
                float *flt = reinterpret_cast<float *>(aligned);
                long n = 1;
                while (n > 0 || n == TARQA_ERR_LOSS) {
                    d = depth_of(stack, [&] { n = tarqa_read_s16(f, s16, 4096); });
                    deepest[READ_S16] = std::max(deepest[READ_S16], d);
                    losses += n == TARQA_ERR_LOSS;
                }
                for (int64_t target : {int64_t(3000), tarqa_length(f) / 2, tarqa_length(f) - 1}) {
                    d = depth_of(stack, [&] { tarqa_seek(f, target); });
                    deepest[SEEK] = std::max(deepest[SEEK], d);
                }
                d = depth_of(stack, [&] { tarqa_seek(f, 3000); });
                deepest[SEEK] = std::max(deepest[SEEK], d);
                n = 1;
                while (n > 0 || n == TARQA_ERR_LOSS) {
                    d = depth_of(stack, [&] { n = tarqa_read_float(f, flt, 4096); });
                    deepest[READ_FLOAT] = std::max(deepest[READ_FLOAT], d);
                }
                d = depth_of(stack, [&] { tarqa_close(f); });
                deepest[CLOSE] = std::max(deepest[CLOSE], d);
            }
        }
    }
    size_t most = 0;
    for (int c = 0; c < CALL_COUNT; ++c) {
        std::printf("%-11s %7zu bytes\n", call_names[c], deepest[c]);
        most = std::max(most, deepest[c]);
        if (deepest[c] >= stack.capacity()) ok = false;
    }
    std::printf("deepest     %7zu bytes\n", most);
    std::printf("(losses passed by the reads: %ld)\n", losses);
    if (!ok) std::printf("a call failed or reached the bottom of the painted stack\n");
    return ok ? 0 : 1;
}
