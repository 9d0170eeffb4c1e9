// "VA oscilloscope": current input A over voltage input V as one curve that
// grows block by block over the whole recording, optionally of averages over
// a time interval.
#include "plugin_common.h"
#include "xy_scope.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kAverageParameter = 0;     // no, yes
constexpr int kUnitParameter = 1;        // s, ms, us, frames
constexpr int kLengthParameter = 2;      // averaging interval in that unit
constexpr int kCompensateParameter = 3;
constexpr int kDecimalsParameter = 4;
constexpr int kLineParameter = 5;
// One place of the arrays is kept for the point joining the previous block.
constexpr int kMaxBlockFrames = kXYMaxPoints - 1;

constexpr XYIndicator kIndicators[] = {{"AC (X)", 25}, {"DC (X)", 75}, {"AC (Y)", 195}, {"DC (Y)", 245}};

PluginDataInfoStr DataInfoCopy;
int32_t Points = 0;
std::array<double, 2> AverageData{};  // running sums of V and A
int32_t AverageIndex = 0;
int32_t FirstFlag = 1;
std::array<double, 2> LastData{};     // the last point handed to the host
std::vector<double> VArray, AArray, Interpolation;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

// Replaces the n samples by the averages completed in this block; a partial
// average carries over to the next block.
int Average(int n)
{
    int m = 0;
    for (int k = 0; k < n; ++k) {
        AverageData[0] += VArray[k];
        AverageData[1] += AArray[k];
        if (++AverageIndex == Points) {
            VArray[m] = AverageData[0] / Points;
            AArray[m] = AverageData[1] / Points;
            ++m;
            AverageIndex = 0;
            AverageData = {};
        }
    }
    return m;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareXYInputs(info, "VA oscilloscope", "V", "A");
    info->parameters = 6;
    DeclareListParameter(info, kAverageParameter, "Усреднять значения", {"Нет", "Да"}, 1);
    DeclareUnitParameter(info, kUnitParameter, "Масштаб установки временного интервала");
    DeclareRealParameter(info, kLengthParameter, "Временной интервал усреднения", 0.1);
    DeclareListParameter(info, kCompensateParameter, "Компенсировать межканальную задержку", {"Нет", "Да"}, 1);
    DeclareDecimalsParameter(info, kDecimalsParameter);
    DeclareLineParameter(info, kLineParameter);
    AllocateXYArrays(info, {{&VArray, kXYMaxPoints}, {&AArray, kXYMaxPoints}, {&Interpolation, kXYMaxPoints}});
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    LayoutXYScope(main_visual, visual, kIndicators, Parameter(kUnitParameter), Parameter(kDecimalsParameter));
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (!CheckXYSetup(setup, DataInfoCopy, "V", "A")) return;
    Points = WindowPoints(setup->parameters_dbl[kLengthParameter], setup->parameters_int[kUnitParameter],
                          setup->rate[0], Points);
    if (setup->parameters_int[kAverageParameter] != 0 && !WindowPointsFit(setup, Points, 2)) return;
    setup->input_kadrs_min = 1;
    setup->input_kadrs_max = kMaxBlockFrames;
    setup->no_omit_old_data = 1;
    setup->no_blocks = 1;
}

void PluginStartInput(PluginDataStr*)
{
    AverageIndex = 0;
    AverageData = {};
    FirstFlag = 1;
}

void PluginStopInput(PluginDataStr*) {}

void PluginDataExchange(PluginDataStr* data)
{
    int n = XYBlockFrames(data, VArray, kMaxBlockFrames);
    if (n == 0) return;

    // 1. Samples; AC and DC of the raw block.
    GatherXY(DataInfoCopy, data->data_to_plugin, n, VArray.data(), AArray.data());
    ShowACDC(data, 1, VArray.data(), n);
    ShowACDC(data, 3, AArray.data(), n);

    // 2. A at the instants of V.
    if (Parameter(kCompensateParameter) != 0) CompensateDelay(DataInfoCopy, AArray.data(), n, Interpolation.data());

    // 3. Averages.
    if (Parameter(kAverageParameter) != 0 && Points > 0) n = Average(n);

    // 4., 5. Join the previous block's last point.
    if (n > 0 && FirstFlag == 0) {
        std::copy_backward(VArray.begin(), VArray.begin() + n, VArray.begin() + n + 1);
        std::copy_backward(AArray.begin(), AArray.begin() + n, AArray.begin() + n + 1);
        VArray[0] = LastData[0];
        AArray[0] = LastData[1];
        ++n;
    }
    if (n > 0) {
        FirstFlag = 0;
        LastData = {VArray[n - 1], AArray[n - 1]};
    }

    // 6. Added to the curve already drawn.
    data->delete_graphs[0] = 0;
    SendXYCurve(data, n, VArray.data(), AArray.data(), Parameter(kLineParameter));
}

}  // extern "C"
