// The plug-in host over a plug-in whose answers come from the fuzz input
// (fuzz_plugin.c): reading its description, adding it as a device fed by a
// module, opening it, the acquisition set-up and the window objects.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "fuzz/fuzz_support.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"

namespace {

// A 4-channel module that recorded at 1 kHz: the plug-in's source.
void MakeSourceRow()
{
    DeviceTreeStr& d = DevicesTree[0];
    d.type_index = FindCatalogueRowByShortName("U70");
    std::strcpy(d.serial, "70001");
    SetHardwareDefault(0);
    d.used = 1;
    d.opened = 1;
    d.nch = 4;
    for (int c = 0; c < 4; ++c) {
        d.chan_on[c] = 1;
        d.kadr_chan[c] = c;
    }
    d.kadr_period = 1000.0;
    d.kadr_rate = 1.0f;
    DevicesN = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ResetProgram();
    PluginN = 0;
    setenv("VELMORA_FUZZ_ANSWERS", fuzz::WriteInput(".answers", data, size).c_str(), 1);
    MakeSourceRow();
    const std::string path = std::string(VELMORA_FUZZ_PLUGIN);
    auto record = std::make_unique<PluginStr>();
    std::string error;
    if (ReadDllPlugin(path.c_str(), *record, error) != 0) return 0;
    int row = -1;
    if (AddPluginToDevices(*record, error, &row) != 0 || row < 0) return 0;
    if (DeviceOpen(row) == 0) {
        char text[4096];
        ExchangePluginDataInfo(row, text);
        auto objects = std::make_unique<PluginVisualStr[]>(PLUGIN_MAX_OBJECTS);
        PluginVisualMainStr main_visual{};
        ReadDllVisual(row, objects.get(), nullptr, &main_visual);
    }
    PluginClose(row);
    PluginN = 0;
    return 0;
}
