// The library on damaged input: the loss a read reports (its block and the
// frames a decode of the undamaged file would have delivered in between),
// tell() after it, where a seek lands, and when the block count is known.
// Every frame delivered is the stream core's own decode of the damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "encoder/container_writer.h"
#include "lib/include/tarqa/tarqa.h"
#include "tests/lib/core_decode.h"
#include "tests/stream/test_streams.h"

namespace {

const uint32_t BLOCKS = 8;
const uint32_t CHANNELS = 2;

const spectra_stream &stream() {
    static const spectra_stream s = random_stream(CHANNELS, 44100, BLOCKS, 17);
    return s;
}

int64_t block_frames() { return stream().block_samples(); }

// A file with a damaged block `at`. payload_overrun keeps the headers whole
// and cuts block `at`'s payload to about half, two bytes past a multiple of
// four: the group's section, read in 4-byte words, then runs past the
// block's end.
enum class fault { payload_overrun, framing };
struct damage_case {
    const char *name;
    fault how;
    damage_kind kind;
    uint32_t at;
    uint32_t blocks_per_seek_entry;
    int64_t lost_block;    // the block whose decode is lost first
    int64_t resume_block;  // where decoding picks up; -1: the headers do not tell
    bool ends_short;       // no block is found again: the input ends short
};

const damage_case CASES[] = {
    {"broken sync word", fault::framing, damage_kind::wrong_sync, 3, 1, 2, 4, false},
    {"broken sync word, no seek table", fault::framing, damage_kind::wrong_sync, 3, 0, 2, 4, false},
    {"payload overrun", fault::payload_overrun, damage_kind::none, 3, 1, 3, 4, false},
    {"payload overrun, no seek table", fault::payload_overrun, damage_kind::none, 3, 0, 3, 4,
     false},
    {"payload overrun, 3 blocks per entry", fault::payload_overrun, damage_kind::none, 3, 3, 3, 4,
     false},
    {"size past the largest", fault::framing, damage_kind::size_past_max, 3, 1, 3, -1, false},
    {"size into the next block", fault::framing, damage_kind::size_into_next, 3, 1, 3, -1, false},
    {"garbage inserted", fault::framing, damage_kind::garbage_after, 3, 1, 3, -1, false},
    {"cut inside a block", fault::framing, damage_kind::cut_inside_block, 3, 1, 3, -1, true},
    {"cut inside a sync word", fault::framing, damage_kind::cut_inside_sync, 3, 1, 3, -1, true},
    {"broken sync word of the last but one block", fault::framing, damage_kind::wrong_sync, 6, 1, 5,
     -1, true},
};

std::vector<uint8_t> damaged_file(const damage_case &c) {
    tarqa::container_options o;
    o.channels = CHANNELS;
    o.sample_rate = 44100;
    o.blocks_per_seek_entry = c.blocks_per_seek_entry;
    if (c.how == fault::payload_overrun) {
        std::vector<tarqa::bytes> payloads = stream().payloads();
        payloads[c.at].resize(payloads[c.at].size() / 8 * 4 + 2);
        o.total_samples = BLOCKS * stream().block_samples();
        return tarqa::write_container(o, payloads).data;
    }
    return damage(stream().build(o), BLOCKS, c.kind, c.at).data;
}

struct callback_input {
    const std::vector<uint8_t> *bytes;
    size_t at;
};
long TARQA_CDECL cb_read(void *user, void *buffer, size_t size) {
    callback_input *in = static_cast<callback_input *>(user);
    const size_t n = std::min(size, in->bytes->size() - in->at);
    std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    return long(n);
}
int TARQA_CDECL cb_seek(void *user, int64_t offset) {
    callback_input *in = static_cast<callback_input *>(user);
    if (offset < 0 || size_t(offset) > in->bytes->size()) return -1;
    in->at = size_t(offset);
    return 0;
}
int64_t TARQA_CDECL cb_tell(void *user) { return int64_t(static_cast<callback_input *>(user)->at); }

enum class source { memory, callbacks, unseekable };
const source SOURCES[] = {source::memory, source::callbacks, source::unseekable};
const char *source_name(source s) {
    return s == source::memory ? "memory" : s == source::callbacks ? "callbacks" : "unseekable";
}

struct opened {
    callback_input input;
    tarqa_file *file = nullptr;
    opened(const std::vector<uint8_t> &data, source from) : input{&data, 0} {
        if (from == source::memory) {
            file = tarqa_open_memory(data.data(), data.size(), nullptr, nullptr);
        } else {
            tarqa_callbacks cb{cb_read, nullptr, nullptr};
            if (from == source::callbacks) cb = {cb_read, cb_seek, cb_tell};
            file = tarqa_open_callbacks(&input, &cb, nullptr, nullptr);
        }
    }
    ~opened() { tarqa_close(file); }
    opened(const opened &) = delete;
    opened &operator=(const opened &) = delete;
};

struct loss_seen {
    int64_t tell_before;
    int64_t tell_after;
    tarqa_loss loss;
};

// A linear read to the end: the frames, every loss with tell() around it,
// and where each frame's position lay.
struct linear_read {
    std::vector<int16_t> frames;
    std::vector<int64_t> positions;  // tell() of each frame delivered
    std::vector<loss_seen> losses;
    int64_t final_tell = 0;
};

linear_read read_linearly(tarqa_file *f, long per_read) {
    linear_read r;
    std::vector<int16_t> buffer(size_t(per_read) * CHANNELS);
    for (int calls = 0; calls < 100000; ++calls) {
        const int64_t before = tarqa_tell(f);
        const long n = tarqa_read_s16(f, buffer.data(), per_read);
        if (n == TARQA_ERR_LOSS) {
            loss_seen l{before, tarqa_tell(f), {}};
            l.loss.size = sizeof l.loss;
            EXPECT_EQ(tarqa_last_loss(f, &l.loss), TARQA_OK);
            r.losses.push_back(l);
            continue;
        }
        EXPECT_GE(n, 0) << tarqa_strerror(int(n));
        if (n <= 0) break;
        EXPECT_EQ(tarqa_tell(f), before + n);
        r.frames.insert(r.frames.end(), buffer.begin(), buffer.begin() + n * CHANNELS);
        for (long i = 0; i < n; ++i) r.positions.push_back(before + i);
    }
    r.final_tell = tarqa_tell(f);
    return r;
}

TEST(LibDamage, LossesCountTheFramesSkippedAndTellGoesOnFromTheNextBlock) {
    const int64_t n = block_frames();
    const int64_t length = BLOCKS * n;
    for (const damage_case &c : CASES) {
        const std::vector<uint8_t> data = damaged_file(c);
        const std::vector<int16_t> core = core_decode(data);
        for (source from : SOURCES) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << source_name(from));
            opened o(data, from);
            ASSERT_NE(o.file, nullptr);
            ASSERT_EQ(tarqa_length(o.file), length);
            const linear_read r = read_linearly(o.file, 1000);
            EXPECT_EQ(r.frames, core);
            ASSERT_GE(r.losses.size(), 1u);
            const loss_seen &first = r.losses[0];
            EXPECT_EQ(first.loss.block, c.lost_block);
            EXPECT_EQ(first.tell_before, c.lost_block * n);
            const int64_t delivered = int64_t(core.size() / CHANNELS);
            // Reading the damaged stream from an unseekable input cannot walk
            // the headers: the block where decoding picks up stays unknown.
            const bool known = c.resume_block >= 0 && from != source::unseekable;
            if (c.ends_short) {
                // One loss: the rest of the length; tell stays at the frames
                // delivered.
                EXPECT_EQ(r.losses.size(), 1u);
                EXPECT_EQ(first.loss.frames_skipped, length - delivered);
                EXPECT_EQ(first.tell_after, delivered);
                EXPECT_EQ(r.final_tell, delivered);
            } else if (known) {
                // One loss; tell goes to the first frame of the block found,
                // every frame after it lies at its block's place, and the
                // file reaches its length.
                EXPECT_EQ(r.losses.size(), 1u);
                EXPECT_EQ(first.loss.frames_skipped, (c.resume_block - c.lost_block) * n);
                EXPECT_EQ(first.tell_after, c.resume_block * n);
                EXPECT_EQ(r.final_tell, length);
                std::vector<int64_t> expected;
                for (int64_t p = 0; p < length; ++p)
                    if (p < c.lost_block * n || p >= c.resume_block * n) expected.push_back(p);
                EXPECT_EQ(r.positions, expected);
            } else {
                // The frames skipped are not known and tell goes on counting
                // the frames delivered; the end then comes short of the
                // length, a second loss that gives the rest.
                ASSERT_EQ(r.losses.size(), 2u);
                EXPECT_EQ(first.loss.frames_skipped, -1);
                EXPECT_EQ(first.tell_after, first.tell_before);
                EXPECT_EQ(r.losses[1].loss.frames_skipped, length - delivered);
                EXPECT_EQ(r.losses[1].loss.block, -1);
                EXPECT_EQ(r.final_tell, delivered);
            }
        }
    }
}

// A seek to every kind of place of a damaged file gives what a linear read
// of it gives from there: the same frames at the same tell(). A target whose
// frame was lost lands on the first frame delivered after it, and the next
// read reports the loss; so does a target at the place where a loss that
// leaves tell() unchanged was reported (the linear read reports it there
// too). Past the last frame delivered the seek lands there, then the loss,
// then the end.
TEST(LibDamage, SeeksLandOnTheNextDecodableBlock) {
    const int64_t n = block_frames();
    const int64_t length = BLOCKS * n;
    std::vector<int64_t> targets;
    for (int64_t b = 0; b < BLOCKS; ++b) {
        for (int64_t d : {int64_t(0), int64_t(1), n / 2, n - 1}) targets.push_back(b * n + d);
    }
    for (const damage_case &c : CASES) {
        const std::vector<uint8_t> data = damaged_file(c);
        opened reference(data, source::memory);
        const linear_read linear = read_linearly(reference.file, 777);
        for (source from : {source::memory, source::callbacks}) {
            for (bool fresh : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << source_name(from)
                                                << (fresh ? ", fresh handle" : ", read through"));
                opened keep(data, from);
                ASSERT_NE(keep.file, nullptr);
                if (!fresh) read_linearly(keep.file, 5000);
                for (int64_t t : targets) {
                    SCOPED_TRACE(t);
                    opened once(data, from);
                    tarqa_file *f = fresh ? once.file : keep.file;
                    ASSERT_EQ(tarqa_seek(f, t), TARQA_OK);
                    const auto at =
                        std::lower_bound(linear.positions.begin(), linear.positions.end(), t);
                    std::vector<int16_t> buffer(600 * CHANNELS);
                    if (at == linear.positions.end()) {
                        EXPECT_EQ(tarqa_tell(f), linear.final_tell);
                        EXPECT_EQ(tarqa_read_s16(f, buffer.data(), 600), TARQA_ERR_LOSS);
                        EXPECT_EQ(tarqa_read_s16(f, buffer.data(), 600), 0);
                        continue;
                    }
                    EXPECT_EQ(tarqa_tell(f), *at);
                    bool lost = false;
                    for (const loss_seen &l : linear.losses) {
                        lost = lost || (l.tell_before <= t && t < l.tell_after) ||
                               (l.tell_before == t && l.tell_after == t);
                    }
                    EXPECT_EQ(lost, *at != t || lost);
                    if (lost) {
                        EXPECT_EQ(tarqa_read_s16(f, buffer.data(), 600), TARQA_ERR_LOSS);
                        EXPECT_EQ(tarqa_tell(f), *at);
                    }
                    const long got = tarqa_read_s16(f, buffer.data(), 600);
                    ASSERT_GT(got, 0);
                    const size_t i = size_t(at - linear.positions.begin());
                    ASSERT_LE(i + size_t(got), linear.positions.size());
                    EXPECT_EQ(linear.positions[i + size_t(got) - 1], *at + got - 1);
                    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got * CHANNELS,
                                           linear.frames.begin() + i * CHANNELS));
                }
            }
        }
        (void)length;
    }
}

int64_t block_count_of(tarqa_file *f) {
    tarqa_info info{};
    info.size = sizeof info;
    EXPECT_EQ(tarqa_get_info(f, &info), TARQA_OK);
    return info.block_count;
}

// The block count is known at open for an input in memory whose seek table
// has one entry per block up to the input's end, and otherwise once a read
// or a seek has reached the end of the blocks with every block counted.
TEST(LibDamage, BlockCountIsKnownWhereTheFileTellsIt) {
    const int64_t n = block_frames();
    tarqa::container_options o;
    o.channels = CHANNELS;
    o.sample_rate = 44100;
    const auto file = [&](uint32_t per_entry, int64_t total) {
        tarqa::container_options p = o;
        p.blocks_per_seek_entry = per_entry;
        if (total >= 0) p.total_samples = uint32_t(total);
        return stream().build(p).data;
    };
    std::vector<uint8_t> cut = file(1, -1);
    cut.resize(stream().build(o).block_offsets[5]);
    damage_case broken_sync = CASES[0];
    damage_case garbage = CASES[7];
    const struct {
        const char *name;
        std::vector<uint8_t> data;
        source from;
        int64_t at_open;
        int64_t after_reading;
    } cases[] = {
        {"one entry per block", file(1, -1), source::memory, BLOCKS, BLOCKS},
        {"one entry per block, through callbacks", file(1, -1), source::callbacks, -1, BLOCKS},
        {"one entry per block, unseekable", file(1, -1), source::unseekable, -1, BLOCKS},
        {"three blocks per entry", file(3, -1), source::memory, -1, BLOCKS},
        {"no seek table", file(0, -1), source::memory, -1, BLOCKS},
        {"cut after five blocks", cut, source::memory, -1, 5},
        {"broken sync word", damaged_file(broken_sync), source::memory, -1, BLOCKS},
        {"garbage inserted", damaged_file(garbage), source::memory, -1, -1},
        // Reading stops at the length, inside the last block, with the
        // whole input taken in.
        {"length short of the blocks", file(0, BLOCKS * n - 100), source::memory, -1, BLOCKS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opened f(c.data, c.from);
        ASSERT_NE(f.file, nullptr);
        EXPECT_EQ(block_count_of(f.file), c.at_open);
        read_linearly(f.file, 1000);
        EXPECT_EQ(block_count_of(f.file), c.after_reading);
    }
    // A seek past the last block walks the headers to the end of the input.
    std::vector<uint8_t> long_header = file(0, BLOCKS * n + 5 * n);
    opened f(long_header, source::memory);
    ASSERT_NE(f.file, nullptr);
    EXPECT_EQ(block_count_of(f.file), -1);
    EXPECT_EQ(tarqa_seek(f.file, BLOCKS * n + 2 * n), TARQA_OK);
    EXPECT_EQ(block_count_of(f.file), BLOCKS);
}

}  // namespace
