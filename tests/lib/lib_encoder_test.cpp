// The library's encoder interface: every output (memory, callbacks with and
// without seek, a path, with and without the frames hint) gives the
// container the encoder core gives in memory; a hint too small or too large
// gives a container that differs only in its seek table and still decodes
// and seeks; refused allocations and failed writes fail cleanly with their
// code at every place; settings out of range are refused; float input is
// int16 input rounded and clipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "encoder/memory_encode.h"
#include "encoder/synthetic_music.h"
#include "host/ktr32_stream.h"
#include "lib/include/tarqa/tarqa.h"
#include "tests/encoder/plugin_decode.h"
#include "tests/stream/stream_fixture.h"
#include "tests/support/loaded_plugin.h"

namespace {

using bytes = std::vector<uint8_t>;

// Little-endian read with no bounds check: `at + 1` must lie inside `d`. The bytes 0x44 0xAC give
// 0xAC44, which is 44100.
uint32_t u16_at(const bytes &d, size_t at) { return d[at] | (d[at + 1] << 8); }
// The low half comes first. u16_at returns an unsigned 32-bit value, so a set top bit survives the
// shift by 16 without overflowing an int.
uint32_t u32_at(const bytes &d, size_t at) { return u16_at(d, at) | (u16_at(d, at + 2) << 16); }

// The frames one block stands for: a window of 2048, 1024 or 512 less a sixteenth, so 1920 at
// 44100 Hz, 960 at 22050 Hz and 480 at 8000 Hz. The tests derive block counts and decoded lengths
// from it by rounding up.
uint32_t hop_for(uint32_t rate) {
    const uint32_t f = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
    return f - f / 16;
}

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so two outputs of one name must not be open together.
std::string temp_path(const std::string &name) {
#if defined(_WIN32)
    char folder[MAX_PATH + 1];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + std::to_string(GetCurrentProcessId()) + "-" + name;
#else
    return "/tmp/" + std::to_string(getpid()) + "-" + name;
#endif
}

// Tells whether the file can be opened for reading; one that exists but cannot be opened counts as
// absent.
bool file_exists(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// A file that cannot be opened gives an empty vector, just as an empty file does; callers notice
// it when they compare the contents.
bytes read_file(const std::string &path) {
    bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

// ---- allocator -------------------------------------------------------------

// Counts the blocks it has out, refuses the allocation numbered `refuse`
// (from 0) and hands out addresses one byte off any alignment, so that the
// library must align what the encoder core needs aligned itself.
struct counting_allocator {
    // Refused requests are counted too, so this is the number the next allocation will carry.
    long calls = 0;
    // Numbers start at 0, so -1 matches no allocation and nothing is refused.
    long refuse = -1;
    // Goes up for blocks really handed out and down on release: 0 after the handle is closed means
    // that nothing leaked, also when the open itself failed.
    long live = 0;
    // The table carries a pointer to this object, which must therefore stay in place until the
    // last block has been released.
    tarqa_allocator callbacks() { return {alloc, release, this}; }

    static void *TARQA_CDECL alloc(void *user, size_t size) {
        counting_allocator *a = static_cast<counting_allocator *>(user);
        // The comparison uses the count before the increment: with `refuse` 2, calls 0 and 1 pass,
        // the third is refused and later ones pass again. A run thus meets a single refusal, and
        // cleaning up after it can still allocate.
        if (a->calls++ == a->refuse) return nullptr;
        // One byte more than asked for, to make room for the shifted address returned below.
        uint8_t *raw = static_cast<uint8_t *>(std::malloc(size + 1));
        if (!raw) return nullptr;
        ++a->live;
        return raw + 1;
    }
    // `block` must be an address that alloc returned: stepping back one byte restores the pointer
    // malloc gave, the one that free accepts.
    static void TARQA_CDECL release(void *user, void *block) {
        --static_cast<counting_allocator *>(user)->live;
        std::free(static_cast<uint8_t *>(block) - 1);
    }
};

// ---- outputs ---------------------------------------------------------------

// An output in memory written through the callbacks: writes land at the
// position (overwriting or extending), seek moves it. The call numbered
// `fail_at` (writes and seeks counted together, from 0) fails.
struct callback_output {
    bytes data;
    // Equals data.size() while the output is being appended to, and lies below it after a seek
    // back to overwrite.
    size_t at = 0;
    long calls = 0;
    long fail_at = -1;
    // Counts moves that succeeded; a refused or failed seek adds to `calls` but not here.
    long seeks = 0;

    static int TARQA_CDECL write(void *user, const void *from, size_t size) {
        callback_output *o = static_cast<callback_output *>(user);
        // Fails before any byte is stored and reports it by a nonzero result. Just this one call
        // fails, so a later call would succeed if the encoder went on after the error.
        if (o->calls++ == o->fail_at) return 1;
        const uint8_t *p = static_cast<const uint8_t *>(from);
        // Grows the data only where the write passes its end. With 100 bytes held and the position
        // at 0, writing 24 bytes keeps the size at 100 and leaves the position at 24.
        if (o->data.size() < o->at + size) o->data.resize(o->at + size);
        std::memcpy(o->data.data() + o->at, p, size);
        o->at += size;
        return 0;
    }
    static int TARQA_CDECL seek(void *user, int64_t offset) {
        callback_output *o = static_cast<callback_output *>(user);
        if (o->calls++ == o->fail_at) return -1;
        // An offset equal to the size is allowed: that is the end, to which the encoder returns
        // after rewriting the head. The negative test comes first because the cast would turn such
        // an offset into a huge one.
        if (offset < 0 || (uint64_t)offset > o->data.size()) return -1;
        ++o->seeks;
        o->at = (size_t)offset;
        return 0;
    }
};

enum class output_kind { memory, callbacks_seek, callbacks_no_seek, path };

const char *kind_name(output_kind k) {
    switch (k) {
    case output_kind::memory: return "memory";
    case output_kind::callbacks_seek: return "callbacks with seek";
    case output_kind::callbacks_no_seek: return "callbacks without seek";
    case output_kind::path: return "path";
    }
    // Reached for a value outside the cases above; a new output_kind without a case of its own
    // would show up in failure messages as this mark.
    return "?";
}

// What a test may check once the encoder is closed: the code of each stage, the result and the
// container. After a failure the container stays empty, and after a failed open the later codes
// stay 0.
struct encode_run {
    int open_error = 0;
    int write_error = 0;
    int finish_error = 0;
    // Read from the encoder before it is closed, so that tests can compare it with the code the
    // failing call returned.
    int last_error = 0;
    tarqa_encoder_result result{};
    bytes container;
    long seeks = 0;
    // The first failing call's code, 0 when all went well.
    int error() const { return open_error ? open_error : write_error ? write_error : finish_error; }
};

// Feeds the frames in pieces and stops at the first error. 7000 frames in pieces of 3000 go in as
// 3000, 3000 and 1000. Counts are frames while the pointer moves by samples, hence the factor
// `channels`. `piece` must be positive, or the loop would not advance.
template <typename sample_type>
int write_pcm(tarqa_encoder *e, const std::vector<sample_type> &pcm, uint32_t channels,
              long piece) {
    const long frames = (long)(pcm.size() / channels);
    for (long done = 0; done < frames; done += piece) {
        const long n = std::min(piece, frames - done);
        int r;
        // The branch that does not fit the sample type is discarded at compile time; with a plain
        // `if` both calls would have to compile, and a float pointer does not convert to an int16
        // one.
        if constexpr (std::is_same_v<sample_type, float>)
            r = tarqa_encoder_write_float(e, pcm.data() + done * channels, n);
        else
            r = tarqa_encoder_write_s16(e, pcm.data() + done * channels, n);
        if (r != TARQA_OK) return r;
    }
    return TARQA_OK;
}

// Encodes `pcm` through the library to `kind`, in pieces of `piece` frames.
template <typename sample_type>
encode_run encode(output_kind kind, const tarqa_encoder_settings &settings,
                  const std::vector<sample_type> &pcm, long piece = 3000,
                  counting_allocator *allocator = nullptr, long fail_at = -1) {
    encode_run run;
    tarqa_allocator a{};
    if (allocator) a = allocator->callbacks();
    const tarqa_allocator *ap = allocator ? &a : nullptr;
    callback_output out;
    // Has an effect for the two callback kinds alone; memory and path outputs do not go through
    // `out`.
    out.fail_at = fail_at;
    const std::string path = temp_path("lib-encoder-output.tarqa");
    tarqa_encoder *e = nullptr;
    switch (kind) {
    case output_kind::memory: e = tarqa_encoder_open_memory(&settings, ap, &run.open_error); break;
    case output_kind::callbacks_seek:
    case output_kind::callbacks_no_seek: {
        const tarqa_write_callbacks cbs{callback_output::write, kind == output_kind::callbacks_seek
                                                                    ? callback_output::seek
                                                                    : nullptr};
        e = tarqa_encoder_open_callbacks(&out, &cbs, &settings, ap, &run.open_error);
        break;
    }
    case output_kind::path: {
        // Starts at a value other than the expected 0, so the check below also proves that the
        // open wrote it. It holds for a refused allocation as well, which is not an errno failure.
        int err = -1;
        e = tarqa_encoder_open_path(path.c_str(), &settings, ap, &run.open_error, &err);
        EXPECT_EQ(0, err) << "errno only for a path that cannot be created";
        break;
    }
    }
    // A null encoder must come with a code. There is no handle to close, so the run ends here with
    // its container empty.
    if (!e) {
        EXPECT_NE(0, run.open_error);
        return run;
    }
    EXPECT_EQ(0, run.open_error);
    run.write_error = write_pcm(e, pcm, settings.channels, piece);
    run.result.size = sizeof run.result;
    // Finish is left out after a failed write: it would be refused as out of order, and that
    // refusal would replace the code that last_error is meant to show.
    if (run.write_error == 0) run.finish_error = tarqa_encoder_finish(e, &run.result);
    // Taken before tarqa_encoder_output is called below, so that it still belongs to the write or
    // finish above.
    run.last_error = tarqa_encoder_last_error(e);
    if (run.error() == 0) {
        if (kind == output_kind::memory) {
            const void *data = nullptr;
            size_t size = 0;
            EXPECT_EQ(TARQA_OK, tarqa_encoder_output(e, &data, &size));
            // Copied while the encoder is open, so that the container outlives the handle.
            run.container.assign(static_cast<const uint8_t *>(data),
                                 static_cast<const uint8_t *>(data) + size);
        } else if (kind != output_kind::path) {
            run.container = out.data;
            EXPECT_EQ(out.data.size(), out.at) << "the output is left at its end";
        }
    } else if (kind == output_kind::memory) {
        const void *data = nullptr;
        size_t size = 0;
        // After a failure the memory output must be withheld, not handed out half written.
        EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_output(e, &data, &size));
    }
    // Closing comes before any look at the path, since the close is what removes the file of an
    // encode that was not finished.
    tarqa_encoder_close(e);
    if (kind == output_kind::path) {
        if (run.error() == 0)
            run.container = read_file(path);
        else
            EXPECT_FALSE(file_exists(path)) << "a failed encode leaves no file";
        // Every run uses the same path, so the file goes now and cannot pass for the output of the
        // next run. The result is ignored because after a failure there should be nothing left to
        // remove.
        std::remove(path.c_str());
    }
    run.seeks = out.seeks;
    return run;
}

// The init call fills in `size` and the defaults first, so it must come before the fields are set.
// Quality -1 asks for the default, a bitrate of 0 leaves the choice to the quality, and an
// expected count of 0 gives no hint.
tarqa_encoder_settings settings_for(uint32_t channels, uint32_t rate, int32_t quality,
                                    uint32_t kbps = 0, uint64_t expected = 0) {
    tarqa_encoder_settings s;
    tarqa_encoder_settings_init(&s);
    s.channels = channels;
    s.sample_rate = rate;
    s.quality = quality;
    s.bitrate_kbps = kbps;
    s.expected_frames = expected;
    return s;
}

// The container the encoder core writes in memory for the same settings.
bytes core_container(const tarqa_encoder_settings &s, const std::vector<int16_t> &pcm) {
    // The core takes an unsigned quality, so the library's -1 is translated here; cast as it
    // stands it would become 4294967295.
    const uint32_t quality = s.quality < 0 ? ENCODER_QUALITY_DEFAULT : (uint32_t)s.quality;
    // expected_frames is not passed on, so one reference serves hinted and unhinted runs alike.
    const tarqa::encode_result r = tarqa::encode_pcm(
        tarqa::encoder_settings_for(s.channels, s.sample_rate, quality, s.bitrate_kbps), pcm);
    EXPECT_EQ(ENCODER_OK, r.status);
    return r.container;
}

// The offset of the first block: 24 fixed bytes, then two bytes per seek entry, whose count stands
// at offset 20. The count includes the leading zero entry, so 35 blocks with one entry each have
// 36 entries and a head of 96 bytes.
size_t head_bytes(const bytes &c) { return 24 + 2 * (size_t)u32_at(c, 20); }

// ---- decoding --------------------------------------------------------------

struct plugin_fixture {
    // Declared before `api`, which is looked up through this plug-in's provider and is usable
    // while the plug-in stays loaded.
    loaded_plugin plugin;
    ktr_stream_api api{};
    // Must succeed before `api` is used. Returning an AssertionResult lets ASSERT_TRUE print why
    // the plug-in or its interface was not there.
    testing::AssertionResult ready() {
        if (!plugin.loaded()) return plugin.loaded();
        if (ktr_stream_api_find(plugin.provider(), &api) != 1)
            return testing::AssertionFailure() << "no stream interface";
        return testing::AssertionSuccess();
    }
};

// Every frame the library reads from `c`, asserting no loss on the way.
std::vector<int16_t> library_decode(const bytes &c) {
    // Starts at a value other than success, so the check below shows that the open really stored
    // its code.
    int error = -1;
    tarqa_file *f = tarqa_open_memory(c.data(), c.size(), nullptr, &error);
    EXPECT_EQ(TARQA_OK, error);
    std::vector<int16_t> out;
    if (!f) return out;
    tarqa_info info{};
    info.size = sizeof info;
    tarqa_get_info(f, &info);
    std::vector<int16_t> chunk(4096 * info.channels);
    // 0 marks the end and a negative value is a loss or an error. Both negative cases leave the
    // loop, so a lasting error cannot keep it running; the frames read so far are still returned
    // and the shorter size then fails the caller's comparison.
    for (long n; (n = tarqa_read_s16(f, chunk.data(), 4096)) != 0;) {
        EXPECT_GT(n, 0) << "no loss";
        if (n < 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n * info.channels);
    }
    tarqa_close(f);
    return out;
}

// Asserts that `c` plays through the plug-in without a resynchronisation
// and that the library reads the same frames up to the file's length.
void expect_decodes(const plugin_fixture &f, const bytes &c, size_t frames, uint32_t channels,
                    const std::string &what) {
    const plugin_playback p = play_through_plugin(f.api, c);
    ASSERT_TRUE(p.opened) << what;
    EXPECT_EQ(0u, p.resyncs) << what;
    // The rate is taken from the container's own head, which keeps the expected length independent
    // of the settings the caller encoded with.
    const uint32_t hop = hop_for(u16_at(c, 6));
    // The plug-in plays whole blocks while the library stops at the file's length. For 5000 frames
    // at a hop of 1920 the plug-in gives 3 blocks, 5760 frames, and the library gives 5000.
    EXPECT_EQ((frames + hop - 1) / hop * hop * channels, p.pcm.size()) << what;
    const std::vector<int16_t> lib = library_decode(c);
    // A failed ASSERT leaves this function but not the test that called it, so the caller carries
    // on with its next output.
    ASSERT_EQ(frames * channels, lib.size()) << what;
    EXPECT_TRUE(std::equal(lib.begin(), lib.end(), p.pcm.begin())) << what;
}

// ---- tests -----------------------------------------------------------------

struct output_case {
    output_kind kind;
    bool hint;  // expected_frames set to the true length
};

// Each kind appears with and without the hint. A true hint must not change a byte, which is why
// all eight are held against the same reference.
const output_case every_output[] = {
    {output_kind::memory, false},
    {output_kind::memory, true},
    {output_kind::callbacks_seek, true},
    {output_kind::callbacks_seek, false},
    {output_kind::callbacks_no_seek, true},
    {output_kind::callbacks_no_seek, false},
    {output_kind::path, true},
    {output_kind::path, false},
};

// The rows below reach each of the three block sizes of hop_for: 44100 and 48000 Hz the largest,
// 22050 Hz the middle one, 8000 Hz the smallest. A kbps of 0 encodes by quality, anything else by
// bitrate.
struct material_case {
    uint32_t channels, rate;
    int32_t quality;
    uint32_t kbps;
};

// Channel counts, rate classes, quality and bitrate mode.
const material_case materials[] = {
    {2, 44100, -1, 0}, {1, 22050, 10, 0}, {3, 8000, 0, 0}, {8, 48000, 5, 0}, {2, 44100, 5, 128},
};

TEST(LibEncoderOutput, EveryOutputGivesTheCoreContainerAndDecodesCleanly) {
    plugin_fixture f;
    ASSERT_TRUE(f.ready());
    for (const material_case &m : materials) {
        const std::vector<int16_t> pcm =
            tarqa::music_like(m.rate, m.channels, 0.7, m.channels * 7 + m.rate);
        const size_t frames = pcm.size() / m.channels;
        const bytes expected =
            core_container(settings_for(m.channels, m.rate, m.quality, m.kbps), pcm);
        // The reference is decoded once per material. The outputs below are compared with it byte
        // by byte, so they need no decode of their own.
        expect_decodes(f, expected, frames, m.channels, "core");
        for (const output_case &o : every_output) {
            const std::string what = std::string(kind_name(o.kind)) + (o.hint ? " hinted" : "") +
                                     ", " + std::to_string(m.channels) + " ch " +
                                     std::to_string(m.rate) + " Hz";
            const encode_run run = encode(
                o.kind, settings_for(m.channels, m.rate, m.quality, m.kbps, o.hint ? frames : 0),
                pcm);
            ASSERT_EQ(0, run.error()) << what;
            EXPECT_EQ(expected, run.container) << what;
            EXPECT_EQ(frames, run.result.total_samples) << what;
            EXPECT_EQ(expected.size(), run.result.file_size) << what;
            // The entry count at offset 20 includes the leading entry, which stands for no block.
            EXPECT_EQ(u32_at(expected, 20) - 1, run.result.block_count) << what;
            // Bits per second: 24000 bytes for 44100 frames at 44100 Hz make 192000. The leading
            // 8.0 keeps the whole product in floating point, so nothing is truncated by the
            // division.
            EXPECT_NEAR(8.0 * expected.size() * m.rate / frames, run.result.bitrate, 1e-6) << what;
            // The reserved head is written over once; the held blocks need
            // no seek.
            if (o.kind == output_kind::callbacks_seek) {
                // With the hint there is one move back to the head and one to the end again, where
                // encode() checks that the output was left.
                EXPECT_EQ(o.hint ? 2 : 0, run.seeks) << what;
            }
        }
    }
}

// With a hint that misses, the blocks are the core's and only the head
// differs: the seek table has the room reserved for the hint.
TEST(LibEncoderOutput, AHintThatMissesKeepsTheBlocksAndAValidTable) {
    plugin_fixture f;
    ASSERT_TRUE(f.ready());
    const uint32_t rate = 44100, channels = 2, hop = hop_for(rate);
    // Loud noise at the highest quality: large blocks, so that a short
    // table's last stretch cannot take all the blocks behind it.
    const std::vector<int16_t> pcm = tarqa::white_noise(rate, channels, 1.5, -3.0, 11);
    const size_t frames = pcm.size() / channels;
    // Rounded up, because a last block that is partly filled still counts as one.
    const uint64_t blocks = (frames + hop - 1) / hop;
    const bytes expected = core_container(settings_for(channels, rate, 10), pcm);
    const size_t core_head = head_bytes(expected);
    const bytes core_blocks(expected.begin() + core_head, expected.end());
    std::vector<uint32_t> sizes;  // each block's bytes
    // Entry 0 is the leading zero, so the size of block k stands in entry k + 1.
    for (size_t k = 0; k < blocks; ++k) sizes.push_back(u16_at(expected, 24 + 2 * (k + 1)));

    // 1 and `hop` both round up to a table for one block; the next two give a table that is short,
    // the last one a table far too long. `frames + 1` asks for one more entry only if `frames` is
    // a multiple of the hop.
    const uint64_t hints[] = {1, hop, frames / 2, frames - hop, frames + 1, 3 * frames};
    // Whether a short table left blocks outside every stretch.
    bool some_blocks_outside = false;
    // The two kinds whose head can be rewritten after the blocks are out, and so the ones where a
    // wrong hint fixes the table's size in advance.
    for (output_kind kind : {output_kind::callbacks_seek, output_kind::path}) {
        for (uint64_t hint : hints) {
            const std::string what = std::string(kind_name(kind)) + " hint " + std::to_string(hint);
            const encode_run run = encode(kind, settings_for(channels, rate, 10, 0, hint), pcm);
            ASSERT_EQ(0, run.error()) << what;
            const bytes &c = run.container;
            const uint64_t table = (hint + hop - 1) / hop;
            // An ASSERT, since the offsets and entry indexes below are worked out from this count.
            ASSERT_EQ(table + 1, u32_at(c, 20)) << what;
            const size_t head = head_bytes(c);
            ASSERT_EQ(head + core_blocks.size(), c.size()) << what;
            // The total size follows from this file's own head, so it differs from the core's; the
            // comparison of the fixed fields below therefore stops before offset 16.
            EXPECT_EQ(c.size(), u32_at(c, 16)) << what;
            EXPECT_EQ(c.size(), run.result.file_size) << what;
            EXPECT_EQ(blocks, run.result.block_count) << what;
            EXPECT_TRUE(std::equal(core_blocks.begin(), core_blocks.end(), c.begin() + head))
                << what;
            EXPECT_TRUE(std::equal(expected.begin() + 4, expected.begin() + 16, c.begin() + 4))
                << what << ": channels, rate, total_samples, largest_block";
            EXPECT_EQ(0u, u16_at(c, 24)) << what << ": the leading entry";
            // Entries: each block's size as far as the table reaches; the
            // last one, when short, takes whole blocks up to 16 bits; the
            // rest hold nothing.
            for (uint64_t k = 0; k < table; ++k) {
                const uint32_t entry = u16_at(c, 24 + 2 * (k + 1));
                if (k >= blocks) {
                    EXPECT_EQ(0u, entry) << what << " entry " << k + 1;
                } else if (k + 1 < table || table >= blocks) {
                    // Holds for all entries if the table reaches the last block, and for all but
                    // the last entry if it is short.
                    EXPECT_EQ(sizes[k], entry) << what << " entry " << k + 1;
                } else {
                    uint32_t stretch = 0;
                    // Starts at the block the last entry would name and stops at the first one
                    // that does not fit. With one entry and blocks of 30000 bytes, two give 60000,
                    // a third would pass 65535, so the entry is 60000 and the third block onward
                    // lies outside.
                    size_t b = k;
                    while (b < blocks && stretch + sizes[b] <= 0xFFFF) stretch += sizes[b++];
                    EXPECT_EQ(stretch, entry) << what << " last entry";
                    if (b < blocks) some_blocks_outside = true;
                }
            }
            expect_decodes(f, c, frames, channels, what);

            // Seeks through the library land where a linear decode has them.
            const std::vector<int16_t> linear = library_decode(c);
            tarqa_file *file = tarqa_open_memory(c.data(), c.size(), nullptr, nullptr);
            ASSERT_NE(nullptr, file);
            std::vector<int16_t> got(500 * channels);
            // The order mixes moves forward and backward, block starts and places inside a block.
            // The one nearest the end leaves 700 frames, so every read of 500 can be served in
            // full.
            for (int64_t t : {(int64_t)frames - 700, (int64_t)hop * 3 + 17, (int64_t)0,
                              (int64_t)frames / 2, (int64_t)hop}) {
                ASSERT_EQ(TARQA_OK, tarqa_seek(file, t)) << what;
                ASSERT_EQ(500, tarqa_read_s16(file, got.data(), 500)) << what << " at " << t;
                EXPECT_TRUE(std::equal(got.begin(), got.end(), linear.begin() + t * channels))
                    << what << " at " << t;
            }
            tarqa_close(file);
        }
    }
    // Without this the last-entry check could pass on material whose blocks all fit into one
    // stretch, and the case of blocks left outside would go untested.
    EXPECT_TRUE(some_blocks_outside) << "the material must overflow a short table";
}

TEST(LibEncoderFailure, EveryRefusedAllocationFailsCleanly) {
    const std::vector<int16_t> pcm = tarqa::music_like(44100, 2, 0.5, 3);
    // Two channels, so half the samples is the exact frame count: this hint is a true one and the
    // container must equal the unhinted reference.
    const tarqa_encoder_settings hinted = settings_for(2, 44100, 5, 0, pcm.size() / 2);
    const tarqa_encoder_settings plain = settings_for(2, 44100, 5);
    const bytes expected = core_container(plain, pcm);
    for (const output_case &o : every_output) {
        const tarqa_encoder_settings &s = o.hint ? hinted : plain;
        bool succeeded = false;
        long refused = 0;
        // Refuses allocation 0, then 1, and so on, until a run needs no more than it is granted.
        // The limit of 200 ends the loop should no run ever succeed.
        for (; refused < 200 && !succeeded; ++refused) {
            counting_allocator a;
            a.refuse = refused;
            const encode_run run = encode(o.kind, s, pcm, 3000, &a);
            EXPECT_EQ(0, a.live) << kind_name(o.kind) << " refusing " << refused;
            if (run.error() == 0) {
                succeeded = true;
                // With n allocations made, their numbers are 0 to n - 1, so success is due once
                // `refused` is at least n. A higher count would mean that a refusal was met and
                // passed over without an error.
                EXPECT_LE(a.calls, refused) << "nothing was refused";
                EXPECT_EQ(expected, run.container) << kind_name(o.kind);
            } else {
                EXPECT_EQ(TARQA_ERR_OUT_OF_MEMORY, run.error())
                    << kind_name(o.kind) << " refusing " << refused;
                if (!run.open_error) {
                    EXPECT_EQ(TARQA_ERR_OUT_OF_MEMORY, run.last_error);
                }
            }
        }
        EXPECT_TRUE(succeeded) << kind_name(o.kind);
        // The handle, the core's blocks and the output's own: several
        // places to refuse.
        EXPECT_GT(refused, 5) << kind_name(o.kind);
    }
}

TEST(LibEncoderFailure, EveryFailedOutputCallFailsWithWriteFailed) {
    const std::vector<int16_t> pcm = tarqa::music_like(22050, 1, 0.6, 5);
    const size_t frames = pcm.size();
    struct failing_case {
        output_kind kind;
        uint64_t hint;
    };
    // A true hint, none with seek, none without seek, and one that leaves the table too short.
    // Together they take both ways of writing: blocks sent out behind a reserved head, and blocks
    // held back until finish.
    const failing_case cases[] = {{output_kind::callbacks_seek, frames},
                                  {output_kind::callbacks_seek, 0},
                                  {output_kind::callbacks_no_seek, 0},
                                  {output_kind::callbacks_seek, frames / 3}};
    for (const failing_case &c : cases) {
        const tarqa_encoder_settings s = settings_for(1, 22050, 5, 0, c.hint);
        bool succeeded = false;
        long fail_at = 0;
        // The same search as for allocations: each run fails one call later, and the first run
        // with fewer calls than `fail_at` + 1 succeeds and ends it.
        for (; fail_at < 2000 && !succeeded; ++fail_at) {
            const encode_run run = encode(c.kind, s, pcm, 2000, nullptr, fail_at);
            if (run.error() == 0) {
                succeeded = true;
            } else {
                EXPECT_EQ(TARQA_ERR_WRITE_FAILED, run.error())
                    << kind_name(c.kind) << " hint " << c.hint << " failing call " << fail_at;
                if (!run.open_error) {
                    EXPECT_EQ(TARQA_ERR_WRITE_FAILED, run.last_error);
                }
            }
        }
        EXPECT_TRUE(succeeded);
        // Held blocks: the head and the copies; else every block.
        EXPECT_GE(fail_at, 3) << kind_name(c.kind) << ": several calls to fail";
    }
}

TEST(LibEncoderFailure, AfterAFailureCallsAreOutOfOrder) {
    callback_output out;
    // The very first write to the output fails.
    out.fail_at = 0;
    const tarqa_write_callbacks cbs{callback_output::write, nullptr};
    const tarqa_encoder_settings s = settings_for(1, 8000, 5);
    tarqa_encoder *e = tarqa_encoder_open_callbacks(&out, &cbs, &s, nullptr, nullptr);
    ASSERT_NE(nullptr, e);
    const std::vector<int16_t> pcm = tarqa::music_like(8000, 1, 0.5, 1);
    // Succeeds although the output is broken: without a hint the blocks are held, so nothing is
    // written before finish, and that is where the error appears.
    EXPECT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, pcm.data(), (long)pcm.size()));
    EXPECT_EQ(TARQA_ERR_WRITE_FAILED, tarqa_encoder_finish(e, nullptr));
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_write_s16(e, pcm.data(), 10));
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_finish(e, nullptr));
    // The refused calls have replaced the write failure: last_error tells of the latest error, not
    // of the first. encode() reads it early for this reason.
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_last_error(e));
    tarqa_encoder_close(e);
}

TEST(LibEncoderFailure, APathInAMissingFolderReportsErrno) {
    // The process id is put in front of the folder's name, which makes the folder itself one that
    // should not exist.
    const std::string path = temp_path("no-such-folder/out.tarqa");
    const tarqa_encoder_settings s = settings_for(2, 44100, 5);
    int error = 0, err = 0;
    EXPECT_EQ(nullptr, tarqa_encoder_open_path(path.c_str(), &s, nullptr, &error, &err));
    EXPECT_EQ(TARQA_ERR_IO, error);
    EXPECT_EQ(ENOENT, err);
}

TEST(LibEncoderFailure, CloseWithoutFinishRemovesThePathOutput) {
    const std::vector<int16_t> pcm = tarqa::music_like(44100, 2, 0.5, 9);
    // Once with the blocks held back and once with them written as they come; the file must go in
    // both modes.
    for (uint64_t hint : {(uint64_t)0, (uint64_t)pcm.size() / 2}) {
        const std::string path = temp_path("lib-encoder-unfinished.tarqa");
        const tarqa_encoder_settings s = settings_for(2, 44100, 5, 0, hint);
        tarqa_encoder *e = tarqa_encoder_open_path(path.c_str(), &s, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, e);
        // The file is there from the open on, before any frame is written.
        EXPECT_TRUE(file_exists(path));
        EXPECT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, pcm.data(), (long)pcm.size() / 2));
        tarqa_encoder_close(e);
        EXPECT_FALSE(file_exists(path)) << "hint " << hint;
        // Cleans up in case the check above failed; otherwise there is nothing to remove.
        std::remove(path.c_str());
    }
}

TEST(LibEncoderSettings, OutOfRangeIsRefusedBeforeAnythingIsMade) {
    struct settings_case {
        const char *what;
        void (*change)(tarqa_encoder_settings &);
        int code;
    };
    // Most cases lie one step past an edge that is taken further down. A rate of 65536 no longer
    // fits the 16-bit field at offset 6, and -2 is the first quality below the -1 that asks for
    // the default.
    const settings_case cases[] = {
        {"no channel", [](tarqa_encoder_settings &s) { s.channels = 0; }, TARQA_ERR_SETTINGS},
        {"9 channels", [](tarqa_encoder_settings &s) { s.channels = 9; }, TARQA_ERR_SETTINGS},
        {"rate 0", [](tarqa_encoder_settings &s) { s.sample_rate = 0; }, TARQA_ERR_SETTINGS},
        {"rate 65536", [](tarqa_encoder_settings &s) { s.sample_rate = 65536; },
         TARQA_ERR_SETTINGS},
        {"quality 11", [](tarqa_encoder_settings &s) { s.quality = 11; }, TARQA_ERR_SETTINGS},
        {"quality -2", [](tarqa_encoder_settings &s) { s.quality = -2; }, TARQA_ERR_SETTINGS},
        {"bitrate 10001", [](tarqa_encoder_settings &s) { s.bitrate_kbps = 10001; },
         TARQA_ERR_SETTINGS},
        {"size 0", [](tarqa_encoder_settings &s) { s.size = 0; }, TARQA_ERR_INVALID_ARGUMENT},
    };
    const std::string path = temp_path("lib-encoder-refused.tarqa");
    // A file left by an earlier run that had the same process id would otherwise look like one
    // made by a refused open.
    std::remove(path.c_str());
    for (const settings_case &c : cases) {
        // Each case starts from settings that are accepted, so the one changed field alone
        // explains the refusal.
        tarqa_encoder_settings s = settings_for(2, 44100, 5);
        c.change(s);
        counting_allocator a;
        tarqa_allocator cb = a.callbacks();
        int error = 0;
        EXPECT_EQ(nullptr, tarqa_encoder_open_memory(&s, &cb, &error)) << c.what;
        EXPECT_EQ(c.code, error) << c.what;
        // Cleared so that the code checked next must come from the second open.
        error = 0;
        EXPECT_EQ(nullptr, tarqa_encoder_open_path(path.c_str(), &s, &cb, &error, nullptr))
            << c.what;
        EXPECT_EQ(c.code, error) << c.what;
        EXPECT_FALSE(file_exists(path)) << c.what;
        // Both opens share the allocator, so this covers the memory and the path output together.
        EXPECT_EQ(0, a.live) << c.what;
    }
    // The edges themselves are taken.
    for (auto edge :
         {settings_for(8, 65535, 10), settings_for(1, 1, 0), settings_for(1, 44100, 0, 10000)}) {
        int error = -1;
        tarqa_encoder *e = tarqa_encoder_open_memory(&edge, nullptr, &error);
        EXPECT_NE(nullptr, e);
        EXPECT_EQ(TARQA_OK, error);
        tarqa_encoder_close(e);
    }
    // Settings of an earlier, shorter layout take the defaults behind it.
    tarqa_encoder_settings shorter = settings_for(1, 8000, 5, 0, 123456);
    // The size ends just before expected_frames, so the 123456 stored there lies outside what the
    // caller declares.
    shorter.size = offsetof(tarqa_encoder_settings, expected_frames);
    tarqa_encoder *e = tarqa_encoder_open_memory(&shorter, nullptr, nullptr);
    EXPECT_NE(nullptr, e);
    tarqa_encoder_close(e);
}

TEST(LibEncoderCalls, OutOfOrderAndEmpty) {
    const tarqa_encoder_settings s = settings_for(2, 44100, 5);
    tarqa_encoder *e = tarqa_encoder_open_memory(&s, nullptr, nullptr);
    ASSERT_NE(nullptr, e);
    const void *data = nullptr;
    size_t size = 0;
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_output(e, &data, &size));
    // A null pointer is refused with a positive count, and a negative count is refused too, but
    // null with 0 frames is a valid call that adds nothing.
    EXPECT_EQ(TARQA_ERR_INVALID_ARGUMENT, tarqa_encoder_write_s16(e, nullptr, 5));
    EXPECT_EQ(TARQA_ERR_INVALID_ARGUMENT, tarqa_encoder_write_float(e, nullptr, -1));
    EXPECT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, nullptr, 0));
    // The code is the one for an empty input and not for a wrong order, so the refused writes
    // above did not put the encoder into its failed state.
    EXPECT_EQ(TARQA_ERR_EMPTY, tarqa_encoder_finish(e, nullptr));
    EXPECT_EQ(TARQA_ERR_EMPTY, tarqa_encoder_last_error(e));
    tarqa_encoder_close(e);

    e = tarqa_encoder_open_memory(&s, nullptr, nullptr);
    const int16_t frame[2] = {100, -100};
    EXPECT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, frame, 1));
    EXPECT_EQ(TARQA_OK, tarqa_encoder_finish(e, nullptr));
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_write_s16(e, frame, 1));
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_finish(e, nullptr));
    // The two refused calls after a good finish do not spoil the output: it can still be fetched.
    EXPECT_EQ(TARQA_OK, tarqa_encoder_output(e, &data, &size));
    // The head's own size field at offset 16 must agree with the size reported. Copying the 24
    // fixed bytes is enough to read it.
    EXPECT_EQ(
        u32_at(bytes(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + 24),
               16),
        size);
    tarqa_encoder_close(e);

    callback_output out;
    const tarqa_write_callbacks cbs{callback_output::write, callback_output::seek};
    e = tarqa_encoder_open_callbacks(&out, &cbs, &s, nullptr, nullptr);
    EXPECT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, frame, 1));
    EXPECT_EQ(TARQA_OK, tarqa_encoder_finish(e, nullptr));
    // Wrong for this kind of output whatever the order of calls, hence a different code from the
    // early call on a memory output above.
    EXPECT_EQ(TARQA_ERR_INVALID_ARGUMENT, tarqa_encoder_output(e, &data, &size));
    tarqa_encoder_close(e);

    const tarqa_write_callbacks no_write{nullptr, callback_output::seek};
    int error = 0;
    EXPECT_EQ(nullptr, tarqa_encoder_open_callbacks(&out, &no_write, &s, nullptr, &error));
    EXPECT_EQ(TARQA_ERR_INVALID_ARGUMENT, error);
    EXPECT_STRNE("Unknown error", tarqa_strerror(TARQA_ERR_STATE));
    // The codes are negative and run downward from TARQA_ERR_SETTINGS to TARQA_ERR_STATE. A code
    // added below the last one needs this bound moved to be checked.
    for (int code = TARQA_ERR_SETTINGS; code >= TARQA_ERR_STATE; --code)
        EXPECT_STRNE("Unknown error", tarqa_strerror(code)) << code;
}

// Float input is taken as x 32768, rounded to the nearest integer and
// clipped: the container equals the one for the int16 samples so made.
TEST(LibEncoderInput, FloatIsInt16RoundedAndClipped) {
    const uint32_t channels = 2, rate = 32000;
    const std::vector<int16_t> base = tarqa::music_like(rate, channels, 0.5, 21, 0.0);
    std::vector<float> floats(base.size());
    std::vector<int16_t> ints(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        // Offsets on both sides of a half step, and some samples far past
        // full scale on either side.
        const double offsets[] = {0.0, 0.3, -0.3, 0.7, -0.7, 0.49, -0.49};
        // 100 + 0.7 must become 101, 100 + 0.49 must stay 100, and -100 - 0.7 must become -101.
        double v = base[i] + offsets[i % 7];
        // Replaces every 97th sample: an even index gives -62259.2, clipped to -32768, and an odd
        // one 55705.6, clipped to 32767.
        if (i % 97 == 0) v = (i % 2 ? 1.7 : -1.9) * 32768.0;
        floats[i] = (float)(v / 32768.0);
        // Worked out from the stored float and not from `v`, because the conversion to float has
        // already rounded and the encoder sees just that value.
        const double r = std::floor((double)floats[i] * 32768.0 + 0.5);
        // Clamped before the cast, since converting a double outside the int16 range is undefined.
        ints[i] = (int16_t)std::clamp(r, -32768.0, 32767.0);
    }
    const tarqa_encoder_settings s = settings_for(channels, rate, 8);
    // The two runs use different piece sizes, so equal containers also show that the split into
    // calls leaves no trace.
    const encode_run from_float = encode(output_kind::memory, s, floats, 1234);
    const encode_run from_int = encode(output_kind::memory, s, ints, 999);
    ASSERT_EQ(0, from_float.error());
    ASSERT_EQ(0, from_int.error());
    EXPECT_EQ(from_int.container, from_float.container);
    EXPECT_EQ(core_container(s, ints), from_int.container);
}

// A host's seek in the plug-in: some PCM first, then the input moved to
// `position` and the seek position set; returns what is decoded after it.
std::vector<uint8_t> plugin_pcm_after_seek(const stream_plugin &p, const bytes &c,
                                           uint32_t position) {
    host_stream stream(p, c);
    EXPECT_TRUE(stream.open());
    // Playback must be under way before the seek, as it is when a listener jumps within a playing
    // file.
    EXPECT_EQ(8192u, stream.pull(8192).size());
    EXPECT_EQ(0u, stream.seek(0xFFFFFFFFu));
    // The input is moved first and the plug-in is then told the same position; decode_all after
    // that returns what follows the seek.
    ktr_source_move(stream.source, position);
    EXPECT_EQ(1u, stream.set_seek_position(position));
    return stream.decode_all(4096);
}

// The plug-in's seek skip on the tables a missed hint leaves: trailing
// zero-length entries end where the blocks end and change nothing; blocks
// behind a short table's last stretch are no seek target, so a seek into
// them goes on to the end of the file.
TEST(LibEncoderOutput, ThePlugInSeeksOnTablesAMissedHintLeaves) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const uint32_t rate = 44100, channels = 2;
    // The same noise as in the missed-hint test, which checks that its blocks overflow a short
    // table; the part behind the stretch depends on it.
    const std::vector<int16_t> pcm = tarqa::white_noise(rate, channels, 1.5, -3.0, 11);
    const size_t frames = pcm.size() / channels;
    const bytes core = core_container(settings_for(channels, rate, 10), pcm);
    const size_t blocks = u32_at(core, 20) - 1;
    std::vector<uint32_t> starts;  // block starts in the core container
    // `at` must take the size of block k before k moves on, so the order of the two steps in the
    // loop header matters.
    for (size_t k = 0, at = head_bytes(core); k < blocks; at += u16_at(core, 24 + 2 * (k + 1)), ++k)
        starts.push_back((uint32_t)at);

    const encode_run large =
        encode(output_kind::callbacks_seek, settings_for(channels, rate, 10, 0, 3 * frames), pcm);
    ASSERT_EQ(0, large.error());
    // The larger table alone pushes the blocks back: 70 more entries of two bytes would move each
    // of them by 140 bytes. Adding this turns a position in the core container into the same place
    // here.
    const uint32_t shift = (uint32_t)(head_bytes(large.container) - head_bytes(core));
    // The first block, one further in and the last but one. From the last but one there is still a
    // block to go on to, so the decode after the seek is not empty.
    for (size_t k : {(size_t)0, (size_t)5, blocks - 2}) {
        const uint32_t at = starts[k] + 17;
        const std::vector<uint8_t> expected = plugin_pcm_after_seek(p, core, at);
        // Two empty results would compare equal and prove nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(expected, plugin_pcm_after_seek(p, large.container, at + shift))
            << "inside block " << k;
    }

    // A hint of one frame leaves room for a single block entry, so the table has one stretch.
    const encode_run small =
        encode(output_kind::callbacks_seek, settings_for(channels, rate, 10, 0, 1), pcm);
    ASSERT_EQ(0, small.error());
    const bytes &c = small.container;
    const uint32_t first = (uint32_t)head_bytes(c);
    const uint32_t stretch_end = first + u16_at(c, 24 + 2);
    // This table is shorter, so adding `back` turns a position here into the core container's.
    // `stretch_end + back - 1` is then the last byte of the block before the boundary, from which
    // the core's seek goes on to the block starting there.
    const uint32_t back = (uint32_t)head_bytes(core) - first;
    // Some block must lie behind the stretch, or the last check would have no place to seek to.
    ASSERT_LT(stretch_end, c.size());
    // Inside the one stretch: on to its end, where the core container has
    // a block start too.
    EXPECT_EQ(plugin_pcm_after_seek(p, core, stretch_end + back - 1),
              plugin_pcm_after_seek(p, c, first + 20));
    // Behind it: the end of the file, nothing more to decode.
    EXPECT_TRUE(plugin_pcm_after_seek(p, c, stretch_end + 20).empty());
}

// A UTF-8 name reaches the file system as the same name (on Windows
// through the wide functions): the library opens the file by it.
TEST(LibEncoderOutput, APathNamedInUtf8IsTheFileWritten) {
    const std::vector<int16_t> pcm = tarqa::music_like(22050, 2, 0.4, 17);
    const tarqa_encoder_settings s = settings_for(2, 22050, 6);
    const bytes expected = core_container(s, pcm);
    // The bytes of the name are spelled as escapes, so they do not depend on the encoding the
    // compiler assumes for the source.
    const std::string path = temp_path("lib-encoder-\xc3\xa9t\xc3\xa9-\xe6\x97\xa5.tarqa");
    tarqa_encoder *e = tarqa_encoder_open_path(path.c_str(), &s, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(TARQA_OK, tarqa_encoder_write_s16(e, pcm.data(), (long)pcm.size() / 2));
    ASSERT_EQ(TARQA_OK, tarqa_encoder_finish(e, nullptr));
    // Closed before the library opens the same path for reading, so the file is complete and no
    // longer held.
    tarqa_encoder_close(e);
    int error = -1;
    tarqa_file *f = tarqa_open_path(path.c_str(), nullptr, &error, nullptr);
    ASSERT_NE(nullptr, f);
    tarqa_info info{};
    info.size = sizeof info;
    ASSERT_EQ(TARQA_OK, tarqa_get_info(f, &info));
    EXPECT_EQ(expected.size(), info.file_size);
    std::vector<int16_t> got(pcm.size());
    // One read asks for the whole length and must get it. `got` then has exactly the frames that
    // library_decode collects from the reference.
    EXPECT_EQ((long)pcm.size() / 2, tarqa_read_s16(f, got.data(), (long)pcm.size() / 2));
    tarqa_close(f);
    EXPECT_EQ(library_decode(expected), got);
#if defined(_WIN32)
    wchar_t wide[1024];
    // The length -1 converts up to and including the terminator, so `wide` ends properly.
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024), 0);
    // The narrow remove would take the bytes in the process's code page and could miss the file,
    // so the wide name is used.
    EXPECT_EQ(0, _wremove(wide));
#else
    EXPECT_EQ(0, std::remove(path.c_str()));
#endif
}

// At 1 Hz the duration's milliseconds pass 32 bits after 4294968 frames:
// the write that gets there fails, and the unfinished file goes.
TEST(LibEncoderFailure, ADurationPastTheHeadersLimitIsRefused) {
    const std::string path = temp_path("lib-encoder-too-long.tarqa");
    const tarqa_encoder_settings s = settings_for(1, 1, 0);
    tarqa_encoder *e = tarqa_encoder_open_path(path.c_str(), &s, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, e);
    // About a million frames per call, so the limit is reached in a handful of writes.
    const std::vector<int16_t> silence(1 << 20, 0);
    const long last_good = 4294967;  // 1000 * 4294967 / 1 < 2^32 ms
    long written = 0;
    int r = TARQA_OK;
    while (r == TARQA_OK && written <= last_good) {
        // Four full pieces make 4194304 frames and a fifth of 100663 reaches `last_good` exactly.
        // After that `n` is 0 and a single frame is sent, the one that must be refused.
        const long n = std::min<long>((long)silence.size(), last_good - written);
        r = tarqa_encoder_write_s16(e, silence.data(), n == 0 ? 1 : n);
        // Counts the frames of the failing call too, so a refusal at the right place leaves
        // `written` at 4294968.
        written += n == 0 ? 1 : n;
    }
    EXPECT_EQ(TARQA_ERR_TOO_LONG, r);
    EXPECT_EQ(last_good + 1, written) << "the frames up to the limit are taken";
    // Asked before finish, whose refusal would take the place of this code.
    EXPECT_EQ(TARQA_ERR_TOO_LONG, tarqa_encoder_last_error(e));
    EXPECT_EQ(TARQA_ERR_STATE, tarqa_encoder_finish(e, nullptr));
    tarqa_encoder_close(e);
    EXPECT_FALSE(file_exists(path));
}

}  // namespace
