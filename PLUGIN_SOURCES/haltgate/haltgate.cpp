// "Digital Stop": asks the host to end the acquisition when a chosen line of
// the source device's digital input word reaches a chosen level.
#include "plugin_common.h"

#include <cstring>

namespace {

constexpr int kStateParameter = 0;  // 0 armed, 1 never stops
constexpr int kLineParameter = 1;   // 1..16, line L is bit L - 1
constexpr int kLevelParameter = 2;  // level that stops: 0 or 1

PluginDataInfoStr DataInfoCopy;
// Set by the first block of a run that carries frames: calls before it
// never stop.
bool Started = false;

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Digital Stop", 0, 0);
    info->parameters = 3;
    DeclareListParameter(info, kStateParameter, "Состояние", {"Включен", "Выключен"}, 0);
    DeclareIntParameter(info, kLineParameter, "Номер линии (от 1 до 16)", 1, 16, 1);
    DeclareListParameter(info, kLevelParameter, "Признак остановки", {"Ноль", "Единица"}, 0);
}

void PluginVisualSetting(PluginVisualMainStr*, PluginVisualStr*) {}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    setup->parameters_int[kLineParameter] = ClampParameter(setup->parameters_int[kLineParameter], 1, 16);
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    setup->input_kadrs_min = 100;
    setup->input_kadrs_max = 1000000;
    setup->plugin_nch = 0;
    setup->ttl_read_flag = 1;
}

void PluginStartInput(PluginDataStr*)
{
    Started = false;
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    if (data->n != 0) Started = true;
    data->n_from_plugin = 0;
    int stop = 0;
    if (Started && DataInfoCopy.parameters_int[kStateParameter] == 0) {
        const int line = ClampParameter(DataInfoCopy.parameters_int[kLineParameter], 1, 16);
        const uint32_t bit = (data->ttl_in >> (line - 1)) & 1u;
        stop = bit == static_cast<uint32_t>(DataInfoCopy.parameters_int[kLevelParameter]) ? 1 : 0;
    }
    data->stop_event = stop;
}

}  // extern "C"
