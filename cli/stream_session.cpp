/*
 * Opens one plug-in stream over a fetch callback and answers property queries on it. The memory
 * form builds a fetch source and passes it to the callback form, which finds the stream interface,
 * runs the codec's start-up if there is one and opens the stream. property() needs an open that
 * succeeded.
 */
#include "cli/stream_session.h"

stream_session::~stream_session() {
    // The stream fetches through source_, so it is closed before the source is freed.
    if (stream_ != nullptr) api_.close(stream_);
    if (source_ != nullptr) ktr_source_free(source_);
}

bool stream_session::open(const plugin_session &plugin, const std::vector<uint8_t> &data,
                          std::string &error) {
    source_ = ktr_source_from_memory(data.data(), static_cast<uint32_t>(data.size()));
    return open(plugin, ktr_source_user(source_), ktr_source_fetch(), error);
}

bool stream_session::open(const plugin_session &plugin, tq_word user, tq_fetch_fn fetch,
                          std::string &error) {
    provider_ = plugin.provider();
    if (!ktr_stream_api_find(provider_, &api_)) {
        error = plugin.path() + " has no complete \"UXA stream\" interface";
        return false;
    }
    auto startup = reinterpret_cast<uxa_startup_fn>(plugin.function("UXA codec", "UXA_startup"));
    auto error_text = reinterpret_cast<uxa_error_fn>(plugin.function("UXA codec", "UXA_error"));
    if (startup) startup();
    stream_ = api_.open(user, fetch, 0);
    if (stream_ == nullptr) {
        const char *text = error_text ? error_text() : nullptr;
        error = text ? std::string("the plug-in could not open the stream: ") + text
                     : std::string("the plug-in refused the container");
        return false;
    }
    return true;
}

// The name is first turned into a token for the plug-in; only an answer of exactly 1 counts as
// success.
bool stream_session::property(const char *name, tq_word &value) const {
    int32_t token = 0;
    uint32_t type = 0;
    if (!ktr_find_property(provider_, "UXA stream", name, &token, &type)) return false;
    return api_.property(stream_, token, &value, nullptr, nullptr) == 1;
}
