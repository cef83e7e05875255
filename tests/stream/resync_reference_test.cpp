// resync_stream against the reference it replaced (tests/stream/
// reference_resync.cpp): one unbounded call that rescans the whole buffer on
// every pass. On random, damaged and mutated inputs, dense runs of sync
// words with more possible blocks than either list holds, candidates
// complete exactly at the fill, fetches of many sizes, fetches that claim
// more than they were asked for and fetches that now and then deliver
// nothing, resync_stream, called until framing is found or the input has
// ended, must make the same fetches, find the same blocks and leave the same
// buffer, while no single call fetches much more than its budget.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoder/container_writer.h"
#include "format/byte_order.h"
#include "stream/block_reader.h"
#include "tests/stream/reader_fixture.h"
#include "tests/stream/reference_resync.h"
#include "tests/stream/test_streams.h"

namespace {

struct named_input {
    std::string name;
    uint32_t largest_block;
    std::vector<uint8_t> bytes;  // what the reader reads behind the seek table
};

// One block found, as resynchronisation leaves it.
struct episode {
    std::vector<uint8_t> unread;
    uint32_t position;
    bool operator==(const episode &o) const { return unread == o.unread && position == o.position; }
};

struct run_result {
    std::vector<episode> episodes;
    std::vector<fetch_call> delivering;  // the fetches that delivered bytes
    uint32_t resync_calls = 0;
    uint32_t worst_call_bytes = 0;  // fetched by one resync_stream call
};

struct run_setup {
    uint32_t max_per_call;
    uint32_t claims_extra;
    uint32_t empty_every;
    uint32_t preload;       // bytes buffered before the first resynchronisation
    uint32_t preload_read;  // of which already consumed
};

// Resynchronises, consumes the block found as a decode would, and
// resynchronises again, until the input has ended.
template <typename Resync>
run_result run(const named_input &input, const run_setup &setup, Resync resync) {
    reader_fixture f;
    const uint32_t preload =
        std::min({setup.preload, uint32_t(input.bytes.size()), 2 * (input.largest_block + 4)});
    f.start(input.largest_block,
            std::vector<uint8_t>(input.bytes.begin() + preload, input.bytes.end()));
    f.preload(std::vector<uint8_t>(input.bytes.begin(), input.bytes.begin() + preload),
              std::min(preload, setup.preload_read));
    f.in.max_per_call = setup.max_per_call;
    f.in.claims_extra = setup.claims_extra;
    f.in.empty_every = setup.empty_every;
    run_result r;
    for (int n = 0; n < 100000; ++n) {
        f.s.resync_pending = 1;
        resync(f, r);
        if (f.s.input_fill == 0) break;
        EXPECT_EQ(0u, f.s.input_read);
        r.episodes.push_back(episode{f.unread(), f.s.input_position});
        const uint32_t size = read_u16le(f.s.input_buffer + 2);
        f.s.input_read = std::min(f.s.input_fill, BLOCK_HEADER_BYTES + size);
    }
    EXPECT_TRUE(f.guards_intact());
    EXPECT_TRUE(f.invariant_holds());
    for (const fetch_call &c : f.in.calls) {
        if (c.delivered != 0) r.delivering.push_back(c);
    }
    return r;
}

run_result run_reference(const named_input &input, const run_setup &setup) {
    return run(input, setup, [](reader_fixture &f, run_result &r) {
        reference_resync_stream(&f.s);
        ++r.resync_calls;
    });
}

run_result run_linear(const named_input &input, const run_setup &setup) {
    return run(input, setup, [](reader_fixture &f, run_result &r) {
        for (int call = 0; call < 1000000 && f.s.resync_pending; ++call) {
            const uint32_t position = f.s.input_position;
            resync_stream(&f.s);
            ++r.resync_calls;
            r.worst_call_bytes = std::max(r.worst_call_bytes, f.s.input_position - position);
        }
        EXPECT_EQ(0u, f.s.resync_pending);
    });
}

std::vector<uint8_t> header_bytes(uint32_t payload) {
    return {0x99, 0x99, uint8_t(payload), uint8_t(payload >> 8)};
}

// Random bytes with sync words and fitting sizes sprinkled in, and now and
// then a short run of real blocks.
std::vector<uint8_t> sprinkled(uint32_t size, uint32_t largest, std::mt19937 &rng) {
    std::vector<uint8_t> out;
    while (out.size() < size) {
        switch (rng() % 8) {
        case 0: {
            const auto h = header_bytes(rng() % (largest + 8));
            out.insert(out.end(), h.begin(), h.end());
            break;
        }
        case 1:
            for (int b = 0; b < 3; ++b) {
                const auto block = test_block(rng() % (largest + 1), uint8_t(rng()));
                out.insert(out.end(), block.begin(), block.end());
            }
            break;
        case 2: out.push_back(0x99); break;
        default:
            for (int b = 0; b < 20; ++b) out.push_back(uint8_t(rng()));
        }
    }
    return out;
}

std::vector<named_input> inputs() {
    std::vector<named_input> out;
    std::mt19937 rng(29);
    for (uint32_t largest : {0u, 8u, 50u, 96u, 300u, 1000u}) {
        out.push_back(
            {"sprinkled_" + std::to_string(largest), largest, sprinkled(3000, largest, rng)});
    }
    // Dense runs: a possible block at every fourth offset, more than the
    // candidate list and the list of waiting offsets hold, then real blocks.
    for (uint32_t largest : {96u, 1000u}) {
        std::vector<uint8_t> dense;
        for (int k = 0; k < 300; ++k) {
            const auto h = header_bytes(largest - 3 * (k % 4));
            dense.insert(dense.end(), h.begin(), h.end());
        }
        for (int b = 0; b < 4; ++b) {
            const auto block = test_block(largest / 2 + b, 0x33);
            dense.insert(dense.end(), block.begin(), block.end());
        }
        dense.insert(dense.end(), dense.begin(), dense.end());
        out.push_back({"dense_" + std::to_string(largest), largest, dense});
    }
    // A candidate complete exactly at the fill of a refill: blocks at 0
    // (payload 100) and at 10 (payload 50), the input cut at 108 bytes and
    // at 120.
    for (uint32_t end : {108u, 120u}) {
        std::vector<uint8_t> bytes(end, 0x42);
        const auto first = header_bytes(100), second = header_bytes(50);
        std::copy(first.begin(), first.end(), bytes.begin());
        std::copy(second.begin(), second.end(), bytes.begin() + 10);
        bytes[64] = bytes[65] = bytes[104] = bytes[105] = 0x99;
        out.push_back({"exact_fill_" + std::to_string(end), 200, bytes});
    }
    // Damaged and mutated containers, read from their first block on.
    const spectra_stream s = random_stream(2, 11025, 5, 17);
    const tarqa::container box = s.build();
    const uint32_t largest =
        box.data[12] | box.data[13] << 8 | box.data[14] << 16 | uint32_t(box.data[15]) << 24;
    auto behind_table = [&](const std::vector<uint8_t> &data) {
        return std::vector<uint8_t>(data.begin() + box.data_start, data.end());
    };
    for (damage_kind kind : {damage_kind::wrong_sync, damage_kind::size_past_max,
                             damage_kind::size_into_next, damage_kind::garbage_after}) {
        for (uint32_t k : {0u, 2u}) {
            out.push_back({std::string(damage_name(kind)) + "_" + std::to_string(k), largest,
                           behind_table(damage(box, 5, kind, k).data)});
        }
    }
    for (int m = 0; m < 6; ++m) {
        std::vector<uint8_t> data = box.data;
        for (int j = 0; j < 1 + m; ++j) {
            const size_t at = box.data_start + rng() % (data.size() - box.data_start);
            if (j % 2)
                data[at] = uint8_t(rng());
            else
                data.erase(data.begin() + at);
        }
        out.push_back({"mutated_" + std::to_string(m), largest, behind_table(data)});
    }
    return out;
}

TEST(ResyncReference, FindsWhatTheReferenceFinds) {
    const uint32_t fetch_sizes[] = {0, 1, 2, 3, 5, 13, 100, 333};
    uint32_t runs = 0, episodes = 0;
    for (const named_input &input : inputs()) {
        SCOPED_TRACE(input.name);
        for (uint32_t fetch_size : fetch_sizes) {
            for (uint32_t claims : {0u, 7u}) {
                for (uint32_t preload : {0u, 40u, 41u}) {
                    const run_setup plain{fetch_size, claims, 0, preload, preload == 41 ? 13u : 0u};
                    const run_result want = run_reference(input, plain);
                    for (uint32_t empty_every : {0u, 2u, 3u, 5u}) {
                        run_setup setup = plain;
                        setup.empty_every = empty_every;
                        const run_result got = run_linear(input, setup);
                        const std::string where = "fetch size " + std::to_string(fetch_size) +
                                                  ", claims " + std::to_string(claims) +
                                                  ", preload " + std::to_string(preload) +
                                                  ", empty every " + std::to_string(empty_every);
                        ASSERT_EQ(want.episodes.size(), got.episodes.size()) << where;
                        for (size_t e = 0; e < want.episodes.size(); ++e) {
                            ASSERT_TRUE(want.episodes[e] == got.episodes[e])
                                << where << ", block " << e;
                        }
                        ASSERT_EQ(want.delivering.size(), got.delivering.size()) << where;
                        for (size_t c = 0; c < want.delivering.size(); ++c) {
                            ASSERT_EQ(want.delivering[c].count, got.delivering[c].count) << where;
                            ASSERT_EQ(want.delivering[c].delivered, got.delivering[c].delivered)
                                << where;
                        }
                        ++runs;
                        episodes += uint32_t(got.episodes.size());
                    }
                }
            }
        }
    }
    // The inputs frame now and then: the comparison covered many finds.
    EXPECT_GT(episodes, 2 * runs);
}

// Garbage longer than one call's budget, with few possible blocks and with
// dense ones: the same finds in more calls, none much above its budget.
TEST(ResyncReference, LongGarbageTakesBoundedCalls) {
    std::mt19937 rng(31);
    const uint32_t garbage = 200000;
    for (bool dense : {false, true}) {
        named_input input{dense ? "dense" : "random", 1000, {}};
        for (uint32_t i = 0; i < garbage; ++i) {
            input.bytes.push_back(dense ? (i % 4 < 2    ? 0x99
                                           : i % 4 == 2 ? 0xE7
                                                        : 0x03)
                                        : uint8_t(rng()));
        }
        for (int b = 0; b < 3; ++b) {
            const auto block = test_block(200, 0x44);
            input.bytes.insert(input.bytes.end(), block.begin(), block.end());
        }
        for (uint32_t fetch_size : {0u, 7u, 100u}) {
            SCOPED_TRACE(input.name + ", fetch size " + std::to_string(fetch_size));
            const run_setup setup{fetch_size, 0, 0, 0, 0};
            const run_result want = run_reference(input, setup);
            const run_result got = run_linear(input, setup);
            ASSERT_EQ(want.episodes.size(), got.episodes.size());
            ASSERT_FALSE(got.episodes.empty());
            EXPECT_TRUE(want.episodes[0] == got.episodes[0]);
            EXPECT_EQ(want.delivering.size(), got.delivering.size());
            const uint32_t capacity = 2 * (1000 + 4);
            const uint32_t budget = 4 * capacity > 65536 ? 4 * capacity : 65536;
            EXPECT_LE(got.worst_call_bytes, budget + 2 * capacity);
            EXPECT_GE(got.resync_calls, want.resync_calls + garbage / (budget + 2 * capacity));
        }
    }
}

}  // namespace
