// "Fourivue": the power spectra of two inputs in decibels, one block at a
// time, with the window and unit the user picks.
#include "platform/analysis/spectrum.h"
#include "plugin_common.h"

#include <array>
#include <cstring>

namespace {

// Turns each block of frames into two decibel spectra, one graph per input. PluginDataInfo checks
// the set-up and keeps a copy in DataInfoCopy; PluginDataExchange takes the rate, channels, window
// and unit from that copy, so it relies on an accepted set-up. Both inputs pass in turn through
// the shared work arrays Samples and Spectrum, while Output and Frequencies have a row per input
// because the host is handed pointers into them.
constexpr int kMaxBlockFrames = 32768;
constexpr int kLines = kMaxBlockFrames / 2;
constexpr int kUnitParameter = 0;
constexpr int kWindowParameter = 1;

PluginDataInfoStr DataInfoCopy;
// Fixed arrays: nothing is allocated at any time.
std::array<double, kMaxBlockFrames> Samples;
std::array<double, kLines> Spectrum;
std::array<std::array<double, kLines>, 2> Output;
std::array<std::array<double, kLines>, 2> Frequencies;

// Returns true when the input cannot be used, leaving the reason in setup->error. The range test
// comes first because `channel` indexes chan_on; an unassigned -1 fails it and is reported as
// channel 0, since the text counts from one.
bool ChannelOff(PluginDataInfoStr* setup, int input)
{
    const int32_t channel = setup->adc_channels[input];
    if (channel >= 0 && channel < PLUGIN_MAX_CHANNELS && setup->chan_on[0][channel] != 0) return false;
    SetTextF(setup->error, sizeof setup->error, "Не выбран канал %u", static_cast<unsigned>(channel + 1));
    return true;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Fourivue", 2, 1);
    SetText(info->channel_names[0], "Канал A для расчета спектра");
    SetText(info->channel_names[1], "Канал B для расчета спектра");
    info->parameters = 2;
    DeclareListParameter(info, kUnitParameter, "Единицы измерения",
                         {"Vrms (volts rms)", "Vpk (volts peak)", "Vrms2 (volts squared rms)",
                          "Vpk2 (volts squared peak)", "Vrms/ (volts rms per root Hertz)",
                          "Vpk/ (volts peak per root Hertz)", "Vrms2/ (volts squared rms per Hertz)",
                          "Vpk2/ (volts squared peak per Hertz) "},
                         0);
    DeclareListParameter(info, kWindowParameter, "Накладываемое окно",
                         {"Rectangular", "Hanning", "Hamming", "Blackman-Harris", "Exact Blackman", "Blackman",
                          "Flat Top", "4-Term Blackman-Harris", "7-Term Blackman-Harris", "Low Sidelobe"},
                         0);
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    main_visual->n = 2;
    main_visual->plugin_height = 600;
    for (int s = 0; s < 2; ++s) {
        PluginVisualStr& graph = visual[s];
        graph.type = 0;
        graph.left = 10;
        // The second graph starts at 270, ten below the end of the first (10 + 250).
        graph.top = s == 0 ? 10 : 10 + 250 + 10;
        graph.width = main_visual->width - 20;
        graph.height = 250;
        SetText(graph.axis_x_label, "Частота, Гц");
        SetText(graph.axis_y_label, "Напряжение, дБ");
        graph.axis_y_min = -120.0;
        graph.axis_y_max = 40.0;
        graph.x_precision = 1;
        graph.y_precision = 1;
    }
    visual[0].x_axis_mode = 1;
    visual[1].y_axis_mode = 1;
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    // Input B is adc_channels[1] even when only one input is assigned.
    if (ChannelOff(setup, 0) || ChannelOff(setup, 1)) return;
    setup->input_kadrs_min = 256;
    setup->input_kadrs_max = kMaxBlockFrames;
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    if (data->data_to_plugin == nullptr) return;
    // Frames past kMaxBlockFrames are ignored, which keeps m within Samples and m / 2 within
    // kLines.
    int m = data->n < kMaxBlockFrames ? data->n : kMaxBlockFrames;
    // For example, 1001 frames become 1000 and give 500 lines.
    m -= m % 2;  // an even count
    if (m < 2) return;
    const double rate = DataInfoCopy.rate[0];
    for (int s = 0; s < 2; ++s) {
        // Refills Samples for this input, so nothing of the previous one remains in it.
        GatherInput(DataInfoCopy, s, data->data_to_plugin, m, Samples.data());
        // Filled in by ScaledWindow and needed again by the unit conversion, hence declared
        // outside both calls.
        WindowConst constants{};
        ScaledWindow(Samples.data(), m, DataInfoCopy.parameters_int[kWindowParameter], &constants);
        double df = 0.0;
        AutoPowerSpectrum(Samples.data(), m, 1.0 / rate, Spectrum.data(), &df);
        SpectrumUnitConversion(Spectrum.data(), m / 2, kSpectrumPower, kScalingDecibel,
                               DataInfoCopy.parameters_int[kUnitParameter], df, constants, Output[s].data(), nullptr);
        for (int k = 0; k < m / 2; ++k) Frequencies[s][k] = k * df;
        data->n_from_graph[s] = m / 2;
        // These pointers stay valid after the return, but the next block overwrites the values
        // behind them.
        data->data_from_graph[s] = Output[s].data();
        data->x_data[s] = Frequencies[s].data();
        data->control_index[s] = s;
        data->color[s] = 0xFF0000;
        data->line_type[s] = 0;
        data->line_mode[s] = 3;
        SetChannelPlotName(data->name[s], static_cast<unsigned>(DataInfoCopy.adc_channels[s] + 1));
    }
}

}  // extern "C"
