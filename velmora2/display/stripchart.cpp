#include "display/stripchart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/graph.h"
#include "display/window.h"
#include "shared/main_state.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "shared/segments_table.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"

const char* const Strip1String[2] = {
    "Масштаб по X изменен на минимально возможный.",
    "X scale was adjusted to maximum possible resolution",
};

// Marks of the strip charts: 1 paused, 2 resumed, 3 started, 4 a segment
// (its number follows the text).
const char* const Strip2String[10] = {
    "", "Запись приостановлена", "Запись продолжена", "Запись запущена", "Сегмент ",
    "", "Recording paused", "Recording resumed", "Recording started", "Segment "};

StripChartHooks StripChartCalls;

char StripSegmentText[64] = {};

std::int32_t XScaleChangeFlag = 0;
std::int32_t WindowChangeFlag = 0;
std::int32_t WindowChangeIndex = 0;

std::int64_t StripSampleIndexArray[MaxDevices] = {};
std::int64_t StripStepArray[MaxDevices] = {};
std::int64_t StripStepSamplesArray[MaxDevices] = {};
std::int64_t StripLastFrameArray[MaxDevices] = {};
std::int32_t StripLastPlotArray[MaxDevices] = {};
double StripOffsetArray[MaxDevices][StripFramePositions] = {};
double StripScaleArray[MaxDevices][StripFramePositions] = {};
double StripZeroArray[MaxDevices][StripFramePositions] = {};

std::int32_t ChannelNForWindows[MaxDevices][MaxGraphWindows] = {};
std::int32_t ChannelIndexForWindows[MaxDevices][MaxGraphWindows][MaxDeviceChannels] = {};
std::int32_t ChannelOffsetForWindows[MaxDevices][MaxGraphWindows][MaxDeviceChannels] = {};

PlotRealTimeStr PlotRealTimeArray[PlotRealTimeRecords] = {};
std::int32_t PlotRealTimeBegin = 0;
std::int32_t PlotRealTimeEnd = 0;

std::int32_t StripBatchCount = 0;
std::int32_t StripOneWindow = 0;
std::int32_t StripWindowsN = 1;

namespace {

// The text of strip mark `event` (1 paused, 2 resumed, 3 started, 4 a new
// segment with its number).
const char* StripMarkText(int event)
{
    constexpr int SegmentMark = 4;
    if (event == SegmentMark) return StripSegmentText;
    return event >= 1 && event < SegmentMark ? Msg(Strip2String, static_cast<std::size_t>(event)) : "";
}

// The newest plot record of a row while it still grows: its points, kept so
// that a batch too short for a record of its own is drawn into it.
struct OpenStrip {
    int record = -1;
    std::int64_t first_frame = 0;
    std::vector<double> x;
    std::array<std::vector<double>, MaxDeviceChannels> y;
};
std::array<OpenStrip, MaxDevices> OpenStrips;

constexpr int PluginViewKind = 3;
constexpr int AbsoluteTimeUnit = 6;
constexpr double MinFramesOnScreen = 45.0;  // fewer fires the correction
constexpr double TargetFramesOnScreen = 50.0;
constexpr double FramesForEveryPoint = 10000.0; // up to this many frames, every frame is drawn

// Doubles outside the range of uint64 (negative, huge, not a number) would
// make the conversion undefined; they become 0 or the largest count.
std::uint64_t ToUnsigned(double value)
{
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709549568.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::uint64_t ScreenSpanNative()
{
    return static_cast<std::uint64_t>(WindowSetting.x_div_n) * static_cast<std::uint64_t>(GraphSetting.time_per_div);
}

// Frames of a row that fit into `native` units; 0 for a row without a frame period.
double FramesIn(double native, const DeviceTreeStr& d)
{
    return d.kadr_period > 0.0 ? native / (10.0 * d.kadr_period) : 0.0;
}

// X of frame `frame` of a row in the current unit.
double FrameX(std::uint64_t frame, const DeviceTreeStr& d)
{
    return NativeToDiv(ToUnsigned(static_cast<double>(frame) * 10.0 * d.kadr_period));
}

int DrawnGraph(int w) { return GraphHandle[w]; }

void SetXRangeOfDrawnWindows(double left, double right)
{
    for (int w = 0; w < StripWindowsN; ++w)
        SetAxisScalingMode(GraphPanel, DrawnGraph(w), VAL_XAXIS, VAL_MANUAL, left, right);
}

void XRangeOfWindow0(double* xmin, double* xmax)
{
    int mode = 0;
    *xmin = 0.0;
    *xmax = 0.0;
    GetAxisScalingMode(GraphPanel, DrawnGraph(0), VAL_XAXIS, &mode, xmin, xmax);
}

// The span from window 0's left edge, applied to every drawn window.
void KeepLeftEdgeApplySpan()
{
    double xmin = 0.0, xmax = 0.0;
    XRangeOfWindow0(&xmin, &xmax);
    SetXRangeOfDrawnWindows(xmin, xmin + NativeToDiv(ScreenSpanNative()));
}

void SetLeftYScaling(int graph, int w)
{
    if (WindowSetting.autoscale[w])
        SetAxisScalingMode(GraphPanel, graph, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0.0, 0.0);
    else
        SetAxisScalingMode(GraphPanel, graph, VAL_LEFT_YAXIS, VAL_MANUAL, WindowSetting.y_min[w], WindowSetting.y_max[w]);
}

bool Drawable(const DeviceTreeStr& d) { return d.in_run != 0 && d.nch > 0; }

// A row without a frame period has no place on the time axis: no scale
// shows it with more or fewer frames, so it neither fires the correction
// nor sets its scale.
bool HasFramePeriod(const DeviceTreeStr& d) { return d.kadr_period > 0.0 && std::isfinite(d.kadr_period); }

void SetDecimationStep(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const double frames = FramesIn(static_cast<double>(ScreenSpanNative()), d);
    StripStepArray[row] = frames > FramesForEveryPoint ? static_cast<std::int64_t>(ToUnsigned(frames / 1000.0)) : 1;
    if (StripStepArray[row] < 1) StripStepArray[row] = 1;
    StripStepSamplesArray[row] = static_cast<std::int64_t>(d.nch) * StripStepArray[row];
}

// Which channels of the row go into which window, at which frame position,
// with which conversion coefficients.
void BuildChannelTables(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    std::fill(std::begin(ChannelNForWindows[row]), std::end(ChannelNForWindows[row]), 0);
    int position = 0;
    for (int c = 0; c < d.nch_max && c < MaxDeviceChannels; ++c) {
        if (d.single_ended == 0 && c >= 16) break; // a differential board uses only the first half
        if (!d.chan_on[c]) continue;              // not in the frame at all
        if (d.chan_window[c] <= 0 || d.chan_window[c] > MaxGraphWindows) {
            ++position; // in the frame but not drawn
            continue;
        }
        const int w = d.chan_window[c] - 1;
        const int i = ChannelNForWindows[row][w];
        d.chart_chan_n += 1;
        ChannelIndexForWindows[row][w][i] = c;
        ChannelOffsetForWindows[row][w][i] = position;
        ChannelNForWindows[row][w] += 1;
        if (position < StripFramePositions)
            GetCalibr(1, d.chan_format[c], c, d.range[c], &StripOffsetArray[row][position],
                      &StripScaleArray[row][position], &StripZeroArray[row][position], row);
        ++position;
    }
}

void ResetRow(int row)
{
    StripSampleIndexArray[row] = 0;
    RealTimeFirstIndexArray[row] = 0;
    RealTimeOveflowFlagArray[row] = 0;
    RealTimeIndexArray[row] = 0;
    StripLastPlotArray[row] = -1;
    StripLastFrameArray[row] = 0;
    DevicesTree[row].chart_chan_n = 0;
    UpdateStripFirstFlag[row] = 0;
    OpenStrips[static_cast<std::size_t>(row)] = OpenStrip{};
}

// The warning goes with a scale that really changed: a first step that
// finds nothing it can correct (or a second first step of the same run)
// leaves the user alone.
void CheckMinPoints()
{
    if (!TestForMinPoints()) return;
    const std::int64_t before = GraphSetting.time_per_div;
    std::int64_t scale = before;
    CorrectMinPoints(&scale);
    ChangeXScale(GraphSetting.x_left_history[0], scale);
    if (StripChartCalls.redraw_x_scale) StripChartCalls.redraw_x_scale();
    KeepLeftEdgeApplySpan();
    if (GraphSetting.time_per_div != before) CustomErrorWarning(Msg(Strip1String), &ShowErrorMessageRescale);
}

void FirstStep()
{
    XScaleChangeFlag = 0;
    StripOneWindow = SpecWindow != 0 && WindowSetting.spec_window_kind == PluginViewKind ? 1 : 0;
    StripWindowsN = StripOneWindow ? 1 : std::clamp(NWindow, 1, MaxGraphWindows);
    for (int w = 0; w < StripWindowsN; ++w) DeleteGraphPlot(GraphPanel, DrawnGraph(w), -1, VAL_IMMEDIATE_DRAW);
    if (StripOneWindow)
        SetAxisScalingMode(GraphPanel, DrawnGraph(0), VAL_XAXIS, VAL_MANUAL, 0.0, NativeToDiv(ScreenSpanNative()));
    CheckMinPoints();
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run) continue;
        ResetRow(row);
        SetDecimationStep(row);
        BuildChannelTables(row);
    }
    StripBatchCount = 0;
    PlotRealTimeBegin = 0;
    PlotRealTimeEnd = 0;
    if (WindowSetting.x_units == AbsoluteTimeUnit) {
        const char* start = TimeS;
        SecondsOffset = StripChartCalls.convert_time_string_to_seconds
                            ? StripChartCalls.convert_time_string_to_seconds(start)
                            : 0.0;
        for (int w = 0; w < StripWindowsN; ++w)
            SetCtrlAttribute(GraphPanel, DrawnGraph(w), ATTR_XAXIS_OFFSET, SecondsOffset);
    }
}

void ApplyXScaleChange()
{
    if (!XScaleChangeFlag) return;
    XScaleChangeFlag = 0;
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run) SetDecimationStep(row);
    KeepLeftEdgeApplySpan();
}

void ApplyWindowChange()
{
    if (!WindowChangeFlag) return;
    WindowChangeFlag = 0;
    const int w = WindowChangeIndex;
    if (w < 0 || w >= MaxGraphWindows) return;
    SetLeftYScaling(DrawnGraph(w), w);
    SetCtrlAttribute(GraphPanel, DrawnGraph(w), ATTR_PLOT_BGCOLOR, WindowSetting.back_color[w]);
}

void DrawTextMark()
{
    const int event = StripTextEvent.load();
    if (event == 0) return;
    const double x = StripTextLastX.load();
    for (int w = 0; w < StripWindowsN; ++w) {
        int mode = 0;
        double ymin = 0.0, ymax = 0.0;
        GetAxisScalingMode(GraphPanel, DrawnGraph(w), VAL_LEFT_YAXIS, &mode, &ymin, &ymax);
        if (w == 0) {
            const char* text = StripMarkText(event);
            PlotText(GraphPanel, DrawnGraph(w), x, ymax, text, VAL_APP_META_FONT, SegmentsColor, VAL_TRANSPARENT);
        }
        PlotLine(GraphPanel, DrawnGraph(w), x, ymin, x, ymax, SegmentsColor);
    }
    StripTextEvent = 0;
}

// The frame range [first, last) of a batch and whether it is drawn.
struct Batch {
    std::int64_t first = 0;
    std::int64_t last = 0;
    double xmin = 0.0;
    bool draw = false;
};

// Where a batch lies on the chart, with scrolling and clipping at the left.
Batch PlaceBatch(int row, std::int64_t frames)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int64_t step = StripStepArray[row];
    Batch b;
    double xmax = 0.0;
    XRangeOfWindow0(&b.xmin, &xmax);
    b.first = StripSampleIndexArray[row] / d.nch;
    b.last = b.first + frames;
    const double x_last = FrameX(static_cast<std::uint64_t>(b.last), d);
    const auto right_frame = static_cast<std::int64_t>(
        std::min<std::uint64_t>(ToUnsigned(FramesIn(static_cast<double>(DivToNative(xmax)), d)),
                                std::numeric_limits<std::int64_t>::max()));
    if (StripBatchCount == 1) {
        // The very first batch of the run starts the strips at the left
        // edge: clamped to the screen, never scrolled.
        b.last = std::min(b.last, right_frame);
        b.draw = true;
        return b;
    }
    if (b.last < StripLastFrameArray[row] + step) return b;
    const std::int64_t q = std::max<std::int64_t>(frames / step, 1);
    const std::int64_t aligned = b.last - q * step;
    b.first = aligned >= b.first ? aligned : aligned + step;
    if (right_frame < b.last) {
        b.xmin = x_last - NativeToDiv(ScreenSpanNative());
        SetXRangeOfDrawnWindows(b.xmin, x_last);
    }
    const auto left_frame = static_cast<std::int64_t>(std::min<std::uint64_t>(
        ToUnsigned(FramesIn(static_cast<double>(DivToNative(b.xmin)), d)), std::numeric_limits<std::int64_t>::max()));
    if (b.last <= left_frame) return b;
    if (b.first < left_frame) {
        const std::int64_t ql = std::max<std::int64_t>((b.last - left_frame) / step, 1);
        const std::int64_t c = b.last - ql * step;
        if (b.first < c) b.first = c;
    }
    b.draw = true;
    return b;
}

// The fewest frames a plot record of `row` spans. Every batch on a screen
// of a long span would otherwise take a record of the ring of its own, and
// the ring would fill long before the screen does: the strips would stop
// until the screen scrolls. Half the ring shares one screen among the drawn
// rows; the other half holds the records that scroll off at the left.
std::int64_t MinRecordFrames(int row)
{
    int rows = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run && DevicesTree[r].chart_chan_n > 0) ++rows;
    const double records_per_screen = (PlotRealTimeRecords - 1) / (2.0 * std::max(rows, 1));
    const double frames = FramesIn(static_cast<double>(ScreenSpanNative()), DevicesTree[row]);
    return static_cast<std::int64_t>(std::min(std::ceil(frames / records_per_screen), 1e18));
}

// The newest record of `row` takes the batch starting at `first` while it
// spans fewer frames than a record must and is still on the screen.
bool GrowsOpenRecord(int row, std::int64_t first, double x_left)
{
    const OpenStrip& open = OpenStrips[static_cast<std::size_t>(row)];
    const int previous = StripLastPlotArray[row];
    return previous >= 0 && open.record == previous && !(PlotRealTimeArray[previous].x_last < x_left) &&
           first - open.first_frame < MinRecordFrames(row);
}

void DeleteRecordPlots(PlotRealTimeStr& record)
{
    for (int k = 0; k < MaxDeviceChannels; ++k) {
        if (record.plot_handle[k] != -1)
            DeleteGraphPlot(GraphPanel, record.graph_handle[k], record.plot_handle[k], VAL_DELAYED_DRAW);
        record.plot_handle[k] = -1;
    }
}

// One plot per drawn channel, joined to the previous batch: a new record,
// or the newest one drawn again with the batch added.
void DrawBatch(int row, const Batch& b, std::int64_t read_position)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int64_t step = StripStepArray[row];
    const std::int64_t m = std::clamp<std::int64_t>((b.last - b.first) / step, 1, StripMaxPoints);
    const std::int64_t skip = (b.first - StripSampleIndexArray[row] / d.nch) * d.nch;
    DeleteOldPlots(b.xmin);
    const bool grow = GrowsOpenRecord(row, b.first, b.xmin);
    if (!grow && GetPlotRealArrayFree() == 0) return;

    OpenStrip& open = OpenStrips[static_cast<std::size_t>(row)];
    const int previous = StripLastPlotArray[row];
    const int e = grow ? previous : PlotRealTimeEnd;
    PlotRealTimeStr& record = PlotRealTimeArray[e];
    if (grow) {
        DeleteRecordPlots(record);
    } else {
        open.record = e;
        open.first_frame = b.first;
        open.x.assign(1, previous >= 0 ? PlotRealTimeArray[previous].x_last : 0.0);
        for (int k = 0; k < MaxDeviceChannels; ++k)
            open.y[static_cast<std::size_t>(k)].assign(1, previous >= 0 ? PlotRealTimeArray[previous].y_last[k] : 0.0);
        std::fill(std::begin(record.plot_handle), std::end(record.plot_handle), -1);
        std::fill(std::begin(record.graph_handle), std::end(record.graph_handle), 0);
        record.row = row;
    }
    for (std::int64_t i = 1; i <= m; ++i) open.x.push_back(FrameX(static_cast<std::uint64_t>(b.first + step * (i - 1)), d));
    StripLastFrameArray[row] = b.first + m + 1;

    const DeviceMemoryStr& memory = Memory[row];
    const std::int64_t length = memory.display_ring_len;
    const int format = CatalogueOf(d).data_format;
    const int points = static_cast<int>(open.x.size());
    int k = 0;
    for (int w = 0; w < StripWindowsN; ++w) {
        for (int j = 0; j < ChannelNForWindows[row][w] && k < MaxDeviceChannels; ++j, ++k) {
            const int c = ChannelIndexForWindows[row][w][j];
            const int p = ChannelOffsetForWindows[row][w][j];
            std::vector<double>& y = open.y[static_cast<std::size_t>(k)];
            const double offset = p < StripFramePositions ? StripOffsetArray[row][p] : 0.0;
            const double scale = p < StripFramePositions ? StripScaleArray[row][p] : 1.0;
            const double zero = p < StripFramePositions ? StripZeroArray[row][p] : 0.0;
            std::int64_t index = p + read_position + skip;
            for (std::int64_t i = 1; i <= m; ++i) {
                while (index >= length) index -= length;
                const double code = GetDoubleValueType(memory.display_ring.get(), index, format);
                y.push_back(offset + scale * (zero + code));
                index += StripStepSamplesArray[row];
            }
            const int graph = DrawnGraph(w);
            const bool right = d.chan_right_axis[c] == 1;
            if (right) SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
            const int plot = PlotXY(GraphPanel, graph, open.x.data(), y.data(), points, VAL_DOUBLE, VAL_DOUBLE,
                                    d.chan_plot_style[c], d.chan_point_style[c], d.chan_line_style[c], 1,
                                    d.chan_color[c]);
            if (right) SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
            record.graph_handle[k] = graph;
            record.plot_handle[k] = plot > 0 ? plot : -1;
            record.y_last[k] = y.back();
        }
    }
    StripLastPlotArray[row] = e;
    record.x_last = open.x.back();
    if (!grow) PlotRealTimeEnd = e + 1 == PlotRealTimeRecords ? 0 : e + 1;
}

void BatchStep(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int64_t length = Memory[row].display_ring_len;
    const std::int64_t w = DataRealTimeIndexArray[row].load();
    const std::int64_t r = RealTimeIndexArray[row].load();
    if (r == w || length <= 0 || !Memory[row].display_ring) return;

    StripBatchCount += 1;
    if (UpdateStripFirstFlag[row].load()) {
        UpdateStripFirstFlag[row] = 0;
        StripSampleIndexArray[row] = RealTimeFirstIndexArray[row].load();
    }
    const std::int64_t samples = r < w ? w - r : length - r + w;
    const std::int64_t frames = samples / d.nch;
    if (frames < 2 || frames / StripStepArray[row] == 0) return; // left for a later step

    const Batch b = PlaceBatch(row, frames);
    if (b.draw) DrawBatch(row, b, r);

    // A batch that was not drawn is consumed all the same.
    std::int64_t next = r + frames * d.nch;
    if (next >= length) next -= length;
    RealTimeIndexArray[row] = next;
    StripSampleIndexArray[row] += frames * d.nch;
}

void OverflowCheck(int row)
{
    if (RealTimeOveflowFlagArray[row].load() == 0) return;
    StripSampleIndexArray[row] = RealTimeFirstIndexArray[row].load();
    // Clearing the flag lets the acquisition thread restart the ring.
    RealTimeOveflowFlagArray[row] = 0;
}

void IncrementalStep()
{
    ApplyXScaleChange();
    ApplyWindowChange();
    DrawTextMark();
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run) continue;
        if (DevicesTree[row].nch > 0) BatchStep(row);
        OverflowCheck(row);
    }
}

void SetRightAxis(int graph, int w)
{
    const WindowSettingStr& s = WindowSetting;
    SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    if (s.right_axis_on[w]) {
        SetCtrlAttribute(GraphPanel, graph, ATTR_YLABEL_VISIBLE, 1);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YNAME, text::Cp1251ToUtf8(s.right_y_name[w]).c_str());
        SetCtrlAttribute(GraphPanel, graph, ATTR_YGRID_VISIBLE, s.right_grid[w] != 2 ? 1 : 0);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YFINE_GRID_VISIBLE, s.right_grid[w] != 0 ? 1 : 0);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YDIVISIONS, s.right_divisions[w] == 0 ? -1 : s.right_divisions[w]);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YMAP_MODE, s.right_log_scale[w] != 0 ? VAL_LOG : VAL_LINEAR);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YPRECISION, s.y_label_digits);
        if (s.right_autoscale[w])
            SetAxisScalingMode(GraphPanel, graph, VAL_RIGHT_YAXIS, VAL_AUTOSCALE, 0.0, 0.0);
        else
            SetAxisScalingMode(GraphPanel, graph, VAL_RIGHT_YAXIS, VAL_MANUAL, s.right_y_min[w], s.right_y_max[w]);
    }
    SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
}

} // namespace

// ---------------------------------------------------------------------------

void CreateCharts()
{
    const WindowSettingStr& s = WindowSetting;
    if (SpecWindow != 0 && s.spec_window_kind == PluginViewKind) return;

    CursorGraphHandle = 0;
    for (auto& g : GraphHandle) {
        if (g != 0) DiscardCtrl(GraphPanel, g);
        g = 0;
    }
    for (auto& h : SplitCtrlHandle) {
        if (h != 0) DiscardCtrl(GraphPanel, h);
        h = 0;
    }

    int band = 0, panel_height = 0, panel_width = 0;
    GetPanelAttribute(GraphPanel, ATTR_TITLEBAR_THICKNESS, &band);
    GetPanelAttribute(GraphPanel, ATTR_HEIGHT, &panel_height);
    GetPanelAttribute(GraphPanel, ATTR_WIDTH, &panel_width);

    const int windows = std::clamp(s.windows_n, 1, MaxGraphWindows);
    // The strips stand 5 pixels in from the page's left edge and keep as
    // much to its right one, as the graphs of a record do: a strip as wide
    // as the page would lose its last time label under the page's edge.
    const int width = std::min(static_cast<int>(panel_width * (s.show_legend ? 85.0 : 100.0) / 100.0), panel_width - 10);
    const int base_height = static_cast<int>((panel_height - band - 5) * 99.0 / 100.0 / windows);
    const int total_height = base_height * windows;
    bool some_right_axis = false;
    for (int w = 0; w < windows; ++w) some_right_axis = some_right_axis || s.right_axis_on[w] != 0;
    NWindow = windows;

    int top = band + 10;
    for (int w = 0; w < windows; ++w) {
        int height = base_height;
        if (windows > 1 && NotEqualWindows) height = static_cast<int>(total_height * NotEqualK[w]);
        const int graph = NewCtrl(GraphPanel, CTRL_GRAPH, "", top, 5);
        GraphHandle[w] = graph;
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1173, 0);
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1151, 0);
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1143, 1);
        SetCtrlAttribute(GraphPanel, graph, ATTR_HEIGHT, height);
        SetCtrlAttribute(GraphPanel, graph, ATTR_WIDTH, width);
        SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_BGCOLOR, s.back_color[w]);
        SetCtrlAttribute(GraphPanel, graph, ATTR_YPRECISION, s.y_label_digits);
        SetCtrlAttribute(GraphPanel, graph, ATTR_XPRECISION, s.x_label_digits);
        SetCtrlAttribute(GraphPanel, graph, ATTR_XDIVISIONS, s.x_div_n);
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1144, 1);
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1157, 0);
        SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_KEPT_1139, 1);
        int area_width = some_right_axis ? width - 2 * AxeYLeft : width - AxeYLeft - 25;
        if (ShowTimeMs && s.x_units > 4) area_width -= 10;
        SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_WIDTH, area_width);
        SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_LEFT, AxeYLeft);
        InstallCtrlCallback(GraphPanel, graph, StripCallback, nullptr);
        if (!WindowNameRight)
            SetCtrlAttribute(GraphPanel, graph, ATTR_GRAPH_TITLE, text::Cp1251ToUtf8(s.window_name[w]).c_str());

        SetRightAxis(graph, w);

        const bool last = w == windows - 1;
        int k = WindowNameRight == 0 ? 1 : 0;
        if (WindowLastXAxe == 0 || last) k += s.x_units == AbsoluteTimeUnit ? 2 : 1;
        SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_HEIGHT, height - 22 - 14 * k);
        if (WindowLastXAxe && windows > 1 && !last) SetCtrlAttribute(GraphPanel, graph, ATTR_XLABEL_VISIBLE, 0);

        SetLeftYScaling(graph, w);
        SetAxisScalingMode(GraphPanel, graph, VAL_XAXIS, VAL_MANUAL, 0.0, NativeToDiv(ScreenSpanNative()));
        if (s.x_units >= 5)
            SetCtrlAttribute(GraphPanel, graph, ATTR_XFORMAT,
                             s.x_units == 5 ? VAL_RELATIVE_TIME_FORMAT : VAL_ABSOLUTE_TIME_FORMAT);
        SetCtrlAttribute(GraphPanel, graph, ATTR_XAXIS_OFFSET, s.x_units == AbsoluteTimeUnit ? SecondsOffset : 0.0);
        if (StripChartCalls.set_time_axe_format) StripChartCalls.set_time_axe_format(graph, 1);
        top += height;
    }
    ProcessDrawEvents();
}

int ChartThread(int first)
{
    if (first)
        FirstStep();
    else
        IncrementalStep();
    return 0;
}

void EraseStripCharts()
{
    for (int w = 0; w < std::clamp(NWindow, 0, MaxGraphWindows); ++w)
        if (GraphHandle[w] > 0) DeleteGraphPlot(GraphPanel, GraphHandle[w], -1, VAL_IMMEDIATE_DRAW);
    // The batches' plots are gone with them.
    for (int i = 0; i < PlotRealTimeRecords; ++i)
        for (std::int32_t& plot : PlotRealTimeArray[i].plot_handle) plot = -1;
}

int TestForMinPoints()
{
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (!Drawable(d) || !HasFramePeriod(d)) continue;
        const double frames = FramesIn(static_cast<double>(ScreenSpanNative()), d);
        if (static_cast<double>(ToUnsigned(frames)) < MinFramesOnScreen) return 1;
    }
    return 0;
}

int CorrectMinPoints(std::int64_t* scale)
{
    int changed = 0;
    const int divisions = WindowSetting.x_div_n;
    if (divisions <= 0) return 0;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (!Drawable(d) || !HasFramePeriod(d)) continue;
        const double frames = static_cast<double>(divisions) * static_cast<double>(*scale) / (10.0 * d.kadr_period);
        if (frames < TargetFramesOnScreen) {
            // Never beyond the largest span the X scale takes: a span it
            // refused would leave the scale as it was.
            const double wanted = 10.0 * TargetFramesOnScreen * d.kadr_period / divisions;
            *scale = static_cast<std::int64_t>(std::min(ToUnsigned(wanted), static_cast<std::uint64_t>(MaxTimePerDiv)));
            changed = 1;
        }
    }
    return changed;
}

int GetPlotRealArrayFree()
{
    const int used = PlotRealTimeBegin <= PlotRealTimeEnd ? PlotRealTimeEnd - PlotRealTimeBegin
                                                          : PlotRealTimeRecords - (PlotRealTimeBegin - PlotRealTimeEnd);
    // One record always stays unused: a ring filled to the last record would
    // have Begin == End and read as empty.
    return PlotRealTimeRecords - 1 - used;
}

int DeleteOldPlots(double x_left)
{
    if (PlotRealTimeBegin == PlotRealTimeEnd) return 0;
    auto clear = [x_left](int i) {
        PlotRealTimeStr& record = PlotRealTimeArray[i];
        if (!(record.x_last < x_left)) return false;
        const int plots = std::min(DevicesTree[record.row].chart_chan_n, MaxDeviceChannels);
        for (int k = 0; k < plots && record.plot_handle[k] != -1; ++k) {
            DeleteGraphPlot(GraphPanel, record.graph_handle[k], record.plot_handle[k], VAL_DELAYED_DRAW);
            record.plot_handle[k] = -1;
        }
        return true;
    };
    bool at_begin = true;
    for (int i = PlotRealTimeBegin; i != PlotRealTimeEnd; i = i + 1 == PlotRealTimeRecords ? 0 : i + 1) {
        const bool cleared = clear(i);
        if (cleared && at_begin && i == PlotRealTimeBegin)
            PlotRealTimeBegin = PlotRealTimeBegin + 1 == PlotRealTimeRecords ? 0 : PlotRealTimeBegin + 1;
        else
            at_begin = false;
    }
    return 0;
}

int StripCallback(int, int control, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_RIGHT_CLICK) return 0;
    int window = MaxGraphWindows;
    for (int w = 0; w < MaxGraphWindows; ++w)
        if (GraphHandle[w] == control) {
            window = w;
            break;
        }
    RunWindowOneChannelMenu(window, eventData1, eventData2);
    return 0;
}

