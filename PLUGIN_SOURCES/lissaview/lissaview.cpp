// "XY oscilloscope": input Y over input X, one time window per block, with
// AC, DC and dominant frequency of both; optionally one period of the slower
// input only, and Y shifted to the instants of X.
#include "find_frq.h"
#include "plugin_common.h"
#include "xy_scope.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kUnitParameter = 0;          // s, ms, us, frames
constexpr int kLengthParameter = 1;        // window length in that unit
constexpr int kOnePeriodParameter = 2;     // whole window, or one period
constexpr int kCompensateParameter = 3;    // inter-channel delay compensation
constexpr int kFrequenciesParameter = 4;   // compute the two frequencies
constexpr int kDecimalsParameter = 5;
constexpr int kLineParameter = 6;          // thin, thick
constexpr double kDacVolts = 2.0;

constexpr XYIndicator kIndicators[] = {{"AC (X)", 25}, {"DC (X)", 75},  {"F (X), Гц", 125},
                                       {"AC (Y)", 195}, {"DC (Y)", 245}, {"F (Y), Гц", 295}};

PluginDataInfoStr DataInfoCopy;
int32_t Points = 0;
std::vector<double> XArray, YArray, Interpolation, Scratch, Spectrum;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

// FindFRQ on a copy, so that the curve keeps its samples.
double Frequency(const std::vector<double>& samples, int n)
{
    std::copy_n(samples.begin(), n, Scratch.begin());
    return FindFRQ(Scratch.data(), n, DataInfoCopy.rate[0], Spectrum.data());
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareXYInputs(info, "XY oscilloscope", "X", "Y");
    info->parameters = 7;
    DeclareWindowParameters(info, kUnitParameter, kLengthParameter);
    DeclareListParameter(info, kOnePeriodParameter, "Отображать", {"Всю выборку", "Максимальный период"}, 0);
    DeclareListParameter(info, kCompensateParameter, "Компенсировать межканальную задержку", {"Нет", "Да"}, 1);
    DeclareListParameter(info, kFrequenciesParameter, "Рассчитывать частоты", {"Нет", "Да"}, 1);
    DeclareDecimalsParameter(info, kDecimalsParameter);
    DeclareLineParameter(info, kLineParameter);
    AllocateXYArrays(info, {{&XArray, kXYMaxPoints},
                            {&YArray, kXYMaxPoints},
                            {&Interpolation, kXYMaxPoints},
                            {&Scratch, kXYMaxPoints},
                            {&Spectrum, kXYMaxPoints / 2}});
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
    int n = XYBlockFrames(data, XArray, kXYMaxPoints);
    if (n == 0) return;
    const double period_us = 1000000.0 / DataInfoCopy.rate[0];

    // 1. Samples, AC and DC.
    GatherXY(DataInfoCopy, data->data_to_plugin, n, XArray.data(), YArray.data());
    ShowACDC(data, 1, XArray.data(), n);
    ShowACDC(data, 4, YArray.data(), n);

    // 2. Frequencies.
    double fx = 0.0, fy = 0.0;
    if (Parameter(kFrequenciesParameter) != 0 || Parameter(kOnePeriodParameter) != 0) {
        fx = Frequency(XArray, n);
        fy = Frequency(YArray, n);
        data->slow_data[3] = fx;
        data->slow_data[6] = fy;
    }

    // 3. One period of the slower input.
    if (Parameter(kOnePeriodParameter) != 0) {
        const double slower = fy < fx ? fy : fx;
        if (slower > 0.0) {
            const int period_frames = static_cast<int>((1000000.0 / slower) / period_us + 0.5);
            if (period_frames > 0 && period_frames < n) n = period_frames;
        }
    }

    // 4. The window drawn.
    data->slow_data[7] = WindowLength(n, period_us, Parameter(kUnitParameter));

    // 5. Y at the instants of X.
    if (Parameter(kCompensateParameter) != 0) CompensateDelay(DataInfoCopy, YArray.data(), n, Interpolation.data());

    // 6., 7. The curve, and DAC output 0 at 2 V.
    SendXYCurve(data, n, XArray.data(), YArray.data(), Parameter(kLineParameter));
    data->dac_value[0] = kDacVolts;
    data->dac_submit[0] = 1;
}

}  // extern "C"
