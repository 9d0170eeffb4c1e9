// "Dialmont": the current value of up to eight inputs on indicators whose
// kind the user picks per input.
#include "plugin_common.h"

#include <cstring>

namespace {

constexpr int kMaxInputs = 8;
constexpr int kColumns = 4;

PluginDataInfoStr DataInfoCopy;

int Inputs()
{
    return ClampParameter(DataInfoCopy.adc_nch, 0, kMaxInputs);
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Dialmont", kMaxInputs, 1);
    info->parameters = kMaxInputs;
    for (int i = 0; i < kMaxInputs; ++i) {
        const unsigned number = static_cast<unsigned>(i + 1);
        SetTextF(info->channel_names[i], sizeof info->channel_names[i], "Канал %u", number);
        // Item k shows the input on indicator type k + 1; "Стрелка" is never a default.
        DeclareListParameter(info, i, FormatUtf8("Внешний вид канала %u", number),
                             {"Число", "Термометр", "Бак", "Вертикальный слайдер", "Горизонтальный слайдер", "Циферблат",
                              "Стрелка"},
                             i % 6);
    }
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    main_visual->n = Inputs();
    main_visual->plugin_height = 450;
    const int column_width = (main_visual->width - 60) / kColumns;
    for (int c = 0; c < main_visual->n; ++c) {
        PluginVisualStr& indicator = visual[c];
        indicator.type = 1 + ClampParameter(DataInfoCopy.parameters_int[c], 0, 6);
        SetTextF(indicator.label_text, sizeof indicator.label_text, "Канал %u (АЦП %u)", static_cast<unsigned>(c + 1),
                 static_cast<unsigned>(DataInfoCopy.adc_channels[c] + 1));
        indicator.left = (c % kColumns) * column_width + 60;
        indicator.top = c < kColumns ? 30 : (main_visual->plugin_height - 30) / 2 + 20;
        indicator.min_value = -20.0;
        indicator.max_value = 10.0;
    }
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    // One frame a call; the host drops the rest.
    setup->input_kadrs_min = 1;
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    if (data->data_to_plugin == nullptr) return;  // a cursor call brings no frame
    for (int c = 0; c < Inputs(); ++c) data->slow_data[c] = data->data_to_plugin[InputFramePosition(DataInfoCopy, c)];
}

}  // extern "C"
