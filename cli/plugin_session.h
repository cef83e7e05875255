// The plug-in as a subcommand uses it: loaded through the stand-in host from
// --plugin PATH or from beside the tarqa binary, unloaded when done.
#ifndef TARQA_CLI_PLUGIN_SESSION_H
#define TARQA_CLI_PLUGIN_SESSION_H

#include <string>

#include "host/ktr32.h"

class plugin_session {
public:
    plugin_session() = default;
    plugin_session(const plugin_session &) = delete;
    plugin_session &operator=(const plugin_session &) = delete;
    ~plugin_session();

    // Loads the module at `path` (empty: the default beside the binary) and
    // checks that it registered something. On failure returns false with a
    // message in `error`.
    bool open(const std::string &path, std::string &error);

    const std::string &path() const { return path_; }
    tq_word provider() const { return ktr_plugin_provider(plugin_); }
    void *function(const char *interface_name, const char *name) const {
        return ktr_find_function(provider(), interface_name, name);
    }

private:
    ktr_plugin *plugin_ = nullptr;
    std::string path_;
};

#endif
