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

bool take_plugin_option(const std::vector<std::string> &args, size_t &i, std::string &path,
                        std::string &error) {
    const std::string &arg = args[i];
    const std::string prefix = "--plugin=";
    if (arg.compare(0, prefix.size(), prefix) == 0) {
        path = arg.substr(prefix.size());
    } else if (arg == "--plugin") {
        if (i + 1 >= args.size()) {
            error = "--plugin needs a path";
            return true;
        }
        path = args[++i];
    } else {
        return false;
    }
    if (path.empty()) error = "--plugin needs a path";
    return true;
}
