// Streams of the loaded plug-in as a host drives them: opened on a
// container in memory through the stand-in host's fetch source, decoded with
// the host's decode loop, queried through UXA_stream_property.
#ifndef TARQA_TESTS_STREAM_STREAM_FIXTURE_H
#define TARQA_TESTS_STREAM_STREAM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/ktr32.h"
#include "host/ktr32_stream.h"
#include "shell/property_tokens.h"
#include "tests/support/loaded_plugin.h"

// Gives a test the plug-in's functions and a stream to call them on. A stream_plugin loads the
// module and looks up the stream API and two codec functions; assert ready() before using them,
// since a lookup may have failed. A host_stream then makes a memory source, opens a handle on it
// and passes that handle to the decode, property and seek calls. It keeps a pointer into the
// stream_plugin, which must therefore outlive it.
class stream_plugin {
public:
    stream_plugin() {
        // Without a module the members keep their null and false defaults, and ready() reports the
        // load failure.
        if (plugin.plugin == nullptr) return;
        found = ktr_stream_api_find(plugin.provider(), &api) == 1;
        startup = plugin.function<uxa_startup_fn>("UXA codec", "UXA_startup");
        error = plugin.function<uxa_error_fn>("UXA codec", "UXA_error");
    }

    testing::AssertionResult ready() const {
        if (!plugin.loaded()) return plugin.loaded();
        if (!found || !startup || !error)
            return testing::AssertionFailure() << "stream or codec functions missing";
        return testing::AssertionSuccess();
    }

    loaded_plugin plugin;
    ktr_stream_api api{};
    bool found = false;
    uxa_startup_fn startup = nullptr;
    uxa_error_fn error = nullptr;
};

// One stream over `bytes`, closed and its source freed at the end.
class host_stream {
public:
    host_stream(const stream_plugin &p, const std::vector<uint8_t> &bytes) : api_(&p.api) {
        source = ktr_source_from_memory(bytes.data(), uint32_t(bytes.size()));
    }
    ~host_stream() {
        // The handle was opened on the source, so it is closed before the source is freed. After a
        // failed open it is null and there is nothing to close.
        if (handle) api_->close(handle);
        ktr_source_free(source);
    }
    host_stream(const host_stream &) = delete;
    host_stream &operator=(const host_stream &) = delete;

    bool open() {
        // Call this once per object: a second call would overwrite handle, and the destructor
        // closes just the last one.
        handle = api_->open(ktr_source_user(source), ktr_source_fetch(), 0);
        return handle != nullptr;
    }

    // One process call for `count` bytes.
    std::vector<uint8_t> pull(uint32_t count) {
        std::vector<uint8_t> out(count);
        // process returns the number of bytes it produced, so the vector shrinks to that; an empty
        // result means it gave none.
        out.resize(api_->process(handle, out.data(), count));
        return out;
    }

    // Everything, through the host's decode loop in requests of `request`.
    std::vector<uint8_t> decode_all(uint32_t request, ktr_decode_report *report = nullptr) {
        std::vector<uint8_t> pcm;
        ktr_decode_report r;
        const int ended = ktr_decode_stream(api_, handle, source, request, append, &pcm, &r);
        EXPECT_EQ(1, ended);
        if (report) *report = r;
        return pcm;
    }

    uint32_t u32(int32_t token) {
        // A conspicuous start value, so that a property which reports success without writing
        // shows up in the caller's comparison.
        tq_word value = 0xDEADBEEF;
        EXPECT_EQ(1u, api_->property(handle, token, &value, nullptr, nullptr)) << "token " << token;
        return tq_word_to_u32(value);
    }
    float percent() {
        tq_word value = 0;
        EXPECT_EQ(1u, api_->property(handle, PROPERTY_PERCENT_DONE, &value, nullptr, nullptr));
        return tq_word_to_float(value);
    }
    uint32_t set_seek_position(uint32_t position) {
        return api_->property(handle, PROPERTY_STREAM_SEEK_POSITION, nullptr, &position, nullptr);
    }
    uint32_t seek(uint32_t position) { return api_->seek(handle, position); }

    ktr_source *source = nullptr;
    void *handle = nullptr;

private:
    static int append(void *context, const void *pcm, uint32_t bytes) {
        auto *out = static_cast<std::vector<uint8_t> *>(context);
        const uint8_t *p = static_cast<const uint8_t *>(pcm);
        out->insert(out->end(), p, p + bytes);
        return 1;
    }
    const ktr_stream_api *api_;
};

// PCM as int16 values.
inline std::vector<int16_t> samples_of(const std::vector<uint8_t> &pcm) {
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> s(pcm.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

#endif
