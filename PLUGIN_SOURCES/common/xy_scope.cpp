#include "xy_scope.h"

#include "platform/analysis/statistics.h"
#include "plugin_common.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Plot style of the curve for "Тонкая" and "Толстая".
constexpr std::array<int32_t, 2> LineTypeArray = {0, 5};

}  // namespace

int WindowPoints(double length, int unit, double rate, int previous)
{
    switch (unit) {
    case 0: return static_cast<int>(length * rate + 0.5);
    case 1: return static_cast<int>(length * rate / 1000.0 + 0.5);
    case 2: return static_cast<int>(length * rate / 1000000.0 + 0.5);
    case 3: return static_cast<int>(length);
    default: return previous;
    }
}

const char* WindowUnitLabel(int unit)
{
    // "микросекукнды" is how the indicator has always been labelled.
    static const char* const kLabels[] = {"T, секунды", "T, миллисекунды", "T, микросекукнды", "T, кадры"};
    return unit >= 0 && unit < 4 ? kLabels[unit] : "";
}

double WindowLength(int n, double period_us, int unit)
{
    switch (unit) {
    case 0: return n * period_us / 1000000.0;
    case 1: return n * period_us / 1000.0;
    case 2: return n * period_us;
    case 3: return n;
    default: return 0.0;
    }
}

bool CheckXYSetup(PluginDataInfoStr* setup, PluginDataInfoStr& copy, const char* x_name, const char* y_name)
{
    if (RefuseWithoutSource(setup)) return false;
    if (setup->adc_nch < 2) {
        SetText(setup->error, "Не выбраны каналы АЦП");
        return false;
    }
    copy = *setup;
    const char* names[] = {x_name, y_name};
    for (int input = 0; input < 2; ++input) {
        const int32_t channel = setup->adc_channels[input];
        if (channel < 0 || channel >= PLUGIN_MAX_CHANNELS || setup->chan_on[0][channel] == 0) {
            SetText(setup->error, std::string("Не выбран канал ") + names[input]);
            return false;
        }
    }
    return true;
}

void LayoutXYGraph(PluginVisualMainStr* main_visual, PluginVisualStr* visual, int objects)
{
    main_visual->n = objects;
    main_visual->plugin_height = static_cast<int>(0.7 * main_visual->height);
    PluginVisualStr& graph = visual[0];
    graph.left = 10;
    graph.top = 20;
    graph.width = main_visual->width - 120;
    graph.height = main_visual->plugin_height - 40;
    graph.x_axis_mode = 1;
    graph.y_axis_mode = 1;
}

void LayoutXYIndicator(const PluginVisualMainStr& main_visual, PluginVisualStr& object, const char* label, int top,
                       int precision)
{
    object.type = 1;
    SetText(object.label_text, label);
    object.top = top;
    object.left = main_visual.width - 100;
    object.y_precision = precision;
}

void CompensateDelay(const PluginDataInfoStr& setup, double* y, int n, double* work)
{
    const int32_t x_channel = setup.adc_channels[0];
    const int32_t y_channel = setup.adc_channels[1];
    const double step_us = setup.interchannel_delay[0];
    if (!(step_us > 0.0) || x_channel == y_channel || n < 3) return;
    const double delay_us = (InputFramePosition(setup, 1) - InputFramePosition(setup, 0)) * step_us;
    if (delay_us <= 0.0) return;  // Y sampled before X: nothing to do
    const double t = 1000000.0 / setup.rate[0];
    const double abscissae[3] = {0.0, t, 2.0 * t};
    for (int k = 0; k < n; ++k) {
        int first = k - 1;
        double at = t - delay_us;
        if (k == 0) {
            first = 0;
            at = -delay_us;
        } else if (k == n - 1) {
            first = n - 3;
            at = 2.0 * t - delay_us;
        }
        double error = 0.0;
        PolyInterp(abscissae, y + first, 3, at, &work[k], &error);
    }
    std::copy(work, work + n, y);
}

void SendXYCurve(PluginDataStr* data, int n, double* x, double* y, int line_item)
{
    data->n_from_graph[0] = n;
    data->x_data[0] = x;
    data->data_from_graph[0] = y;
    data->control_index[0] = 0;
    data->color[0] = 0xFF0000;
    data->line_type[0] = 0;
    data->line_mode[0] = LineTypeArray[ClampParameter(line_item, 0, 1)];
}
