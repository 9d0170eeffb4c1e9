// The graph windows: globals, time units, the X scale and navigation.
#include "display/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shared/menu_adc_parm_units.h"
#include "shared/segments_table.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "velmora_uir.h"

// Holds the links through which the display code reaches other parts of the program; each is
// tested before it is called. The X scale controls work out a span in native units per division,
// let correct_min_points adjust it during a run where they support that, store it, and then
// refresh the scale, the graphs and usually the slider. Navigation changes only
// GraphSetting.x_left and redraws. Native units and the display unit meet in NativeToDiv and
// DivToNative.
GraphDisplayHooks GraphDisplayCalls;

namespace {

int CurrentUnit()
{
    return ValidXUnit(WindowSetting.x_units);
}

double ShownRate()
{
    return static_cast<double>(OldVelmoraPars.par_frame_rate_khz);
}

// A non-negative time in native units from a double: anything that is not
// a positive number is 0, and a value beyond the signed range its largest.
std::int64_t NativeSpan(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(value > 0.0)) return 0;
    // The bound lies just under the largest signed 64-bit value, since converting a double beyond
    // that range is undefined.
    if (value >= 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(value);
}

// Width of the graph in native units: 10 divisions of 5000 give 50000. Both factors are clamped,
// so a bad setting cannot make the width negative.
std::int64_t VisibleWidth()
{
    const std::int64_t divisions = std::clamp<std::int64_t>(WindowSetting.x_div_n, 1, MaxXDivisions);
    return divisions * std::clamp<std::int64_t>(GraphSetting.time_per_div, 0, MaxTimePerDiv);
}

bool Commit(int event)
{
    return event == EVENT_COMMIT;
}

void CorrectMinPointsDuringRun(std::int64_t& span)
{
    // The hook receives the span by address and may change it, so callers must run this before
    // they store the span.
    if (run_mode.load() != 0 && GraphDisplayCalls.correct_min_points) GraphDisplayCalls.correct_min_points(&span);
}

// Existing entries are replaced, missing ones inserted and surplus ones deleted. With 5 items
// listed and a history of 3, items 0 to 2 get new labels and everything from item 3 on is removed.
void RefillHistoryList()
{
    if (panelHandle <= 0) return;
    int count = 0;
    GetNumListItems(panelHandle, MAINPANEL_XSCALEHISTORY, &count);
    const int n = std::clamp(GraphSetting.history_n, 0, XScaleHistorySize);
    for (int i = 0; i < n; ++i) {
        const std::string label = XScaleLabel(GraphSetting.time_per_div_history[i]);
        if (i < count)
            ReplaceListItem(panelHandle, MAINPANEL_XSCALEHISTORY, i, label.c_str(), i);
        else
            InsertListItem(panelHandle, MAINPANEL_XSCALEHISTORY, i, label.c_str(), i);
    }
    if (count > n) DeleteListItem(panelHandle, MAINPANEL_XSCALEHISTORY, n, -1);
    if (n > 0) SetCtrlIndex(panelHandle, MAINPANEL_XSCALEHISTORY, 0);
}

// The common tail of the X-scale commands.
void ShowNewScale(bool configure_slider)
{
    RedrawXScale();
    RedrawGraphs();
    if (configure_slider) ConfigSlaider();
}

// Record length of the header of the shown record, native units.
std::int64_t HeaderLength()
{
    const double rate = ShownRate();
    if (rate <= 0.0) return 0;
    // There are 10000 native units to one unit of frames divided by rate: 5000 frames at a rate of
    // 2 last 25,000,000.
    return static_cast<std::int64_t>(static_cast<double>(OldVelmoraPars.par_frames_n) * 10000.0 / rate);
}

void GoToEnd()
{
    const std::int64_t length = HeaderLength();
    const std::int64_t width = VisibleWidth();
    // Puts the end of the record at the right edge: a length of 80000 and a width of 50000 give a
    // left edge of 30000. A record that fits in the window starts at 0.
    GraphSetting.x_left = length > width ? length - width : 0;
}

} // namespace

// ---- Times of the shown record ------------------------------------------------

double GetTimeMan(std::uint64_t index, int unit) { return TimeAtRate(index, unit, ShownRate()); }
double GetTime(std::uint64_t index) { return GetTimeMan(index, CurrentUnit()); }
std::uint64_t GetIndexFromTime(double time) { return IndexAtTime(time, ShownRate()); }
std::uint64_t GetIndexFromTime10(std::uint64_t time) { return IndexAtTime10(time, ShownRate()); }
std::uint64_t GetTime10FromIndex(std::uint64_t index) { return Time10AtIndex(index, ShownRate()); }

double ConvertKadrsToTimeForDataOn(std::uint64_t frames)
{
    return ConvertKadrsToTimeAtRate(frames, OldVelmoraPars.par_frame_rate_khz, WindowSetting.x_units);
}

// ---- X scale -----------------------------------------------------------------

std::string XScaleLabel(std::int64_t span)
{
    const double value = NativeToDiv(static_cast<std::uint64_t>(span));
    char text[64];
    // Small values would lose their digits in fixed notation: 0.0005 is shown as 5.000E-04. Zero
    // takes this form too.
    if (std::isnan(value) || std::fabs(value) < 0.001)
        std::snprintf(text, sizeof text, "%.3E", value);
    else
        std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Records a new scale and keeps the history list in step. A negative span changes nothing in the
// scale and only rebuilds the list, whose labels depend on the display unit.
void ChangeXScale(std::int64_t left, std::int64_t span)
{
    if (span >= 0) {
        const std::int64_t wanted = std::max<std::int64_t>(span, 10);
        const int n = std::clamp(GraphSetting.history_n, 0, XScaleHistorySize);
        const auto* begin = GraphSetting.time_per_div_history;
        // The search has to come before ChangeXScaleHistory, which may alter the entries. When the
        // span was already there, its old index is selected and the list is not refilled, which
        // relies on a known span keeping its place.
        const auto* found = std::find(begin, begin + n, wanted);
        ChangeXScaleHistory(left, wanted);
        if (found != begin + n) {
            if (panelHandle > 0)
                SetCtrlIndex(panelHandle, MAINPANEL_XSCALEHISTORY, static_cast<int>(found - begin));
            return;
        }
    }
    RefillHistoryList();
}

void RedrawXScale()
{
    if (panelHandle <= 0) return;
    const double value = NativeToDiv(static_cast<std::uint64_t>(GraphSetting.time_per_div));
    // Uses the same 0.001 limit as XScaleLabel, so the field and the history list switch notation
    // together.
    SetCtrlAttribute(panelHandle, MAINPANEL_XSCALE, ATTR_FORMAT,
                     std::fabs(value) < 0.001 ? VAL_SCIENTIFIC_FORMAT : VAL_DECIMAL_FORMAT);
    SetCtrlVal(panelHandle, MAINPANEL_XSCALE, value);
}

int XZOOM_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    GetCtrlVal(panel, control, &WindowSetting.x_scale_value);
    auto span = static_cast<std::int64_t>(DivToNative(WindowSetting.x_scale_value));
    CorrectMinPointsDuringRun(span);
    // The left edge comes from the newest history entry here, whereas the halving and doubling
    // commands keep the current x_left.
    ChangeXScale(GraphSetting.x_left_history[0], span);
    ShowNewScale(true);
    return 0;
}

int XSCALE_HISTORY_F(int panel, int control, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    int index = -1;
    GetCtrlIndex(panel, control, &index);
    if (index < 0 || index >= std::min(GraphSetting.history_n, XScaleHistorySize)) return 0;
    std::int64_t span = GraphSetting.time_per_div_history[index];
    CorrectMinPointsDuringRun(span);
    // The span is set directly instead of through ChangeXScale, so choosing an old entry adds
    // nothing to the history.
    GraphSetting.time_per_div = span;
    ShowNewScale(true);
    return 0;
}

int DIV_X_MINUS_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    auto span = static_cast<std::int64_t>(static_cast<std::uint64_t>(GraphSetting.time_per_div) / 2);
    // Spans under 10 are refused: 20 halves to 10 and is accepted, 19 halves to 9 and the command
    // does nothing.
    if (span < 10) return 0;
    CorrectMinPointsDuringRun(span);
    ChangeXScale(GraphSetting.x_left, span);
    ShowNewScale(false);
    return 0;
}

int DIV_X_PLUS_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    std::int64_t span = GraphSetting.time_per_div * 2;
    CorrectMinPointsDuringRun(span);
    ChangeXScale(GraphSetting.x_left, span);
    ShowNewScale(true);
    return 0;
}

int SCALE1_TO_1_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    std::int64_t span = 0;
    bool any = false;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        const double per_window = static_cast<double>(d.kadr_rate) * WindowSetting.x_div_n;
        if (!d.data_present || per_window <= 0.0) continue;
        // This span makes the window 1000 frames wide. At a rate of 2 with 10 divisions it is 1000
        // * 10000 / 20 = 500,000 per division, or 5,000,000 in all, which is 1000 frames at that
        // rate.
        const auto candidate = static_cast<std::int64_t>(1000.0 * (10000.0 / per_window));
        // The smallest candidate wins, so the fastest row sets the scale. With no data the span
        // stays 0 and ChangeXScale raises it to its minimum of 10.
        if (!any || candidate < span) span = candidate;
        any = true;
    }
    ChangeXScale(GraphSetting.x_left, span);
    ShowNewScale(true);
    return 0;
}

int SCALE_FILE_F(int, int, int event, void*, int, int)
{
    if (!Commit(event) || DataOn.load() == 0) return 0;
    std::int64_t span = 0;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        const double per_window = static_cast<double>(d.kadr_rate) * WindowSetting.x_div_n;
        if (!d.data_present || per_window <= 0.0) continue;
        const std::int64_t candidate = NativeSpan(static_cast<double>(d.kadrs_inputed) * 10000.0 / per_window);
        // Here the largest candidate wins, so the longest record fits: 100,000 frames at a rate of
        // 2 over 10 divisions need 50,000,000 per division.
        if (candidate > span) span = candidate;
    }
    GraphSetting.x_left = 0;
    ChangeXScale(0, span);
    ShowNewScale(true);
    return 0;
}

// ---- Navigation ----------------------------------------------------------------

void SetSlaider()
{
    if (panelHandle <= 0) return;
    SetCtrlVal(panelHandle, MAINPANEL_SLIDER, NativeToDiv(static_cast<std::uint64_t>(GraphSetting.x_left)));
}

void ConfigSlaider()
{
    // The slider range is left alone during a run.
    if (run_mode.load() != 0) return;
    std::uint64_t total = 0;
    const int row = SegmentIndex;
    if (row >= 0 && row < MaxDevices && DevicesTree[row].kadr_rate > 0.0f)
        total = static_cast<std::uint64_t>(NativeSpan(static_cast<double>(DevicesTree[row].kadrs_inputed) * 10000.0 /
                                                      static_cast<double>(DevicesTree[row].kadr_rate)));
    const std::uint64_t half = static_cast<std::uint64_t>(VisibleWidth()) / 2;
    // The range stops half a window before the end of the record, so at the far right the last
    // frame stands mid-window. A total of 100000 and a width of 40000 give a maximum of 80000.
    const std::uint64_t maximum = total > half ? total - half : 0;
    double shown = NativeToDiv(maximum);
    // A maximum of 0 would leave the slider without any range, so it gets 1 instead.
    if (shown == 0.0) shown = 1.0;
    if (panelHandle > 0) SetCtrlAttribute(panelHandle, MAINPANEL_SLIDER, ATTR_MAX_VALUE, shown);
    // The position is set after the maximum, so it is placed within the new range.
    SetSlaider();
}

int SLAIDER_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_VAL_CHANGED) return 0;
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    // The slider works in the display unit, as SetSlaider writes it, so the value is converted
    // back to native units.
    GraphSetting.x_left = static_cast<std::int64_t>(DivToNative(value));
    RedrawGraphs();
    return 0;
}

int GOTO_BEGIN_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    GraphSetting.x_left = 0;
    RedrawGraphs();
    return 0;
}

int GOTO_END_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    GoToEnd();
    RedrawGraphs();
    return 0;
}

int GOTO_LEFT_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    const std::int64_t width = VisibleWidth();
    // Moves one full window back and stops at 0 instead of going negative.
    GraphSetting.x_left = GraphSetting.x_left > width ? GraphSetting.x_left - width : 0;
    RedrawGraphs();
    return 0;
}

int GOTO_RIGHT_F(int, int, int event, void*, int, int)
{
    if (!Commit(event)) return 0;
    const std::int64_t width = VisibleWidth();
    const std::int64_t left = GraphSetting.x_left + width;
    // If the next window would pass the end, the view is aligned with the end instead. With a
    // length of 100000, a width of 30000 and a left edge of 50000, the next window would reach
    // 110000, so the left edge becomes 70000.
    if (left + width > HeaderLength())
        GoToEnd();
    else
        GraphSetting.x_left = left;
    RedrawGraphs();
    return 0;
}
