// A host whose input has nothing for a moment now and then, as a pipe, a
// network or a slow device may: the stand-in host's fetch source delivers
// nothing on every k-th call, and the host's own decode loop pulls the PCM.
// Nothing may be lost that the same source without those calls delivers,
// the end of a cut or padded file must come out as before, and a stretch of
// input that never frames must not hold one process call for long.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stream/stream_record.h"
#include "tests/robust/robust_streams.h"

namespace {

// The host's fetch source, watched: a fetch that delivers nothing while the
// block at the read position has exactly one byte behind it lets that block
// be decoded without the look at the word behind it, and so may change the
// PCM of a damaged file.
struct watched_source {
    ktr_source *source = nullptr;
    const stream_record *stream = nullptr;
    bool one_byte_behind = false;
};

uint32_t TQ_CALL watched_fetch(tq_word user, void *destination, uint32_t count, int32_t position) {
    watched_source *w = reinterpret_cast<watched_source *>(user);
    const uint32_t got =
        ktr_source_fetch()(ktr_source_user(w->source), destination, count, position);
    const stream_record *s = w->stream;
    if (got == 0 && s != nullptr && !s->resync_pending && !s->seek_pending &&
        s->input_fill - s->input_read >= BLOCK_HEADER_BYTES) {
        const uint8_t *block = s->input_buffer + s->input_read;
        const uint32_t end = s->input_read + BLOCK_HEADER_BYTES + (block[2] | block[3] << 8);
        if (block[0] == 0x99 && block[1] == 0x99 && end + 1 == s->input_fill)
            w->one_byte_behind = true;
    }
    return got;
}

int append(void *context, const void *pcm, uint32_t bytes) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const uint8_t *p = static_cast<const uint8_t *>(pcm);
    out->insert(out->end(), p, p + bytes);
    return 1;
}

// Offset of the first block as the header and seek table say.
uint32_t data_start_of(const std::vector<uint8_t> &data) {
    if (data.size() < 24) return 0;
    return 24 + 2 * (data[20] | data[21] << 8 | data[22] << 16 | uint32_t(data[23]) << 24);
}

struct paused_decode {
    bool opened = false;
    std::vector<uint8_t> pcm;
    bool one_byte_behind = false;
    ktr_decode_report report{};
};

// Decodes `data` through the host's decode loop: fetches of at most
// `fetch_limit` bytes behind the seek table (0: no limit), every
// `empty_every`-th fetch after open delivering nothing (0: none).
paused_decode decode_paused(const stream_plugin &p, const std::vector<uint8_t> &data,
                            uint32_t empty_every, uint32_t fetch_limit, uint32_t request = 4096) {
    paused_decode d;
    watched_source w;
    w.source = ktr_source_from_memory(data.data(), uint32_t(data.size()));
    if (fetch_limit) ktr_source_limit(w.source, fetch_limit, data_start_of(data));
    void *stream = p.api.open(reinterpret_cast<tq_word>(&w), watched_fetch, 0);
    d.opened = stream != nullptr;
    if (d.opened) {
        w.stream = static_cast<const stream_record *>(stream);
        ktr_source_empty_every(w.source, empty_every);
        EXPECT_EQ(1,
                  ktr_decode_stream(&p.api, stream, w.source, request, append, &d.pcm, &d.report));
        p.api.close(stream);
    }
    d.one_byte_behind = w.one_byte_behind;
    ktr_source_free(w.source);
    return d;
}

class PausingInput : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.ready()); }
    void TearDown() override { EXPECT_EQ(0u, ktr_mem_check_guards()); }
    stream_plugin p;
};

const uint32_t fetch_limits[] = {0, 1, 3, 100};

TEST_F(PausingInput, WellFormedFilesLoseNothing) {
    for (const named_container &c : well_formed_containers()) {
        SCOPED_TRACE(c.name);
        for (uint32_t limit : fetch_limits) {
            const paused_decode clean = decode_paused(p, c.box.data, 0, limit);
            ASSERT_EQ(c.box.block_offsets.size() * c.stream.block_bytes(), clean.pcm.size());
            for (uint32_t every = 2; every <= 7; ++every) {
                ASSERT_EQ(clean.pcm, decode_paused(p, c.box.data, every, limit).pcm)
                    << "every " << every << ", fetch limit " << limit;
            }
        }
    }
}

// A 12-block stereo file read 100 bytes at a time with nothing on every
// fourth fetch once delivered no PCM at all; read whole with nothing on
// every second fetch, it lost its last block.
TEST_F(PausingInput, TheStereoFileOfTwelveBlocksDecodesInFull) {
    const spectra_stream s = random_stream(2, 44100, 12, 7);
    const tarqa::container box = s.build();
    ASSERT_EQ(92160u, 12 * s.block_bytes());
    const paused_decode clean = decode_paused(p, box.data, 0, 0);
    ASSERT_EQ(92160u, clean.pcm.size());
    EXPECT_EQ(clean.pcm, decode_paused(p, box.data, 4, 100).pcm);
    EXPECT_EQ(clean.pcm, decode_paused(p, box.data, 2, 0).pcm);
    EXPECT_EQ(clean.pcm, decode_paused(p, box.data, 2, 0, 7).pcm);
}

// Damaged and mutated files and noise give the PCM of the same source
// without the empty fetches, except where an empty fetch met a block with
// exactly one byte behind it: that block is then decoded as the last one.
TEST_F(PausingInput, DamagedAndMutatedFilesDecodeAsWithoutThePauses) {
    const std::vector<std::vector<uint8_t>> inputs = all_kinds_of_input();
    uint32_t compared = 0, runs = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (uint32_t limit : {0u, 3u, 100u}) {
            const paused_decode clean = decode_paused(p, inputs[i], 0, limit);
            for (uint32_t every = 2; every <= 7; ++every) {
                const paused_decode paused = decode_paused(p, inputs[i], every, limit);
                ASSERT_EQ(clean.opened, paused.opened);
                ++runs;
                if (paused.one_byte_behind) continue;
                ++compared;
                ASSERT_EQ(clean.pcm, paused.pcm)
                    << "input " << i << ", every " << every << ", fetch limit " << limit;
            }
        }
    }
    // Most runs meet no such block.
    EXPECT_GE(compared, runs - runs / 4) << compared << " of " << runs;
}

// Seen by the host after the last PCM of a file that ends inside a block:
// the first empty fetch only ends the call, the second gives the block up
// (its bytes still held while framing is sought), and resynchronisation
// then finds the end and empties the buffer.
TEST_F(PausingInput, AtTheEndTheFirstEmptyFetchWaitsAndTheSecondGivesUp) {
    const named_container c = well_formed_containers()[1];
    const uint32_t blocks = uint32_t(c.box.block_offsets.size());
    const damaged_container cut = damage(c.box, blocks, damage_kind::cut_inside_block, blocks - 1);
    host_stream s(p, cut.data);
    ASSERT_TRUE(s.open());
    const uint32_t pcm_bytes = (blocks - 1) * c.stream.block_bytes();
    EXPECT_EQ(pcm_bytes, s.pull(pcm_bytes).size());
    const std::vector<uint8_t> more = s.pull(4096);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(10u, s.u32(PROPERTY_OUTPUT_RESERVOIR));  // the 10 bytes of the cut block
    EXPECT_TRUE(s.pull(4096).empty());
    EXPECT_EQ(10u, s.u32(PROPERTY_OUTPUT_RESERVOIR));
    EXPECT_TRUE(s.pull(4096).empty());
    EXPECT_EQ(0u, s.u32(PROPERTY_OUTPUT_RESERVOIR));
    EXPECT_EQ(uint32_t(cut.data.size() - c.box.data_start), s.u32(PROPERTY_POSITION));
}

// The end of a file cut inside a block or inside a sync word, and of a
// whole file with one or two bytes behind its last block: the PCM that the
// first empty fetch used to end with, with or without pauses before it.
// Read whole, the last block followed by two bytes that are no sync word is
// lost; read in short pieces, one of them may end right at that block, which
// is then decoded as the last one before the two bytes are seen.
TEST_F(PausingInput, CutAndPaddedFilesEndAsBefore) {
    const named_container c = well_formed_containers()[0];
    const uint32_t blocks = uint32_t(c.box.block_offsets.size());
    const uint32_t block_bytes = c.stream.block_bytes();
    const std::vector<uint8_t> clean = decode_paused(p, c.box.data, 0, 0).pcm;
    ASSERT_EQ(blocks * block_bytes, clean.size());
    auto first_blocks = [&](uint32_t n) {
        return std::vector<uint8_t>(clean.begin(), clean.begin() + n * block_bytes);
    };
    auto padded = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> data = c.box.data;
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
    };
    struct end_case {
        const char *what;
        std::vector<uint8_t> data;
        std::vector<uint8_t> pcm;
        bool whatever_the_reads;
    };
    const end_case cases[] = {
        {"cut inside the last block",
         damage(c.box, blocks, damage_kind::cut_inside_block, blocks - 1).data,
         first_blocks(blocks - 1), true},
        {"cut inside a sync word", damage(c.box, blocks, damage_kind::cut_inside_sync, 2).data,
         first_blocks(2), true},
        {"one byte behind the last block", padded({0x99}), clean, true},
        {"two bytes behind the last block", padded({0x00, 0x00}), first_blocks(blocks - 1), false},
        {"a sync word behind the last block", padded({0x99, 0x99}), clean, true},
    };
    for (const end_case &e : cases) {
        SCOPED_TRACE(e.what);
        for (uint32_t limit : fetch_limits) {
            const std::vector<uint8_t> unpaused = decode_paused(p, e.data, 0, limit).pcm;
            if (limit == 0 || e.whatever_the_reads) {
                EXPECT_EQ(e.pcm, unpaused) << "fetch limit " << limit;
            }
            for (uint32_t every : {2u, 3u, 5u, 7u}) {
                EXPECT_EQ(unpaused, decode_paused(p, e.data, every, limit).pcm)
                    << "every " << every << ", fetch limit " << limit;
            }
        }
    }
}

// Garbage far longer than one call may resynchronise over, between two
// blocks: the host that keeps calling gets the same blocks as for a short
// stretch of garbage, and no call fetches much more than its share.
TEST_F(PausingInput, LongGarbageIsCrossedInBoundedCalls) {
    const spectra_stream s = random_stream(2, 22050, 6, 3);
    const tarqa::container box = s.build();
    const damaged_container short_garbage = damage(box, 6, damage_kind::garbage_after, 2);
    // The same place, 300 KiB of garbage instead of 37 bytes.
    std::vector<uint8_t> garbage(300u << 10);
    std::mt19937 rng(11);
    for (uint8_t &b : garbage) b = uint8_t(rng());
    std::vector<uint8_t> data = box.data;
    data.insert(data.begin() + box.block_offsets[3], garbage.begin(), garbage.end());

    // Read whole, the same blocks as behind 37 bytes of garbage. Read in
    // short pieces, which blocks survive next to the garbage depends on where
    // the pieces end; pauses change nothing either way.
    const std::vector<uint8_t> expected = decode_paused(p, short_garbage.data, 0, 0).pcm;
    ASSERT_EQ(short_garbage.delivered.size() * s.block_bytes(), expected.size());
    EXPECT_EQ(expected, decode_paused(p, data, 0, 0).pcm);
    EXPECT_EQ(expected, decode_paused(p, data, 3, 0).pcm);
    EXPECT_EQ(decode_paused(p, data, 0, 100).pcm, decode_paused(p, data, 3, 100).pcm);

    // A host loop that counts what each call fetches.
    host_stream h(p, data);
    ASSERT_TRUE(h.open());
    const uint32_t largest = data[12] | data[13] << 8 | data[14] << 16 | uint32_t(data[15]) << 24;
    const uint32_t capacity = 2 * (largest + 4);
    const uint32_t budget = std::max(4 * capacity, 65536u);
    uint32_t worst = 0, calls = 0, empty_but_holding = 0;
    std::vector<uint8_t> pcm;
    for (;;) {
        const uint32_t before = ktr_source_offset(h.source);
        const std::vector<uint8_t> got = h.pull(4096);
        ++calls;
        pcm.insert(pcm.end(), got.begin(), got.end());
        worst = std::max(worst, ktr_source_offset(h.source) - before);
        const uint32_t reservoir = h.u32(PROPERTY_OUTPUT_RESERVOIR);
        if (got.empty() && reservoir != 0) ++empty_but_holding;
        if (got.empty() && reservoir == 0 && ktr_source_at_end(h.source)) break;
        ASSERT_LT(calls, 100000u);
    }
    EXPECT_EQ(expected, pcm);
    EXPECT_LE(worst, budget + 2 * capacity);
    EXPECT_GE(empty_but_holding, uint32_t(garbage.size()) / (budget + 2 * capacity));
}

}  // namespace
