// The graph cursors: one per plot, all at the common cursor position, and
// the indicators of the main panel that follow it.
#include "display/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "velmora_uir.h"

// The common cursor position is the state every cursor routine shares. EnableCursor puts it in the
// middle of the axes, a drag on a graph stores the dragged cursor's place here, and
// UpdateCursorInfo then spreads X to the other cursors, the legends, the block length and the
// segment list. CursorGraphHandle names the graph the position belongs to, so the two must be set
// together before UpdateCursorInfo runs.
double CursorXPosition = 0.0;
double CursorYPosition = 0.0;

// Value initialisation clears the whole structure first, so only the handles need a second pass; 0
// would not do for them because -1 is the mark for no plot.
BlockPlotSettingStr NoBlockPlots()
{
    BlockPlotSettingStr b{};
    for (int w = 0; w < MaxGraphWindows; ++w) {
        b.area_plot[w] = b.start_line[w] = b.end_line[w] = b.start_caption[w] = b.end_caption[w] = -1;
        std::fill(std::begin(b.start_values[w]), std::end(b.start_values[w]), -1);
        std::fill(std::begin(b.end_values[w]), std::end(b.end_values[w]), -1);
    }
    b.start_time_label = b.end_time_label = -1;
    return b;
}

BlockPlotSettingStr BlockPlotSetting = NoBlockPlots();
// Both flags start at 0, which keeps the block length off the panel and the borders out of reach
// of the pointer until a block has been marked.
std::uint8_t BlockStartReady = 0;
std::uint8_t BlockEndReady = 0;

namespace {

bool PluginViewShown() { return WindowSetting.spec_window_on && WindowSetting.spec_window_kind == SpecKindPlugin; }
bool ZoomShown() { return SpecWindow && WindowSetting.spec_window_kind == SpecKindZoom; }

// Graph slots that carry cursors and legends: with a side window only slot 0.
int CursorSlots() { return SpecWindow ? std::min(NWindow, 1) : std::clamp(NWindow, 0, MaxGraphWindows); }
// Graph handles are indexed by slot but plots and scales by window. With a side window, slot 0
// shows whichever window GetFirstWindowIndex picks, so the two indices can differ.
int WindowOfSlot(int slot) { return SpecWindow ? GetFirstWindowIndex() : slot; }

// The clamp keeps loops over plots inside the per-window tables whatever count is stored.
int PlotsOfWindow(int window) { return std::clamp(PlotSetting.plot_count[window], 0, MaxPlotsPerWindow); }

void DimInsertMark()
{
    if (MenuHandle <= 0) return;
    SetMenuBarAttribute(MenuHandle, MAINBAR_SEGMENTS_INSERTMARK, ATTR_DIMMED,
                        !(WindowSetting.cursors_on && DataOn.load()));
}

int CursorColour(int window, int plot)
{
    if (!WindowSetting.cursor_chan_color) return WindowSetting.cursors_color;
    const int ch = PlotSetting.plot_channel[window][plot];
    // Only channels below LegacyChannels have an entry in this colour table; a higher or negative
    // channel number falls back to the common cursor colour.
    return ch >= 0 && ch < LegacyChannels ? ChannelSetting.chan_color[ch] : WindowSetting.cursors_color;
}

void ShowSegmentOfCursor(double x)
{
    const int n = std::min(SegmentsN.load(), MaxSegments);
    if (n <= 1 || SegmentIndex < 0 || SegmentIndex >= MaxDevices) return;
    const auto k = static_cast<std::int64_t>(GetIndexFromTimeIndex(x, SegmentIndex));
    for (int s = 0; s < n; ++s) {
        const SegmentStr* seg = SegmentsNew[s][SegmentIndex].get();
        // The first segment that ends after frame k wins, which relies on segments standing in
        // ascending order. With segments of 100 and 150 frames starting at 0 and 100, k = 100
        // fails the first (0 + 100 <= 100) and selects the second. A cursor beyond the last
        // segment leaves the list as it is.
        if (seg == nullptr || seg->seg_first_frame + seg->seg_length <= k) continue;
        int shown = -1;
        GetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, &shown);
        if (shown != s) SetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, s);
        return;
    }
}

} // namespace

void CursorLegendText(double value, int precision, const char* name, char* text, int size)
{
    // One digit of precision, as the legends always had.
    char format[] = "%.3f %s";
    // Index 2 is the digit in "%.3f %s". The clamp keeps it a single character: a precision of 12
    // becomes '9' and -1 becomes '0'.
    format[2] = static_cast<char>('0' + std::clamp(precision, 0, 9));
    std::snprintf(text, static_cast<std::size_t>(size), format, value, name);
}

void EnableCursor()
{
    if (PluginViewShown()) return;
    DimInsertMark();
    const int slots = CursorSlots();
    if (!WindowSetting.cursors_on || ZoomShown()) {
        // The zoom view carries no cursors, the same as when they are switched off, so
        // CursorXPosition keeps its last value.
        for (int w = 0; w < slots; ++w)
            if (GraphHandle[w] > 0) SetCtrlAttribute(GraphPanel, GraphHandle[w], ATTR_NUM_CURSORS, 0);
        return;
    }
    for (int w = 0; w < slots; ++w) {
        const int graph = GraphHandle[w];
        if (graph <= 0) continue;
        const int window = WindowOfSlot(w);
        const int plots = PlotsOfWindow(window);
        SetCtrlAttribute(GraphPanel, graph, ATTR_NUM_CURSORS, plots);
        for (int j = 0; j < plots; ++j) {
            // The clamp guards the index into CursorPointStyles, which has three entries.
            const int type = std::clamp(WindowSetting.cursor_type, 0, 2);
            // Cursors are numbered from 1 and plots from 0, hence j + 1 throughout.
            SetCursorAttribute(GraphPanel, graph, j + 1, ATTR_CURSOR_POINT_STYLE, CursorPointStyles[type]);
            SetCursorAttribute(GraphPanel, graph, j + 1, ATTR_CROSS_HAIR_STYLE, WindowSetting.cursor_target);
            SetCursorAttribute(GraphPanel, graph, j + 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT);
            SetCursorAttribute(GraphPanel, graph, j + 1, ATTR_CURSOR_COLOR, CursorColour(window, j));
        }
    }
    CursorGraphHandle = GraphHandle[0];
    if (CursorGraphHandle <= 0) return;
    int mode = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    GetAxisScalingMode(GraphPanel, CursorGraphHandle, VAL_XAXIS, &mode, &xmin, &xmax);
    GetAxisScalingMode(GraphPanel, CursorGraphHandle, VAL_LEFT_YAXIS, &mode, &ymin, &ymax);
    // The cursor starts in the middle of the visible range: an X axis from 2 to 10 gives 6.
    CursorXPosition = (xmin + xmax) / 2.0;
    CursorYPosition = (ymin + ymax) / 2.0;
    int cursors = 0;
    GetCtrlAttribute(GraphPanel, CursorGraphHandle, ATTR_NUM_CURSORS, &cursors);
    if (cursors > 0) {
        // The cursor has to be placed before the update, because mode 1 reads the position back
        // from the graph.
        SetGraphCursor(GraphPanel, CursorGraphHandle, 1, CursorXPosition, CursorYPosition);
        UpdateCursorInfo(1);
    }
}

void UpdateCursorInfo(int mode)
{
    if (!WindowSetting.cursors_on || CursorGraphHandle <= 0) return;
    int cursors = 0;
    if (GetCtrlAttribute(GraphPanel, CursorGraphHandle, ATTR_NUM_CURSORS, &cursors) < 0 || cursors <= 0) return;
    if (mode == 1) GetGraphCursor(GraphPanel, CursorGraphHandle, 1, &CursorXPosition, &CursorYPosition);
    int active = 0, snapped_plot = -1, snapped_point = -1;
    // In mode 2 the snapped indices stay -1, so below every cursor is placed by coordinates and
    // none counts as active.
    if (mode != 2) {
        GetActiveGraphCursor(GraphPanel, CursorGraphHandle, &active);
        GetGraphCursorIndex(GraphPanel, CursorGraphHandle, active, &snapped_plot, &snapped_point);
    }
    const double x = CursorXPosition;
    char text[64] = {};
    MakeTextTimeFromCursor(x, text);
    SetCtrlVal(panelHandle, MAINPANEL_CURSORPOS, text);

    for (int w = 0; w < CursorSlots(); ++w) {
        const int graph = GraphHandle[w];
        if (graph <= 0) continue;
        const int window = WindowOfSlot(w);
        int graph_cursors = 0;
        GetCtrlAttribute(GraphPanel, graph, ATTR_NUM_CURSORS, &graph_cursors);
        for (int j = 0; j < PlotsOfWindow(window); ++j) {
            const int ch = PlotSetting.plot_channel[window][j];
            const int row = PlotSetting.plot_row[window][j];
            const int plot = PlotSetting.plot_handle[window][j];
            if (row < 0 || row >= MaxDevices || ch < 0 || ch >= MaxDeviceChannels) continue;
            const DeviceTreeStr& d = DevicesTree[row];
            // The time is turned into a frame index for each row separately, so one X position can
            // mean different frames in different rows.
            const double v = GetAdcU(ch, row, GetIndexFromTimeIndex(x, row));
            char legend[128];
            CursorLegendText(v, d.chan_precision[ch], ChanNameText(d, ch).c_str(), legend, sizeof legend);
            // The legend is written before the cursor count is checked, so a plot without a cursor
            // still shows its value.
            SetPlotAttribute(GraphPanel, graph, plot, ATTR_PLOT_LG_TEXT, legend);
            if (j + 1 > graph_cursors) continue;
            // The active cursor is the one the user is moving; setting it again by coordinates
            // would work against the drag.
            const bool is_active = mode != 2 && graph == CursorGraphHandle && j + 1 == active;
            if (!is_active) {
                if (snapped_point < 0)
                    SetGraphCursor(GraphPanel, graph, j + 1, x, v);
                else
                    SetGraphCursorIndex(GraphPanel, graph, j + 1, plot, snapped_point);
            } else if (snapped_point >= 0 && snapped_plot != plot) {
                // The active cursor may have snapped to a neighbouring channel's plot. It is
                // brought back to its own plot at the same point index, which keeps cursor j + 1
                // tied to plot j.
                SetGraphCursorIndex(GraphPanel, graph, j + 1, plot, snapped_point);
            }
        }
    }

    if (!DataOn.load()) return;
    if (BlockSettingNew.show && BlockStartReady) {
        // The border is a time in native units, the cursor a frame's time:
        // both go to the display unit before they are compared.
        const double length = std::fabs(NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.start)) -
                                        GetTime(GetIndexFromTime(x)));
        // The length is an absolute distance, so a cursor left of the start border also gives a
        // positive value.
        SetCtrlVal(panelHandle, MAINPANEL_BLOCKLEN, length);
    }
    ShowSegmentOfCursor(x);
}

void CURSOR_ENABLE_F(int menu_bar, int item, void*, int)
{
    // The flag is flipped first because EnableCursor reads it to decide between setting the
    // cursors up and removing them.
    WindowSetting.cursors_on = !WindowSetting.cursors_on;
    SetMenuBarAttribute(menu_bar, item, ATTR_CHECKED, WindowSetting.cursors_on ? 1 : 0);
    EnableCursor();
    CreateGraphs(1);
}
