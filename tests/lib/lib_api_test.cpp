// The library's C interface on encoder output: every read is the stream
// core's linear decode trimmed to the file's length, whatever the source
// (memory, callbacks with and without seeking, a path) and read size; a
// seek gives the frames a linear decode gives from its target; an input cut
// short reports the loss once; an allocation refused fails the open
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "lib/include/tarqa/tarqa.h"
#include "tests/lib/core_decode.h"
#include "tests/stream/test_streams.h"

namespace {

// Creates `path` (UTF-8) for writing, through the wide API on Windows so
// that a non-ASCII name is the one the library is asked to open.
FILE *create_utf8(const std::string &path) {
#if defined(_WIN32)
    wchar_t wide[1024];
    // A length of -1 converts the terminating null as well, so the result can be passed on as a
    // string. A path that does not fit the buffer returns 0 and gives a null file.
    if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024) <= 0) return nullptr;
    return _wfopen(wide, L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

void remove_utf8(const std::string &path) {
#if defined(_WIN32)
    wchar_t wide[1024];
    if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024) > 0) _wremove(wide);
#else
    std::remove(path.c_str());
#endif
}

// One encoded file with the samples expected from it. The samples are interleaved, so linear holds
// frames times channels values and frame t starts at t * channels.
struct encoded {
    std::vector<uint8_t> file;
    uint32_t channels;
    uint32_t rate;
    std::vector<int16_t> linear;  // the core's decode trimmed to total_samples
};

encoded make_file(uint32_t rate, uint32_t channels, double seconds, uint32_t seed) {
    encoded e;
    e.channels = channels;
    e.rate = rate;
    const std::vector<int16_t> pcm = tarqa::music_like(rate, channels, seconds, seed);
    tarqa::encode_result r = tarqa::encode_pcm(tarqa::encoder_settings_for(channels, rate, 5), pcm);
    EXPECT_EQ(r.status, ENCODER_OK);
    e.file = r.container;
    // The core returns whole blocks, so its decode may run past the PCM that was encoded. It must
    // be at least as long, and the surplus is cut off below, since resizing a shorter decode would
    // pad it with zeros.
    e.linear = core_decode(e.file);
    const size_t total = pcm.size();
    EXPECT_GE(e.linear.size(), total);
    e.linear.resize(total);
    return e;
}

// Encodes a file the first time a rate and channel pair is asked for and hands the same one to
// later callers. Call it from one thread at a time: the thread test takes its reference before it
// starts any thread.
const encoded &file_for(uint32_t rate, uint32_t channels) {
    static std::deque<encoded> made;  // references stay valid as it grows
    for (const encoded &e : made)
        if (e.rate == rate && e.channels == channels) return e;
    made.push_back(make_file(rate, channels, 1.3, rate + channels));
    return made.back();
}

// Reads until the end and returns the interleaved samples. Counts are in frames, so both the
// buffer and each append are scaled by the channels. A negative result, a loss included, fails the
// expectation and also ends the loop, so tests that expect losses use read_counting_losses
// instead.
std::vector<int16_t> read_all(tarqa_file *f, uint32_t channels, long per_read) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(size_t(per_read) * channels);
    for (;;) {
        const long n = tarqa_read_s16(f, buffer.data(), per_read);
        EXPECT_GE(n, 0) << tarqa_strerror(int(n));
        if (n <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
    }
    return out;
}

struct rate_case {
    uint32_t rate;
    uint32_t channels;
};
const rate_case RATE_CASES[] = {{11025, 1}, {16000, 2}, {22050, 2}, {32000, 3},
                                {44100, 2}, {48000, 1}, {44100, 6}};

TEST(LibRead, MemoryReadIsTheLinearDecodeTrimmedToTheLength) {
    for (const rate_case &c : RATE_CASES) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        const encoded &e = file_for(c.rate, c.channels);
        // The sizes run from single frames to more than a whole file: 1.3 seconds at 48000 Hz is
        // about 62400 frames, below the 100000 asked for.
        for (long per_read : {1L, 333L, 4096L, 100000L}) {
            // Starts at 1 so that the check for 0 shows that a successful open writes the code.
            int error = 1;
            tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), nullptr, &error);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(tarqa_length(f), int64_t(e.linear.size() / c.channels));
            EXPECT_EQ(read_all(f, c.channels, per_read), e.linear) << per_read;
            EXPECT_EQ(tarqa_tell(f), tarqa_length(f));
            // Nothing was lost in this file, so asking for the last loss has to be refused, even
            // with the size filled in.
            tarqa_loss loss{sizeof loss, 0, 0, 0};
            EXPECT_EQ(tarqa_last_loss(f, &loss), TARQA_ERR_INVALID_ARGUMENT);
            tarqa_close(f);
        }
    }
}

TEST(LibRead, FloatIsTheInt16ReadScaled) {
    const encoded &e = file_for(44100, 2);
    tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<float> all;
    std::vector<float> buffer(777 * 2);
    long n;
    // Both the end and an error leave the loop, so n is checked afterwards to tell them apart.
    while ((n = tarqa_read_float(f, buffer.data(), 777)) > 0)
        all.insert(all.end(), buffer.begin(), buffer.begin() + n * 2);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(all.size(), e.linear.size());
    // Exact comparison is sound here: a float holds every 16-bit integer, and dividing by a power
    // of two loses nothing. For example, -32768 becomes -1.0 and 16384 becomes 0.5.
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], e.linear[i] / 32768.0f) << i;
    tarqa_close(f);
}

TEST(LibInfo, ReportsTheHeader) {
    const encoded &e = file_for(22050, 2);
    tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    tarqa_info info{};
    // The caller states how large its structure is before the call, which is what lets the shorter
    // request below work.
    info.size = sizeof info;
    ASSERT_EQ(tarqa_get_info(f, &info), TARQA_OK);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.sample_rate, 22050u);
    EXPECT_EQ(info.total_samples, e.linear.size() / 2);
    EXPECT_EQ(info.file_size, e.file.size());
    // Whole milliseconds, rounded down: 28665 frames at 22050 Hz are 1300 ms.
    EXPECT_EQ(info.duration_ms, uint32_t(info.total_samples * 1000 / 22050));
    // The factor 8000 is 8 bits a byte times 1000 ms a second: 26000 bytes over 1300 ms are 160000
    // bits per second.
    EXPECT_EQ(info.bitrate, uint32_t(uint64_t(info.file_size) * 8000 / info.duration_ms));
    EXPECT_EQ(info.block_frames, 1024u - 64u);
    EXPECT_GT(info.largest_block, 0u);
    // A smaller size gets the fields that fit and no more.
    tarqa_info part;
    // The fill makes stray writes visible. Twelve bytes reach the channels and the sample rate but
    // not the duration, which must still hold 0xEE in each byte.
    std::memset(&part, 0xEE, sizeof part);
    part.size = 12;
    ASSERT_EQ(tarqa_get_info(f, &part), TARQA_OK);
    EXPECT_EQ(part.channels, 2u);
    EXPECT_EQ(part.sample_rate, 22050u);
    EXPECT_EQ(part.duration_ms, 0xEEEEEEEEu);
    tarqa_close(f);
    // atoi stops at the first character that is not a digit, so only the leading number of the
    // version string is compared with the upper bits of the packed version.
    EXPECT_EQ(tarqa_version() >> 16, uint32_t(std::atoi(tarqa_version_string())));
}

// Callbacks over memory, optionally without seek and tell.
struct callback_input {
    const std::vector<uint8_t> *bytes;
    size_t at;
};
long TARQA_CDECL cb_read(void *user, void *buffer, size_t size) {
    callback_input *in = static_cast<callback_input *>(user);
    // Deliver in odd pieces, as a pipe would.
    size_t n = std::min(size, std::min<size_t>(1000, in->bytes->size() - in->at));
    std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    return long(n);
}
int TARQA_CDECL cb_seek(void *user, int64_t offset) {
    callback_input *in = static_cast<callback_input *>(user);
    // An offset equal to the size is accepted, as it is the position just after the last byte. The
    // sign is tested first because the cast would turn a negative offset into a huge one.
    if (offset < 0 || size_t(offset) > in->bytes->size()) return -1;
    in->at = size_t(offset);
    return 0;
}
int64_t TARQA_CDECL cb_tell(void *user) { return int64_t(static_cast<callback_input *>(user)->at); }

TEST(LibOpen, FileMemoryAndCallbacksGiveTheSameFrames) {
    const encoded &e = file_for(44100, 2);
    // The two escaped bytes are é in UTF-8, which makes the name one that a plain ASCII path would
    // not exercise.
    const std::string path = testing::TempDir() + "lib_api_test_\xc3\xa9.tarqa";
    FILE *out = create_utf8(path);
    ASSERT_NE(out, nullptr);
    std::fwrite(e.file.data(), 1, e.file.size(), out);
    std::fclose(out);

    int error = 1, errno_value = 1;
    tarqa_file *f = tarqa_open_path(path.c_str(), nullptr, &error, &errno_value);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(errno_value, 0);
    EXPECT_EQ(read_all(f, 2, 4000), e.linear);
    // The handle has just been read to its end, so this also checks that it can be used again.
    // Frame 5000 of a stereo file starts at sample 10000.
    ASSERT_EQ(tarqa_seek(f, 5000), TARQA_OK);
    std::vector<int16_t> tail = read_all(f, 2, 4000);
    EXPECT_EQ(tail, std::vector<int16_t>(e.linear.begin() + 5000 * 2, e.linear.end()));
    tarqa_close(f);
    remove_utf8(path);

    for (bool seekable : {true, false}) {
        callback_input in{&e.file, 0};
        // Seek and tell are left out together, which makes the source forward-only. Reading
        // through must give the same frames, and only the seek may be refused, with the refusal
        // also kept as the handle's last error.
        tarqa_callbacks cbs{cb_read, seekable ? cb_seek : nullptr, seekable ? cb_tell : nullptr};
        tarqa_file *g = tarqa_open_callbacks(&in, &cbs, nullptr, &error);
        ASSERT_NE(g, nullptr) << error;
        EXPECT_EQ(read_all(g, 2, 1234), e.linear);
        EXPECT_EQ(tarqa_seek(g, 10), seekable ? TARQA_OK : TARQA_ERR_NOT_SEEKABLE);
        if (!seekable) {
            EXPECT_EQ(tarqa_last_error(g), TARQA_ERR_NOT_SEEKABLE);
        }
        tarqa_close(g);
    }
}

TEST(LibOpen, FailuresReturnTheirCode) {
    int error = 0, errno_value = 0;
    // A missing directory gives the general I/O code, and the separate errno value carries the
    // reason.
    EXPECT_EQ(tarqa_open_path("/no/such/dir/x.tarqa", nullptr, &error, &errno_value), nullptr);
    EXPECT_EQ(error, TARQA_ERR_IO);
    EXPECT_EQ(errno_value, ENOENT);

    const encoded &e = file_for(44100, 2);
    // Ten bytes are too few to open, and the cause must be given as truncation and not as a
    // foreign format.
    EXPECT_EQ(tarqa_open_memory(e.file.data(), 10, nullptr, &error), nullptr);
    EXPECT_EQ(error, TARQA_ERR_TRUNCATED);
    std::vector<uint8_t> wrong(e.file.begin(), e.file.end());
    // Only the first byte differs, on a copy, because the cached file is shared with other tests.
    wrong[0] ^= 0xFF;
    EXPECT_EQ(tarqa_open_memory(wrong.data(), wrong.size(), nullptr, &error), nullptr);
    EXPECT_EQ(error, TARQA_ERR_NOT_TARQA);
    EXPECT_STREQ(tarqa_strerror(TARQA_ERR_OUT_OF_MEMORY), "Out of memory");
    EXPECT_STRNE(tarqa_strerror(TARQA_ERR_LOSS), tarqa_strerror(TARQA_ERR_IO));
}

// Counts the calls and the blocks still held, and can refuse one chosen call. The default of -1
// never matches, because calls starts at 0.
struct counting_allocator {
    int calls = 0;
    int refuse_at = -1;  // the call to refuse, from 0
    int live = 0;
};
void *TARQA_CDECL counting_alloc(void *user, size_t size) {
    counting_allocator *a = static_cast<counting_allocator *>(user);
    // The call is counted even when it is refused, so only one call fails and any later one would
    // succeed. A refused call leaves live alone, since there is nothing to free.
    if (a->calls++ == a->refuse_at) return nullptr;
    ++a->live;
    return std::malloc(size);
}
void TARQA_CDECL counting_free(void *user, void *block) {
    --static_cast<counting_allocator *>(user)->live;
    std::free(block);
}

// A first open learns how many allocations an open makes; the loop then opens once for each of
// them, refusing a different one each time.
TEST(LibOpen, EveryAllocationRefusedInTurnFailsCleanly) {
    const encoded &e = file_for(44100, 2);
    counting_allocator count;
    tarqa_allocator a{counting_alloc, counting_free, &count};
    tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), &a, nullptr);
    ASSERT_NE(f, nullptr);
    const int opened_with = count.calls;
    EXPECT_EQ(read_all(f, 2, 5000), e.linear);
    ASSERT_EQ(tarqa_seek(f, 3), TARQA_OK);
    // Neither the reading nor the seek may have allocated, so the loop over the open's own calls
    // below covers the allocations seen here.
    EXPECT_EQ(count.calls, opened_with) << "allocated after open";
    tarqa_close(f);
    EXPECT_EQ(count.live, 0);
    ASSERT_GE(opened_with, 1);
    for (int k = 0; k < opened_with; ++k) {
        counting_allocator refusing;
        refusing.refuse_at = k;
        tarqa_allocator r{counting_alloc, counting_free, &refusing};
        int error = 0;
        EXPECT_EQ(tarqa_open_memory(e.file.data(), e.file.size(), &r, &error), nullptr);
        EXPECT_EQ(error, TARQA_ERR_OUT_OF_MEMORY);
        // Whatever was obtained before the refusal has to be given back: with k = 2, the two
        // earlier blocks. There is no handle to close, so the failed open must do this itself.
        EXPECT_EQ(refusing.live, 0);
    }
}

TEST(LibLoss, AFileCutShortReportsTheLossOnceAtItsEnd) {
    const encoded &e = file_for(44100, 2);
    // Cut at a block boundary well inside the file: the blocks before decode,
    // the rest of the length is lost.
    std::vector<uint8_t> cut(e.file.begin(), e.file.begin() + e.file.size() / 2);
    tarqa_file *f = tarqa_open_memory(cut.data(), cut.size(), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> got;
    std::vector<int16_t> buffer(4096 * 2);
    int losses = 0;
    // The bound ends the test even if the handle were to report losses forever. A loss is no end
    // of file, so reading goes on after it.
    for (int calls = 0; calls < 10000; ++calls) {
        const long n = tarqa_read_s16(f, buffer.data(), 4096);
        if (n == TARQA_ERR_LOSS) {
            ++losses;
            continue;
        }
        ASSERT_GE(n, 0);
        if (n == 0) break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n * 2);
    }
    EXPECT_GE(losses, 1);
    ASSERT_LT(got.size(), e.linear.size());
    tarqa_loss loss{};
    loss.size = sizeof loss;
    ASSERT_EQ(tarqa_last_loss(f, &loss), TARQA_OK);
    // The loss must account for the whole shortfall. With two samples a frame, 20000 samples
    // missing mean 10000 frames skipped.
    EXPECT_EQ(loss.frames_skipped, int64_t((e.linear.size() - got.size()) / 2));
    EXPECT_LE(loss.byte_offset, int64_t(cut.size()));
    // The end is lasting: another read gives 0 and does not bring the loss back.
    EXPECT_EQ(tarqa_read_s16(f, buffer.data(), 4096), 0);
    tarqa_close(f);
}

TEST(LibSeek, GivesTheLinearDecodeFromTheTarget) {
    for (const rate_case &c : RATE_CASES) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        const encoded &e = file_for(c.rate, c.channels);
        tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        tarqa_info info{};
        info.size = sizeof info;
        tarqa_get_info(f, &info);
        const int64_t length = tarqa_length(f);
        const int64_t n = info.block_frames;
        // A block yields 15/16 of its full length, so n + n / 15 recovers that length: 960 + 64 =
        // 1024, and a sixteenth of it is 64.
        const int64_t cross = (n + n / 15) / 16;  // the crossfade's frames
        // Read to the end first, so that every seek goes backward too.
        read_all(f, c.channels, 50000);
        // These sit on and beside block boundaries, inside a crossfade and at both ends of the
        // file, where an error of one frame would show.
        std::vector<int64_t> targets = {
            0,         1,     n - 1,     n,          n + 1,      n + cross / 2,
            2 * n - 1, 2 * n, 2 * n + 1, length - 1, length / 2, 7};
        uint32_t seed = c.rate;
        for (int i = 0; i < 6; ++i) {
            // Unsigned arithmetic wraps, so the sequence is the same on each run, and the
            // remainder keeps each target from 0 to length - 1.
            seed = seed * 1103515245u + 12345u;
            targets.push_back(int64_t(seed % uint32_t(length)));
        }
        for (int64_t t : targets) {
            ASSERT_EQ(tarqa_seek(f, t), TARQA_OK) << t;
            EXPECT_EQ(tarqa_tell(f), t);
            const long want = 3000;
            std::vector<int16_t> buffer(size_t(want) * c.channels);
            const long got = tarqa_read_s16(f, buffer.data(), want);
            // Near the end fewer frames remain than are wanted: from length - 1 just one frame
            // must come back.
            const int64_t expect = std::min<int64_t>(want, length - t);
            ASSERT_EQ(got, expect) << t;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got * c.channels,
                                   e.linear.begin() + t * c.channels))
                << "target " << t;
        }
        // Seeking to the end or beyond is allowed and leaves nothing to read. The buffer of 8
        // samples has room for one frame of the largest case, 6 channels.
        for (int64_t t : {length, length + 1, length + 100000}) {
            ASSERT_EQ(tarqa_seek(f, t), TARQA_OK);
            int16_t one[8];
            EXPECT_EQ(tarqa_read_s16(f, one, 1), 0);
        }
        EXPECT_EQ(tarqa_seek(f, -1), TARQA_ERR_BAD_TARGET);
        tarqa_close(f);
    }
}

}  // namespace

namespace {

// Reads to the end, counting the losses reported.
struct read_outcome {
    std::vector<int16_t> frames;
    int losses = 0;
    tarqa_loss first_loss{};
};
read_outcome read_counting_losses(tarqa_file *f, uint32_t channels) {
    read_outcome r;
    std::vector<int16_t> buffer(3000 * channels);
    for (int calls = 0; calls < 100000; ++calls) {
        const long n = tarqa_read_s16(f, buffer.data(), 3000);
        if (n == TARQA_ERR_LOSS) {
            // Only the first loss is copied here, because tarqa_last_loss gives the latest one and
            // a later loss would replace it. The size has to be set before the call.
            if (r.losses++ == 0) {
                r.first_loss.size = sizeof r.first_loss;
                EXPECT_EQ(tarqa_last_loss(f, &r.first_loss), TARQA_OK);
            }
            continue;
        }
        EXPECT_GE(n, 0);
        // EXPECT_GE records a failure without leaving the function, so an unexpected negative
        // result must also stop the loop.
        if (n <= 0) break;
        r.frames.insert(r.frames.end(), buffer.begin(), buffer.begin() + n * channels);
    }
    return r;
}

// Each case writes its own total into the header over the same six blocks. A total below the
// blocks trims the output; one above them delivers the blocks and then reports the missing frames
// as a loss.
TEST(LibLength, FramesDeliveredAreTheLesserOfHeaderAndBlocks) {
    const spectra_stream s = random_stream(2, 22050, 6, 91);
    const uint32_t blocks_frames = 6 * s.block_samples();
    struct length_case {
        int64_t total;
        int64_t delivered;
        int losses;
    } cases[] = {{blocks_frames, blocks_frames, 0},
                 {blocks_frames - 100, blocks_frames - 100, 0},
                 {1, 1, 0},
                 {s.block_samples(), s.block_samples(), 0},
                 {blocks_frames + 500, blocks_frames, 1}};
    for (const length_case &c : cases) {
        SCOPED_TRACE(c.total);
        tarqa::container_options o;
        o.channels = 2;
        o.sample_rate = 22050;
        o.total_samples = uint32_t(c.total);
        const tarqa::container box = s.build(o);
        const std::vector<int16_t> whole = core_decode(box.data);
        tarqa_file *f = tarqa_open_memory(box.data.data(), box.data.size(), nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        const read_outcome r = read_counting_losses(f, 2);
        EXPECT_EQ(int64_t(r.frames.size() / 2), c.delivered);
        EXPECT_EQ(r.losses, c.losses);
        // The core ignores the trimming and may return more, so only the delivered frames are
        // compared, as a prefix of its decode.
        EXPECT_TRUE(std::equal(r.frames.begin(), r.frames.end(), whole.begin()));
        if (c.losses) {
            tarqa_loss loss{};
            loss.size = sizeof loss;
            ASSERT_EQ(tarqa_last_loss(f, &loss), TARQA_OK);
            EXPECT_EQ(loss.frames_skipped, c.total - c.delivered);
            // Blocks count from 0, so 6 is the position just after the last of the six blocks,
            // where the missing 500 frames would begin.
            EXPECT_EQ(loss.block, 6);
        }
        tarqa_close(f);
    }
}

TEST(LibLoss, LostFramingIsReportedOnceAndReadingGoesOn) {
    const spectra_stream s = random_stream(2, 44100, 8, 17);
    const tarqa::container clean = s.build();
    // Damage at block 3, and the first block the decode cannot frame: a
    // block is framed with the next block's header, so a broken sync word of
    // block 3 already stops block 2.
    // A broken sync word leaves the broken block's size, which leads to the
    // block where decoding picks up: the two blocks lost are counted and the
    // file then reaches its length. A damaged size or inserted bytes leave
    // the blocks lost uncounted, and the file ends short of its length.
    const struct {
        damage_kind kind;
        int64_t lost_block;
        int losses;
        // Frames per channel in the first loss; -1 stands for a count that is not known when the
        // loss is reported.
        int64_t frames_skipped;
    } cases[] = {{damage_kind::wrong_sync, 2, 1, 2 * int64_t(s.block_samples())},
                 {damage_kind::size_past_max, 3, 2, -1},
                 {damage_kind::garbage_after, 3, 2, -1}};
    for (const auto &c : cases) {
        const damage_kind kind = c.kind;
        SCOPED_TRACE(damage_name(kind));
        const damaged_container d = damage(clean, 8, kind, 3);
        const std::vector<int16_t> whole = core_decode(d.data);
        tarqa_file *f = tarqa_open_memory(d.data.data(), d.data.size(), nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        const read_outcome r = read_counting_losses(f, 2);
        // Past the loss the decode goes on with the blocks the core finds.
        EXPECT_EQ(r.losses, c.losses);
        EXPECT_EQ(r.first_loss.frames_skipped, c.frames_skipped);
        // More than four of the eight blocks must come out, which reading only up to the damage at
        // block 3 could not give. The last factor of 2 is for the channels.
        EXPECT_GT(r.frames.size(), size_t(4 * s.block_samples() * 2));
        EXPECT_TRUE(std::equal(r.frames.begin(), r.frames.end(), whole.begin()));
        EXPECT_EQ(r.first_loss.block, c.lost_block);
        EXPECT_GE(r.first_loss.byte_offset, int64_t(clean.block_offsets[2]));
        EXPECT_LE(r.first_loss.byte_offset, int64_t(clean.block_offsets[5]));
        tarqa_loss last{};
        last.size = sizeof last;
        ASSERT_EQ(tarqa_last_loss(f, &last), TARQA_OK);
        // With the broken sync word the last loss is also the first: six blocks delivered of eight
        // leave two. In the other cases it is the second loss, at the end, and its count covers
        // the whole shortfall.
        EXPECT_EQ(last.frames_skipped, int64_t(8 * s.block_samples() - r.frames.size() / 2));
        tarqa_close(f);
    }
}

TEST(LibSeek, SeekTablesOfEveryShapeGiveTheLinearDecode) {
    const spectra_stream s = random_stream(3, 32000, 9, 5);
    // Twenty blocks per entry is more than the nine blocks of the file, so that table cannot split
    // it at all.
    for (uint32_t per_entry : {0u, 1u, 3u, 20u}) {
        SCOPED_TRACE(per_entry);
        tarqa::container_options o;
        o.channels = 3;
        o.sample_rate = 32000;
        o.blocks_per_seek_entry = per_entry;
        // Ends 77 frames before the last block does, so each read to the end also checks the
        // trimming after a seek.
        o.total_samples = 9 * s.block_samples() - 77;
        const tarqa::container box = s.build(o);
        std::vector<int16_t> linear = core_decode(box.data);
        linear.resize(size_t(*o.total_samples) * 3);
        tarqa_file *f = tarqa_open_memory(box.data.data(), box.data.size(), nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        const int64_t n = s.block_samples();
        // Each pass reads to the end, so every seek but the first starts from there and goes
        // backward.
        for (int64_t t : {5 * n + 3, int64_t(0), 3 * n - 1, 8 * n + 10, n, 4 * n + 30}) {
            ASSERT_EQ(tarqa_seek(f, t), TARQA_OK);
            std::vector<int16_t> rest = read_all(f, 3, 1000);
            EXPECT_EQ(rest, std::vector<int16_t>(linear.begin() + t * 3, linear.end())) << t;
        }
        tarqa_close(f);
    }
}

}  // namespace

namespace {

// Blocks whose payload ends after the first group's section: the other
// groups are empty there, keep the tail an earlier block left, and a seek
// has to find that block.
TEST(LibSeek, GroupsEmptyInSomeBlocksKeepTheirEarlierTail) {
    const struct {
        uint8_t channels;
        // Block numbers whose payload is cut to the first group. For three channels only block 9
        // keeps its full payload.
        std::vector<uint32_t> first_group_only;
    } cases[] = {{4, {0, 3, 4, 5}}, {6, {1, 2, 3, 7}}, {3, {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.channels));
        const spectra_stream s = random_stream(c.channels, 22050, 10, 300 + c.channels);
        std::vector<tarqa::bytes> payloads = s.payloads();
        for (uint32_t b : c.first_group_only) {
            // The first group is the first two channels, so coding just these leaves out the
            // sections of the others.
            const block_spectra first_two(s.blocks[b].begin(), s.blocks[b].begin() + 2);
            payloads[b] = tarqa::spectrum_payload(first_two, 22050);
        }
        tarqa::container_options o;
        o.channels = c.channels;
        o.sample_rate = 22050;
        const tarqa::container box = tarqa::write_container(o, payloads);
        const std::vector<int16_t> linear = core_decode(box.data);
        tarqa_file *f = tarqa_open_memory(box.data.data(), box.data.size(), nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        // No total is set in the options, so the length is all the blocks and the core's decode
        // needs no trimming.
        ASSERT_EQ(size_t(tarqa_length(f)) * c.channels, linear.size());
        const int64_t n = s.block_samples();
        // With four channels, blocks 3 to 5 hold only the first group, so a seek to 4 * n + 10
        // needs the tail that block 2 left for the others. Frame 6 * n lies just after that run.
        for (int64_t t : {9 * n + 5, int64_t(3), n, n + 1, 2 * n - 1, 4 * n + 10, 6 * n, 6 * n + 40,
                          8 * n + 2, 7 * n - 1, 3 * n}) {
            ASSERT_EQ(tarqa_seek(f, t), TARQA_OK);
            std::vector<int16_t> got(size_t(n) * c.channels);
            const long m = tarqa_read_s16(f, got.data(), long(n));
            // From 9 * n + 5 only n - 5 frames remain of the ten blocks.
            ASSERT_EQ(m, std::min<int64_t>(n, 10 * n - t));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + m * c.channels,
                                   linear.begin() + t * c.channels))
                << "target " << t;
        }
        tarqa_close(f);
    }
}

}  // namespace

namespace {

// A seek entry whose boundary is not a block start is passed over: seeks
// forward and back still give the linear decode.
TEST(LibSeek, SeekEntriesOffBlockStartsArePassedOver) {
    const spectra_stream s = random_stream(2, 44100, 8, 808);
    tarqa::container_options o;
    o.channels = 2;
    o.sample_rate = 44100;
    o.blocks_per_seek_entry = 2;
    tarqa::container box = s.build(o);
    ASSERT_GE(box.seek_entries.size(), 4u);
    // Entry 1 ends 2 bytes late and entry 2 is 2 bytes short: the boundary
    // between them is not a block start, the ones after it are.
    auto entry = [&](size_t i) { return box.data.data() + CONTAINER_HEADER_BYTES + 2 * i; };
    const uint16_t e1 = uint16_t(entry(1)[0] | entry(1)[1] << 8);
    const uint16_t e2 = uint16_t(entry(2)[0] | entry(2)[1] << 8);
    // Opposite changes keep the sum: 100 and 120 become 102 and 118, still 220 together, so only
    // the boundary between them moves.
    const uint16_t moved1 = uint16_t(e1 + 2), moved2 = uint16_t(e2 - 2);
    entry(1)[0] = uint8_t(moved1);
    entry(1)[1] = uint8_t(moved1 >> 8);
    entry(2)[0] = uint8_t(moved2);
    entry(2)[1] = uint8_t(moved2 >> 8);
    const std::vector<int16_t> linear = core_decode(box.data);
    tarqa_file *f = tarqa_open_memory(box.data.data(), box.data.size(), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    const int64_t n = s.block_samples();
    const int64_t length = tarqa_length(f);
    // With two blocks per entry the moved boundary belongs to the start of block 4, which makes 4
    // * n + 100 and 5 * n - 2 the targets just after it.
    for (int64_t t : {7 * n + 9, 3 * n + 1, 5 * n - 2, 2 * n, 4 * n + 100, 6 * n + 1, 1 + n}) {
        ASSERT_EQ(tarqa_seek(f, t), TARQA_OK);
        std::vector<int16_t> rest = read_all(f, 2, 4096);
        // Checked with ASSERT so that the comparison below cannot run past the end of the expected
        // samples.
        ASSERT_EQ(int64_t(rest.size() / 2), length - t);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), linear.begin() + t * 2)) << t;
    }
    tarqa_close(f);
}

}  // namespace

namespace {

// Handles share nothing: four threads, each with its own handle on the
// same bytes, read and seek at once and each gets the linear decode.
TEST(LibThreads, HandlesOnDifferentThreadsAreIndependent) {
    const encoded &e = file_for(44100, 2);
    std::vector<std::vector<int16_t>> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element of got, which was sized beforehand and does not move.
        threads.emplace_back([&e, &got, i] {
            tarqa_file *f = tarqa_open_memory(e.file.data(), e.file.size(), nullptr, nullptr);
            // A failed open leaves this thread's result empty, and the comparison after the joins
            // then fails.
            if (!f) return;
            tarqa_seek(f, int64_t(1000 * i));
            tarqa_seek(f, 0);
            // Read sizes of 700, 1000, 1300 and 1600 frames keep the threads at different
            // positions in the file.
            got[i] = read_all(f, 2, long(700 + 300 * i));
            tarqa_close(f);
        });
    }
    // All threads are joined before got is read, since they write to it through a reference.
    for (std::thread &t : threads) t.join();
    for (const std::vector<int16_t> &g : got) EXPECT_EQ(g, e.linear);
}

}  // namespace
