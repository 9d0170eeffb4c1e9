// Drawing a plug-in's outputs on its display objects, clearing them before a
// run, and the control-panel switches that govern drawing and the host
// cursor.
#include <algorithm>
#include <cstring>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"

namespace {

// The objects of one view of a plug-in: its page or the side window.
struct ObjectView {
    int panel;
    // Borrowed control ids, indexed by display object; an entry of 0 or less means this view has
    // no control for that object, and the drawing code skips it.
    const std::int32_t* ctrl;
};

// The views that show the plug-in of `row`: its page, and the side window
// when it shows this plug-in.
int ViewsOf(int row, const PluginStr& p, ObjectView (&views)[2])
{
    // The result is 0, 1 or 2 filled entries, the page first. With 0 the callers' view loops do
    // nothing, so a plug-in that has no window yet needs no special case.
    int n = 0;
    if (p.objects_panel > 0) views[n++] = {p.objects_panel, p.object_ctrl};
    if (SideWindowShows(row) && SpecPlugin.objects_panel > 0) views[n++] = {SpecPlugin.objects_panel, SpecPlugin.object_ctrl};
    return n;
}

void ShowTimes(int panel, const PluginStr& p)
{
    if (panel <= 0) return;
    // The stored times are multiplied by 1000 for display: 0.0025 in the record shows as 2.5.
    SetCtrlVal(panel, PluginCtrlTimeCurrent, 1000.0 * p.exchange_time);
    SetCtrlVal(panel, PluginCtrlTimeMax, 1000.0 * p.exchange_time_max);
}

std::string LegendOf(const char (&name)[32])
{
    // The name is read up to its terminator but never past 31 bytes, so a field filled to the end
    // cannot run into the next one. An empty name gets the legend "plot".
    const std::string text = text::Cp1251ToUtf8(std::string_view(name, strnlen(name, 31)));
    return text.empty() ? "plot" : text;
}

// Draws the waiting series aimed at object D, then its point marks, then the plug-in's cursors if
// they still have to be placed. Both views get the same data in one call, because a series is used
// up once it has been drawn.
void DrawGraphObject(PluginStr& p, int D, const ObjectView* views, int nviews)
{
    bool first = true;
    for (int g = 0; g < PLUGIN_MAX_SERIES; ++g) {
        if (p.graph_n[g] <= 0 || p.graph_control_index[g] != D) continue;
        // Objects from 32 on have no delete flag of their own: the flag of
        // the first series aimed at them stands in.
        const bool clear = first && (D < PLUGIN_MAX_SERIES ? p.graph_delete[D] : p.graph_delete[g]) != 0;
        // Only the first waiting series may clear the graph; later ones add to it. If series 0 and
        // 2 both aim at object 1 and graph_delete[1] is set, series 0 wipes the old plots and
        // series 2 is drawn beside series 0.
        first = false;
        const std::string legend = LegendOf(p.graph_name[g]);
        // The announced count is cut to what both arrays hold, so PlotXY cannot read past either
        // one: a count of 500 with 400 x values and 500 y values plots 400 points.
        const int n = std::min<std::int64_t>(p.graph_n[g], std::min(p.graph_x[g].size(), p.graph_y[g].size()));
        for (int v = 0; v < nviews; ++v) {
            const int panel = views[v].panel, control = views[v].ctrl[D];
            if (control <= 0) continue;
            // The delete is delayed so that the emptied graph is not painted before the new plot
            // arrives.
            if (clear) DeleteGraphPlot(panel, control, -1, VAL_DELAYED_DRAW);
            const int plot = PlotXY(panel, control, p.graph_x[g].data(), p.graph_y[g].data(), n, VAL_DOUBLE,
                                    VAL_DOUBLE, p.graph_line_mode[g], VAL_EMPTY_SQUARE, p.graph_line_type[g], 1,
                                    p.graph_color[g]);
            // PlotXY returns a positive handle on success and a negative error code otherwise, so
            // the legend is set only on a plot that exists.
            if (plot > 0) SetPlotAttribute(panel, control, plot, ATTR_PLOT_LG_TEXT, legend.c_str());
        }
        // Zeroed after the view loop, not inside it, so both views get the series and the next
        // pass does not plot the same data again.
        p.graph_n[g] = 0;
    }
    // Marks follow the series because the clearing above would wipe them if they were drawn first.
    for (const GraphObjectStr& mark : p.graph_objects) {
        if (mark.control_index != D || mark.type != 0) continue;
        for (int v = 0; v < nviews; ++v)
            if (views[v].ctrl[D] > 0) PlotPoint(views[v].panel, views[v].ctrl[D], mark.x1, mark.y1, mark.mode, mark.color);
    }
    if (!p.cursors_placed) {
        p.cursors_placed = 1;
        // The host cursor, when present, is cursor number 1 and pushes the plug-in's own cursors
        // up by one: plug-in cursor 0 is number 2 with it and number 1 without it.
        const int h = p.no_host_cursor ? 0 : 1;
        const int cursors = std::clamp<std::int32_t>(p.visual_default[D].cursors_n, 0, PLUGIN_MAX_CURSORS);
        for (int c = 0; c < cursors; ++c)
            for (int v = 0; v < nviews; ++v)
                if (views[v].ctrl[D] > 0)
                    SetGraphCursor(views[v].panel, views[v].ctrl[D], c + 1 + h, p.cursor_x[D][c], p.cursor_y[D][c]);
    }
}

void DrawTableObject(const PluginStr& p, int D, const ObjectView* views, int nviews)
{
    // With no rows to show, the table keeps its present contents instead of being emptied.
    if (p.table_rows.empty()) return;
    const auto rows = static_cast<int>(p.table_rows.size());
    for (int v = 0; v < nviews; ++v) {
        const int panel = views[v].panel, control = views[v].ctrl[D];
        int columns = 0;
        if (control <= 0 || GetNumTableColumns(panel, control, &columns) < 0 || columns < 1) continue;
        // The table is rebuilt from nothing each time, so a shorter answer leaves no old rows at
        // the bottom.
        DeleteTableRows(panel, control, 1, -1);
        InsertTableRows(panel, control, -1, rows, VAL_CELL_STRING);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < std::min(columns, 3); ++c) {
                const char(&cell)[32] = p.table_rows[r].text[c];
                const std::string text = text::Cp1251ToUtf8(std::string_view(cell, strnlen(cell, sizeof cell)));
                // Table cells count from 1 and the point takes the column first: r = 0, c = 2
                // addresses column 3 of row 1.
                SetTableCellVal(panel, control, MakePoint(c + 1, r + 1), text.c_str());
            }
    }
}

void DrawPlugin(int row, PluginStr& p)
{
    // Collecting comes before the pause test, so a paused plug-in still has its outputs taken over
    // and its times kept current; only its display objects stand still.
    CollectPluginOutputs(p);
    if (p.exchange_time_new) {
        if (p.exchange_time > p.exchange_time_max) p.exchange_time_max = p.exchange_time;
        ShowTimes(p.control_panel_page, p);
        if (SideWindowShows(row)) ShowTimes(SpecPlugin.control_panel_page, p);
        p.exchange_time_new = 0;
    }
    if (p.pause) return;
    ObjectView views[2];
    const int nviews = ViewsOf(row, p, views);
    for (int D = 0; D < std::min<std::int32_t>(p.objects_n, PLUGIN_MAX_OBJECTS); ++D) {
        // Type 0 is a graph, 1 to 8 show a single number from slow_value, and 10 is a table.
        // Objects of other types are left untouched here and when the windows are emptied.
        const std::int32_t type = p.visual_default[D].type;
        if (type == 0) {
            DrawGraphObject(p, D, views, nviews);
        } else if (type >= 1 && type <= 8) {
            for (int v = 0; v < nviews; ++v)
                if (views[v].ctrl[D] > 0) SetCtrlVal(views[v].panel, views[v].ctrl[D], p.slow_value[D]);
        } else if (type == 10) {
            DrawTableObject(p, D, views, nviews);
        }
    }
}

// The record of the plug-in whose control panel is `panel`, and its row.
PluginStr* PluginOfPanel(int panel, int* row_out = nullptr)
{
    const int row = PluginRowOfControlPanel(panel);
    if (row_out) *row_out = row;
    return row >= 0 ? PluginOfRow(row) : nullptr;
}

// A switch that sets one member of the plug-in's record.
int SetSwitchMember(int panel, int control, int event, std::int32_t PluginStr::*member)
{
    if (event != EVENT_COMMIT) return 0;
    // The switch writes to the plug-in's one record, so a change made in the side window also
    // governs the page. A panel that belongs to no plug-in row is ignored.
    if (PluginStr* p = PluginOfPanel(panel)) p->*member = CtrlInt(panel, control);
    return 0;
}

void ConfigureGraphCursors(int objects_panel, const std::int32_t* ctrl, PluginStr& p)
{
    if (objects_panel <= 0) return;
    for (int k = 0; k < std::min<std::int32_t>(p.objects_n, PLUGIN_MAX_OBJECTS); ++k)
        if (p.visual_default[k].type == 0 && ctrl[k] > 0)
            ConfigureVisualCursor(objects_panel, ctrl[k], &p, &p.visual_default[k], k);
}

} // namespace

// Draws whether or not the device is in the run or has stopped, unlike PluginThread; a row without
// a plug-in is ignored.
void DrawPluginOutputs(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return;
    DrawPlugin(row, *p);
}

void PluginThread(int)
{
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (!d.in_run || !d.is_plugin) continue;
        PluginStr* p = PluginOfRow(row);
        if (!p) continue;
        // Both flags must be set to skip the plug-in; one that has merely stopped, or merely has
        // no_blocks set, is still drawn.
        if (p->no_blocks && p->stopped) continue;
        DrawPlugin(row, *p);
    }
}

// Clears the controls of both views even while the plug-in is paused, and leaves the outputs held
// in its record alone.
void EmptyPluginWindowsOfRow(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return;
    ObjectView views[2];
    const int nviews = ViewsOf(row, *p, views);
    for (int D = 0; D < std::min<std::int32_t>(p->objects_n, PLUGIN_MAX_OBJECTS); ++D) {
        const std::int32_t type = p->visual_default[D].type;
        for (int v = 0; v < nviews; ++v) {
            const int panel = views[v].panel, control = views[v].ctrl[D];
            if (control <= 0) continue;
            // Drawn immediately, since no new plot follows here to bring the repaint.
            if (type == 0) DeleteGraphPlot(panel, control, -1, VAL_IMMEDIATE_DRAW);
            else if (type >= 1 && type <= 8) SetCtrlVal(panel, control, 0.0);
            else if (type == 10) DeleteTableRows(panel, control, 1, -1);
        }
    }
}

void EmptyPluginWindows()
{
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run && DevicesTree[row].is_plugin) EmptyPluginWindowsOfRow(row);
}

int PLUGIN_PAUSE_F(int panel, int control, int event, void*, int, int)
{
    return SetSwitchMember(panel, control, event, &PluginStr::pause);
}

int PLUGIN_CONT_F(int panel, int control, int event, void*, int, int)
{
    return SetSwitchMember(panel, control, event, &PluginStr::cont);
}

int SAVE_NO_REQUEST_F(int panel, int control, int event, void*, int, int)
{
    return SetSwitchMember(panel, control, event, &PluginStr::append_no_request);
}

int PLUGIN_RESET_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    PluginStr* p = PluginOfPanel(panel);
    if (!p) return 0;
    // The maximum restarts from the current time, not from zero: with 0.002 current and 0.009 as
    // maximum, the display drops from 9 to 2.
    p->exchange_time_max = p->exchange_time;
    SetCtrlVal(panel, PluginCtrlTimeMax, 1000.0 * p->exchange_time_max);
    return 0;
}

int CURSOR_PLUGIN_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int row = -1;
    PluginStr* p = PluginOfPanel(panel, &row);
    if (!p) return 0;
    const int value = CtrlInt(panel, control);
    // The record keeps the opposite of the switch: switch 1 stores 0. It is set before the graphs
    // are configured because they are handed this record.
    p->no_host_cursor = 1 - value;
    const bool side = panel == SpecPlugin.control_panel_page;
    if (side) {
        ConfigureGraphCursors(SpecPlugin.objects_panel, SpecPlugin.object_ctrl, *p);
        if (p->control_panel_page > 0) SetCtrlVal(p->control_panel_page, PluginCtrlHostCursor, value);
        ConfigureGraphCursors(p->objects_panel, p->object_ctrl, *p);
    } else {
        ConfigureGraphCursors(p->objects_panel, p->object_ctrl, *p);
        // The side window may be showing another plug-in, whose switch and cursors must not
        // change.
        if (SideWindowShows(row)) {
            SetCtrlVal(SpecPlugin.control_panel_page, PluginCtrlHostCursor, value);
            ConfigureGraphCursors(SpecPlugin.objects_panel, SpecPlugin.object_ctrl, *p);
        }
    }
    return 0;
}

int NOSNAP_PLUGIN_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    PluginStr* p = PluginOfPanel(panel);
    if (!p) return 0;
    const bool side = panel == SpecPlugin.control_panel_page;
    // The cursor mode is kept per view, so the page and the side window can differ. Object count
    // and types still come from the plug-in's own record.
    PluginStr& view = side ? SpecPlugin : *p;
    const int value = CtrlInt(panel, control);
    view.host_cursor_mode = value;
    // The mode is stored even without a host cursor, but not applied: cursor 1 would then be one
    // of the plug-in's own.
    if (p->no_host_cursor) return 0;
    for (int k = 0; k < std::min<std::int32_t>(p->objects_n, PLUGIN_MAX_OBJECTS); ++k)
        if (p->visual_default[k].type == 0 && view.object_ctrl[k] > 0)
            SetCursorAttribute(view.objects_panel, view.object_ctrl[k], 1, ATTR_CURSOR_MODE,
                               value ? VAL_FREE_FORM : VAL_SNAP_TO_POINT);
    return 0;
}
