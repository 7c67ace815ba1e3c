// GStreamer with the plug-ins of a folder alone, in a registry of the
// caller's: the element's tests and its fuzzer see the same plug-ins on
// every machine, whatever else is installed there. Called before gst_init.
#pragma once

#include <glib.h>

namespace wavgst_test {

inline void useOwnRegistry(const char *pluginDir, const char *registry) {
    // The _1_0 names win over the plain ones a caller may have set.
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", pluginDir, TRUE);
    g_setenv("GST_REGISTRY_1_0", registry, TRUE);
    g_unsetenv("GST_PLUGIN_PATH_1_0");
    g_unsetenv("GST_PLUGIN_PATH");
}

}  // namespace wavgst_test
