// What the hardware-setup dialog restores on Cancel besides the device rows:
// the option rows that move with them, the plug-in records that a deletion
// removed, and the record length. The device rows themselves are backed up
// in DevicesTreeCopy by the dialog.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"
#include "hardware_setup/boardmenu.h"
#include "plugin_host/plugin.h"

namespace {

struct RecordLength {
    double input_time_ms = 0.0;
    std::int32_t time_unit = 2;
    std::int32_t kadrs_mode = 0;
    std::uint64_t kadrs = 0;
    std::int32_t kadrs_device = -1;
};

// One plug-in record that a deletion took out, with the index it had.
struct RemovedPlugin {
    int index;
    std::unique_ptr<PluginStr> record;
};

std::vector<DeviceOptionStr>& OptionsCopy()
{
    static std::vector<DeviceOptionStr> copy;
    return copy;
}
RecordLength LengthCopy;
std::vector<RemovedPlugin> RemovedPlugins; // in the order they were removed

} // namespace

void BackupDialogTables()
{
    OptionsCopy().assign(DevicesTreeOption, DevicesTreeOption + MaxDevices);
    LengthCopy = {AdcSetting.input_time_ms, AdcSetting.time_unit, AdcSettingKadrsMode, AdcSettingKadrs,
                  AdcSettingKadrsDevicesIndex};
    RemovedPlugins.clear();
}

void KeepPluginRecordOf(int row)
{
    if (row < 0 || row >= DevicesN) return;
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.is_plugin || d.plugin_index < 0 || d.plugin_index >= PluginN) return;
    auto kept = std::make_unique<PluginStr>();
    *kept = std::move(PluginList[d.plugin_index]);
    // The kept record owns its panels now; the slot is overwritten next.
    ReleasePluginPanels(PluginList[d.plugin_index]);
    RemovedPlugins.push_back({d.plugin_index, std::move(kept)});
}

void RestoreDialogTables()
{
    // Last removed first, so every record goes back to the index it had.
    for (auto it = RemovedPlugins.rbegin(); it != RemovedPlugins.rend(); ++it) {
        if (PluginN >= MaxPlugins || it->index > PluginN) {
            DiscardPluginPanels(*it->record);
            continue;
        }
        DiscardPluginPanels(PluginList[PluginN]);
        for (int k = PluginN; k > it->index; --k) PluginList[k] = std::move(PluginList[k - 1]);
        PluginList[it->index] = std::move(*it->record);
        ++PluginN;
    }
    RemovedPlugins.clear();
    if (OptionsCopy().size() == static_cast<std::size_t>(MaxDevices)) {
        // What the host found last about a plug-in, and that the user heard
        // it, is no edit of the dialog: it stays.
        for (int r = 0; r < MaxDevices; ++r) {
            DeviceOptionStr& now = DevicesTreeOption[r];
            DeviceOptionStr restored = OptionsCopy()[static_cast<std::size_t>(r)];
            std::memcpy(restored.plugin_error, now.plugin_error, sizeof now.plugin_error);
            restored.plugin_error_told = now.plugin_error_told;
            now = restored;
        }
    }
    AdcSetting.input_time_ms = LengthCopy.input_time_ms;
    AdcSetting.time_unit = LengthCopy.time_unit;
    AdcSettingKadrsMode = LengthCopy.kadrs_mode;
    AdcSettingKadrs = LengthCopy.kadrs;
    AdcSettingKadrsDevicesIndex = LengthCopy.kadrs_device;
}

void ForgetDialogTables()
{
    // Their libraries were closed with their rows; their panels go now.
    for (RemovedPlugin& r : RemovedPlugins) DiscardPluginPanels(*r.record);
    RemovedPlugins.clear();
}
