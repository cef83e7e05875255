/*
 * Loads a plug-in module and keeps it until the session is destroyed, even when open returns false
 * because the module registered no interfaces.
 */
#include "cli/plugin_session.h"

plugin_session::~plugin_session() {
    if (plugin_ != nullptr) ktr_unload_plugin(plugin_);
}

bool plugin_session::open(const std::string &path, std::string &error) {
    path_ = path.empty() ? std::string(ktr_default_plugin_path()) : path;
    plugin_ = ktr_load_plugin(path_.c_str());
    if (plugin_ == nullptr) {
        error = ktr_last_error();
        return false;
    }
    if (ktr_registered_count(provider()) == 0) {
        error = path_ + " registered no interfaces";
        return false;
    }
    return true;
}
