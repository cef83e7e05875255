// The plug-in inside a host whose floating-point settings differ from the
// defaults: x87 precision 24 or 64 bits, other rounding directions, MXCSR
// rounding and flush-to-zero. The PCM must be the same as under the default
// settings, with every form, and each call must hand the host's control
// words back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/cpu_probe.h"
#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/plugin_api.h"
#include "tests/identity/identity_inputs.h"
#include "tests/support/loaded_plugin.h"

namespace {

uint16_t read_x87_control() {
    uint16_t control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
}
void write_x87_control(uint16_t control) { __asm__ __volatile__("fldcw %0" : : "m"(control)); }
uint32_t read_mxcsr() {
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}
void write_mxcsr(uint32_t value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value)); }

// x87 control word: precision in bits 8-9 (0 single, 2 double, 3 extended),
// rounding in bits 10-11 (0 nearest, 1 down, 2 up, 3 toward zero), all six
// exceptions masked. MXCSR: rounding in bits 13-14, flush-to-zero bit 15,
// denormals-are-zero bit 6, all exceptions masked.
struct host_settings {
    const char *name;
    uint16_t x87;
    uint32_t mxcsr;
};

const host_settings defaults = {"defaults", 0x037f, 0x1f80};
const host_settings hostile[] = {
    {"x87 single precision", 0x007f, 0x1f80},
    {"x87 double precision, rounding down", 0x067f, 0x1f80},
    {"x87 extended precision, rounding up", 0x0b7f, 0x1f80},
    {"x87 single precision, toward zero", 0x0c7f, 0x1f80},
    {"MXCSR toward zero", 0x037f, 0x7f80},
    {"MXCSR rounding up, flush to zero, denormals are zero", 0x037f,
     0x1f80 | 0x4000 | 0x8000 | 0x0040},
};

// Puts the host's settings in place for one call into the plug-in and
// checks afterwards that the call left them as they were.
struct host_call_guard {
    const host_settings &settings;
    const char *call;
    explicit host_call_guard(const host_settings &s, const char *what) : settings(s), call(what) {
        write_x87_control(settings.x87);
        write_mxcsr(settings.mxcsr);
    }
    ~host_call_guard() {
        const uint16_t x87 = read_x87_control();
        const uint32_t mxcsr = read_mxcsr();
        write_x87_control(defaults.x87);
        write_mxcsr(defaults.mxcsr);
        EXPECT_EQ(settings.x87, x87) << call << " changed the x87 control word";
        EXPECT_EQ(settings.mxcsr & ~0x3fu, mxcsr & ~0x3fu) << call << " changed MXCSR";
    }
};

struct decoded {
    std::vector<uint8_t> pcm;
    std::vector<uint32_t> percent;  // "Percent done" bits after each call
};

// The host's decode loop, each plug-in call under `settings`.
decoded decode(tq_word provider, const ktr_stream_api &api, const std::vector<uint8_t> &data,
               const host_settings &settings) {
    decoded out;
    int32_t percent_token = 0;
    uint32_t type = 0;
    EXPECT_TRUE(ktr_find_property(provider, "UXA stream", "Percent done", &percent_token, &type));
    ktr_source *source = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    void *stream;
    {
        host_call_guard guard(settings, "open");
        stream = api.open(ktr_source_user(source), ktr_source_fetch(), 0);
    }
    EXPECT_NE(nullptr, stream);
    if (stream == nullptr) {
        ktr_source_free(source);
        return out;
    }
    std::vector<uint8_t> buffer(4096);
    uint32_t stalled = 0, last_position = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        uint32_t got, reservoir, position;
        tq_word percent = 0;
        {
            host_call_guard guard(settings, "process");
            got = api.process(stream, buffer.data(), static_cast<uint32_t>(buffer.size()));
        }
        {
            host_call_guard guard(settings, "property");
            reservoir = ktr_stream_read_u32(&api, stream, api.reservoir_token, nullptr);
            position = ktr_stream_read_u32(&api, stream, api.position_token, nullptr);
            api.property(stream, percent_token, &percent, nullptr, nullptr);
        }
        out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + got);
        out.percent.push_back(tq_word_to_u32(percent));
        stalled = (got == 0 && position == last_position) ? stalled + 1 : 0;
        last_position = position;
        if (ktr_stream_finished(got, reservoir, ktr_source_at_end(source), stalled)) break;
    }
    {
        host_call_guard guard(settings, "close");
        api.close(stream);
    }
    ktr_source_free(source);
    return out;
}

struct form {
    const char *name;
    uint32_t cpu_word;
};

const form forms[] = {
    {"plain", CPU_PROBED},
    {"mmx", CPU_PROBED | CPU_MMX},
    {"sse2", CPU_PROBED | CPU_MMX | CPU_SSE | CPU_SSE2},
};

class HostFloatingPointSettings : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const identity_container &c : identity_containers()) {
            // A mono, a stereo, a planar and a saturating input suffice.
            if (c.name == "mono_8000_moderate" || c.name == "stereo_44100_moderate" ||
                c.name == "three_16000_moderate" || c.name == "stereo_44100_loud") {
                inputs().push_back(c);
            }
        }
    }
    static std::vector<identity_container> &inputs() {
        static std::vector<identity_container> list;
        return list;
    }
};

TEST_F(HostFloatingPointSettings, LinkedFormsDecodeAlikeAndRestoreTheControlWords) {
    ASSERT_EQ(4u, inputs().size());
    ASSERT_TRUE(probe_cpu_features() & CPU_SSE2) << "this check needs a processor with SSE2";
    const tq_word provider = 0x2F;
    ZEB_Main(provider, 1);
    ktr_stream_api api;
    ASSERT_TRUE(ktr_stream_api_find(provider, &api));
    for (const form &f : forms) {
        cpu_variant_override(f.cpu_word);
        for (const identity_container &c : inputs()) {
            const decoded reference = decode(provider, api, c.data, defaults);
            ASSERT_FALSE(reference.pcm.empty());
            for (const host_settings &s : hostile) {
                const decoded got = decode(provider, api, c.data, s);
                EXPECT_TRUE(got.pcm == reference.pcm)
                    << f.name << " form, " << c.name << ", " << s.name;
                EXPECT_TRUE(got.percent == reference.percent)
                    << f.name << " form, " << c.name << ", " << s.name;
            }
        }
    }
    ZEB_Main(provider, 0);
}

TEST_F(HostFloatingPointSettings, ModuleDecodesAlikeAndRestoresTheControlWords) {
    loaded_plugin plugin;
    ASSERT_TRUE(plugin.loaded());
    ktr_stream_api api;
    ASSERT_TRUE(ktr_stream_api_find(plugin.provider(), &api));
    for (const identity_container &c : inputs()) {
        const decoded reference = decode(plugin.provider(), api, c.data, defaults);
        ASSERT_FALSE(reference.pcm.empty());
        for (const host_settings &s : hostile) {
            const decoded got = decode(plugin.provider(), api, c.data, s);
            EXPECT_TRUE(got.pcm == reference.pcm) << c.name << ", " << s.name;
        }
    }
}

}  // namespace
