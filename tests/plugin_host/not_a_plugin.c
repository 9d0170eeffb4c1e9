/* A shared library that is no plug-in (no PluginInfo) and says when it is
 * loaded: its constructor sets VELMORA_NOT_A_PLUGIN_LOADED. */
#include <stdlib.h>

__attribute__((constructor)) static void SayLoaded(void) { setenv("VELMORA_NOT_A_PLUGIN_LOADED", "1", 1); }

__attribute__((visibility("default"))) int NotAPlugin(void) { return 1; }
