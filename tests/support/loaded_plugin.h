// The plug-in module beside the test binary, loaded through the stand-in host
// for the length of one test. At unload it checks that the plug-in leaked no
// allocator block.
#ifndef TARQA_TESTS_SUPPORT_LOADED_PLUGIN_H
#define TARQA_TESTS_SUPPORT_LOADED_PLUGIN_H

#include <gtest/gtest.h>

#include "host/ktr32.h"

struct loaded_plugin {
    ktr_plugin *plugin;

    loaded_plugin() : plugin(ktr_load_plugin(ktr_default_plugin_path())) {}
    ~loaded_plugin() {
        if (plugin != nullptr) {
            EXPECT_EQ(0u, ktr_unload_plugin(plugin)) << "blocks leaked";
        }
    }
    loaded_plugin(const loaded_plugin &) = delete;
    loaded_plugin &operator=(const loaded_plugin &) = delete;

    // Whether the load worked; a test asserts this first.
    testing::AssertionResult loaded() const {
        if (plugin != nullptr) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "cannot load the plug-in: " << ktr_last_error();
    }

    tq_word provider() const { return ktr_plugin_provider(plugin); }

    // A registered function of the plug-in, by interface and name.
    template <typename Function>
    Function function(const char *interface_name, const char *name) const {
        return reinterpret_cast<Function>(ktr_find_function(provider(), interface_name, name));
    }
};

#endif
