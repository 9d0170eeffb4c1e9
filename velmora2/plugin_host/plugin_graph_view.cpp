// The plug-in view over the stored record: a span of the record, marked as a
// rectangle on the first graph window, is handed to every opened plug-in
// with source data at every redraw of the graphs, and the answers are drawn
// on the plug-in pages and in the side window. Plug-in cursors moved on a
// graph object call the plug-in once without data.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"

PluginBlockStr BlockPlugin;

namespace {

bool PluginViewMode()
{
    return WindowSetting.spec_window_on == 1 && WindowSetting.spec_window_kind == SpecKindPlugin;
}

// Length of the record of source row `s` in native units (100 ns).
double RecordLength(int s)
{
    return 10.0 * static_cast<double>(DevicesTree[s].kadrs_inputed) * DevicesTree[s].kadr_period;
}

// One call of the plug-in with `data` prepared by the caller, made for the
// window; its outputs go into the record. False when the plug-in was not
// called or its call did not return.
bool ExchangeAndCopy(PluginStr& p, PluginDataStr& data)
{
    // During a run the plug-in's own thread makes its block calls: a view
    // that finds it inside one is drawn at the next redraw instead, so no
    // wait stands between the user and Stop.
    if (p.feeder && p.gate && p.gate->in_call.load() != PluginCall::none) return false;
    PluginOutputsStr outputs;
    const PluginCallEnd end = CallPluginDataForWindow(p, PluginCall::exchange, data, &outputs);
    // The user hears of a call given up on once, when it is given up: the
    // redraws while it stays inside find the plug-in busy.
    if (end == PluginCallEnd::given_up) MessagePopup(Msg(Adc7String), InLanguage(PluginBusyText(p)).c_str());
    if (end != PluginCallEnd::answered) return false;
    ApplyPluginOutputs(p, outputs);
    return true;
}

// A plug-in that asked for no view calls during its runs (`no_blocks`) is
// recomputed only once its run has stopped, so the acquisition thread's
// block calls never meet a view call.
bool MayRecompute(const PluginStr& p) { return !p.no_blocks || p.stopped; }

// True when the plug-in was called over the span.
bool RecomputeRow(int row, PluginStr& p)
{
    const int s = DevicesTree[row].parent_row;
    if (p.objects_n == 0 || !MayRecompute(p) || s < 0 || s >= DevicesN || !DevicesTree[s].data_present ||
        p.input_buffer.empty() || !p.exchange_fn)
        return false;
    const std::uint64_t inputed = DevicesTree[s].kadrs_inputed;
    const std::uint64_t first = GetIndexFromTime10Index(static_cast<std::uint64_t>(BlockPlugin.block_start), s);
    if (first >= inputed) return false;
    std::uint64_t last = GetIndexFromTime10Index(static_cast<std::uint64_t>(BlockPlugin.block_end), s);
    std::uint64_t n = last > first ? last - first : 0;
    // The span is kept at least the plug-in's least, but its end in time
    // can fall just short of the frame that makes it so (at a least of
    // one frame, no frame at all): the plug-in gets its least.
    const std::uint64_t least = static_cast<std::uint32_t>(std::max(p.input_kadrs_min, 1));
    if (n < least) {
        n = least;
        last = first + n;
    }
    const std::uint64_t max = static_cast<std::uint32_t>(std::max(p.input_kadrs_max, 0));
    if (n > max) {
        n = max;
        last = first + n;
    }
    if (n == 0) return false;
    if (last > inputed) {
        last = inputed;
        n = last - first;
    }
    // The input buffer holds input_kadrs_max frames of every source channel.
    const std::uint64_t width = std::max<std::int32_t>(DevicesTree[s].nch, 1);
    n = std::min<std::uint64_t>(n, p.input_buffer.size() / width);
    if (n == 0) return false;
    GetDoubleKadrArray(static_cast<std::int64_t>(first), static_cast<std::uint32_t>(n), p.input_buffer.data(), 1, s);

    auto data = std::make_unique<PluginDataStr>();
    CopySlowToData(p, *data);
    data->n = static_cast<std::int32_t>(n);
    data->data_to_plugin = p.input_buffer.data();
    for (int i = 0; i < std::min<std::int32_t>(p.objects_n, PLUGIN_MAX_SERIES); ++i) data->delete_graphs[i] = 1;
    data->data_from_plugin = p.out_buffer.empty() ? nullptr : p.out_buffer.data();
    data->n_from_plugin = 0;
    data->kadr_number = first;
    return ExchangeAndCopy(p, *data);
}

// The plug-in and view of an object panel: the side window or a page.
struct CursorView {
    int row = -1;
    PluginStr* plugin = nullptr;
    bool side = false;
};

CursorView ViewOfObjectsPanel(int panel)
{
    CursorView v;
    if (panel > 0 && panel == SpecPlugin.objects_panel) {
        v.row = SpecWindowPluginDevicesIndex;
        v.side = true;
    } else {
        for (int k = 0; k < PluginN && v.row < 0; ++k) {
            if (PluginList[k].objects_panel != panel) continue;
            for (int row = 0; row < DevicesN; ++row)
                if (DevicesTree[row].is_plugin && DevicesTree[row].plugin_index == k) {
                    v.row = row;
                    break;
                }
            if (v.row < 0) return v;
        }
    }
    v.plugin = v.row >= 0 ? PluginOfRow(v.row) : nullptr;
    return v;
}

// The other view of the same plug-in: (panel, controls, control panel).
bool OtherView(const CursorView& v, int* objects_panel, const std::int32_t** ctrl, int* control_panel)
{
    if (v.side) {
        *objects_panel = v.plugin->objects_panel;
        *ctrl = v.plugin->object_ctrl;
        *control_panel = v.plugin->control_panel_page;
        return *objects_panel > 0;
    }
    if (!SideWindowShows(v.row) || SpecPlugin.objects_panel <= 0) return false;
    *objects_panel = SpecPlugin.objects_panel;
    *ctrl = SpecPlugin.object_ctrl;
    *control_panel = SpecPlugin.control_panel_page;
    return true;
}

} // namespace

int PluginRowOfObjectsPanel(int panel, bool* side)
{
    const CursorView v = ViewOfObjectsPanel(panel);
    if (side) *side = v.side;
    return v.plugin ? v.row : -1;
}

void PluginBlockInit()
{
    if (!PluginViewMode() || SpecWindowPluginDevicesIndex == -1) return;
    BlockPlugin.dragging = 0;
    const PluginStr* p = PluginOfRow(SpecWindowPluginDevicesIndex);
    const int s = DevicesTree[SpecWindowPluginDevicesIndex].parent_row;
    if (!p || s < 0 || s >= DevicesN) return;
    const double period = DevicesTree[s].kadr_period;
    BlockPlugin.span_min = static_cast<std::int64_t>(10.0 * p->input_kadrs_min * period);
    BlockPlugin.span_max = static_cast<std::int64_t>(10.0 * p->input_kadrs_max * period);
    const double length = RecordLength(s);
    if (static_cast<double>(BlockPlugin.block_start) >= length) BlockPlugin.block_start = 0;
    if (BlockPlugin.block_end <= BlockPlugin.block_start)
        BlockPlugin.block_end = BlockPlugin.block_start + BlockPlugin.span_min;
    if (static_cast<double>(BlockPlugin.block_end) >= length) BlockPlugin.block_end = static_cast<std::int64_t>(length);
}

void PluginBlockDraw()
{
    if (!PluginViewMode() || SpecWindowPluginDevicesIndex == -1) return;
    PluginBlockStr& b = BlockPlugin;
    if (b.block_start < 0) b.block_start = 0;
    std::int64_t d = b.block_end - b.block_start;
    if (d < b.span_min) {
        d = b.span_min;
        b.block_end = b.block_start + d;
    }
    if (d > b.span_max) {
        d = b.span_max;
        b.block_end = b.block_start + d;
    }
    const double x1 = NativeToDiv(static_cast<std::uint64_t>(b.block_start));
    const double x2 = NativeToDiv(static_cast<std::uint64_t>(b.block_end));
    const int graph = GraphHandle[0];
    if (GraphPanel <= 0 || graph <= 0) return;
    int mode = 0;
    double y1 = 0.0, y2 = 0.0;
    GetAxisScalingMode(GraphPanel, graph, VAL_LEFT_YAXIS, &mode, &y1, &y2);
    if (PluginRectangleHandle != -1) DeleteGraphPlot(GraphPanel, graph, PluginRectangleHandle, VAL_DELAYED_DRAW);
    const double xs[5] = {x1, x2, x2, x1, x1};
    const double ys[5] = {y1, y1, y2, y2, y1};
    PluginRectangleHandle = PlotXY(GraphPanel, graph, xs, ys, 5, VAL_DOUBLE, VAL_DOUBLE, VAL_FAT_LINE, VAL_X,
                                   VAL_DASH_DOT_DOT, 2, PluginOption[0]);
    // The graph windows draw only when asked: the rectangle follows a drag
    // on the screen only if every new place is drawn.
    RefreshGraph(GraphPanel, graph);
    b.rect_left = x1;
    b.rect_right = x2;
    b.rect_bottom = y1;
    b.rect_top = y2;
}

void PluginRedrawGraphs()
{
    if (!PluginViewMode()) return;
    std::vector<int> recomputed;
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].is_plugin || !DevicesTree[row].opened) continue;
        if (PluginStr* p = PluginOfRow(row); p && RecomputeRow(row, *p)) recomputed.push_back(row);
    }
    PluginBlockDraw();
    PluginThread(0);
    // The drawing pass keeps what a run left on a stopped no_blocks plug-in
    // and draws only rows of the run; what the view recomputed is drawn here.
    for (const int row : recomputed) {
        const PluginStr* p = PluginOfRow(row);
        if (p && (!DevicesTree[row].in_run || (p->no_blocks && p->stopped))) DrawPluginOutputs(row);
    }
}

int SpecIndexCallback(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int value = -1;
    GetCtrlVal(panel, control, &value);
    SpecWindowPluginDevicesIndex = value;
    if (value >= 0 && value < DevicesN)
        std::snprintf(SpecWindowPluginSerial, sizeof SpecWindowPluginSerial, "%s", DevicesTree[value].serial);
    CreateGraphs(0);
    return 0;
}

int PluginCursorCallback(int panel, int control, int event, void*, int, int event_data2)
{
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED && event != EVENT_RIGHT_CLICK) return 0;
    const CursorView v = ViewOfObjectsPanel(panel);
    if (!v.plugin) return 0;
    PluginStr& p = *v.plugin;
    const std::int32_t* ctrl = v.side ? SpecPlugin.object_ctrl : p.object_ctrl;
    int k = -1;
    for (int i = 0; i < std::min<std::int32_t>(p.objects_n, PLUGIN_MAX_OBJECTS) && k < 0; ++i)
        if (ctrl[i] == control) k = i;
    if (k < 0) return 0;
    if (event == EVENT_RIGHT_CLICK) {
        OpenPluginObjectDialog(v.row, k);
        return 0;
    }
    int c = event_data2;
    if (c <= 0) GetActiveGraphCursor(panel, control, &c);
    if (c <= 0) return 0;
    double x = 0.0, y = 0.0;
    GetGraphCursor(panel, control, c, &x, &y);
    const int h = p.no_host_cursor ? 0 : 1;
    int other_panel = 0, other_control_panel = 0;
    const std::int32_t* other_ctrl = nullptr;
    const bool other = OtherView(v, &other_panel, &other_ctrl, &other_control_panel);

    if (h == 1 && c == 1) {
        const int own_control_panel = v.side ? SpecPlugin.control_panel_page : p.control_panel_page;
        for (const int cp : {own_control_panel, other ? other_control_panel : 0}) {
            if (cp <= 0) continue;
            SetCtrlVal(cp, PluginCtrlCursorX, x);
            SetCtrlVal(cp, PluginCtrlCursorY, y);
        }
        if (other && other_ctrl[k] > 0) SetGraphCursor(other_panel, other_ctrl[k], 1, x, y);
        return 0;
    }
    if (other && other_ctrl[k] > 0) SetGraphCursor(other_panel, other_ctrl[k], c, x, y);
    const int cursors = std::clamp<std::int32_t>(p.visual_default[k].cursors_n, 0, PLUGIN_MAX_CURSORS);
    for (int q = 0; q < cursors; ++q)
        GetGraphCursor(panel, control, q + 1 + h, &p.cursor_x[k][q], &p.cursor_y[k][q]);
    const int m = c - 1 - h;
    if (m < 0 || m >= PLUGIN_MAX_CURSORS || !p.exchange_fn) return 0;
    p.cursor_change_flag[k][m] = 1;
    {
        auto data = std::make_unique<PluginDataStr>();
        CopySlowToData(p, *data);
        data->n = 0;
        data->n_from_plugin = 0;
        const bool called = ExchangeAndCopy(p, *data);
        p.cursor_change_flag[k][m] = 0;
        if (!called) return 0;
    }
    PluginThread(0);
    if (event == EVENT_COMMIT) PluginRedrawGraphs();
    return 0;
}

namespace {

void Redraw()
{
    if (PluginHostCalls.redraw_graphs) PluginHostCalls.redraw_graphs();
}

} // namespace

int PLUGIN_LEFT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || PluginRowOfControlPanel(panel) < 0) return 0;
    const std::int64_t d = BlockPlugin.block_end - BlockPlugin.block_start;
    const std::int64_t old_left = GraphSetting.x_left;
    const std::int64_t left =
        static_cast<std::uint64_t>(old_left) > static_cast<std::uint64_t>(d) ? old_left - d : 0;
    const std::int64_t shift = old_left - left;
    BlockPlugin.block_end = std::max<std::int64_t>(BlockPlugin.block_end - shift, 0);
    BlockPlugin.block_start = std::max<std::int64_t>(BlockPlugin.block_start - shift, 0);
    GraphSetting.x_left = left;
    Redraw();
    return 0;
}

int PLUGIN_RIGHT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || PluginRowOfControlPanel(panel) < 0) return 0;
    const std::int64_t d = BlockPlugin.block_end - BlockPlugin.block_start;
    const std::int64_t old_left = GraphSetting.x_left;
    std::int64_t left = old_left + d;
    const double rate = OldVelmoraPars.par_frame_rate_khz;
    const double length = rate > 0.0 ? static_cast<double>(OldVelmoraPars.par_frames_n) * 10000.0 / rate : 0.0;
    if (length < static_cast<double>(left + d)) {
        const std::uint64_t end = static_cast<std::uint64_t>(length);
        const std::uint64_t screen =
            static_cast<std::uint64_t>(WindowSetting.x_div_n) * static_cast<std::uint64_t>(GraphSetting.time_per_div);
        left = end > screen ? static_cast<std::int64_t>(end - screen) : 0;
    }
    BlockPlugin.block_start += left - old_left;
    BlockPlugin.block_end += left - old_left;
    GraphSetting.x_left = left;
    Redraw();
    return 0;
}

// ---- The span with the mouse on the main graph -------------------------------------

namespace {

// Grab distance: percent of the visible X range.
constexpr double SpanGrabPercent = 1.5;

// A signed distance in the display unit as native units.
std::int64_t SignedDivToNative(double dx)
{
    const auto n = static_cast<std::int64_t>(DivToNative(std::fabs(dx)));
    return dx < 0.0 ? -n : n;
}

// Which part of the span lies under X (no drag under way).
void FindSpanGrab(PluginBlockStr& b, double x, double min, double max)
{
    b.drag_left_edge = b.drag_right_edge = b.drag_whole = 0;
    const double range = std::fabs(max - min);
    if (range <= 0.0) return;
    const auto near = [&](double edge) { return 100.0 * std::fabs(x - edge) / range < SpanGrabPercent; };
    const auto visible = [&](double edge) { return edge >= min && edge <= max; };
    if (visible(b.rect_right) && x >= b.rect_right && near(b.rect_right))
        b.drag_right_edge = 1;
    else if (visible(b.rect_left) && x <= b.rect_left && near(b.rect_left))
        b.drag_left_edge = 1;
    else if (x >= b.rect_left && x <= b.rect_right)
        b.drag_whole = 1;
}

// A move of the pointer while the span is held.
void DragSpan(PluginBlockStr& b, double x)
{
    if (b.drag_right_edge) {
        const std::int64_t n = static_cast<std::int64_t>(DivToNative(std::max(x, 0.0)));
        if (n > b.block_start) b.block_end = n;
    } else if (b.drag_left_edge) {
        const std::int64_t n = static_cast<std::int64_t>(DivToNative(std::max(x, 0.0)));
        if (n + b.span_min > b.drag_end_saved || n + b.span_max < b.drag_end_saved) return;
        b.block_start = n;
    } else if (b.drag_whole) {
        const std::int64_t d = SignedDivToNative(x - b.drag_origin_x);
        if (b.drag_start_saved + d >= 0) {
            b.block_start = b.drag_start_saved + d;
            b.block_end = b.drag_end_saved + d;
        } else {
            b.block_end = b.drag_end_saved - b.drag_start_saved;
            b.block_start = 0;
        }
    }
}

// The `cont` switch of the plug-in shown in the side window.
bool ContinuousView()
{
    const PluginStr* p = PluginOfRow(SpecWindowPluginDevicesIndex);
    return p && p->cont;
}

} // namespace

void PluginSpanMouse(int panel, int graph, int event, int y, int x)
{
    if (!PluginViewMode() || SpecWindowPluginDevicesIndex == -1) return;
    PluginBlockStr& b = BlockPlugin;
    double px = 0.0, py = 0.0;
    const bool inside = GetGraphCoordsFromPoint(panel, graph, MakePoint(x, y), &px, &py) == 1;
    switch (event) {
    case EVENT_LEFT_CLICK_DOWN:
        if (!inside) return;
        if (!b.drag_left_edge && !b.drag_right_edge && !b.drag_whole) {
            // A click beside the span: the span starts there.
            const auto at = static_cast<std::int64_t>(DivToNative(std::max(px, 0.0)));
            b.block_end = b.block_end - b.block_start + at;
            b.block_start = at;
            PluginBlockDraw();
            return;
        }
        b.dragging = 1;
        b.drag_origin_x = px;
        b.drag_start_saved = b.block_start;
        b.drag_end_saved = b.block_end;
        return;
    case EVENT_MOUSE_POINTER_MOVE: {
        if (!inside) {
            SetCtrlAttribute(panel, graph, ATTR_MOUSE_CURSOR, VAL_DEFAULT_CURSOR);
            return;
        }
        if (!b.dragging) {
            int mode = 0;
            double min = 0.0, max = 0.0;
            GetAxisScalingMode(panel, graph, VAL_XAXIS, &mode, &min, &max);
            FindSpanGrab(b, px, min, max);
            const int shape = b.drag_left_edge || b.drag_right_edge ? VAL_SIZE_EW_CURSOR
                              : b.drag_whole                         ? VAL_OPEN_HAND_CURSOR
                                                                     : VAL_DEFAULT_CURSOR;
            SetCtrlAttribute(panel, graph, ATTR_MOUSE_CURSOR, shape);
            return;
        }
        DragSpan(b, px);
        if (ContinuousView())
            PluginRedrawGraphs();
        else
            PluginBlockDraw();
        return;
    }
    case EVENT_LEFT_CLICK_UP:
        if (!b.dragging) return;
        b.dragging = 0;
        PluginRedrawGraphs();
        return;
    default: return;
    }
}
