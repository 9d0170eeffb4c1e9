/*
 * Carries an XY scope from description through set-up to the drawn curve. Set-up validates the two
 * inputs, keeps a copy of the host's record and turns the window length into frames; the block
 * functions later read channel positions and delays from that copy. Within a block, XYBlockFrames
 * comes first, then gathering, then the optional delay correction, then the curve. The arrays
 * belong to the plug-in and are sized for kXYMaxPoints, the limit that set-up enforces on the
 * window.
 */
#include "xy_scope.h"

#include "platform/analysis/statistics.h"
#include "plugin_common.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

namespace {

// Plot style of the curve for "Тонкая" and "Толстая".
constexpr std::array<int32_t, 2> LineTypeArray = {0, 5};

// The window-length indicator stands below the others.
constexpr int kWindowIndicatorTop = 365;

// Label of the window indicator for `unit` ("T, секунды" ...), UTF-8.
const char* WindowUnitLabel(int unit)
{
    // "микросекукнды" is how the indicator has always been labelled.
    static const char* const kLabels[] = {"T, секунды", "T, миллисекунды", "T, микросекукнды", "T, кадры"};
    // An unknown unit gives an empty text and not null, because SetText builds a string_view from
    // it.
    return unit >= 0 && unit < 4 ? kLabels[unit] : "";
}

void LayoutXYGraph(PluginVisualMainStr* main_visual, PluginVisualStr* visual, int objects)
{
    // A window 1000 wide and 1000 high gives a panel 700 high and a graph 880 by 660. The graph
    // ends at 890, just left of the indicators that start at 900.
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

}  // namespace

// ---- Description ----------------------------------------------------------

void DeclareXYInputs(PluginInfoStr* info, std::string_view name, std::string_view x_letter,
                     std::string_view y_letter)
{
    DeclareIdentity(info, name, 2, 2);
    SetText(info->channel_names[0], std::string("Канал ").append(x_letter));
    SetText(info->channel_names[1], std::string("Канал ").append(y_letter));
}

void DeclareUnitParameter(PluginInfoStr* info, int index, std::string_view caption)
{
    DeclareListParameter(info, index, caption, {"Секунды", "Миллисекунды", "Микросекунды", "Кадры"}, 0);
}

void DeclareWindowParameters(PluginInfoStr* info, int unit_index, int length_index)
{
    DeclareUnitParameter(info, unit_index, "Масштаб временного интервала отображения");
    DeclareRealParameter(info, length_index, "Временной интервал отображения", 0.1);
}

void DeclareDecimalsParameter(PluginInfoStr* info, int index)
{
    DeclareIntParameter(info, index, "Число знаков после запятой.", 1, 10, 3);
}

void DeclareLineParameter(PluginInfoStr* info, int index)
{
    DeclareListParameter(info, index, "Тип линии", {"Тонкая", "Толстая"}, 0);
}

void AllocateXYArrays(PluginInfoStr* info, std::initializer_list<XYWorkArray> arrays)
{
    // The first array stands for all of them, here and where XYBlockFrames tests it. That is why a
    // failure below empties every array: a filled first one beside a missing second would pass as
    // allocated.
    if (arrays.size() == 0 || !arrays.begin()->array->empty()) return;
    try {
        for (const XYWorkArray& a : arrays) a.array->resize(a.size);
    } catch (const std::bad_alloc&) {
        for (const XYWorkArray& a : arrays) *a.array = {};
        SetText(info->error, "Не хватает памяти");
    }
}

// ---- Set-up ---------------------------------------------------------------

int WindowPoints(double length, int unit, double rate, int previous)
{
    switch (unit) {
    // Adding 0.5 before the truncation rounds to the nearest frame: 0.1 s at 44100 gives 4410.5
    // and so 4410. Without it a product just under a whole number would lose a frame.
    case 0: return static_cast<int>(length * rate + 0.5);
    case 1: return static_cast<int>(length * rate / 1000.0 + 0.5);
    case 2: return static_cast<int>(length * rate / 1000000.0 + 0.5);
    case 3: return static_cast<int>(length);
    default: return previous;
    }
}

bool CheckXYSetup(PluginDataInfoStr* setup, PluginDataInfoStr& copy, const char* x_letter, const char* y_letter)
{
    if (RefuseWithoutSource(setup)) return false;
    if (setup->adc_nch < 2) {
        SetText(setup->error, "Не выбраны каналы АЦП");
        return false;
    }
    // Copied before the channel checks, so the copy changes even when one of them refuses. Answers
    // written into setup after this call are not in it.
    copy = *setup;
    const char* letters[] = {x_letter, y_letter};
    for (int input = 0; input < 2; ++input) {
        const int32_t channel = setup->adc_channels[input];
        // The range test must come first, as channel indexes chan_on here and the frame offsets
        // later.
        if (channel < 0 || channel >= PLUGIN_MAX_CHANNELS || setup->chan_on[0][channel] == 0) {
            SetText(setup->error, std::string("Не выбран канал ") + letters[input]);
            return false;
        }
    }
    return true;
}

bool WindowPointsFit(PluginDataInfoStr* setup, int points, int minimum)
{
    // Both limits are inclusive: at 48000 frames per second 2 s (96000) passes and 3 s (144000) is
    // refused.
    if (points < minimum) {
        SetText(setup->error, "Слишком мало точек");
        return false;
    }
    if (points > kXYMaxPoints) {
        SetText(setup->error, "Слишком много точек");
        return false;
    }
    return true;
}

void AcceptXYWindow(PluginDataInfoStr* setup, PluginDataInfoStr& copy, int32_t& points, int unit_parameter,
                    int length_parameter)
{
    if (!CheckXYSetup(setup, copy, "X", "Y")) return;
    points = WindowPoints(setup->parameters_dbl[length_parameter], setup->parameters_int[unit_parameter],
                          setup->rate[0], points);
    // The minimum of 3 matches the three neighbours CompensateDelay needs. On refusal points
    // already holds the rejected value, and the caller learns of it through setup->error alone.
    if (!WindowPointsFit(setup, points, 3)) return;
    setup->input_kadrs_min = points;
    setup->input_kadrs_max = points;
    setup->no_omit_old_data = 1;
}

// ---- Display --------------------------------------------------------------

void LayoutXYScope(PluginVisualMainStr* main_visual, PluginVisualStr* visual, std::span<const XYIndicator> indicators,
                   int unit, int precision)
{
    // Four indicators make six objects: graph 0, indicators 1 to 4, window length 5. ShowACDC
    // addresses indicators by these numbers, so their order matters.
    const int window_object = static_cast<int>(indicators.size()) + 1;
    LayoutXYGraph(main_visual, visual, window_object + 1);
    for (int k = 1; k < window_object; ++k) {
        const XYIndicator& indicator = indicators[static_cast<std::size_t>(k - 1)];
        LayoutXYIndicator(*main_visual, visual[k], indicator.label, indicator.top, precision);
    }
    LayoutXYIndicator(*main_visual, visual[window_object], WindowUnitLabel(unit), kWindowIndicatorTop, precision);
}

double WindowLength(int n, double period_us, int unit)
{
    // Counterpart of WindowPoints, but from the period: 1000 frames of 10 us are 0.01 s, 10 ms or
    // 10000 us.
    switch (unit) {
    case 0: return n * period_us / 1000000.0;
    case 1: return n * period_us / 1000.0;
    case 2: return n * period_us;
    case 3: return n;
    default: return 0.0;
    }
}

// ---- Blocks ---------------------------------------------------------------

int XYBlockFrames(const PluginDataStr* data, const std::vector<double>& work, int most)
{
    // A result of 0 tells the caller to return before touching frames or arrays.
    if (data->n < 1 || data->data_to_plugin == nullptr || work.empty()) return 0;
    return std::min<int>(data->n, most);
}

void GatherXY(const PluginDataInfoStr& setup, const double* frames, int n, double* x, double* y)
{
    GatherInput(setup, 0, frames, n, x);
    GatherInput(setup, 1, frames, n, y);
}

void ShowACDC(PluginDataStr* data, int first, const double* samples, int n)
{
    // Zeroed so that defined numbers are shown even if the estimator leaves them unwritten.
    double ac = 0.0, dc = 0.0;
    ACDCEstimator(samples, n, &ac, &dc);
    data->slow_data[first] = ac;
    data->slow_data[first + 1] = dc;
}

// Y sample k is taken delay_us after X sample k, so Y is evaluated that much earlier. With t = 10
// us and a delay of 2 us, an inner sample uses neighbours k-1, k, k+1 at 0, 10, 20 and is read at
// 8. The first has no left neighbour and is extrapolated at -2; the last uses the final three
// samples and is read at 18.
void CompensateDelay(const PluginDataInfoStr& setup, double* y, int n, double* work)
{
    const int32_t x_channel = setup.adc_channels[0];
    const int32_t y_channel = setup.adc_channels[1];
    const double step_us = setup.interchannel_delay[0];
    // Written as a negation so that a NaN delay is turned away too.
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
    // Copied back only after the loop, since each step still needs the uncorrected left neighbour.
    std::copy(work, work + n, y);
}

// Hands over pointers without copying the samples, so both arrays must stay intact until the host
// has read them.
void SendXYCurve(PluginDataStr* data, int n, double* x, double* y, int line_item)
{
    data->n_from_graph[0] = n;
    data->x_data[0] = x;
    data->data_from_graph[0] = y;
    data->control_index[0] = 0;
    data->color[0] = 0xFF0000;
    data->line_type[0] = 0;
    // The clamp keeps the index inside the two styles: an item of 7 counts as 1, the thick line.
    data->line_mode[0] = LineTypeArray[ClampParameter(line_item, 0, 1)];
}
