// Entry point of velmora2.
#include <cstdlib>

#include "shell/main_start.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_feed.h"

int main(int argc, char** argv)
{
    const int code = VelmoraMain(argc, argv);
    // A plug-in call that never returned keeps its thread inside the
    // plug-in's library, and a library whose unloading runs long keeps the
    // loader: the process ends without tearing down what those threads may
    // still run on, after a short wait for the unloads.
    if (PluginThreadsLeftBehind() > 0 || !PluginUnloadsEnded(PluginUnloadWaitMs)) std::_Exit(code);
    return code;
}
