// "Integrator": each input becomes a new channel carrying its running sum
// since the start of the run, plain or times the frame period: the integral
// of the input over the time since the start, in its units times seconds.
#include "plugin_common.h"

#include <array>
#include <cstring>

namespace {

constexpr int kMaxInputs = 8;

PluginDataInfoStr DataInfoCopy;
double FramePeriod_s = 0.0;
std::array<double, PLUGIN_MAX_CHANNELS> Accumulators{};

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Integrator", kMaxInputs, 1);
    // Only the first two inputs are captioned.
    SetTextF(info->channel_names[0], sizeof info->channel_names[0], "Канал %u", 1u);
    SetTextF(info->channel_names[1], sizeof info->channel_names[1], "Канал %u", 2u);
    info->parameters = 1;
    DeclareListParameter(info, 0, "Тип интегратора",
                         {"суммирование с накоплением", "суммирование с нормализацией по времени"}, 0);
}

void PluginVisualSetting(PluginVisualMainStr*, PluginVisualStr*) {}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    FramePeriod_s = 1.0 / setup->rate[0];
    setup->input_kadrs_min = 100;
    setup->input_kadrs_max = 1000000;
    setup->plugin_nch = setup->adc_nch;
    for (int i = 0; i < setup->plugin_nch && i < PLUGIN_MAX_CHANNELS; ++i)
        SetTextF(setup->plugin_channel_names[i], sizeof setup->plugin_channel_names[i], "Инт канал %c", 'A' + i);
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
}

void PluginStartInput(PluginDataStr*)
{
    Accumulators.fill(0.0);
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    const int n = data->n;
    const int channels = DataInfoCopy.plugin_nch;
    const int width = DataInfoCopy.nch[0];
    const bool scaled = DataInfoCopy.parameters_int[0] != 0;
    for (int i = 0; i < channels; ++i) {
        const int position = InputFramePosition(DataInfoCopy, i);
        // The plain sum is kept; scaled, each output is that sum times dt,
        // so every sample counts once with its own frame period.
        double sum = Accumulators[i];
        for (int j = 0; j < n; ++j) {
            sum += data->data_to_plugin[static_cast<std::size_t>(j) * width + position];
            data->data_from_plugin[static_cast<std::size_t>(j) * channels + i] = scaled ? sum * FramePeriod_s : sum;
        }
        Accumulators[i] = sum;
    }
    data->n_from_plugin = n;
}

}  // extern "C"
