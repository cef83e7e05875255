// The encoder session as a caller meets it: refused settings and lengths,
// the container it assembles, memory only from the caller's allocator,
// float input, and output that does not depend on how the input is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "encoder/container_head.h"
#include "encoder/encoder_session.h"
#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"

namespace {

// Reads a little-endian 16-bit value. Nothing checks the range, so the caller must know that at +
// 1 lies inside the vector.
uint32_t u16_at(const std::vector<uint8_t> &d, size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t> &d, size_t at) {
    return u16_at(d, at) | (u16_at(d, at + 2) << 16);
}

// Stands in for both outputs. The nonzero return tells the session that the write succeeded;
// refuse_third_block returns 0 to make one fail.
int discard(void *, const uint8_t *, uint32_t) { return 1; }
void *c_allocate(void *, size_t bytes) { return std::malloc(bytes); }
void c_release(void *, void *block) { std::free(block); }

// Takes complete settings and replaces only the allocator and the outputs, so a test can drive the
// session calls itself and keep no container. kbps 0 selects quality mode, any other value bitrate
// mode.
encoder_settings discarding(uint32_t channels, uint32_t rate, uint32_t quality, uint32_t kbps) {
    encoder_settings s = tarqa::encoder_settings_for(channels, rate, quality, kbps);
    s.allocator = {c_allocate, c_release, nullptr};
    s.write_block = discard;
    s.write_head = discard;
    return s;
}

// ---- refusals ----------------------------------------------------------------

struct settings_case {
    const char *what;
    uint32_t channels, rate, quality, kbps;
    encoder_status expected;
};

// Most limits appear as a pair, the last accepted value beside the first refused one, so a bound
// that moves by one fails a case. The last row shows that a quality of 11 is not even checked once
// a bitrate is given.
TEST(EncoderOpen, RefusesWhatTheContainerCannotHold) {
    const settings_case cases[] = {
        {"no channels", 0, 44100, 5, 0, ENCODER_ERROR_CHANNELS},
        {"nine channels", 9, 44100, 5, 0, ENCODER_ERROR_CHANNELS},
        {"eight channels", 8, 44100, 5, 0, ENCODER_OK},
        {"rate 0", 2, 0, 5, 0, ENCODER_ERROR_SAMPLE_RATE},
        {"rate 65536", 2, 65536, 5, 0, ENCODER_ERROR_SAMPLE_RATE},
        {"rate 65535", 2, 65535, 5, 0, ENCODER_OK},
        {"rate 1", 1, 1, 5, 0, ENCODER_OK},
        {"quality 11", 2, 44100, 11, 0, ENCODER_ERROR_QUALITY},
        {"quality 10", 2, 44100, 10, 0, ENCODER_OK},
        {"bitrate 10001", 2, 44100, 5, 10001, ENCODER_ERROR_BITRATE},
        {"bitrate 10000", 2, 44100, 5, 10000, ENCODER_OK},
        {"bitrate mode ignores the quality", 2, 44100, 11, 128, ENCODER_OK},
    };
    for (const settings_case &c : cases) {
        const encoder_settings s = discarding(c.channels, c.rate, c.quality, c.kbps);
        // Reset for each case, so a session left from the previous one cannot hide a refusal that
        // leaves the pointer unset. Refused cases hand this null on to encoder_close, which has to
        // accept it.
        encoder_session *session = nullptr;
        EXPECT_EQ(c.expected, encoder_open(&s, &session)) << c.what;
        EXPECT_EQ(c.expected == ENCODER_OK, session != nullptr) << c.what;
        encoder_close(session);
    }
}

TEST(EncoderOpen, NeedsTheAllocatorAndBothOutputs) {
    encoder_session *session = nullptr;
    encoder_settings s = discarding(2, 44100, 5, 0);
    s.write_head = nullptr;
    EXPECT_EQ(ENCODER_ERROR_ARGUMENT, encoder_open(&s, &session));
    // Settings are rebuilt so that just one pointer is missing at a time; otherwise the null
    // write_head could cause the second refusal too.
    s = discarding(2, 44100, 5, 0);
    s.allocator.allocate = nullptr;
    EXPECT_EQ(ENCODER_ERROR_ARGUMENT, encoder_open(&s, &session));
    EXPECT_EQ(nullptr, session);
}

TEST(EncoderFinish, RefusesAnEmptyInputAndThenEveryCall) {
    const encoder_settings s = discarding(2, 44100, 5, 0);
    encoder_session *session = nullptr;
    ASSERT_EQ(ENCODER_OK, encoder_open(&s, &session));
    // A write of zero frames is valid even with a null pointer and leaves the session usable. It
    // is the finish without a single frame that fails, and that failure is final: the later calls
    // get ENCODER_ERROR_STATE although their arguments are good.
    EXPECT_EQ(ENCODER_OK, encoder_write_int16(session, nullptr, 0));
    EXPECT_EQ(ENCODER_ERROR_EMPTY_INPUT, encoder_finish(session, nullptr));
    const int16_t frame[2] = {1, 2};
    EXPECT_EQ(ENCODER_ERROR_STATE, encoder_write_int16(session, frame, 1));
    EXPECT_EQ(ENCODER_ERROR_STATE, encoder_finish(session, nullptr));
    encoder_close(session);
}

// At 1 sample per second the duration limit comes first: 1000 L / 1 must
// stay below 2^32, so 4294967 frames pass and one more is refused.
TEST(EncoderWrite, RefusesAnInputWhoseDurationTheHeaderCannotState) {
    const encoder_settings s = discarding(1, 1, 0, 0);
    encoder_session *session = nullptr;
    ASSERT_EQ(ENCODER_OK, encoder_open(&s, &session));
    // One buffer of 1048576 frames is written repeatedly: four full writes make 4194304 frames,
    // and a fifth of 100663 reaches the limit exactly. The duration is then 4294967000, just under
    // 2^32 = 4294967296; one more frame would make it 4294968000.
    const std::vector<int16_t> silence(1u << 20, 0);
    uint32_t left = 4294967;
    while (left) {
        const uint32_t n = std::min<uint32_t>(left, (uint32_t)silence.size());
        ASSERT_EQ(ENCODER_OK, encoder_write_int16(session, silence.data(), n));
        left -= n;
    }
    EXPECT_EQ(ENCODER_ERROR_DURATION, encoder_write_int16(session, silence.data(), 1));
    EXPECT_EQ(ENCODER_ERROR_STATE, encoder_finish(session, nullptr));
    encoder_close(session);
}

TEST(ContainerHead, ChecksTheLengthAndSizeLimits) {
    EXPECT_EQ(ENCODER_OK, container_check_length(0xFFFFFFFFu, 65535));
    EXPECT_EQ(ENCODER_ERROR_TOO_LONG, container_check_length(0x100000000ull, 65535));
    // Below 1000 samples per second the duration binds first: 1000 L / 999
    // reaches 2^32 at L = ceil(2^32 x 0.999).
    const uint64_t first_too_long = (0x100000000ull * 999 + 999) / 1000;
    // Adding 999 before the division by 1000 rounds up, which gives 4290672329 frames. That length
    // yields 4294967296.3, just past the limit, and one frame less yields 4294967295.3, which
    // still fits once the fraction is dropped.
    EXPECT_EQ(ENCODER_ERROR_DURATION, container_check_length(first_too_long, 999));
    EXPECT_EQ(ENCODER_OK, container_check_length(first_too_long - 1, 999));

    container_facts f{2, 44100, 1000, 3, 100, 0};
    std::vector<uint8_t> head(container_head_bytes(3));
    const uint16_t sizes[3] = {100, 90, 80};
    // The limit applies to the whole file, head included. With three blocks the head takes 24 + 2
    // x 4 = 32 bytes, so 4294967263 block bytes fill the 32-bit file size to its last value. The
    // three sizes need not add up to block_bytes for this call to succeed.
    f.block_bytes = 0xFFFFFFFFull - head.size();
    EXPECT_EQ(ENCODER_OK, container_write_head(&f, sizes, head.data()));
    f.block_bytes += 1;
    EXPECT_EQ(ENCODER_ERROR_FILE_SIZE, container_write_head(&f, sizes, head.data()));
    // block_bytes is still one too large here, so this also fixes the order of the checks: an
    // empty input is reported before an oversized file.
    f.total_samples = 0;
    EXPECT_EQ(ENCODER_ERROR_EMPTY_INPUT, container_write_head(&f, sizes, head.data()));
}

TEST(EncoderStatus, EveryResultHasItsOwnMessage) {
    std::map<std::string, int> seen;
    // Relies on the status values being consecutive, with ENCODER_ERROR_STATE the last. A status
    // added after it would escape this loop.
    for (int status = ENCODER_OK; status <= ENCODER_ERROR_STATE; ++status) {
        const std::string text = encoder_status_text((encoder_status)status);
        // The map starts a new text at 0 and the increment returns the count before it, so a
        // repeated text yields 1 and fails.
        EXPECT_EQ(0, seen[text]++) << text;
    }
    EXPECT_STREQ("Out of memory", encoder_status_text(ENCODER_ERROR_OUT_OF_MEMORY));
}

// ---- the container -----------------------------------------------------------

struct layout_case {
    uint32_t channels, rate;
    double seconds;
};

// Recomputes the block count and the sizes from the input and the block headers, then compares
// them with the head and the summary. The rates cover all three frame lengths, and 0.02 s at 44100
// is shorter than one hop, so it makes a single padded block.
TEST(EncoderContainer, HeadSeekTableAndBlocksAgree) {
    const layout_case cases[] = {
        {1, 8000, 0.31}, {2, 22050, 1.0}, {5, 44100, 0.5}, {2, 44100, 0.02}};
    for (const layout_case &c : cases) {
        const std::vector<int16_t> pcm = tarqa::music_like(c.rate, c.channels, c.seconds, 3);
        const uint64_t frames = pcm.size() / c.channels;
        const tarqa::encode_result e =
            tarqa::encode_pcm(tarqa::encoder_settings_for(c.channels, c.rate, 5), pcm);
        ASSERT_EQ(ENCODER_OK, e.status);
        const std::vector<uint8_t> &d = e.container;
        const uint32_t frame_length = c.rate >= 44100 ? 2048 : c.rate >= 22050 ? 1024 : 512;
        // Consecutive frames overlap by a sixteenth, so the hops are 480, 960 and 1920 frames. One
        // second at 22050 needs 22050 / 960 rounded up, 23 blocks.
        const uint32_t hop = frame_length - frame_length / 16;
        const uint32_t blocks = (uint32_t)((frames + hop - 1) / hop);

        EXPECT_EQ(0x42434631u, u32_at(d, 0));
        EXPECT_EQ(0u, d[4]);
        EXPECT_EQ(c.channels, d[5]);
        EXPECT_EQ(c.rate, u16_at(d, 6));
        EXPECT_EQ(frames, u32_at(d, 8));
        EXPECT_EQ(d.size(), u32_at(d, 16));
        ASSERT_EQ(blocks + 1, u32_at(d, 20)) << "one entry per block after a leading 0";
        EXPECT_EQ(0u, u16_at(d, 24));
        // Walking the blocks by their headers meets each seek entry in turn
        // and ends exactly at the end of the file.
        size_t at = 24 + 2 * (blocks + 1);
        uint32_t largest = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            // Fatal, because the reads below index the vector at this position without a range
            // check.
            ASSERT_LT(at + 4, d.size());
            ASSERT_EQ(0x9999u, u16_at(d, at)) << "block " << b;
            // The stored size leaves out the 4 bytes of the block header, while the seek entry and
            // the largest-block field include them.
            const uint32_t size = 4 + u16_at(d, at + 2);
            EXPECT_EQ(0u, size % 4);
            EXPECT_EQ(size, u16_at(d, 24 + 2 * (b + 1))) << "block " << b;
            largest = std::max(largest, size);
            at += size;
        }
        EXPECT_EQ(d.size(), at);
        EXPECT_EQ(largest, u32_at(d, 12));
        EXPECT_EQ(blocks, e.summary.block_count);
        EXPECT_EQ(largest, e.summary.largest_block);
        // The bitrate counts every byte of the file, head and seek table included, over the
        // duration of the input without its padding.
        EXPECT_NEAR(8.0 * d.size() * c.rate / frames, e.summary.bitrate, 1e-6 * e.summary.bitrate);
    }
}

// ---- memory ---------------------------------------------------------------------

struct counting_allocator {
    // Blocks handed out and not yet released. Whatever remains after encoder_close is a leak.
    std::map<void *, size_t> live;
    uint32_t calls = 0;
    uint32_t refuse_at = 0;  // refuse this call (1 = the first); 0 none

    static void *allocate(void *user, size_t bytes) {
        auto *a = static_cast<counting_allocator *>(user);
        // The refused call is counted as well, and only that one fails; later requests succeed
        // again.
        if (++a->calls == a->refuse_at) return nullptr;
        void *p = std::malloc(bytes);
        a->live[p] = bytes;
        return p;
    }
    static void release(void *user, void *block) {
        auto *a = static_cast<counting_allocator *>(user);
        // A pointer that is not in the map erases nothing and fails the test. That covers a double
        // release and also a null, so the session must not release what it never obtained.
        EXPECT_EQ(1u, a->live.erase(block)) << "released a block it was not given";
        std::free(block);
    }
};

// Stops at the first failing step and returns its status, but closes the session in every case, so
// the caller can check that nothing is left in a.live.
encoder_status encode_with(counting_allocator &a, const std::vector<int16_t> &pcm,
                           uint32_t channels) {
    encoder_settings s = discarding(channels, 44100, 5, 96);
    s.allocator = {counting_allocator::allocate, counting_allocator::release, &a};
    encoder_session *session = nullptr;
    encoder_status st = encoder_open(&s, &session);
    if (st == ENCODER_OK)
        st = encoder_write_int16(session, pcm.data(), (uint32_t)(pcm.size() / channels));
    if (st == ENCODER_OK) st = encoder_finish(session, nullptr);
    encoder_close(session);
    return st;
}

TEST(EncoderMemory, ComesFromTheCallersAllocatorAndGoesBackWhateverFails) {
    // Long enough for the table of block sizes to grow past its first size.
    const std::vector<int16_t> pcm = tarqa::white_noise(44100, 3, 24.0, -20.0, 2);
    counting_allocator all;
    ASSERT_EQ(ENCODER_OK, encode_with(all, pcm, 3));
    EXPECT_TRUE(all.live.empty());
    // The unrestricted run tells how many requests there are. The input and settings stay the
    // same, so each rerun makes the same requests up to number k, and every one of them gets its
    // turn to fail. The 24 seconds make 552 blocks.
    const uint32_t allocations = all.calls;
    ASSERT_GT(allocations, 6u);
    for (uint32_t k = 1; k <= allocations; ++k) {
        counting_allocator a;
        a.refuse_at = k;
        EXPECT_EQ(ENCODER_ERROR_OUT_OF_MEMORY, encode_with(a, pcm, 3)) << "allocation " << k;
        EXPECT_TRUE(a.live.empty()) << "allocation " << k;
    }
}

// ---- input ---------------------------------------------------------------------------

TEST(EncoderInput, FloatSamplesAreScaledRoundedAndClipped) {
    const std::vector<int16_t> base = tarqa::music_like(22050, 2, 0.5, 8);
    std::vector<float> as_float(base.size());
    std::vector<int16_t> expected(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        // Off the integer by less than half a step, some beyond full scale.
        const double offset = ((int)(i % 7) - 3) * 0.15;
        double v = base[i] + offset;
        // Every 101st sample goes well past full scale, about 1.22 as a float, with the sign
        // alternating so that both 32767 and -32768 are reached.
        if (i % 101 == 0) v = 40000.0 * (i % 2 ? -1 : 1);
        as_float[i] = (float)(v / 32768.0);
        expected[i] = (int16_t)std::max(-32768.0, std::min(32767.0, std::nearbyint(v)));
    }
    const encoder_settings s = tarqa::encoder_settings_for(2, 22050, 7);
    const tarqa::encode_result from_float = tarqa::encode_pcm_float(s, as_float);
    const tarqa::encode_result from_int = tarqa::encode_pcm(s, expected);
    ASSERT_EQ(ENCODER_OK, from_float.status);
    ASSERT_EQ(ENCODER_OK, from_int.status);
    // Equal containers show that the float path produced the very same 16-bit samples, without
    // looking inside the session.
    EXPECT_EQ(from_int.container, from_float.container);
}

TEST(EncoderInput, OutputDoesNotDependOnHowTheInputIsCut) {
    const std::vector<int16_t> pcm = tarqa::music_like(44100, 3, 0.4, 5);
    for (uint32_t kbps : {0u, 128u}) {
        const encoder_settings s = tarqa::encoder_settings_for(3, 44100, 6, kbps);
        // The piece is larger than the input, so the reference is written in one call.
        const tarqa::encode_result whole = tarqa::encode_pcm(s, pcm, 1u << 30);
        ASSERT_EQ(ENCODER_OK, whole.status);
        // Covers single steps, a size that never lines up with the blocks early on, and the hop
        // and frame length at this rate, where an error in carrying samples over between calls
        // would show.
        for (uint32_t piece : {1u, 7u, 1920u, 2048u}) {
            EXPECT_EQ(whole.container, tarqa::encode_pcm(s, pcm, piece).container)
                << "pieces of " << piece << ", " << kbps << " kbit/s";
        }
    }
}

int refuse_third_block(void *user, const uint8_t *, uint32_t) {
    // Calls 1 and 2 return 1, and from the third on the result is 0. The counter keeps rising, so
    // the test can tell whether the session tried again after the refusal.
    return ++*static_cast<int *>(user) < 3;
}

TEST(EncoderOutput, AFailedWriteFailsTheSession) {
    encoder_settings s = discarding(1, 8000, 5, 0);
    int blocks = 0;
    s.write_block = refuse_third_block;
    s.write_user = &blocks;
    encoder_session *session = nullptr;
    ASSERT_EQ(ENCODER_OK, encoder_open(&s, &session));
    // Half a second is about 4000 frames, more than eight hops of 480, so the third block comes up
    // within the single write call below.
    const std::vector<int16_t> pcm = tarqa::music_like(8000, 1, 0.5, 1);
    EXPECT_EQ(ENCODER_ERROR_WRITE, encoder_write_int16(session, pcm.data(), (uint32_t)pcm.size()));
    EXPECT_EQ(3, blocks);
    EXPECT_EQ(ENCODER_ERROR_STATE, encoder_finish(session, nullptr));
    encoder_close(session);
}

}  // namespace
