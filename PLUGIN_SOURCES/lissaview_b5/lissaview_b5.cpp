// The simple "XY oscilloscope": input Y over input X, one time window per
// block, with the mean and standard deviation of both. Its arithmetic is its
// own; it calls no analysis operations.
#include "plugin_common.h"
#include "xy_scope.h"

#include <cmath>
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

constexpr XYIndicator kIndicators[] = {{"MX (X)", 25}, {"DX (X)", 75}, {"MX (Y)", 195}, {"DX (Y)", 245}};

PluginDataInfoStr DataInfoCopy;
int32_t Points = 0;
std::vector<double> XArray, YArray;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

// Mean and population standard deviation (division by n) of the n samples
// into indicators `first` and `first` + 1.
void ShowMeanAndDeviation(PluginDataStr* data, int first, const double* x, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += x[k];
    const double mean = sum / n;
    double squares = 0.0;
    for (int k = 0; k < n; ++k) squares += (x[k] - mean) * (x[k] - mean);
    data->slow_data[first] = mean;
    data->slow_data[first + 1] = std::sqrt(squares / n);
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareXYInputs(info, kDisplayName, "X", "Y");
    info->parameters = 4;
    DeclareWindowParameters(info, kUnitParameter, kLengthParameter);
    DeclareDecimalsParameter(info, kDecimalsParameter);
    DeclareLineParameter(info, kLineParameter);
    AllocateXYArrays(info, {{&XArray, kXYMaxPoints}, {&YArray, kXYMaxPoints}});
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    LayoutXYScope(main_visual, visual, kIndicators, Parameter(kUnitParameter), Parameter(kDecimalsParameter));
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    AcceptXYWindow(setup, DataInfoCopy, Points, kUnitParameter, kLengthParameter);
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    const int n = XYBlockFrames(data, XArray, kXYMaxPoints);
    if (n == 0) return;
    const double period_us = 1000000.0 / DataInfoCopy.rate[0];
    GatherXY(DataInfoCopy, data->data_to_plugin, n, XArray.data(), YArray.data());
    ShowMeanAndDeviation(data, 1, XArray.data(), n);
    ShowMeanAndDeviation(data, 3, YArray.data(), n);
    data->slow_data[5] = WindowLength(n, period_us, Parameter(kUnitParameter));
    SendXYCurve(data, n, XArray.data(), YArray.data(), Parameter(kLineParameter));
}

}  // extern "C"
