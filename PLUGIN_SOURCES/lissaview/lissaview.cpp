// "XY oscilloscope": input Y over input X, one time window per block, with
// AC, DC and dominant frequency of both; optionally one period of the slower
// input only, and Y shifted to the instants of X.
#include "find_frq.h"
#include "platform/analysis/statistics.h"
#include "plugin_common.h"
#include "xy_scope.h"

#include <algorithm>
#include <new>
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

PluginDataInfoStr DataInfoCopy;
int32_t Points = 0;
std::vector<double> XArray, YArray, Interpolation, Scratch, Spectrum;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

bool AllocateWorkArrays()
{
    try {
        XArray.resize(kXYMaxPoints);
        YArray.resize(kXYMaxPoints);
        Interpolation.resize(kXYMaxPoints);
        Scratch.resize(kXYMaxPoints);
        Spectrum.resize(kXYMaxPoints / 2);
    } catch (const std::bad_alloc&) {
        for (auto* array : {&XArray, &YArray, &Interpolation, &Scratch, &Spectrum}) *array = {};
        return false;
    }
    return true;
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
    DeclareIdentity(info, "XY oscilloscope", 2, 2);
    SetText(info->channel_names[0], "Канал X");
    SetText(info->channel_names[1], "Канал Y");
    info->parameters = 7;
    DeclareListParameter(info, kUnitParameter, "Масштаб временного интервала отображения",
                         {"Секунды", "Миллисекунды", "Микросекунды", "Кадры"}, 0);
    DeclareRealParameter(info, kLengthParameter, "Временной интервал отображения", 0.1);
    DeclareListParameter(info, kOnePeriodParameter, "Отображать", {"Всю выборку", "Максимальный период"}, 0);
    DeclareListParameter(info, kCompensateParameter, "Компенсировать межканальную задержку", {"Нет", "Да"}, 1);
    DeclareListParameter(info, kFrequenciesParameter, "Рассчитывать частоты", {"Нет", "Да"}, 1);
    DeclareIntParameter(info, kDecimalsParameter, "Число знаков после запятой.", 1, 10, 3);
    DeclareListParameter(info, kLineParameter, "Тип линии", {"Тонкая", "Толстая"}, 0);
    if (XArray.empty() && !AllocateWorkArrays()) SetText(info->error, "Не хватает памяти");
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    LayoutXYGraph(main_visual, visual, 8);
    const int precision = Parameter(kDecimalsParameter);
    LayoutXYIndicator(*main_visual, visual[1], "AC (X)", 25, precision);
    LayoutXYIndicator(*main_visual, visual[2], "DC (X)", 75, precision);
    LayoutXYIndicator(*main_visual, visual[3], "F (X), Гц", 125, precision);
    LayoutXYIndicator(*main_visual, visual[4], "AC (Y)", 195, precision);
    LayoutXYIndicator(*main_visual, visual[5], "DC (Y)", 245, precision);
    LayoutXYIndicator(*main_visual, visual[6], "F (Y), Гц", 295, precision);
    LayoutXYIndicator(*main_visual, visual[7], WindowUnitLabel(Parameter(kUnitParameter)), 365, precision);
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
    // A call without frames (a cursor moved) keeps what is shown.
    if (data->n < 1 || data->data_to_plugin == nullptr || XArray.empty()) return;
    int n = std::min<int>(data->n, kXYMaxPoints);
    const double period_us = 1000000.0 / DataInfoCopy.rate[0];

    // 1. Samples, AC and DC.
    GatherInput(DataInfoCopy, 0, data->data_to_plugin, n, XArray.data());
    GatherInput(DataInfoCopy, 1, data->data_to_plugin, n, YArray.data());
    double ac = 0.0, dc = 0.0;
    ACDCEstimator(XArray.data(), n, &ac, &dc);
    data->slow_data[1] = ac;
    data->slow_data[2] = dc;
    ACDCEstimator(YArray.data(), n, &ac, &dc);
    data->slow_data[4] = ac;
    data->slow_data[5] = dc;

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
