// Eight threads decode eight streams at once, from the first stream open of
// the process on, so their decoder setups race through the CPU probe. Each
// stream's PCM must equal its decode on one thread afterwards. Then opens
// refused memory set the error text on several threads while others read
// and empty it. Under the tsan preset this is where a data race between
// streams, or on the error text, would show.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/robust/robust_streams.h"

namespace {

struct job {
    std::vector<uint8_t> data;
    uint32_t request;
    std::vector<uint8_t> pcm;
    bool opened = false;
};

TEST(ConcurrentStreams, EightThreadsDecodeLikeOne) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    // No stream has been opened in this process yet: the CPU variant word is
    // still unset when the threads start.
    const uint8_t channels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint16_t rates[8] = {44100, 22050, 11025, 44100, 8000, 22050, 16000, 44100};
    std::vector<job> jobs(8);
    for (uint32_t i = 0; i < 8; ++i) {
        jobs[i].data = random_stream(channels[i], rates[i], 4, 70 + i).build().data;
        jobs[i].request = 1000 + 777 * i;
    }

    std::atomic<uint32_t> waiting{8};
    std::vector<std::thread> threads;
    for (job &j : jobs) {
        threads.emplace_back([&p, &j, &waiting] {
            // All threads leave the gate together and open at once.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) std::this_thread::yield();
            host_stream s(p, j.data);
            j.opened = s.open();
            if (!j.opened) return;
            ktr_decode_report report;
            std::vector<uint8_t> pcm;
            ktr_decode_stream(
                &p.api, s.handle, s.source, j.request,
                [](void *context, const void *bytes, uint32_t count) {
                    auto *out = static_cast<std::vector<uint8_t> *>(context);
                    const uint8_t *b = static_cast<const uint8_t *>(bytes);
                    out->insert(out->end(), b, b + count);
                    return 1;
                },
                &pcm, &report);
            j.pcm = std::move(pcm);
        });
    }
    for (std::thread &t : threads) t.join();

    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(std::to_string(channels[i]) + " channels at " + std::to_string(rates[i]));
        ASSERT_TRUE(jobs[i].opened);
        EXPECT_FALSE(jobs[i].pcm.empty());
        EXPECT_EQ(decode_with(p, jobs[i].data, 0, 0, 4096), jobs[i].pcm);
    }
    EXPECT_EQ(0u, ktr_mem_check_guards());
}

// Opens that the host refuses memory set the process-wide error text on
// four threads while two others ask UXA_error for it and one empties it with
// UXA_startup. The readers look only at UXA_error's result, which is the
// text's one address or null; the text itself is read once every thread has
// joined. Under the tsan preset an unordered access to the text shows here.
TEST(ConcurrentStreams, RefusedOpensSetTheErrorTextWhileOthersReadAndEmptyIt) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    const std::vector<uint8_t> input = random_stream(2, 22050, 1, 5).build().data;

    // Where the text lives, from one refused open on this thread.
    ktr_mem_set_limit(0);
    p.startup();
    {
        host_stream s(p, input);
        ASSERT_FALSE(s.open());
    }
    const char *const text = p.error();
    ASSERT_NE(nullptr, text);
    ASSERT_STREQ("Out of memory", text);
    p.startup();

    const uint32_t opens_per_thread = 300;
    std::atomic<uint32_t> waiting{7};
    std::atomic<uint32_t> openers_left{4};
    std::atomic<uint32_t> opened{0}, foreign{0}, startups{0}, startup_results{0};
    auto gate = [&waiting] {
        waiting.fetch_sub(1);
        while (waiting.load() != 0) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            gate();
            for (uint32_t i = 0; i < opens_per_thread; ++i) {
                host_stream s(p, input);
                if (s.open()) opened.fetch_add(1);
            }
            openers_left.fetch_sub(1);
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            gate();
            do {
                const char *reported = p.error();
                if (reported != nullptr && reported != text) foreign.fetch_add(1);
            } while (openers_left.load() != 0);
        });
    }
    // At least one call each, also where the openers finish before this
    // thread is first scheduled (valgrind runs one thread at a time).
    threads.emplace_back([&] {
        gate();
        do {
            startup_results.fetch_add(p.startup());
            startups.fetch_add(1);
            std::this_thread::yield();
        } while (openers_left.load() != 0);
    });
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(0u, opened.load());
    EXPECT_EQ(0u, foreign.load()) << "UXA_error reported another address";
    EXPECT_LT(0u, startups.load());
    EXPECT_EQ(0u, startup_results.load());
    // Whichever came last, an open or UXA_startup, the text is whole or
    // empty, and a later refusal sets it whole.
    const char *after = p.error();
    if (after != nullptr) {
        EXPECT_EQ(text, after);
        EXPECT_STREQ("Out of memory", after);
    }
    {
        host_stream s(p, input);
        EXPECT_FALSE(s.open());
    }
    ktr_mem_set_limit(KTR_MEM_DEFAULT_LIMIT);
    EXPECT_STREQ("Out of memory", text);
    EXPECT_EQ(text, p.error());
    p.startup();
    EXPECT_EQ(nullptr, p.error());
    EXPECT_EQ(0, text[0]);
}

}  // namespace
