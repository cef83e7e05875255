// Eight threads decode eight streams at once, from the first stream open of
// the process on, so their decoder setups race through the CPU probe. Each
// stream's PCM must equal its decode on one thread afterwards. Under the
// tsan preset this is where a data race between streams would show.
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
            ktr_decode_stream(&p.api, s.handle, s.source, j.request,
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

}  // namespace
