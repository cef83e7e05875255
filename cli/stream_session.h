// One stream of the plug-in, over an input held in memory or over a fetch
// callback of the caller's, closed (and its fetch source freed) when the
// session ends.
#ifndef TARQA_CLI_STREAM_SESSION_H
#define TARQA_CLI_STREAM_SESSION_H

#include <string>
#include <vector>

#include "cli/plugin_session.h"
#include "host/ktr32_stream.h"

class stream_session {
public:
    stream_session() = default;
    stream_session(const stream_session &) = delete;
    stream_session &operator=(const stream_session &) = delete;
    ~stream_session();

    // Opens a stream on `data` through the plug-in of `plugin`. On failure
    // returns false with a message in `error` (the plug-in's error text when
    // it set one).
    bool open(const plugin_session &plugin, const std::vector<uint8_t> &data, std::string &error);
    // The same over `fetch` with its user value; source() is then null.
    bool open(const plugin_session &plugin, tq_word user, tq_fetch_fn fetch, std::string &error);

    const ktr_stream_api &api() const { return api_; }
    void *handle() const { return stream_; }
    ktr_source *source() const { return source_; }

    // An unsigned stream property by its registered name; false when the
    // plug-in does not have or does not answer it.
    bool property(const char *name, tq_word &value) const;

private:
    tq_word provider_ = 0;
    ktr_stream_api api_{};
    ktr_source *source_ = nullptr;
    void *stream_ = nullptr;
};

#endif
