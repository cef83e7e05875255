// Decoding on a thread whose stack is TQ_STACK_NEEDED_BYTES plus what the
// platform itself keeps in a thread's stack. Every channel count at every
// frame length is decoded there, through the module as the host loads it and
// through the linked code with each conversion and crossfade form forced,
// with every stream function called on the way (open, properties, a host
// seek, process, close); the PCM must equal a decode on the main thread.
// A stated figure that is too small makes the thread run into its guard and
// the program die. Registered only for optimised builds without sanitizers,
// whose frames are the ones the figure is measured on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/cpu_probe.h"
#include "shell/plugin_api.h"
#include "tests/stream/stream_fixture.h"
#include "tests/stream/test_streams.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <alloca.h>
#include <pthread.h>

#include <csignal>
#endif

namespace {

// ---- The thread ------------------------------------------------------------

// What the platform keeps at the bottom of a thread's stack, below the
// lowest address it reports as the stack's: glibc reports the stack above
// its guard page, so nothing; Windows keeps a guard page and the page below
// it (under wine a thread dies on touching the bottom 8 KiB).
#if defined(_WIN32)
constexpr size_t bottom_reserve = 2 * 4096;
#else
constexpr size_t bottom_reserve = 0;
#endif

// The running thread's stack: its lowest usable address and its top (0, 0
// when the system does not say).
struct stack_range {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

stack_range thread_stack() {
    stack_range r;
#if defined(_WIN32)
    typedef void(WINAPI * limits_fn)(PULONG_PTR, PULONG_PTR);
    const limits_fn limits = reinterpret_cast<limits_fn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
    if (limits == nullptr) return r;
    ULONG_PTR low = 0, high = 0;
    limits(&low, &high);
    r.low = low + bottom_reserve;
    r.high = high;
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return r;
    void *low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    r.low = reinterpret_cast<uintptr_t>(low);
    r.high = r.low + size;
#endif
    return r;
}

// Stack left below the caller's frame.
__attribute__((noinline)) size_t room_below_caller() {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t low = thread_stack().low;
    return low != 0 && here > low ? here - low : 0;
}

struct thread_work {
    size_t room_wanted;    // stack to leave for the work
    void (*work)(void *);  // null: only measure room_given
    void *context;
    size_t room_given = 0;  // stack the system gave below the thread's frame
    size_t room_left = 0;   // what was left for the work
    bool ran = false;
};

// Leaves exactly room_wanted bytes below the work's frame: the system may
// give more than asked (pages, 64 KiB reservation units, a minimum size), and
// that excess is taken away here.
__attribute__((noinline)) void run_with_room(thread_work &w, size_t excess) {
    volatile uint8_t *taken = static_cast<volatile uint8_t *>(alloca(excess + 16));
    taken[0] = 0;
    w.room_left = room_below_caller();
    w.ran = true;
    w.work(w.context);
    taken[0] = 1;
}

void thread_body(thread_work &w) {
    w.room_given = room_below_caller();
    if (w.work == nullptr || w.room_given < w.room_wanted) return;
    run_with_room(w, w.room_given - w.room_wanted);
}

#if defined(_WIN32)
DWORD WINAPI thread_entry(void *p) {
    thread_body(*static_cast<thread_work *>(p));
    return 0;
}

// What lies above the thread function's frame (the system's thread start).
DWORD WINAPI probe_entry(void *p) {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t high = thread_stack().high;
    *static_cast<size_t *>(p) = high > here ? high - here : 0;
    return 0;
}

size_t top_overhead() {
    size_t above = 0;
    HANDLE t = CreateThread(nullptr, 1u << 20, &probe_entry, &above,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t == nullptr) return 0;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return above;
}

// A thread whose reservation is room plus the system's share, in the 64 KiB
// units reservations come in.
bool run_on_thread(thread_work &w) {
    const size_t need = w.room_wanted + bottom_reserve + top_overhead() + 4096;
    const size_t reserve = (need + 0xFFFF) & ~size_t(0xFFFF);
    HANDLE t = CreateThread(nullptr, reserve, &thread_entry, &w, STACK_SIZE_PARAM_IS_A_RESERVATION,
                            nullptr);
    if (t == nullptr) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
}
#else
void *thread_entry(void *p) {
    thread_body(*static_cast<thread_work *>(p));
    return nullptr;
}

bool start_and_join(thread_work &w, size_t stack_bytes) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
    pthread_t t;
    const bool started = sized && pthread_create(&t, &attr, &thread_entry, &w) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(t, nullptr);
    return started;
}

// glibc keeps the thread's TLS, its descriptor and the guard inside the
// requested size: a probe thread shows how much of a request that is.
size_t glibc_overhead() {
    const size_t probe_bytes = 1u << 20;
    thread_work probe{0, nullptr, nullptr};
    if (!start_and_join(probe, probe_bytes) || probe.room_given == 0) return 0;
    return probe_bytes - probe.room_given;
}

bool run_on_thread(thread_work &w) {
    const size_t overhead = glibc_overhead();
    return overhead != 0 && start_and_join(w, w.room_wanted + overhead);
}
#endif

// ---- The work --------------------------------------------------------------

const uint16_t rates[] = {16000, 22050, 44100};  // frame lengths 512, 1024, 2048

struct decode_case {
    std::vector<uint8_t> data;
    uint32_t seek_to;          // where the host seeks after the first pull
    std::vector<uint8_t> pcm;  // what the decode delivered
    bool opened = false;
};

std::vector<decode_case> every_stream() {
    std::vector<decode_case> cases;
    for (uint16_t rate : rates)
        for (uint8_t channels = 1; channels <= 8; ++channels) {
            const spectra_stream s = random_stream(channels, rate, 5, 300u + channels + rate);
            const tarqa::container box = s.build();
            cases.push_back({box.data, box.block_offsets[3] + 7, {}, false});
        }
    return cases;
}

struct decode_run {
    const ktr_stream_api *api;
    std::vector<decode_case> *cases;
};

// Open, every property, two process calls, a host seek into block 3, process
// to the end, close.
void decode_every_stream(void *p) {
    decode_run &run = *static_cast<decode_run *>(p);
    const ktr_stream_api &api = *run.api;
    for (decode_case &c : *run.cases) {
        ktr_source *source = ktr_source_from_memory(c.data.data(), uint32_t(c.data.size()));
        void *handle = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
        c.opened = handle != nullptr;
        if (c.opened) {
            for (int32_t token = PROPERTY_INPUT_BIT_RATE; token <= PROPERTY_SPU_FLAGS; ++token) {
                tq_word value = 0;
                if (token != PROPERTY_STREAM_SEEK_POSITION)
                    api.property(handle, token, &value, nullptr, nullptr);
            }
            // On the heap, so that the thread's stack is the plug-in's.
            std::vector<uint8_t> out(3000);
            for (int call = 0, empty = 0; empty < 3 && call < 400; ++call) {
                if (call == 2) {
                    api.seek(handle, 0xFFFFFFFFu);
                    ktr_source_move(source, c.seek_to);
                    api.property(handle, PROPERTY_STREAM_SEEK_POSITION, nullptr, &c.seek_to,
                                 nullptr);
                }
                const uint32_t got = api.process(handle, out.data(), uint32_t(out.size()));
                c.pcm.insert(c.pcm.end(), out.begin(), out.begin() + got);
                empty = got == 0 ? empty + 1 : 0;
            }
            api.close(handle);
        }
        ktr_source_free(source);
    }
}

// The decodes on a thread of `room` bytes, compared with the same decodes on
// this thread.
void check_decodes_on_thread(const ktr_stream_api &api, size_t room, const char *what) {
    std::vector<decode_case> expected = every_stream();
    decode_run reference{&api, &expected};
    decode_every_stream(&reference);

    std::vector<decode_case> cases = every_stream();
    decode_run run{&api, &cases};
    thread_work w{room, &decode_every_stream, &run};
    ASSERT_TRUE(run_on_thread(w)) << what << ": the thread could not be made";
    ASSERT_TRUE(w.ran) << what << ": the system gave " << w.room_given << " bytes, not " << room;
    // The work had the stated room and not much more, or the test proves
    // nothing.
    EXPECT_GE(w.room_left, room - 256) << what;
    EXPECT_LE(w.room_left, room + 256) << what;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(expected[i].opened && cases[i].opened) << what << ", stream " << i;
        EXPECT_FALSE(cases[i].pcm.empty()) << what << ", stream " << i;
        EXPECT_EQ(expected[i].pcm, cases[i].pcm) << what << ", stream " << i;
    }
}

TEST(ThreadStack, TheModuleDecodesEveryStreamOnTheStatedStack) {
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    check_decodes_on_thread(p.api, TQ_STACK_NEEDED_BYTES, "module");
}

TEST(ThreadStack, EveryFormDecodesEveryStreamOnTheStatedStack) {
    const tq_word provider = 0x3C;
    ZEB_Main(provider, 1);
    ktr_stream_api linked;
    ASSERT_EQ(1, ktr_stream_api_find(provider, &linked));
    const struct {
        const char *name;
        uint32_t word;
    } forms[] = {{"plain", CPU_PROBED},
                 {"mmx", CPU_PROBED | CPU_MMX},
                 {"sse2", CPU_PROBED | CPU_MMX | CPU_SSE | CPU_SSE2}};
    const uint32_t probed = probe_cpu_features();
    for (const auto &f : forms) {
        if ((f.word & ~probed & ~CPU_PROBED) != 0) continue;
        cpu_variant_override(f.word);
        check_decodes_on_thread(linked, TQ_STACK_NEEDED_BYTES, f.name);
    }
    cpu_variant_override(CPU_PROBED | probed);
    ZEB_Main(provider, 0);
}

#if !defined(_WIN32)
void decode_with_room(const ktr_stream_api &api, size_t room) {
    std::vector<decode_case> cases = every_stream();
    decode_run run{&api, &cases};
    thread_work w{room, &decode_every_stream, &run};
    run_on_thread(w);
}

// The thread really is as small as asked: with half the stated room the
// decode runs into the guard page and the program dies of it.
TEST(ThreadStackDeathTest, HalfTheStatedStackIsTooLittle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    stream_plugin p;
    ASSERT_TRUE(p.ready());
    EXPECT_EXIT(decode_with_room(p.api, TQ_STACK_NEEDED_BYTES / 2),
                testing::KilledBySignal(SIGSEGV), "");
}
#endif

}  // namespace
