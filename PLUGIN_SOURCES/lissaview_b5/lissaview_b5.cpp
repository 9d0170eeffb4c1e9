// The simple "XY oscilloscope": input Y over input X, one time window per
// block, with the mean and standard deviation of both. Its arithmetic is its
// own; it calls no analysis operations.
#include "plugin_common.h"
#include "xy_scope.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

#ifdef LISSAVIEW_BUILD_B6
constexpr const char* kDisplayName = "XY oscilloscope (b6)";
#else
constexpr const char* kDisplayName = "XY oscilloscope";
#endif

constexpr int kUnitParameter = 0;
constexpr int kLengthParameter = 1;
constexpr int kDecimalsParameter = 2;
constexpr int kLineParameter = 3;

PluginDataInfoStr DataInfoCopy;
int32_t Points = 0;
std::vector<double> XArray, YArray;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

// Mean and population standard deviation (division by n).
void MeanAndDeviation(const double* x, int n, double& mean, double& deviation)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += x[k];
    mean = sum / n;
    double squares = 0.0;
    for (int k = 0; k < n; ++k) squares += (x[k] - mean) * (x[k] - mean);
    deviation = std::sqrt(squares / n);
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, kDisplayName, 2, 2);
    SetText(info->channel_names[0], "Канал X");
    SetText(info->channel_names[1], "Канал Y");
    info->parameters = 4;
    DeclareListParameter(info, kUnitParameter, "Масштаб временного интервала отображения",
                         {"Секунды", "Миллисекунды", "Микросекунды", "Кадры"}, 0);
    DeclareRealParameter(info, kLengthParameter, "Временной интервал отображения", 0.1);
    DeclareIntParameter(info, kDecimalsParameter, "Число знаков после запятой.", 1, 10, 3);
    DeclareListParameter(info, kLineParameter, "Тип линии", {"Тонкая", "Толстая"}, 0);
    if (!XArray.empty()) return;
    try {
        XArray.resize(kXYMaxPoints);
        YArray.resize(kXYMaxPoints);
    } catch (const std::bad_alloc&) {
        XArray = {};
        YArray = {};
        SetText(info->error, "Не хватает памяти");
    }
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    LayoutXYGraph(main_visual, visual, 6);
    const int precision = Parameter(kDecimalsParameter);
    LayoutXYIndicator(*main_visual, visual[1], "MX (X)", 25, precision);
    LayoutXYIndicator(*main_visual, visual[2], "DX (X)", 75, precision);
    LayoutXYIndicator(*main_visual, visual[3], "MX (Y)", 195, precision);
    LayoutXYIndicator(*main_visual, visual[4], "DX (Y)", 245, precision);
    LayoutXYIndicator(*main_visual, visual[5], WindowUnitLabel(Parameter(kUnitParameter)), 365, precision);
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (!CheckXYSetup(setup, DataInfoCopy, "X", "Y")) return;
    Points = WindowPoints(setup->parameters_dbl[kLengthParameter], setup->parameters_int[kUnitParameter],
                          setup->rate[0], Points);
    if (Points < 3) {
        SetText(setup->error, "Слишком мало точек");
    } else if (Points > kXYMaxPoints) {
        SetText(setup->error, "Слишком много точек");
    } else {
        setup->input_kadrs_min = Points;
        setup->input_kadrs_max = Points;
        setup->no_omit_old_data = 1;
    }
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    if (data->n < 1 || data->data_to_plugin == nullptr || XArray.empty()) return;
    const int n = std::min<int>(data->n, kXYMaxPoints);
    const double period_us = 1000000.0 / DataInfoCopy.rate[0];
    GatherInput(DataInfoCopy, 0, data->data_to_plugin, n, XArray.data());
    GatherInput(DataInfoCopy, 1, data->data_to_plugin, n, YArray.data());
    double mean = 0.0, deviation = 0.0;
    MeanAndDeviation(XArray.data(), n, mean, deviation);
    data->slow_data[1] = mean;
    data->slow_data[2] = deviation;
    MeanAndDeviation(YArray.data(), n, mean, deviation);
    data->slow_data[3] = mean;
    data->slow_data[4] = deviation;
    data->slow_data[5] = WindowLength(n, period_us, Parameter(kUnitParameter));
    SendXYCurve(data, n, XArray.data(), YArray.data(), Parameter(kLineParameter));
}

}  // extern "C"
