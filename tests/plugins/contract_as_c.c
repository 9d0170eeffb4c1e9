/* The contract header compiles as C: its layout assertions run here under the
   C compiler too. */
#include "plugin.h"

size_t PluginDataStrSizeSeenFromC(void)
{
    return sizeof(PluginDataStr);
}
