// Entry point of velmora2.
#include <cstdlib>

#include "shell/main_start.h"
#include "plugin_host/plugin_feed.h"

int main(int argc, char** argv)
{
    const int code = VelmoraMain(argc, argv);
    // A plug-in call that never returned keeps its thread inside the
    // plug-in's library: the process ends without tearing down what that
    // thread may still run on.
    if (PluginThreadsLeftBehind() > 0) std::_Exit(code);
    return code;
}
