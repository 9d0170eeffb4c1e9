/* A plug-in for the plug-in host's fuzz target: its answers come from the
 * file named by VELMORA_FUZZ_ANSWERS. The file is a list of patches, each
 *   tag (1 byte: 0 description, 1 window setting, 2 window objects,
 *        3 acquisition set-up), offset (2 bytes, little-endian),
 *   length (1 byte), that many bytes,
 * laid over the record the host hands to the entry point of that tag
 * (offsets wrap at the record's size). Whatever the file holds, the
 * plug-in itself touches nothing outside the host's records. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

static void Patch(int tag, void* record, size_t size)
{
    const char* path = getenv("VELMORA_FUZZ_ANSWERS");
    FILE* f = path ? fopen(path, "rb") : NULL;
    unsigned char head[4];
    unsigned char bytes[256];
    if (!f) return;
    while (fread(head, 1, sizeof head, f) == sizeof head) {
        const size_t offset = (size_t)(head[1] | head[2] << 8) % size;
        const size_t n = fread(bytes, 1, head[3], f);
        size_t i;
        if (head[0] % 4 != tag) continue;
        for (i = 0; i < n; ++i) ((unsigned char*)record)[(offset + i) % size] = bytes[i];
    }
    fclose(f);
}

PLUGIN_ENTRY void PluginInfo(PluginInfoStr* info)
{
    Patch(0, info, sizeof *info);
}

PLUGIN_ENTRY void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    Patch(1, main_visual, sizeof *main_visual);
    Patch(2, visual, sizeof *visual * PLUGIN_MAX_OBJECTS);
}

PLUGIN_ENTRY void PluginDataInfo(PluginDataInfoStr* data_info)
{
    Patch(3, data_info, sizeof *data_info);
}

PLUGIN_ENTRY void PluginDataExchange(PluginDataStr* data)
{
    (void)data;
}

PLUGIN_ENTRY void PluginStartInput(PluginDataStr* data)
{
    (void)data;
}

PLUGIN_ENTRY void PluginStopInput(PluginDataStr* data)
{
    (void)data;
}
