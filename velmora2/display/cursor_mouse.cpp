// The mouse on the graph windows: cursor moves, the block markers under the
// right button, zoom and axis edits, and edits made through the legend.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "shared/file_new_vars.h"

namespace {

// A marker is under the pointer within 1.5 % of the X range.
constexpr double HoverPercent = 1.5;
// A new block starts this many pixels left of the pointer.
constexpr double NewBlockPixels = 25.0;

// The display hooks are optional; one that was not installed is simply passed over.
void Call(void (*fn)())
{
    if (fn) fn();
}

// Slot 1 holds the side view only while SpecWindow is set; without it the same slot is an ordinary
// graph window.
bool IsSideGraph(int graph) { return SpecWindow && GraphHandle[1] > 0 && graph == GraphHandle[1]; }
bool PluginViewShown() { return WindowSetting.spec_window_on && WindowSetting.spec_window_kind == SpecKindPlugin; }

int SlotOfGraph(int graph)
{
    // The test for a positive handle keeps a graph of 0 from matching a slot that has no graph.
    for (int w = 0; w < MaxGraphWindows; ++w)
        if (graph > 0 && GraphHandle[w] == graph) return w;
    return -1;
}
int WindowOfSlot(int slot) { return SpecWindow ? GetFirstWindowIndex() : slot; }

struct Pointer {
    double x = 0.0;
    double y = 0.0;
    bool inside = false;
};

// Takes y before x, the order in which the mouse events deliver them, while MakePoint wants x
// first. The result counts as inside only when the conversion returns exactly 1.
Pointer PointerAt(int panel, int graph, int y, int x)
{
    Pointer p;
    p.inside = GetGraphCoordsFromPoint(panel, graph, MakePoint(x, y), &p.x, &p.y) == 1;
    return p;
}

void XRange(int panel, int graph, double* min, double* max)
{
    int mode = 0;
    GetAxisScalingMode(panel, graph, VAL_XAXIS, &mode, min, max);
}

void SetPointerShape(int panel, int graph, int shape) { SetCtrlAttribute(panel, graph, ATTR_MOUSE_CURSOR, shape); }

bool Near(double x, double marker, double min, double max)
{
    const double range = std::fabs(max - min);
    // On an axis from 0 to 200 with a marker at 100, a pointer at 102.5 is 1.25 % away and near;
    // at 103 it is exactly 1.5 % away and not. An empty range is refused before the division, and
    // a marker scrolled out of view cannot be caught.
    return range > 0.0 && marker >= min && marker <= max && 100.0 * std::fabs(x - marker) / range < HoverPercent;
}

// Moves whichever border the drag flags name, converting from the display unit to the native units
// in which the block is kept.
void MoveMarker(double x)
{
    const auto native = static_cast<std::int64_t>(DivToNative(x));
    if (BlockPlotSetting.drag_start) BlockSettingNew.start = native;
    if (BlockPlotSetting.drag_end) BlockSettingNew.end = native;
}

// The cases are tried in order: the menu key does nothing, a border under the pointer starts a
// drag, Shift marks a new block, and a plain click opens the channel menu.
void RightButtonDown(int panel, int graph, int y, int x)
{
    const int modifiers = GetMouseEventModifiers();
    if (modifiers & VAL_MENUKEY_MODIFIER) return;
    const Pointer p = PointerAt(panel, graph, y, x);
    // The near flags are those left by the last PointerMoved; they are not worked out again here.
    if (BlockPlotSetting.near_start || BlockPlotSetting.near_end) {
        BlockPlotSetting.dragging = 1;
        BlockPlotSetting.drag_start = BlockPlotSetting.drag_end = 0;
        if (BlockPlotSetting.near_start && BlockPlotSetting.near_end) {
            const double start = NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.start));
            const double end = NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.end));
            // When both borders are within reach the closer one is taken, and a tie goes to the
            // start. With borders at 40 and 41 and the pointer at 40.3, the distances are 0.3 and
            // 0.7, so the start moves.
            if (std::fabs(p.x - start) <= std::fabs(p.x - end))
                BlockPlotSetting.drag_start = 1;
            else
                BlockPlotSetting.drag_end = 1;
        } else {
            BlockPlotSetting.drag_start = BlockPlotSetting.near_start;
            BlockPlotSetting.drag_end = BlockPlotSetting.near_end;
        }
        return;
    }
    if (modifiers & VAL_SHIFT_MODIFIER) {
        double min = 0, max = 0;
        XRange(panel, graph, &min, &max);
        int width = 1;
        GetCtrlAttribute(panel, graph, ATTR_PLOT_AREA_WIDTH, &width);
        // Pixels become axis units through the plot width: 25 pixels on a range of 0 to 1000 drawn
        // 500 pixels wide are 50 units, so a click at 300 puts the start at 250. A click at 20
        // would give -30 and is held at the axis minimum, 0.
        const double start = std::max(min, p.x - NewBlockPixels * std::fabs(max - min) / std::max(width, 1));
        BlockSettingNew.show = 1;
        BlockSettingNew.end = static_cast<std::int64_t>(DivToNative(p.x));
        BlockSettingNew.start = static_cast<std::int64_t>(DivToNative(start));
        BlockPlotSetting.dragging = 1;
        BlockPlotSetting.drag_start = 0;
        // The end border follows the pointer at once, so the user sizes the new block in the same
        // press.
        BlockPlotSetting.drag_end = 1;
        // Both borders count as marked from here on, which lets PointerMoved find them later.
        BlockStartReady = BlockEndReady = 1;
        Call(GraphDisplayCalls.update_block_info);
        return;
    }
    const int slot = SlotOfGraph(graph);
    // The side view and graphs outside the slots have no channel menu.
    if (slot < 0 || IsSideGraph(graph)) return;
    int left = 0, width = 0;
    GetCtrlAttribute(panel, graph, ATTR_LEFT, &left);
    GetCtrlAttribute(panel, graph, ATTR_WIDTH, &width);
    if (x >= left && x <= left + width) RunWindowOneChannelMenu(slot, y, x);
}

void PointerMoved(int panel, int graph, int y, int x)
{
    // The plug-in span owns the pointer on the main graph while its view is shown.
    if (PluginViewShown() && graph == GraphHandle[0]) return;
    const Pointer p = PointerAt(panel, graph, y, x);
    if (BlockPlotSetting.dragging) {
        // Outside the plot area the marker stays at its last place, but the drag goes on and
        // resumes when the pointer returns.
        if (!p.inside) return;
        MoveMarker(p.x);
        Call(GraphDisplayCalls.update_block_info);
        return;
    }
    if (!BlockSettingNew.show) return;
    if (!p.inside) {
        SetPointerShape(panel, graph, VAL_DEFAULT_CURSOR);
        return;
    }
    double min = 0, max = 0;
    XRange(panel, graph, &min, &max);
    // The results are stored as well as used for the pointer shape, since RightButtonDown decides
    // from them which border to drag. A border that was never marked is not near.
    BlockPlotSetting.near_start =
        BlockStartReady && Near(p.x, NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.start)), min, max);
    BlockPlotSetting.near_end =
        BlockEndReady && Near(p.x, NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.end)), min, max);
    const bool under = BlockPlotSetting.near_start || BlockPlotSetting.near_end;
    SetPointerShape(panel, graph, under ? VAL_MOVE_CURSOR : VAL_DEFAULT_CURSOR);
}

void RightButtonUp(int panel, int graph, int y, int x)
{
    if (!BlockPlotSetting.dragging) return;
    // Only the dragging flag is cleared. drag_start and drag_end must survive, because MoveMarker
    // below still reads them; the next press sets them anew.
    BlockPlotSetting.dragging = 0;
    const Pointer p = PointerAt(panel, graph, y, x);
    // A release outside the plot area keeps the last position reached during the drag.
    if (p.inside) MoveMarker(p.x);
    Call(GraphDisplayCalls.block_size_change_event);
    Call(GraphDisplayCalls.update_block_info);
    if (SpecWindow) RedrawGraphs();
}

// The X range of the graph becomes the X scale.
void TakeXRange(int panel, int graph)
{
    double min = 0, max = 0;
    XRange(panel, graph, &min, &max);
    // Times begin at 0, so a range zoomed out past the left end is cut there before it is
    // converted.
    min = std::max(min, 0.0);
    const auto left = static_cast<std::int64_t>(DivToNative(min));
    // Divides the range evenly over the divisions: 2000 to 12000 native units over 10 divisions
    // gives 1000 each. At least one division is assumed, which avoids dividing by zero.
    const std::int64_t per_div =
        (static_cast<std::int64_t>(DivToNative(max)) - left) / std::max<std::int64_t>(WindowSetting.x_div_n, 1);
    GraphSetting.x_left = left;
    ChangeXScale(left, per_div);
}

// The limits are kept per window, not per slot, so callers pass the slot through WindowOfSlot
// first.
void TakeYRange(int panel, int graph, int window)
{
    int mode = 0;
    double min = 0, max = 0;
    GetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, &mode, &min, &max);
    WindowSetting.y_min[window] = min;
    WindowSetting.y_max[window] = max;
}

void Zoomed(int panel, int graph)
{
    const int slot = SlotOfGraph(graph);
    if (slot < 0 || IsSideGraph(graph)) return;
    // ZoomType 3 leaves the X scale alone and 2 leaves the Y scale alone; other values take both
    // ranges.
    if (ZoomType != 3) TakeXRange(panel, graph);
    if (ZoomType != 2) {
        const int window = WindowOfSlot(slot);
        // Autoscaling is turned off together with taking the limits, so the window is left with
        // the fixed Y range chosen by the zoom.
        WindowSetting.autoscale[window] = 0;
        TakeYRange(panel, graph, window);
    }
    RedrawXScale();
    RedrawGraphs();
    ConfigSlaider();
}

void AxisChanged(int panel, int graph, int axis)
{
    if (axis == VAL_XAXIS) {
        TakeXRange(panel, graph);
        RedrawXScale();
        RedrawGraphs();
        ConfigSlaider();
        return;
    }
    const int slot = SlotOfGraph(graph);
    // A Y axis edit only records the new limits; unlike an X edit it starts no redraw.
    if (axis == VAL_LEFT_YAXIS && slot >= 0 && !IsSideGraph(graph)) TakeYRange(panel, graph, WindowOfSlot(slot));
}

} // namespace

int GraphCallback(int panel, int control, int event, void* data, int event_data1, int event_data2)
{
    switch (event) {
    case EVENT_VAL_CHANGED:
    case EVENT_COMMIT: {
        if (!WindowSetting.cursors_on) break;
        int active = 0;
        GetActiveGraphCursor(panel, control, &active);
        if (GetGraphCursor(panel, control, active, &CursorXPosition, &CursorYPosition) < 0) break;
        // The graph must be recorded before the update, which asks this handle for its active
        // cursor. Mode 0 then uses the position just read instead of reading cursor 1.
        CursorGraphHandle = control;
        UpdateCursorInfo(0);
        break;
    }
    case EVENT_LEFT_CLICK_DOWN:
    case EVENT_LEFT_CLICK_UP:
        // The plug-in span lives with the plug-in view.
        if (PluginViewShown() && control == GraphHandle[0] && GraphDisplayCalls.plugin_span_mouse)
            GraphDisplayCalls.plugin_span_mouse(panel, control, event, event_data1, event_data2);
        break;
    case EVENT_RIGHT_CLICK_DOWN: RightButtonDown(panel, control, event_data1, event_data2); break;
    case EVENT_MOUSE_POINTER_MOVE:
        if (PluginViewShown() && control == GraphHandle[0] && GraphDisplayCalls.plugin_span_mouse)
            GraphDisplayCalls.plugin_span_mouse(panel, control, event, event_data1, event_data2);
        // The plug-in span sees the move first; PointerMoved itself gives way on the main graph
        // while that view is shown.
        PointerMoved(panel, control, event_data1, event_data2);
        break;
    case EVENT_RIGHT_CLICK_UP: RightButtonUp(panel, control, event_data1, event_data2); break;
    case EVENT_ZOOM: Zoomed(panel, control); break;
    case EVENT_AXIS_VAL_CHANGE: AxisChanged(panel, control, event_data1); break;
    // For this event the two data values are the plot handle and the kind of legend edit, not a
    // pointer position.
    case EVENT_LEGEND_CHANGE: LegendCallback(panel, control, event, data, event_data1, event_data2); break;
    default: break;
    }
    return 0;
}

// Reads the style back from the plot and stores it where it belongs: in the spectrum settings for
// the side graph, otherwise in the channel that the plot shows. The plot handle is looked up among
// the window's plots to find that channel.
int LegendCallback(int panel, int control, int, void*, int plot_handle, int legend_event)
{
    int width = 1, colour = 0, style = 0, point = 0, line = 0;
    GetPlotAttribute(panel, control, plot_handle, ATTR_PLOT_THICKNESS, &width);
    GetPlotAttribute(panel, control, plot_handle, ATTR_TRACE_COLOR, &colour);
    GetPlotAttribute(panel, control, plot_handle, ATTR_PLOT_STYLE, &style);
    GetPlotAttribute(panel, control, plot_handle, ATTR_TRACE_POINT_STYLE, &point);
    GetPlotAttribute(panel, control, plot_handle, ATTR_LINE_STYLE, &line);
    if (IsSideGraph(control)) {
        SpektrSetting.spektr_line_width = width;
        SpektrSetting.spektr_color = colour;
        SpektrSetting.spektr_plot_style = style;
        SpektrSetting.spektr_point_style = point;
        SpektrSetting.spektr_line_style = line;
        return 0;
    }
    const int slot = SlotOfGraph(control);
    if (slot < 0) return 1;
    const int window = WindowOfSlot(slot);
    const int plots = std::clamp(PlotSetting.plot_count[window], 0, MaxPlotsPerWindow);
    int j = 0;
    while (j < plots && PlotSetting.plot_handle[window][j] != plot_handle) ++j;
    // Reaching the count means the handle belongs to no channel plot of this window.
    if (j == plots) return 1;
    const int row = PlotSetting.plot_row[window][j];
    const int ch = PlotSetting.plot_channel[window][j];
    if (row < 0 || row >= MaxDevices || ch < 0 || ch >= MaxDeviceChannels) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    if (legend_event == VAL_LEGEND_TEXT_EDITED) {
        std::string text;
        GetPlotAttribute(panel, control, plot_handle, ATTR_PLOT_LG_TEXT, &text);
        StoreRowText(d.chan_name[ch], text);
        // The new name is stored first, then the channel display is updated and the graphs redrawn
        // from it. The style values read above are not stored for a text edit.
        UpdateGraphChannels();
        RedrawGraphs();
        return 0;
    }
    // No redraw is needed here, because these values were just read from the plot that already
    // shows them.
    d.chan_line_width[ch] = width;
    d.chan_color[ch] = colour;
    d.chan_plot_style[ch] = style;
    d.chan_point_style[ch] = point;
    d.chan_line_style[ch] = line;
    return 0;
}
