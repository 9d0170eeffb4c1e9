// The graph panel layout and the callbacks that change it.
#include "display/graph_new.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/calibr_dialog.h"
#include "shared/segments_table.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "display/zoom.h"
#include "engine/adc.h"
#include "shared/adc_texts.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "platform/utility/text_cp1251.h"
#include "velmora_uir.h"

// Builds the graph page of the main window from the window settings and rebuilds it from scratch
// when a setting that shapes it changes. CreateGraphs discards the old controls, works out the
// sizes in a Layout, has CreateSlot make one graph per slot and then adds the controls of the
// zoom, spectrum, histogram or plug-in view. The global handles and limits written on the way are
// what the callbacks and the redraw work with until the next rebuild, which makes them all stale.
// Splitter drags move the existing graphs directly and leave the full rebuild to a timer tick. The
// shares in NotEqualK carry the dragged heights from one layout to the next.
std::int32_t ChanMenuHandle[MaxGraphWindows] = {};
std::int32_t OneWindowHeight = 0;
// Both heights are set by CreateGraphs in pixels: the height of one equal slot, and that height
// times the number of slots. SplitCallback divides by the second one to turn a dragged height into
// a share.
std::int32_t WindowsAllHeight = 0;
std::int32_t WindowsTop = 0;
// The highest and lowest y on the page that the splitter under window w may take. CreateSlot
// writes them while it makes the splitter, and SplitCallback holds the drag between them.
std::int32_t SplitTopLimit[MaxGraphWindows] = {};
std::int32_t SplitBottomLimit[MaxGraphWindows] = {};
std::int32_t WindowSelectorHandle = 0;
// One array serves the zoom, the spectrum and the histogram, so what an index means depends on
// spec_window_kind: slot 11 is the caption of the borders in the zoom but the Dx1 field in the
// histogram. DiscardLayout zeroes the slots before another kind fills them.
std::int32_t SpektrCtrlHandle[20] = {};
std::int32_t SpektrChannelHandle = 0;
std::int32_t SpektrChannelHandle1 = 0;
std::int32_t SpecPluginCtrl[30] = {};
// Row of the shown plug-in in DevicesTree, -1 for none. It is looked up again from the serial
// below at each layout of the plug-in view, so the serial is what holds the choice when rows move.
std::int32_t SpecWindowPluginDevicesIndex = -1;
char SpecWindowPluginSerial[64] = {};
std::int32_t ScreenHeight = 0;
std::int32_t ScreenWidth = 0;

// The number is printed with an unsigned conversion, so callers cast their index after adding 1 to
// it.
const char* const Graph1String[2] = {"Окно %1u", "Window %1u"};
const char* const Graph2String[2] = {"Specter", "Specter"};
const char* const Graph3String[2] = {"Гарм., Гц, Vrms", "Harm., Hz, Vrms"};
const char* const Graph4String[2] = {"Экспорт", "Export"};
const char* const Graph5String[2] = {"Канал АЦП", "ADC channel"};
const char* const Graph6String[2] = {"Гистограмма", "Histogram"};
const char* const Graph7String[2] = {"Канал АЦП 1", "ADC channel 1"};
const char* const Graph8String[2] = {"Канал АЦП 2", "ADC channel 2"};
// Captions of the spectrum read-outs beside the graphs: the peak frequency and the cursor's X.
const char* const SpektrReadoutNames[4] = {"F, Гц", "X, Гц", "F, Hz", "X, Hz"};
const char* const Graph9String[2] = {"2-канальный режим", "2-channel mode"};
const char* const Graph10String[2] = {"Лупа", "Zoom"};
const char* const Graph11String[2] = {"Границы лупы", "Zoom borders"};
const char* const Graph12String[2] = {"Привязка к точке", "Snap to point"};
const char* const Graph14String[2] = {"Окно %u: минимум оси Y должен быть меньше максимума.",
                                      "Window %u: the minimum of the Y axis must be below its maximum."};

namespace {

// For hooks without arguments; a null hook is skipped. Hooks that take arguments or give a result
// are tested where they are called.
template <class F>
void Call(F f)
{
    if (f) f();
}

// The test for exactly 1 matches the one by which CreateGraphs sets SpecWindow, so both agree on
// whether a side window is there.
bool PluginViewOn()
{
    return WindowSetting.spec_window_on == 1 && WindowSetting.spec_window_kind == SpecKindPlugin;
}

// Takes the handle by reference and zeroes it, so a second call does nothing and later tests for a
// handle above 0 see that the control is gone. A negative result of a failed creation is cleared
// without a discard.
void Discard(std::int32_t& control)
{
    if (control > 0) DiscardCtrl(GraphPanel, control);
    control = 0;
}

// A control that could not be made or a hook that is null leaves things as they are, which lets
// the layout code install callbacks without testing each one.
void Install(int control, CtrlCallbackPtr callback)
{
    if (control > 0 && callback) InstallCtrlCallback(GraphPanel, control, callback, nullptr);
}

// A width or height of 0 leaves that dimension of the control unchanged.
void SetGeometry(int control, int top, int left, int width, int height)
{
    SetCtrlAttribute(GraphPanel, control, ATTR_TOP, top);
    SetCtrlAttribute(GraphPanel, control, ATTR_LEFT, left);
    if (width > 0) SetCtrlAttribute(GraphPanel, control, ATTR_WIDTH, width);
    if (height > 0) SetCtrlAttribute(GraphPanel, control, ATTR_HEIGHT, height);
}

// The setting fields are fixed-size arrays, so the length is bounded by `size` and a text that
// fills its array without a terminator is still read within it.
std::string Utf8(const char* cp1251, std::size_t size)
{
    return text::Cp1251ToUtf8(std::string_view(cp1251, strnlen(cp1251, size)));
}

// Every control of the previous layout goes.
void DiscardLayout(bool keep_plugin_view)
{
    // Runs over all possible windows, not NWindow: the old layout may have had more windows than
    // the new one will get, and NWindow may already be out of step with the handles.
    for (int w = 0; w < MaxGraphWindows; ++w) {
        Discard(GraphHandle[w]);
        Discard(ChanMenuHandle[w]);
    }
    Discard(WindowSelectorHandle);
    Discard(SpektrChannelHandle);
    Discard(SpektrChannelHandle1);
    for (int i = 0; i < 20; ++i) {
        Discard(SpektrCtrlHandle[i]);
        Discard(SplitCtrlHandle[i]);
    }
    // When the plug-in view is kept, its ring and controls survive the rebuild with their handles,
    // and CreateSideWindow must then not make them again.
    if (!keep_plugin_view) {
        for (int i = 0; i < 20; ++i) Discard(SpecPluginCtrl[i]);
        Call(GraphDisplayCalls.discard_plugin_view_controls);
    }
    // The rectangle was a plot of a graph that has just been discarded, so its handle no longer
    // names anything.
    PluginRectangleHandle = -1;
    GetScreenSize(&ScreenHeight, &ScreenWidth);
}

// Fills a side-window channel ring with the graph channels.
void FillChannelRing(int ring, int value)
{
    // Each item carries its channel index as its value, so the ring can be set and read by channel
    // index. Without channels one placeholder item with value 0 is inserted, and `value` is not
    // used.
    const int n = std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels);
    for (int i = 0; i < n; ++i) InsertListItem(GraphPanel, ring, -1, GraphChannels.graph_chan_name[i], i);
    if (n == 0) InsertListItem(GraphPanel, ring, -1, Msg(Graph13String), 0);
    if (n > 0) SetCtrlVal(GraphPanel, ring, value);
}

// Returns 0 when the control cannot be made, so callers can store the result and test it with > 0.
// A width of 0 keeps the control's own width.
int NewNumeric(const char* label, int top, int left, int width, int precision, double value, bool indicator)
{
    const int control = NewCtrl(GraphPanel, CTRL_NUMERIC, label, top, left);
    if (control <= 0) return 0;
    if (width > 0) SetCtrlAttribute(GraphPanel, control, ATTR_WIDTH, width);
    // The data type comes before the value, because SetCtrlVal is handed a double and the control
    // has to hold that type by then.
    SetCtrlAttribute(GraphPanel, control, ATTR_DATA_TYPE, VAL_DOUBLE);
    SetCtrlAttribute(GraphPanel, control, ATTR_PRECISION, precision);
    SetCtrlVal(GraphPanel, control, value);
    if (indicator) SetCtrlAttribute(GraphPanel, control, ATTR_CTRL_MODE, VAL_INDICATOR);
    return control;
}

int NewTextReadout(const char* label, int top, int left, int width)
{
    const int control = NewCtrl(GraphPanel, CTRL_STRING, label, top, left);
    if (control <= 0) return 0;
    SetCtrlAttribute(GraphPanel, control, ATTR_WIDTH, width);
    SetCtrlAttribute(GraphPanel, control, ATTR_CTRL_MODE, VAL_INDICATOR);
    return control;
}

// The measures of one rebuild, in pixels. CreateGraphs fills it step by step and passes it on
// read-only to the slot and side-window functions, so all sizes must be final before the first
// slot is made.
struct Layout {
    // Width and height of the graph page, and the y at which its usable area starts.
    int pw = 0, ph = 0, t0 = 0;
    int width = 0;     // W
    int one = 0;       // H1
    int all = 0;       // AH
    int main_h = 0;    // plug-in view: the main graph
    int view_h = 0;    // plug-in view: the view
    bool plugin_mode = false;
    // Set when one shown window has a right axis. All graphs then give up the same room at the
    // right, so that their plot areas stay aligned in time.
    bool any_right = false;
};

// Heights of the main graph and the plug-in view.
void PluginViewHeights(Layout& l)
{
    // Needs l.one and l.all already computed. Without a found device, without the size hook or
    // without display objects, the early returns leave the main graph the full height and the view
    // none.
    SpecWindowPluginDevicesIndex =
        GraphDisplayCalls.test_plugin_index ? GraphDisplayCalls.test_plugin_index(SpecWindowPluginSerial) : -1;
    l.plugin_mode = true;
    // CreateGraphs has set two slots for the side window; the plug-in draws its own view, so just
    // the main graph's slot is made. SpecWindow stays 1, and CreateSideWindow still adds the ring
    // and the view.
    NWindow = 1;
    l.main_h = l.all;
    l.view_h = 0;
    if (SpecWindowPluginDevicesIndex < 0 || !GraphDisplayCalls.plugin_view_size) return;
    int objects = 0, panel_height = 0;
    GraphDisplayCalls.plugin_view_size(SpecWindowPluginDevicesIndex, &objects, &panel_height);
    if (objects == 0) return;
    // A plug-in that states no panel height gets one slot's height, which is half of the whole,
    // since l.one was computed for two slots.
    int view = panel_height != 0 ? panel_height : l.one;
    // Leaves the main graph 150 pixels. With l.all = 600 and a panel height of 500, 600 < 650
    // holds, so the view shrinks to 450 and the main graph gets 150.
    if (l.all < view + 150) view = l.all - 150;
    l.view_h = view;
    l.main_h = l.all - view;
}

// Counts the text rows below the plot area, which CreateSlot turns into 14 pixels each. With three
// windows, labels on the last one alone, names below and x_units 6, windows 0 and 1 give 1 row and
// window 2 gives 1 + 2 = 3.
int RowsUnderPlot(int w)
{
    const int units = WindowSetting.x_units;
    // The side graph shows its name under its labels: the zoom's labels
    // are times, two rows of them for absolute time.
    if (SpecWindow && w == 1) return 1 + (WindowSetting.spec_window_kind == SpecKindZoom && units == 6 ? 2 : 1);
    int rows = WindowNameRight ? 0 : 1;
    // Must stay the same condition as the one by which CreateSlot hides the X labels; otherwise
    // room is kept for labels that do not show, or labels get none.
    const bool labels_hidden = WindowLastXAxe && !SpecWindow && NWindow > 1 && w != NWindow - 1;
    if (!labels_hidden) rows += units == 6 ? 2 : 1;
    return rows;
}

// Smallest and sum of the relative heights of the windows below w.
void HeightsBelow(int w, double& sum, double& smallest)
{
    // Both results stay 0 when w is the last window, and the caller tests `smallest` before it
    // divides by it.
    sum = 0.0;
    smallest = 0.0;
    for (int j = w + 1; j < NWindow; ++j) {
        // The shares are fractions of the total height. Equal windows have no stored shares in
        // use, so 1 / NWindow stands in for them.
        const double k = NotEqualWindows ? NotEqualK[j] : 1.0 / NWindow;
        sum += k;
        smallest = j == w + 1 ? k : std::min(smallest, k);
    }
}

void SetYAxis(int graph, int axis, const char* name, int grid, int divisions, int log_scale, int autoscale,
              double ymin, double ymax)
{
    // The Y attributes that follow act on the graph's active axis, so the axis has to be chosen
    // first.
    SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, axis);
    if (axis == VAL_RIGHT_YAXIS) SetCtrlAttribute(GraphPanel, graph, ATTR_YLABEL_VISIBLE, 1);
    SetCtrlAttribute(GraphPanel, graph, ATTR_YNAME, Utf8(name, 32).c_str());
    // The setting picks between the two grids: 0 shows the main grid alone, 1 shows both, 2 shows
    // the fine grid alone.
    SetCtrlAttribute(GraphPanel, graph, ATTR_YGRID_VISIBLE, grid != 2 ? 1 : 0);
    SetCtrlAttribute(GraphPanel, graph, ATTR_YFINE_GRID_VISIBLE, grid != 0 ? 1 : 0);
    // A setting of 0 is passed on as -1 instead of asking for zero divisions.
    SetCtrlAttribute(GraphPanel, graph, ATTR_YDIVISIONS, divisions == 0 ? -1 : divisions);
    SetCtrlAttribute(GraphPanel, graph, ATTR_YMAP_MODE, log_scale ? VAL_LOG : VAL_LINEAR);
    SetCtrlAttribute(GraphPanel, graph, ATTR_YPRECISION, WindowSetting.y_label_digits);
    // Written as a negated comparison so that equal limits and NaN also end in autoscale; a manual
    // range needs its minimum strictly below its maximum.
    if (autoscale || !(ymin < ymax))
        SetAxisScalingMode(GraphPanel, graph, axis, VAL_AUTOSCALE, 0.0, 0.0);
    else
        SetAxisScalingMode(GraphPanel, graph, axis, VAL_MANUAL, ymin, ymax);
    // The left axis is made active again, so that code that later sets Y attributes without
    // choosing an axis reaches the left one.
    SetCtrlAttribute(GraphPanel, graph, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
}

// A fixed Y range must leave room between its minimum and its maximum. The
// windows about to be shown whose range does not are refused it: they
// scale themselves from now on, and the caller tells the user which.
std::vector<int> RefuseEmptyYRanges()
{
    // Changes the settings themselves, so the refusal lasts beyond this layout. It must run before
    // CreateSlot, which reads the autoscale flags, and after NWindow has its final value.
    WindowSettingStr& s = WindowSetting;
    std::vector<int> refused;
    for (int w = 0; w < NWindow; ++w) {
        // With a side window, both graphs take the left range of the same window, the one
        // GetFirstWindowIndex names, so that index is checked and reported instead of the slot.
        const int idx = SpecWindow ? GetFirstWindowIndex() : w;
        const bool main_slot = !SpecWindow || w == 0;
        // One flag covers both axes, so a window whose left and right ranges are both refused is
        // named once.
        bool empty = false;
        if (!s.autoscale[idx] && !(s.y_min[idx] < s.y_max[idx])) {
            s.autoscale[idx] = 1;
            empty = true;
        }
        if (main_slot && s.right_axis_on[w] && !s.right_autoscale[w] && !(s.right_y_min[w] < s.right_y_max[w])) {
            s.right_autoscale[w] = 1;
            empty = true;
        }
        if (empty && std::find(refused.begin(), refused.end(), idx) == refused.end()) refused.push_back(idx);
    }
    return refused;
}

// The graph and controls of one window slot; returns the height it took.
int CreateSlot(const Layout& l, int w, int y)
{
    const WindowSettingStr& s = WindowSetting;
    // `idx` selects the left Y range and the name, which the side graph shares with the main
    // graph. Colours, grids, axis names and the right axis are taken by slot number `w`.
    const int idx = SpecWindow ? GetFirstWindowIndex() : w;
    const int width = l.width;
    // The slot height is an equal part by default, the window's own share once heights were
    // dragged, or the main graph's part in the plug-in view. A share of 0.25 with l.all = 600
    // gives 150 pixels.
    int hw = l.one;
    if (!SpecWindow && NWindow > 1 && NotEqualWindows) hw = static_cast<int>(NotEqualK[w] * l.all);
    if (l.plugin_mode) hw = l.main_h;
    // Recorded before the splitter limits below, which are measured from it.
    if (w == 0) WindowsTop = y;

    const int graph = NewCtrl(GraphPanel, CTRL_GRAPH, "", y, 5);
    // The handle is stored even when the creation failed, so later code must test it with > 0. The
    // slot's height is still returned, which keeps the windows below in their places.
    GraphHandle[w] = graph;
    if (graph <= 0) return hw;
    SetGeometry(graph, y, 5, width, std::max(hw - 2, 1));
    // With automatic refresh off, the attribute changes and plots that follow do not each repaint
    // the graph; it needs an explicit RefreshGraph to show them.
    SetCtrlAttribute(GraphPanel, graph, ATTR_REFRESH_GRAPH, 0);
    Install(graph, GraphDisplayCalls.graph_callback);
    const bool main_slot = !SpecWindow || w == 0;
    if (main_slot) {
        SetCtrlAttribute(GraphPanel, graph, ATTR_ENABLE_ZOOM_AND_PAN, 1);
        SetCtrlAttribute(GraphPanel, graph, ATTR_ZOOM_STYLE, ZoomType);
    }
    SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_BGCOLOR, s.back_color[w]);
    SetCtrlAttribute(GraphPanel, graph, ATTR_GRID_COLOR, s.grid_colors[w]);

    // With a right axis the left margin AxeYLeft is kept on both sides, otherwise 25 pixels are
    // left at the right. For width = 800 and a margin of 60 that gives 680 or 715 pixels.
    int area_width = l.any_right ? width - 2 * AxeYLeft : width - AxeYLeft - 25;
    if (ShowTimeMs && s.x_units > 4) area_width -= 10;
    SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_LEFT, AxeYLeft);
    SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_WIDTH, std::max(area_width, 1));
    // Takes off 14 pixels per text row and 22 fixed ones. A slot of 300 pixels with 3 rows keeps
    // 300 - 42 - 22 = 236 for the plot; the lower bound of 1 holds the height positive in a very
    // low slot.
    SetCtrlAttribute(GraphPanel, graph, ATTR_PLOT_AREA_HEIGHT, std::max(hw - 14 * RowsUnderPlot(w) - 22, 1));

    if (main_slot && s.right_axis_on[w])
        SetYAxis(graph, VAL_RIGHT_YAXIS, s.right_y_name[w], s.right_grid[w], s.right_divisions[w],
                 s.right_log_scale[w], s.right_autoscale[w], s.right_y_min[w], s.right_y_max[w]);
    SetYAxis(graph, VAL_LEFT_YAXIS, s.y_name[w], s.grid[w], s.divisions[w], s.log_scale[w], s.autoscale[idx],
             s.y_min[idx], s.y_max[idx]);

    SetCtrlAttribute(GraphPanel, graph, ATTR_XPRECISION, s.x_label_digits);
    SetCtrlAttribute(GraphPanel, graph, ATTR_XDIVISIONS, std::max(s.x_div_n, 1));
    // The converted name is a temporary string that lives until the end of this whole call, so the
    // pointer taken from it stays valid while the attribute is set.
    SetCtrlAttribute(GraphPanel, graph, ATTR_XNAME, WindowNameRight ? "" : Utf8(s.window_name[idx], 256).c_str());
    if (!SpecWindow && WindowLastXAxe && NWindow > 1 && w != NWindow - 1)
        SetCtrlAttribute(GraphPanel, graph, ATTR_XLABEL_VISIBLE, 0);

    // The side graph of the zoom, the spectrum or the histogram shows no legend, because its own
    // controls fill the area at the right where the legend would stand.
    const bool side_graph_without_legend =
        SpecWindow && w == 1 &&
        (s.spec_window_kind == SpecKindZoom || s.spec_window_kind == SpecKindSpektr);
    const bool legend = !l.plugin_mode && s.show_legend && !side_graph_without_legend &&
                        !(SpecWindow && w == 1 && s.spec_window_kind == SpecKindGist);
    SetCtrlAttribute(GraphPanel, graph, ATTR_LEGEND_VISIBLE, legend ? 1 : 0);
    if (legend) {
        SetCtrlAttribute(GraphPanel, graph, ATTR_LEGEND_LEFT, width + 7);
        SetCtrlAttribute(GraphPanel, graph, ATTR_LEGEND_TOP, y + 50);
    }

    if (main_slot) {
        // Side graphs get no channel ring; their ChanMenuHandle stays at the 0 that DiscardLayout
        // left.
        const int ring = NewCtrl(GraphPanel, CTRL_RING, "", y + 20, width + 10);
        ChanMenuHandle[w] = ring;
        Install(ring, GraphDisplayCalls.chan_menu_callback);
        // Graphs as wide as the page leave no room for the ring beside them;
        // otherwise it takes the whole side area, since a channel is named
        // with its device and serial.
        int ring_width = 0;
        // The ring's own width decides what follows. With l.pw = 1000, width = 850 and a ring of
        // 120, it ends at 980 and fits, and is then widened to 1000 - 860 - 3 = 137.
        if (ring > 0) GetCtrlAttribute(GraphPanel, ring, ATTR_WIDTH, &ring_width);
        const int side_width = l.pw - (width + 10) - 3;
        if (ring > 0 && width + 10 + ring_width > l.pw) SetCtrlAttribute(GraphPanel, ring, ATTR_VISIBLE, 0);
        else if (ring > 0 && side_width > ring_width) SetCtrlAttribute(GraphPanel, ring, ATTR_WIDTH, side_width);
        // The name that is left out of the X axis above appears here as the ring's label.
        if (ring > 0 && WindowNameRight) {
            SetCtrlAttribute(GraphPanel, ring, ATTR_LABEL_TEXT, Utf8(s.window_name[idx], 256).c_str());
            SetCtrlAttribute(GraphPanel, ring, ATTR_LABEL_VISIBLE, 1);
        }
    }

    // A splitter lies under each window but the last. Side-window layouts have none: their two
    // heights are fixed by the layout.
    if (!SpecWindow && NWindow > 1 && w < NWindow - 1) {
        // The graph was made 2 pixels lower than its slot, and the splitter starts right at its
        // bottom edge.
        const int bottom = y + std::max(hw - 2, 1);
        const int split = NewCtrl(GraphPanel, CTRL_HORIZONTAL_SPLITTER, "", bottom, 5);
        SplitCtrlHandle[w] = split;
        if (split > 0) {
            SetGeometry(split, bottom, 5, width, 3);
            InstallCtrlCallback(GraphPanel, split, SplitCallback, nullptr);
        }
        // The bottom of the window above lies 2 pixels above this one's top.
        SplitTopLimit[w] = w == 0 ? WindowsTop + 80 : (y - 2) + 82;
        double sum = 0.0, smallest = 0.0;
        HeightsBelow(w, sum, smallest);
        // Windows below with tiny shares would push the limit above the
        // windows' top: it stays there, each pixel within an int.
        const double lowest = WindowsTop + l.all;
        // Chosen so that the smallest window below still gets 80 pixels when the rest is shared
        // out in proportion. With WindowsTop = 10, l.all = 600 and two lower shares of 0.25, the
        // limit is 610 - 80 * 0.5 / 0.25 = 450: the 160 pixels left give 80 to each.
        SplitBottomLimit[w] =
            smallest > 0.0 ? static_cast<int>(std::clamp(lowest - 80.0 * sum / smallest, double(WindowsTop), lowest))
                           : WindowsTop + l.all;
    }
    return hw;
}

// The zoom's window selector stands under the channel ring of the main
// graph (top + 20, 24 high).
constexpr int ZoomSelectorTop = 60;

// The caption of the zoom borders, centred over the column; in a smaller
// type when the column is narrow.
void CaptionOverColumn(int caption, int xs, int ws)
{
    int width = 0;
    // The width is read again after each size, since the text message grows and shrinks with its
    // type. If even 8 points are too wide, the caption starts at the column's left edge and runs
    // over.
    for (int points = 14; points >= 8; --points) {
        SetCtrlAttribute(GraphPanel, caption, ATTR_TEXT_POINT_SIZE, points);
        GetCtrlAttribute(GraphPanel, caption, ATTR_WIDTH, &width);
        if (width <= ws) break;
    }
    SetCtrlAttribute(GraphPanel, caption, ATTR_LEFT, xs + std::max(0, (ws - width) / 2));
}

void CreateZoomControls(const Layout& l, int base, int xs, int ws)
{
    SetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_XNAME, Msg(Graph10String));
    // Takes the place of the general graph callback that CreateSlot installed on the main graph.
    // With a null hook the general one stays.
    Install(GraphHandle[0], GraphDisplayCalls.zoomer_window1_callback);
    Install(GraphHandle[1], GraphDisplayCalls.cursor_callback);
    // Runs before the fields below are made, when their handles are still 0, so the hook cannot
    // fill them at this point.
    Call(GraphDisplayCalls.zoom_init);
    const int h = 24;
    // The column reaches 2h + 10 below its last pair of readouts with the
    // snap check box; on a low page it moves up beside the main graph, as
    // far as the window selector lets it.
    const int column = 120 + 3 * (2 * h + 10) + 20;
    // On a page 700 high with base = 500, the wish is 530, but 700 - 4 - 314 = 382 is the lowest
    // start that fits, so the column begins there. The floor of l.t0 + 94 keeps it clear of the
    // window selector.
    const int yb = std::max(std::min(base + 30, l.ph - 4 - column), l.t0 + ZoomSelectorTop + h + 10);
    auto& c = SpektrCtrlHandle;
    c[11] = NewCtrl(GraphPanel, CTRL_TEXT_MSG, "", yb + 5, xs);
    if (c[11] > 0) {
        SetCtrlVal(GraphPanel, c[11], Msg(Graph11String));
        SetCtrlAttribute(GraphPanel, c[11], ATTR_TEXT_BOLD, 1);
        CaptionOverColumn(c[11], xs, ws);
    }
    // The four border fields form a cross: slots 0 and 1 stand above and below with the mf_zyd
    // hook, slots 2 and 3 side by side between them with the mf_zyx hook.
    c[0] = NewNumeric("", yb + 30, xs + static_cast<int>(0.33 * ws), 0, 3, 0.0, false);
    c[1] = NewNumeric("", yb + 88, xs + static_cast<int>(0.33 * ws), 0, 3, 0.0, false);
    c[2] = NewNumeric("", yb + 60, xs, ws / 2 - 5, 4, 0.0, false);
    c[3] = NewNumeric("", yb + 60, xs + ws / 2, ws / 2 - 5, 4, 0.0, false);
    Install(c[0], GraphDisplayCalls.mf_zyd);
    Install(c[1], GraphDisplayCalls.mf_zyd);
    Install(c[2], GraphDisplayCalls.mf_zyx);
    Install(c[3], GraphDisplayCalls.mf_zyx);
    // Three groups of two rows follow, 58 pixels apart: differences, X positions, Y positions. A
    // start of yb = 382 gives 502, 560 and 618.
    const int r1 = yb + 120, r2 = r1 + 2 * h + 10, r3 = r2 + 2 * h + 10;
    const int wide = static_cast<int>(0.66 * ws);
    // A colour of -1 leaves the label's colour and weight as they are.
    struct Readout {
        int slot;
        const char* label;
        int top, precision, colour;
    };
    // The second cursor's green is dark enough to read on the panel.
    const Readout readouts[] = {{4, "dX", r1, 5, -1},       {5, "dY", r1 + h, 3, -1},
                                {6, "X1", r2, 5, 0xFF0000}, {7, "X2", r2 + h, 5, 0x008000},
                                {8, "Y1", r3, 3, 0xFF0000}, {9, "Y2", r3 + h, 3, 0x008000}};
    for (const Readout& r : readouts) {
        // The X readouts show time texts.
        c[r.slot] = r.slot == 6 || r.slot == 7 ? NewTextReadout(r.label, r.top, xs, wide)
                                               : NewNumeric(r.label, r.top, xs, wide, r.precision, 0.0, true);
        if (c[r.slot] > 0 && r.colour >= 0) {
            SetCtrlAttribute(GraphPanel, c[r.slot], ATTR_LABEL_COLOR, r.colour);
            SetCtrlAttribute(GraphPanel, c[r.slot], ATTR_LABEL_BOLD, 1);
        }
    }
    c[10] = NewCtrl(GraphPanel, CTRL_CHECK_BOX, Msg(Graph12String), r3 + 2 * h + 10, xs);
    // The readouts carry their labels at their right.
    for (int slot = 4; slot <= 10; ++slot) {
        // Label positions are page coordinates, not offsets from the control, so they are computed
        // from each control's final place and width. Moving a readout later would leave its label
        // behind.
        if (c[slot] <= 0) continue;
        int left = 0, top = 0, width = 0;
        GetCtrlAttribute(GraphPanel, c[slot], ATTR_LEFT, &left);
        GetCtrlAttribute(GraphPanel, c[slot], ATTR_TOP, &top);
        GetCtrlAttribute(GraphPanel, c[slot], ATTR_WIDTH, &width);
        SetCtrlAttribute(GraphPanel, c[slot], ATTR_LABEL_LEFT, left + width + 3);
        SetCtrlAttribute(GraphPanel, c[slot], ATTR_LABEL_TOP, top);
    }
    if (c[10] > 0) SetCtrlVal(GraphPanel, c[10], ZoomSetting.snap_to_point);
    Install(c[10], GraphDisplayCalls.snap_callback);
    WindowSelectorHandle = NewCtrl(GraphPanel, CTRL_RING, "", l.t0 + ZoomSelectorTop, l.width + 20);
    if (WindowSelectorHandle > 0) {
        // The item values are the 0-based window indexes that WindowSelector holds, while the
        // texts count from 1. All MaxGraphWindows windows are offered, whatever number the normal
        // layout shows.
        for (int i = 0; i < MaxGraphWindows; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, Msg(Graph1String), static_cast<unsigned>(i + 1));
            InsertListItem(GraphPanel, WindowSelectorHandle, -1, text, i);
        }
        SetCtrlVal(GraphPanel, WindowSelectorHandle, std::clamp(WindowSelector, 0, MaxGraphWindows - 1));
        InstallCtrlCallback(GraphPanel, WindowSelectorHandle, WindowSelectorCallback, nullptr);
    }
}

// Side-window controls that carry their captions above them, in rows from
// top to bottom at the tops the layout gave them (the controls of one row
// share its top). On a low page the rows would run into each other's
// captions: each row is pushed down below the row above, and then the
// whole column moves up, no higher than `highest`, so that its last row
// stays on the page.
void SettleColumn(std::initializer_list<std::initializer_list<int>> rows, int highest, int bottom)
{
    // Pixels kept above a row for its captions, and the least distance between two rows.
    constexpr int caption = 16, gap = 2;
    struct Row {
        std::vector<int> controls;
        int top = 0, height = 0, room = 0;
    };
    std::vector<Row> settled;
    for (const auto& controls : rows) {
        Row r;
        for (const int control : controls) {
            // Controls that could not be made are left out, and a row without any control takes no
            // space.
            if (control <= 0) continue;
            int top = 0, height = 0, labelled = 0;
            GetCtrlAttribute(GraphPanel, control, ATTR_TOP, &top);
            GetCtrlAttribute(GraphPanel, control, ATTR_HEIGHT, &height);
            GetCtrlAttribute(GraphPanel, control, ATTR_LABEL_VISIBLE, &labelled);
            // A row has one common top, the highest of its controls, and the height of its tallest
            // one.
            r.top = r.controls.empty() ? top : std::min(r.top, top);
            r.height = std::max(r.height, height);
            if (labelled) r.room = caption;
            r.controls.push_back(control);
        }
        if (!r.controls.empty()) settled.push_back(r);
    }
    if (settled.empty()) return;
    // Starts one gap above `highest`, so that the gap added in the loop cancels out for the first
    // row.
    int below = highest - gap;
    for (Row& r : settled) {
        // Rows are moved down here, not up, and keep their wished top where there is room. With
        // highest = 100 and captioned rows 24 high at 340 and 380, the first stays and ends at
        // 364; the second goes to 364 + 2 + 16 = 382 and ends at 406.
        r.top = std::max(r.top, below + gap + r.room);
        below = r.top + r.height;
    }
    // The smaller of the overflow and the free room above the first caption; negative when the
    // column fits, which the loop below turns into no move. In the example with bottom = 400 it is
    // min(6, 340 - 16 - 100) = 6, giving tops 334 and 376. If the room above is the smaller, the
    // column starts at `highest` and may still pass `bottom`.
    const int up = std::min(below - bottom, settled.front().top - settled.front().room - highest);
    for (Row& r : settled)
        for (const int control : r.controls) SetCtrlAttribute(GraphPanel, control, ATTR_TOP, r.top - std::max(up, 0));
}

double SideScale(const Layout& l)
{
    // Shrinks the vertical offsets of the side controls on low pages: a slot height of 300 gives
    // about 0.72. Above 400 the offsets are used as written.
    return l.one <= 400 ? l.one / 419.0 : 1.0;
}

void CreateSpektrControls(const Layout& l, int base, int ws)
{
    const SideWindowValues v = SideWindowSettings();
    Install(GraphHandle[1], GraphDisplayCalls.spektr_callback);
    SetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_XNAME, Msg(Graph2String));
    const double k = SideScale(l);
    const int left = l.width + 10;
    auto& c = SpektrCtrlHandle;
    // The interval is stored in native units and shown in the current display unit, so the fields
    // are right only until the unit changes; TIME_SCALE_F rebuilds the layout for that.
    c[7] = NewNumeric("Time Left", static_cast<int>(base - 75 * k), left, 0, 3,
                      NativeToDiv(static_cast<std::uint64_t>(SpektrStart)), false);
    c[8] = NewNumeric("Time Right", static_cast<int>(base - 30 * k), left, 0, 3,
                      NativeToDiv(static_cast<std::uint64_t>(SpektrEnd)), false);
    Install(c[7], GraphDisplayCalls.spektr_get_time_left);
    Install(c[8], GraphDisplayCalls.spektr_get_time_right);
    c[0] = NewNumeric("%THD", static_cast<int>(base + 30 * k), left, 0, 3, 0.0, true);
    c[1] = NewNumeric("%THD+Noise", static_cast<int>(base + 68 * k), left, 0, 3, 0.0, true);
    c[2] = NewNumeric(Msg(SpektrReadoutNames, 0), static_cast<int>(base + 30 + 76 * k), left, 0, 3, 0.0, true);
    c[4] = NewNumeric(Msg(SpektrReadoutNames, 1), static_cast<int>(base + 30 + 114 * k), left, 0, 3, 0.0, true);
    c[5] = NewNumeric("Y", static_cast<int>(base + 30 + 152 * k), left, 0, 3, 0.0, true);
    c[3] = NewCtrl(GraphPanel, CTRL_TEXT_BOX, Msg(Graph3String), static_cast<int>(base + 30 + 190 * k), left);
    int box_height = 0;
    if (c[3] > 0) {
        SetCtrlAttribute(GraphPanel, c[3], ATTR_WIDTH, 160);
        SetCtrlAttribute(GraphPanel, c[3], ATTR_HEIGHT, 8 * 16);
        SetCtrlAttribute(GraphPanel, c[3], ATTR_CTRL_MODE, VAL_INDICATOR);
        // The button below is placed by the height the box really has. Without a box the height
        // stays 0 and the button moves up into its place.
        GetCtrlAttribute(GraphPanel, c[3], ATTR_HEIGHT, &box_height);
    }
    c[6] = NewCtrl(GraphPanel, CTRL_COMMAND_BUTTON, Msg(Graph4String),
                   static_cast<int>(base + 30 + 190 * k) + box_height + static_cast<int>(8 * k), left);
    Install(c[6], GraphDisplayCalls.spektr_export);
    // Must come before SettleColumn, which reads the label visibility to decide whether a row
    // needs room for a caption. The button in slot 6 carries its text inside and is left out.
    for (int slot : {0, 1, 2, 3, 4, 5, 7, 8})
        if (c[slot] > 0) SetCtrlAttribute(GraphPanel, c[slot], ATTR_LABEL_VISIBLE, 1);
    SpektrChannelHandle = NewCtrl(GraphPanel, CTRL_RING, Msg(Graph5String), l.t0 + 80, l.width + 20);
    if (SpektrChannelHandle > 0) {
        SetCtrlAttribute(GraphPanel, SpektrChannelHandle, ATTR_WIDTH, std::max(ws - 15, 20));
        FillChannelRing(SpektrChannelHandle, v.spektr_channel);
        Install(SpektrChannelHandle, GraphDisplayCalls.spektr_channel_callback);
    }
    // Seven captioned fields, the captioned list and the button: on a low
    // page the list gives up lines, down to three, before the column is cut.
    const int highest = l.t0 + 80 + 24 + 6, room = l.ph - 4 - highest;
    // Each captioned field needs 24 + 16 + 2 = 42 pixels, the list's caption and gap 18, the
    // button 28. On a page 520 high the room is 520 - 4 - 110 = 406, so the list gets 406 - 340 =
    // 66; with 468 or more it keeps its full 128.
    if (c[3] > 0) SetCtrlAttribute(GraphPanel, c[3], ATTR_HEIGHT, std::clamp(room - 7 * 42 - 18 - 28, 3 * 16, 8 * 16));
    // Listed from top to bottom, which is not the order of the slot numbers. It has to run after
    // the list has its final height.
    SettleColumn({{c[7]}, {c[8]}, {c[0]}, {c[1]}, {c[2]}, {c[4]}, {c[5]}, {c[3]}, {c[6]}}, highest, l.ph - 4);
}

void CreateGistControls(const Layout& l, int base, int ws)
{
    const SideWindowValues v = SideWindowSettings();
    Install(GraphHandle[1], GraphDisplayCalls.gist_callback);
    SetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_XNAME, Msg(Graph6String));
    const double k = SideScale(l);
    const int left = l.width + 10;
    auto& c = SpektrCtrlHandle;
    auto top = [&](double offset) { return static_cast<int>(base + offset); };
    c[0] = NewNumeric("Time Left", top(30 * k), left, 0, 3, NativeToDiv(static_cast<std::uint64_t>(GistStart)), false);
    c[1] = NewNumeric("Time Right", top(75 * k), left, 0, 3, NativeToDiv(static_cast<std::uint64_t>(GistEnd)), false);
    // The count and the width of the bins are both made as indicators; the one the user sets by
    // hand is made operable further down.
    c[2] = NewNumeric("N", top(30 + 90 * k), left, 0, 0, 0.0, true);
    c[4] = NewNumeric("Width", top(30 + 135 * k), left, 0, 3, 0.0, true);
    c[5] = NewNumeric("Mean1", top(30 + 180 * k), left, 0, HystPrecision, 0.0, true);
    c[6] = NewNumeric("Mean2", top(30 + 225 * k), left, 0, HystPrecision, 0.0, true);
    // Mean and deviation share the column's width.
    const int pair_width = std::max((ws - 10) / 2, 20);
    for (const int slot : {5, 6})
        if (c[slot] > 0) SetCtrlAttribute(GraphPanel, c[slot], ATTR_WIDTH, pair_width);
    c[11] = NewNumeric("Dx1", top(30 + 180 * k), left + pair_width + 10, pair_width, HystPrecision, 0.0, true);
    c[12] = NewNumeric("Dx2", top(30 + 225 * k), left + pair_width + 10, pair_width, HystPrecision, 0.0, true);
    c[7] = NewNumeric("X Left", top(30 + 270 * k), left, 0, 4, 0.0, false);
    c[8] = NewNumeric("X Right", top(30 + 315 * k), left, 0, 4, 0.0, false);
    c[9] = NewCtrl(GraphPanel, CTRL_COMMAND_BUTTON, Msg(Graph4String), top(30 + 360 * k), left);
    // Bins are set either by count or by width: a nonzero mode opens the count in slot 2,
    // otherwise the width in slot 4 is opened. The other one remains an indicator and is greyed.
    const int editable = v.gist_bin_mode != 0 ? 2 : 4;
    if (c[editable] > 0) SetCtrlAttribute(GraphPanel, c[editable], ATTR_CTRL_MODE, VAL_HOT);
    const int grey = editable == 2 ? 4 : 2;
    if (c[grey] > 0) SetCtrlAttribute(GraphPanel, c[grey], ATTR_TEXT_BGCOLOR, 0xC0C0C0);
    // With automatic X limits the two limit fields are greyed, but this changes their colour
    // alone: they stay operable and keep their callback.
    if (v.gist_x_auto)
        for (int slot : {7, 8})
            if (c[slot] > 0) SetCtrlAttribute(GraphPanel, c[slot], ATTR_TEXT_BGCOLOR, 0xC0C0C0);
    Install(c[0], GraphDisplayCalls.gist_get_time_left);
    Install(c[1], GraphDisplayCalls.gist_get_time_right);
    Install(c[2], GraphDisplayCalls.gist_var_n);
    Install(c[4], GraphDisplayCalls.gist_var_width);
    Install(c[7], GraphDisplayCalls.gist_var_get_x);
    Install(c[8], GraphDisplayCalls.gist_var_get_x);
    Install(c[9], GraphDisplayCalls.gist_var_export);
    for (int slot : {0, 1, 2, 4, 5, 6, 7, 8, 11, 12})
        if (c[slot] > 0) SetCtrlAttribute(GraphPanel, c[slot], ATTR_LABEL_VISIBLE, 1);

    SpektrChannelHandle = NewCtrl(GraphPanel, CTRL_RING, Msg(Graph7String), l.t0 + 80, l.width + 20);
    SpektrChannelHandle1 =
        NewCtrl(GraphPanel, CTRL_RING, Msg(Graph8String), static_cast<int>(l.t0 + 40 + 110 * k), l.width + 20);
    // Both rings are treated alike; each hook is copied into the tuple, so a null one simply
    // installs nothing.
    for (auto [ring, value, callback] :
         {std::tuple{SpektrChannelHandle, v.gist_channel1, GraphDisplayCalls.gist_channel_callback1},
          std::tuple{SpektrChannelHandle1, v.gist_channel2, GraphDisplayCalls.gist_channel_callback2}}) {
        if (ring <= 0) continue;
        SetCtrlAttribute(GraphPanel, ring, ATTR_WIDTH, std::max(ws - 15, 20));
        FillChannelRing(ring, value);
        Install(ring, callback);
    }
    const int check_top = static_cast<int>(l.t0 + 40 + 144 * k);
    c[10] = NewCtrl(GraphPanel, CTRL_CHECK_BOX, Msg(Graph9String), check_top, l.width + 20);
    if (c[10] > 0) SetCtrlVal(GraphPanel, c[10], v.gist_two_channels);
    Install(c[10], GraphDisplayCalls.gist_two_channel_callback);
    // The Mean and Dx fields of one channel are given as one row, so they keep a common top when
    // the column moves. The column may rise as far as just below the check box.
    SettleColumn({{c[0]}, {c[1]}, {c[2]}, {c[4]}, {c[5], c[11]}, {c[6], c[12]}, {c[7]}, {c[8]}, {c[9]}},
                 check_top + 20 + 6, l.ph - 4);
    // Called last, when all fields and rings of the histogram exist and hold their start values.
    Call(GraphDisplayCalls.draw_and_test_hyst_values);
}

// The ring of plug-ins stands under the channel ring of the main graph, as
// wide as the side area: beside it, it would keep some 40 pixels, too few
// for a plug-in's name.
void CreatePluginViewControls(const Layout& l, int ws)
{
    // These values serve when the channel ring or the plug-in ring could not be made; otherwise
    // the real positions and heights replace them.
    int ring_top = l.t0 + 30, ring_height = 24;
    if (ChanMenuHandle[0] > 0) {
        int channels_top = 0, channels_height = 0;
        GetCtrlAttribute(GraphPanel, ChanMenuHandle[0], ATTR_TOP, &channels_top);
        GetCtrlAttribute(GraphPanel, ChanMenuHandle[0], ATTR_HEIGHT, &channels_height);
        ring_top = channels_top + channels_height + 6;
    }
    const int ring = NewCtrl(GraphPanel, CTRL_RING, "", ring_top, l.width + 10);
    SpecPluginCtrl[1] = ring;
    if (ring > 0) {
        GetCtrlAttribute(GraphPanel, ring, ATTR_HEIGHT, &ring_height);
        SetCtrlAttribute(GraphPanel, ring, ATTR_WIDTH, std::max(ws, 20));
        bool any = false;
        for (int row = 0; row < std::min(DevicesN, MaxDevices); ++row) {
            const DeviceTreeStr& d = DevicesTree[row];
            // Lists the used rows whose catalogue entry is a plug-in. The item's value is the
            // device row, not the position in the list, so it can be compared directly with
            // SpecWindowPluginDevicesIndex.
            if (!d.used || CatalogueOf(d).kind != KindPlugin) continue;
            InsertListItem(GraphPanel, ring, -1, RowText(d.serial).c_str(), row);
            any = true;
        }
        // The placeholder carries -1, the value SpecWindowPluginDevicesIndex has when no device
        // was found, so setting the ring selects it.
        if (!any) InsertListItem(GraphPanel, ring, -1, Msg(Graph13String), -1);
        SetCtrlVal(GraphPanel, ring, SpecWindowPluginDevicesIndex);
        Install(ring, GraphDisplayCalls.spec_index_callback);
    }
    // The plug-in's own controls start 10 pixels below the ring, and its graphs get the two
    // heights that PluginViewHeights worked out.
    if (GraphDisplayCalls.create_plugin_graph_spec_window)
        GraphDisplayCalls.create_plugin_graph_spec_window(l.main_h, l.view_h, ring_top + ring_height + 10, l.width);
}

// The channel rings stand in the side area: the main graph's beside it,
// the spectrum's and the histogram's 20 pixels in from the graphs and 8 from
// the page's edge. A channel's name carries its module and serial ("Channel
// 1 (U72B, 5T010234)"), which the legend's share of a page leaves too little
// room for: the graphs give up what the widest name needs, down to half the
// page. The names are measured on a text message sized to each, made for the
// measure and gone again.
int WidthLeavingRingsRoom(int page_width, int width)
{
    const int probe = NewCtrl(GraphPanel, CTRL_TEXT_MSG, "", 0, 0);
    // Without a probe nothing can be measured, and the graphs keep the width they were given.
    if (probe <= 0) return width;
    SetCtrlAttribute(GraphPanel, probe, ATTR_VISIBLE, 0);
    int widest = 0;
    const auto measure = [&](const char* text) {
        SetCtrlVal(GraphPanel, probe, text);
        int w = 0;
        GetCtrlAttribute(GraphPanel, probe, ATTR_WIDTH, &w);
        widest = std::max(widest, w);
    };
    // The placeholder is measured as well, because a ring shows it when there are no channels.
    measure(Msg(Graph13String));
    const int n = std::clamp(GraphChannels.graph_chan_n, 0, MaxGraphChannels);
    for (int i = 0; i < n; ++i) measure(GraphChannels.graph_chan_name[i]);
    DiscardCtrl(GraphPanel, probe);
    constexpr int ArrowAndFrame = 34, RingsInset = 20 + 8;
    const int room = page_width - RingsInset - (widest + ArrowAndFrame);
    // For a page of 1000, a width of 850 and a widest name of 200, the room is 1000 - 28 - 234 =
    // 738, which is taken. A name of 500 would leave 438, so half the page, 500, holds. The inner
    // min keeps the lower bound at or below the upper one, as std::clamp requires.
    return std::clamp(room, std::min(width, page_width / 2), width);
}

void CreateSideWindow(const Layout& l, bool keep)
{
    // About the line between the main graph and the side graph, since with a side window l.one is
    // half of the height; the side controls are placed relative to it.
    const int base = l.t0 + 5 + l.one;
    const int xs = l.width + 10;
    const int ws = l.pw - xs - 3;
    switch (WindowSetting.spec_window_kind) {
    case SpecKindZoom: CreateZoomControls(l, base, xs, ws); break;
    case SpecKindSpektr: CreateSpektrControls(l, base, ws); break;
    case SpecKindGist: CreateGistControls(l, base, ws); break;
    case SpecKindPlugin:
        // When the view is kept, DiscardLayout has spared its controls; making them again would
        // put a second set on the page and lose the handles of the first.
        if (!keep) CreatePluginViewControls(l, ws);
        break;
    default: break;
    }
}

} // namespace

// Index of the window whose settings the main graph uses while a side window is shown. The zoom
// lets the user choose it; the other kinds use window 0. The clamp keeps a stored selector within
// the setting arrays.
int GetFirstWindowIndex()
{
    if (WindowSetting.spec_window_on && WindowSetting.spec_window_kind == SpecKindZoom)
        return std::clamp(WindowSelector, 0, MaxGraphWindows - 1);
    return 0;
}

// Computes and shows the side graph for the spectrum and the histogram; for the zoom and the
// plug-in view it does nothing. The result is 0 in each case.
int DrawSpecWindow()
{
    const int kind = WindowSetting.spec_window_kind;
    if (kind == SpecKindSpektr) Call(GraphDisplayCalls.draw_spektr);
    if (kind == SpecKindGist) Call(GraphDisplayCalls.draw_gist);
    // Graphs are built to draw only when refreshed, so the side graph shows
    // what was just computed only through this refresh.
    if ((kind == SpecKindSpektr || kind == SpecKindGist) && SpecWindow && GraphHandle[1] > 0)
        RefreshGraph(GraphPanel, GraphHandle[1]);
    return 0;
}

void CreateGraphs(int keep_arg)
{
    // Until the graph page exists there is nothing to build on, so early calls have no effect.
    if (GraphPanel <= 0) return;
    // The caller's wish to keep the view counts only while the plug-in view is still the one
    // chosen; after a change to another kind its controls have to go.
    const bool keep = keep_arg != 0 && PluginViewOn();
    // 1. Channel list and cursors start afresh.
    Call(GraphDisplayCalls.clear_plugin_cursors);
    // The channel list must be current before the layout starts, because the graph width is
    // measured from the channel names and the rings are filled with them.
    Call(GraphDisplayCalls.update_graph_channels);
    // The graph that held the cursors is about to be discarded, so the reference to it is dropped
    // first.
    CursorGraphHandle = 0;
    // 2. Controls of the previous layout.
    DiscardLayout(keep);
    // 3. Panel size and the number of slots.
    Layout l;
    GetPanelAttribute(GraphPanel, ATTR_WIDTH, &l.pw);
    GetPanelAttribute(GraphPanel, ATTR_HEIGHT, &l.ph);
    l.t0 = 0; // a tab page has no menu bar
    NWindow = std::clamp(WindowSetting.windows_n, 1, MaxGraphWindows);
    SpecWindow = WindowSetting.spec_window_on == 1 ? 1 : 0;
    // Slot 0 is the main graph and slot 1 the side graph, whatever number of windows the user has
    // set.
    if (SpecWindow) NWindow = 2;
    // 4. Sizes. A side window keeps the legend's share of the page for its
    // controls, whether the legend shows or not; so does the plug-in view,
    // whose ring and control panel stand there.
    const double horizontal = WindowSetting.show_legend || SpecWindow ? GRAPH_HOR_PERCENT : 100.0;
    // The graphs stand 5 pixels in from the page's left edge and keep as
    // much to its right one.
    l.width = std::min(static_cast<int>(l.pw * horizontal / 100.0), l.pw - 10);
    if (WindowSetting.show_legend || SpecWindow) l.width = WidthLeavingRingsRoom(l.pw, l.width);
    // Truncated to whole pixels per slot: a page of 705 with a share of 90 percent and 3 windows
    // gives 700 * 0.9 / 3 = 210, and l.all becomes 630. The total is built from the rounded
    // height, so equal slots fill it exactly.
    l.one = static_cast<int>((l.ph - l.t0 - 5) * GRAPH_VER_PERCENT / 100.0 / NWindow);
    OneWindowHeight = l.one;
    l.all = l.one * NWindow;
    WindowsAllHeight = l.all;
    // 5. The cursor position shows unless the zoom has its own readouts.
    if (panelHandle > 0)
        SetCtrlAttribute(panelHandle, MAINPANEL_CURSORPOS, ATTR_VISIBLE,
                         SpecWindow && WindowSetting.spec_window_kind == SpecKindZoom ? 0 : 1);
    // 6. First window top.
    int y = l.t0 + 10;
    // 7. Individual heights sum to 1.
    if (!SpecWindow && NotEqualWindows && NWindow > 1) {
        // Shares can stop adding up to 1 when the number of windows changes or after a drag.
        // Values of 0.5, 0.5 and 1 become 0.25, 0.25 and 0.5; a sum of 0 is left alone, which
        // avoids a division by zero.
        double sum = 0.0;
        for (int w = 0; w < NWindow; ++w) sum += NotEqualK[w];
        if (sum > 0.0)
            for (int w = 0; w < NWindow; ++w) NotEqualK[w] /= sum;
    }
    // 8. The plug-in view shares the height with one main graph.
    if (PluginViewOn()) PluginViewHeights(l);
    // 9. Room for right axes.
    for (int w = 0; w < NWindow; ++w)
        if (WindowSetting.right_axis_on[w]) l.any_right = true;
    // Has to come before the slots, which read the autoscale flags it may set. The list is kept
    // until the end, where the user is told.
    const std::vector<int> refused = RefuseEmptyYRanges();
    // 10. The slots.
    for (int w = 0; w < NWindow; ++w) y += CreateSlot(l, w, y);
    // 11. The side window.
    if (SpecWindow) CreateSideWindow(l, keep);
    // 12. Everything that depends on the new controls.
    Call(GraphDisplayCalls.plugin_block_init);
    ConfigSlaider();
    RedrawGraphs();
    Call(GraphDisplayCalls.enable_cursor);
    Call(GraphDisplayCalls.update_chanel_menu);
    // The argument asks for the segments list not to be kept. The hook takes a parameter, so Call
    // cannot be used for it.
    if (GraphDisplayCalls.create_panel_segments) GraphDisplayCalls.create_panel_segments(0);
    if (panelHandle > 0) {
        // SetInputMode takes 1 for an enabled control and 0 for a dimmed one, so both buttons can
        // be used only while DataOn is nonzero.
        const int dim = DataOn.load() == 0 ? 0 : 1;
        SetInputMode(panelHandle, MAINPANEL_ONEPOINT, dim);
        SetInputMode(panelHandle, MAINPANEL_FITFILE, dim);
    }
    // A message box waits for the user, so it comes after the layout is complete and the handles
    // are valid again.
    for (int window : refused) TellEmptyYRange(window);
}

bool ShownYRange(int window, double& min, double& max)
{
    for (int slot = 0; slot < std::clamp(NWindow, 0, MaxGraphWindows); ++slot) {
        // Maps the slot back to the window whose left range it shows. In the zoom with window 3
        // selected, slot 0 answers for window 3, while the side graph gets -1 and answers for no
        // window.
        const int shown = SpecWindow ? (slot == 0 ? GetFirstWindowIndex() : -1) : slot;
        if (shown != window || GraphHandle[slot] <= 0) continue;
        int mode = 0;
        // Asks the graph itself, not the settings, so the range is also found when the axis scales
        // itself. On a false result `min` and `max` are left untouched.
        GetAxisScalingMode(GraphPanel, GraphHandle[slot], VAL_LEFT_YAXIS, &mode, &min, &max);
        return true;
    }
    return false;
}

void TellEmptyYRange(int window)
{
    char text[160];
    // The index is 0-based and the text counts from 1: window 2 is reported as 3.
    std::snprintf(text, sizeof text, Msg(Graph14String), static_cast<unsigned>(window + 1));
    MessagePopup(Msg(Adc7String), text);
}

// Follows the drag of a splitter: the graph above takes the new height within its limits, the
// windows below share what is left in their old proportions, and the new shares go to NotEqualK.
// No graph is created or discarded here, since the splitter that is being handled is one of the
// controls a rebuild discards.
int SplitCallback(int panel, int control, int event, void*, int event_data1, int)
{
    if (event != EVENT_SPLITTER_MOVING && event != EVENT_SPLITTER_MOVED) return 0;
    // The full rebuild follows the end of the drag, not every step of it.
    if (event == EVENT_SPLITTER_MOVED && panelHandle > 0)
        SetCtrlAttribute(panelHandle, MAINPANEL_GRAPHTIMER, ATTR_ENABLED, 1);
    if (NWindow < 2) return 0;
    // 1. The first move gives every window its own height.
    if (!NotEqualWindows) {
        // Equal shares describe the picture as it stands, so the windows do not jump when the drag
        // begins.
        NotEqualWindows = 1;
        for (int w = 0; w < NWindow; ++w) NotEqualK[w] = 1.0 / NWindow;
    }
    // 2. The splitter's window.
    int i = -1;
    for (int w = 0; w < NWindow - 1; ++w)
        if (SplitCtrlHandle[w] == control) i = w;
    // A splitter of no shown window, or one without a graph above it, is ignored.
    if (i < 0 || GraphHandle[i] <= 0) return 0;
    // The splitter carries the bottom edge of graph i.
    int t = 0;
    GetCtrlAttribute(panel, GraphHandle[i], ATTR_TOP, &t);
    int h = std::max(event_data1 - t, 1);
    SetCtrlAttribute(panel, GraphHandle[i], ATTR_HEIGHT, h);
    // 3. Limits.
    if (t + h < SplitTopLimit[i]) {
        // The graph ends 2 pixels above the splitter: with t = 10 and a limit of 90 the height is
        // 78 and the splitter is put back to 90.
        h = SplitTopLimit[i] - t - 2;
        SetCtrlAttribute(panel, GraphHandle[i], ATTR_HEIGHT, h);
        SetCtrlAttribute(panel, control, ATTR_TOP, SplitTopLimit[i]);
    } else if (t + h > SplitBottomLimit[i]) {
        h = SplitBottomLimit[i] - t - 2;
        SetCtrlAttribute(panel, GraphHandle[i], ATTR_HEIGHT, h);
        SetCtrlAttribute(panel, control, ATTR_TOP, SplitBottomLimit[i]);
    }
    // 4. The new share of window i.
    const double all = std::max(WindowsAllHeight, 1);
    // The upper bound of the share follows from the limits above: h = 300 of 600 pixels is stored
    // as 0.5.
    NotEqualK[i] = h / all;
    // A share of 0 or less would make a window vanish and spoil the proportions below, so it is
    // replaced by an equal part.
    for (int w = 0; w < NWindow; ++w)
        if (NotEqualK[w] <= 0.0) NotEqualK[w] = 1.0 / NWindow;
    // 5. The windows below share the rest.
    const double rest = all - (t + h - WindowsTop);
    double sum = 0.0;
    for (int j = i + 1; j < NWindow; ++j) sum += NotEqualK[j];
    // Scales the lower shares so that they fill the rest. With 600 pixels in all, 300 left and
    // lower shares of 0.2 and 0.2, the factor is 300 / (0.4 * 600) = 1.25 and each becomes 0.25.
    // The windows above window i keep their shares.
    const double f = rest >= 1.0 && sum > 0.0 ? rest / (sum * all) : 0.0;
    for (int j = i + 1; j < NWindow; ++j) NotEqualK[j] *= f;
    // 6. Move them.
    int y = t + h + 2;
    for (int j = i + 1; j < NWindow; ++j) {
        // The slot height includes the 2 pixels between graphs, as in CreateSlot, so `y` moves on
        // by the full slot while the graph is 2 pixels lower than it.
        const int hj = static_cast<int>(all * NotEqualK[j]);
        const int height = std::max(hj - 2, 0);
        if (GraphHandle[j] > 0) {
            SetCtrlAttribute(panel, GraphHandle[j], ATTR_TOP, y);
            SetCtrlAttribute(panel, GraphHandle[j], ATTR_HEIGHT, std::max(height, 1));
        }
        if (j < NWindow - 1 && SplitCtrlHandle[j] > 0) SetCtrlAttribute(panel, SplitCtrlHandle[j], ATTR_TOP, y + height);
        y += hj;
    }
    return 0;
}

int TIMER_GRAPH_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_TIMER_TICK) return 0;
    // Makes the timer fire once per drag: it is switched off before the rebuild, and SplitCallback
    // switches it on again.
    SetCtrlAttribute(panel, control, ATTR_ENABLED, 0);
    CreateGraphs(1);
    return 0;
}

int WINDOW_EQUAL_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The shares in NotEqualK stay stored but are no longer read; the next splitter drag fills
    // them with equal parts again.
    NotEqualWindows = 0;
    CreateGraphs(1);
    return 0;
}

int WindowSelectorCallback(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The choice is read before the rebuild, which discards this very ring and makes a new one;
    // `control` must not be used after CreateGraphs.
    GetCtrlVal(panel, control, &WindowSelector);
    CreateGraphs(1);
    return 0;
}

int TIME_SCALE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(panel, control, &WindowSetting.x_units);
    // A rebuild is needed and not just a redraw, since the unit decides how many label rows stand
    // under the plots and so how high they are.
    CreateGraphs(1);
    // The negative span leaves the scale as it is and just renames the entries of the history ring
    // in the new unit, which has to be set by then.
    ChangeXScale(0, -1);
    RedrawXScale();
    RedrawGraphs();
    ConfigSlaider();
    return 0;
}

// ---- Start-up ------------------------------------------------------------------

void DisplayRegisterCallbacks()
{
    CalibrRegisterCallbacks();
    // The string is the key by which the panels file finds the function, so renaming a function
    // here must not change its string unless the panels file changes too.
    RegisterCtrlCallback("XZOOM_F", XZOOM_F);
    RegisterCtrlCallback("XSCALE_HISTORY_F", XSCALE_HISTORY_F);
    RegisterCtrlCallback("DIV_X_MINUS_F", DIV_X_MINUS_F);
    RegisterCtrlCallback("DIV_X_PLUS_F", DIV_X_PLUS_F);
    RegisterCtrlCallback("SCALE1_TO_1_F", SCALE1_TO_1_F);
    RegisterCtrlCallback("SCALE_FILE_F", SCALE_FILE_F);
    RegisterCtrlCallback("SLAIDER_F", SLAIDER_F);
    RegisterCtrlCallback("GOTO_BEGIN_F", GOTO_BEGIN_F);
    RegisterCtrlCallback("GOTO_END_F", GOTO_END_F);
    RegisterCtrlCallback("GOTO_LEFT_F", GOTO_LEFT_F);
    RegisterCtrlCallback("GOTO_RIGHT_F", GOTO_RIGHT_F);
    RegisterCtrlCallback("WINDOW_EQUAL_F", WINDOW_EQUAL_F);
    RegisterCtrlCallback("TIMER_GRAPH_F", TIMER_GRAPH_F);
    RegisterCtrlCallback("TIME_SCALE_F", TIME_SCALE_F);
    RegisterCtrlCallback("GraphCallback", GraphCallback);
    RegisterCtrlCallback("ChanMenuCallback", ChanMenuCallback);
    RegisterMenuCallback("CURSOR_ENABLE_F", CURSOR_ENABLE_F);
    ChannelsRegisterCallbacks();
    ZoomRegisterCallbacks();
}

SideWindowValues SideWindowSettings()
{
    // Returns a copy, so a layout works with the values of the moment and does not see later
    // changes to the settings.
    SideWindowValues v;
    v.spektr_channel = SpektrSetting.spektr_channel;
    v.gist_bin_mode = GistSetting.gist_bins_mode;
    v.gist_channel1 = GistSetting.gist_channel1;
    v.gist_channel2 = GistSetting.gist_channel2;
    v.gist_x_auto = GistSetting.gist_x_autofit;
    v.gist_two_channels = GistSetting.gist_two_channels;
    return v;
}

void DisplayInstallMenuCallbacks(int menu_bar)
{
    if (menu_bar <= 0) return;
    InstallMenuCallback(menu_bar, MAINBAR_VIEW_CURSOR, CURSOR_ENABLE_F, nullptr);
    // The tick of the menu item is brought in line with the stored setting, since a freshly loaded
    // menu bar does not know it.
    SetMenuBarAttribute(menu_bar, MAINBAR_VIEW_CURSOR, ATTR_CHECKED, WindowSetting.cursors_on ? 1 : 0);
}
