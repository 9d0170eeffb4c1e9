// "Resampler": halves the frame rate of up to sixteen inputs; every two
// consecutive source frames become one new frame holding their averages.
#include "plugin_common.h"

#include <array>
#include <cstring>

namespace {

constexpr int kMaxInputs = 16;

PluginDataInfoStr DataInfoCopy;
bool FirstBlock = false;
// The inputs in the last frame of the previous block: output frame 0 of a
// block pairs it with the block's frame 0.
std::array<double, PLUGIN_MAX_CHANNELS> LastFrame{};

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Resampler", kMaxInputs, 1);
    SetText(info->comment, "Change sampling rate");
    for (int i = 0; i < PLUGIN_MAX_CHANNELS; ++i)
        SetTextF(info->channel_names[i], sizeof info->channel_names[i], "In_Ch%d", i);
}

void PluginVisualSetting(PluginVisualMainStr*, PluginVisualStr*) {}

// Accepts every set-up, also one without a source device.
void PluginDataInfo(PluginDataInfoStr* setup)
{
    setup->input_kadrs_min = 10;
    setup->input_kadrs_max = 16384;
    setup->no_omit_old_data = 1;
    setup->plugin_nch = setup->adc_nch;
    setup->plugin_channel_rate = setup->rate[0] / 2.0;
    setup->max_points_from_plugin = setup->input_kadrs_max / 2;
    for (int i = 0; i < PLUGIN_MAX_CHANNELS; ++i)
        SetTextF(setup->plugin_channel_names[i], sizeof setup->plugin_channel_names[i], "Out_Ch%d", i);
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
}

void PluginStartInput(PluginDataStr*)
{
    FirstBlock = true;
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    const int n = data->n;
    data->n_from_plugin = 0;
    if (n <= 0 || data->data_to_plugin == nullptr) return;  // a cursor call brings no frames
    const int inputs = DataInfoCopy.adc_nch < kMaxInputs ? DataInfoCopy.adc_nch : kMaxInputs;
    const std::size_t width = static_cast<std::size_t>(DataInfoCopy.nch[0]);
    const double* frames = data->data_to_plugin;
    const int halves = n / 2;
    for (int i = 0; i < inputs; ++i) {
        // Each input is read at its channel's position in the source frame.
        const std::size_t position = static_cast<std::size_t>(InputFramePosition(DataInfoCopy, i));
        auto in = [&](int k) { return frames[k * width + position]; };
        if (FirstBlock) LastFrame[i] = in(0);
        for (int j = 0; j < halves; ++j) {
            const double earlier = j == 0 ? LastFrame[i] : in(2 * j - 1);
            data->data_from_plugin[static_cast<std::size_t>(j) * inputs + i] = (in(2 * j) + earlier) / 2.0;
        }
        LastFrame[i] = in(n - 1);
    }
    FirstBlock = false;
    data->n_from_plugin = halves;
}

}  // extern "C"
