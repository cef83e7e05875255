// Reads of every size, into buffers of every alignment, as 16-bit integers
// and as floats: the frames are the stream core's own decode, trimmed at the
// length, whether a read decodes whole blocks straight into the caller's
// buffer or copies them out of the stream's PCM buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoder/container_writer.h"
#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "lib/include/tarqa/tarqa.h"
#include "tests/lib/core_decode.h"

namespace {

struct sized_file {
    uint32_t rate;
    uint32_t channels;
    std::vector<uint8_t> file;
    std::vector<int16_t> linear;  // the core's decode trimmed to the length
};

sized_file make(uint32_t rate, uint32_t channels, double seconds) {
    sized_file s{rate, channels, {}, {}};
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, seconds, rate + channels);
    tarqa::encode_result r = tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 5), pcm);
    EXPECT_EQ(r.status, ENCODER_OK);
    s.file = r.container;
    s.linear = core_decode(s.file);
    s.linear.resize(pcm.size());
    return s;
}

// A buffer of `samples` values whose first one lies `misalign` values past a
// 64-byte boundary.
template <typename T>
struct placed_buffer {
    std::vector<uint8_t> storage;
    T *data;
    placed_buffer(size_t samples, size_t misalign)
        : storage((samples + misalign) * sizeof(T) + 64) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        data = reinterpret_cast<T *>(storage.data() + (64 - base % 64) % 64 + misalign * sizeof(T));
    }
};

// Reads `sizes` in turn (cycling) until `frames` frames have come or the
// end, comparing each read with the core's frames (floats times 32768 with
// the integers). Returns the frames read that match, -1 at a mismatch.
template <typename T>
int64_t read_matching(const sized_file &s, const std::vector<long> &sizes, size_t misalign,
                      int64_t frames) {
    tarqa_file *f = tarqa_open_memory(s.file.data(), s.file.size(), nullptr, nullptr);
    EXPECT_NE(f, nullptr);
    const long largest = *std::max_element(sizes.begin(), sizes.end());
    placed_buffer<T> buffer(size_t(largest) * s.channels, misalign);
    int64_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        const long want = sizes[i % sizes.size()];
        long n;
        if constexpr (sizeof(T) == 2) {
            n = tarqa_read_s16(f, buffer.data, want);
        } else {
            n = tarqa_read_float(f, buffer.data, want);
        }
        EXPECT_GE(n, 0);
        EXPECT_LE(n, want);
        if (n <= 0) break;
        const size_t samples = size_t(n) * s.channels;
        const size_t at = size_t(done) * s.channels;
        if (at + samples > s.linear.size()) {
            done = -1;
            break;
        }
        bool same = true;
        if constexpr (sizeof(T) == 2) {
            same = std::equal(buffer.data, buffer.data + samples, s.linear.begin() + at);
        } else {
            for (size_t k = 0; k < samples && same; ++k)
                same = buffer.data[k] == float(s.linear[at + k]) * (1.0f / 32768.0f);
        }
        if (!same) {
            done = -1;
            break;
        }
        done += n;
    }
    tarqa_close(f);
    return done;
}

// Every read size from one frame to three blocks and seven frames, each read
// on to past the third block: the reads that cover a whole block meet the
// block boundaries at every place.
TEST(LibReadSizes, EverySizeUpToThreeBlocksGivesTheCoreFrames) {
    for (const auto &[rate, channels] : {std::pair<uint32_t, uint32_t>{11025, 1}, {22050, 2}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch");
        const sized_file s = make(rate, channels, 0.9);
        const long n = long(tarqa::samples_per_block(rate));
        const int64_t length = int64_t(s.linear.size() / channels);
        for (long size = 1; size <= 3 * n + 7; ++size) {
            const int64_t frames = std::min<int64_t>(length, 3 * n + size);
            ASSERT_GE(read_matching<int16_t>(s, {size}, 0, frames), frames) << "size " << size;
        }
    }
}

// Whole files in random sizes, into aligned and misaligned buffers, as
// integers and as floats, for every channel layout.
TEST(LibReadSizes, RandomSizesAndAlignmentsGiveTheCoreFrames) {
    const std::pair<uint32_t, uint32_t> layouts[] = {{11025, 1}, {22050, 2}, {32000, 3},
                                                     {44100, 2}, {48000, 1}, {44100, 6}};
    for (const auto &[rate, channels] : layouts) {
        const sized_file s = make(rate, channels, 1.3);
        const long n = long(tarqa::samples_per_block(rate));
        const int64_t length = int64_t(s.linear.size() / channels);
        uint32_t seed = rate * 7 + channels;
        std::vector<long> sizes;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            sizes.push_back(1 + long(seed % uint32_t(4 * n)));
        }
        for (size_t misalign : {0, 1, 2, 4, 7}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch, misaligned by "
                                            << misalign << " values");
            EXPECT_EQ(read_matching<int16_t>(s, sizes, misalign, INT64_MAX), length);
            EXPECT_EQ(read_matching<float>(s, sizes, misalign, INT64_MAX), length);
        }
        // Reads of exactly one block, and of one block and its tail's room.
        EXPECT_EQ(read_matching<int16_t>(s, {n}, 0, INT64_MAX), length);
        EXPECT_EQ(read_matching<int16_t>(s, {n + n / 15 + 1}, 0, INT64_MAX), length);
    }
}

}  // namespace
