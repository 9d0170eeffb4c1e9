// The plug-in windows: the pages of the plug-ins on the main tab control,
// the side-window view of one plug-in, the layout answer of a plug-in and
// the attributes of its display objects.
#include "plugin_host/plugin_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "platform/os/resources.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

std::int32_t SpecPluginPanel = 0;

const LanguageItemStr LanguageUsrPlugin[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Управление плагином", "Plugin manipulating"},
    {USRPLUGIN_OPTION, 0, 9, "Параметры плагина", "Plugin option"},
    {USRPLUGIN_RESTORE, 0, 9, "Восстановить", "Restore"},
    {USRPLUGIN_RECALC, 0, 9, "ПЕРЕРАСЧЕТ", "RECALCULATE"},
    {USRPLUGIN_RESET, 0, 9, "СБРОС", "RESET"},
    {USRPLUGIN_APPEND, 0, 9, "ДОБАВИТЬ", "APPEND"},
    {USRPLUGIN_SAVE, 0, 9, "СОХРАНИТЬ", "SAVE"},
    {USRPLUGIN_TIMECURRENT, 0, 9, "Текущее", "Current"},
    {USRPLUGIN_TIMEMAX, 0, 9, "Максимум", "Maximum"},
    {USRPLUGIN_CURSORCAPTION, 0, 9, "Курсор", "Cursor"},
    {USRPLUGIN_TIMECAPTION, 0, 9, "Время выполнения, мс", "Time, ms"},
    {USRPLUGIN_CONT, 0, 9, "непрерывный вызов", "continues call"},
    {USRPLUGIN_SPLITTERS, 0, 9, "редактирование ", "edite mode"},
    {USRPLUGIN_PAUSE, 0, 9, "пауза", "pause"},
    {USRPLUGIN_HOSTCURSOR, 0, 9, "показать", "show"},
    {USRPLUGIN_FREECURSOR, 0, 9, "свободный", "free"},
    {USRPLUGIN_CURSORCAPTION, 0, 5, "Курсор", "Cursor"},
    {USRPLUGIN_TIMECAPTION, 0, 5, "Время выполнения, мс", "Time, ms"},
    {-1, 0, 0, "", ""},
};

namespace {

// Width of the side area beside the graph windows.
int SideAreaWidth(int width) { return static_cast<int>(std::trunc(width * (100.0 - GRAPH_HOR_PERCENT) / 100.0)); }

std::string Utf8(const char* cp1251, std::size_t size)
{
    return text::Cp1251ToUtf8(std::string_view(cp1251, strnlen(cp1251, size)));
}

template <std::size_t N>
std::string Utf8(const char (&cp1251)[N])
{
    return Utf8(cp1251, N);
}

template <std::size_t N>
void SetText(char (&dst)[N], const char* src)
{
    std::snprintf(dst, N, "%s", src);
}

bool OpenedPluginRow(int row)
{
    return row >= 0 && row < DevicesN && DevicesTree[row].is_plugin && DevicesTree[row].opened;
}

void SetGeometry(int panel, int control, int top, int left, int width, int height)
{
    SetCtrlAttribute(panel, control, ATTR_TOP, top);
    SetCtrlAttribute(panel, control, ATTR_LEFT, left);
    SetCtrlAttribute(panel, control, ATTR_WIDTH, width);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, height);
}

// A tab control of this module: no tabs shown.
int NewTabControl(int panel, int top, int left, int height, int width)
{
    const int tab = NewCtrl(panel, CTRL_TAB, "", top, left);
    if (tab <= 0) return 0;
    SetGeometry(panel, tab, top, left, width, height);
    SetCtrlAttribute(panel, tab, ATTR_TABS_VISIBLE, 0);
    return tab;
}

int PanelAttribute(int panel, int attribute)
{
    int value = 0;
    GetPanelAttribute(panel, attribute, &value);
    return value;
}

int PanelWidth(int panel) { return PanelAttribute(panel, ATTR_WIDTH); }
int PanelHeight(int panel) { return PanelAttribute(panel, ATTR_HEIGHT); }

int PanelOfPage(int panel, int tab, int index)
{
    int page = 0;
    if (GetPanelHandleFromTabPage(panel, tab, index, &page) < 0) return 0;
    return page;
}

// Loads USRPLUGIN panel into `handle` once.
bool LoadControlPanel(std::int32_t& handle)
{
    if (handle < 1) {
        const int panel = LoadPanel(0, "velmora.uir", PluginControlPanel);
        if (panel < 0) return false;
        handle = panel;
    }
    return true;
}

// A copy of the control panel as page 0 of `tab`: a copy is made from the
// panel's definition, so it is given the current language itself.
int InsertControlPanel(int panel, int tab, int control_panel, std::int32_t splitters_on)
{
    InsertPanelAsTabPage(panel, tab, 0, control_panel);
    const int page = PanelOfPage(panel, tab, 0);
    SetPanelLanguage(page, LanguageUsrPlugin);
    SetCtrlVal(page, PluginCtrlSplitters, splitters_on);
    return page;
}

// The control of a display object of type `type`, 0 for a type without one.
int ControlStyleOf(std::int32_t type)
{
    static constexpr int kStyles[11] = {CTRL_GRAPH,        CTRL_NUMERIC,           CTRL_THERMOMETER, CTRL_TANK,
                                        CTRL_NUMERIC_VSLIDE, CTRL_NUMERIC_HSLIDE, CTRL_GAUGE,       CTRL_METER,
                                        CTRL_NUMERIC_INDICATOR, CTRL_TEXT_MSG,    CTRL_TABLE};
    return type >= 0 && type <= 10 ? kStyles[type] : 0;
}

int CtrlAttribute(int panel, int control, int attribute)
{
    int value = 0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

// The labels of this toolkit stand taller than the plug-ins reckon with: a
// label that would stick out above the objects page moves every object of
// the page down by as much, so that the page shows them whole and still as
// the plug-in arranged them.
void KeepLabelsOnThePage(int panel, const std::int32_t* ctrl, int n)
{
    int highest = 0;
    for (int i = 0; i < n; ++i) {
        if (ctrl[i] <= 0) continue;
        highest = std::min(highest, CtrlAttribute(panel, ctrl[i], ATTR_TOP));
        if (CtrlAttribute(panel, ctrl[i], ATTR_LABEL_HEIGHT) > 0)
            highest = std::min(highest, CtrlAttribute(panel, ctrl[i], ATTR_LABEL_TOP));
    }
    if (highest >= 0) return;
    for (int i = 0; i < n; ++i)
        if (ctrl[i] > 0) SetCtrlAttribute(panel, ctrl[i], ATTR_TOP, CtrlAttribute(panel, ctrl[i], ATTR_TOP) - highest);
}

// A plug-in that lays its objects out for more height than its page has (a
// fixed layout in the plug-in view, where the main graph keeps its share)
// would have them cut at the foot of the page. Its graphs and tables, which
// show as much in less room, are made lower instead, all by one factor, and
// what stands under one moves up by as much as it lost: the arrangement and
// the room between objects and above their labels stay the plug-in's.
struct ObjectFrame {
    int control = 0;
    int top = 0, bottom = 0;   // control and label together
    int height = 0;            // the control's
    bool shrinks = false;      // a graph or a table
};

// How much each object's control loses and moves up at the factor `f`.
struct FrameChange {
    int lost = 0, moved = 0;
};

std::vector<FrameChange> ChangesAt(const std::vector<ObjectFrame>& frames, double f)
{
    std::vector<FrameChange> changes(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].shrinks)
            changes[i].lost = frames[i].height - std::max(static_cast<int>(frames[i].height * f), 1);
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t r = 0; r < frames.size(); ++r)
            if (r != i && frames[r].bottom <= frames[i].top) changes[i].moved += changes[r].lost;
    return changes;
}

int LowestBottom(const std::vector<ObjectFrame>& frames, const std::vector<FrameChange>& changes)
{
    int lowest = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        lowest = std::max(lowest, frames[i].bottom - changes[i].moved - changes[i].lost);
    return lowest;
}

void FitObjectsToPageHeight(int panel, const PluginStr& p, const std::int32_t* ctrl)
{
    const int room = PanelHeight(panel) - 2;
    std::vector<ObjectFrame> frames;
    for (int i = 0; i < p.objects_n; ++i) {
        if (ctrl[i] <= 0) continue;
        ObjectFrame o;
        o.control = ctrl[i];
        o.height = CtrlAttribute(panel, ctrl[i], ATTR_HEIGHT);
        o.top = CtrlAttribute(panel, ctrl[i], ATTR_TOP);
        o.bottom = o.top + o.height;
        if (CtrlAttribute(panel, ctrl[i], ATTR_LABEL_HEIGHT) > 0) {
            const int label_top = CtrlAttribute(panel, ctrl[i], ATTR_LABEL_TOP);
            o.top = std::min(o.top, label_top);
            o.bottom = std::max(o.bottom, label_top + CtrlAttribute(panel, ctrl[i], ATTR_LABEL_HEIGHT));
        }
        o.shrinks = p.visual_default[i].type == 0 || p.visual_default[i].type == 10;
        frames.push_back(o);
    }
    if (LowestBottom(frames, ChangesAt(frames, 1.0)) <= room) return;
    if (LowestBottom(frames, ChangesAt(frames, 0.0)) > room) return; // nothing to make lower
    double fits = 0.0, cut = 1.0;
    for (int step = 0; step < 30; ++step) {
        const double f = (fits + cut) / 2.0;
        (LowestBottom(frames, ChangesAt(frames, f)) <= room ? fits : cut) = f;
    }
    const std::vector<FrameChange> changes = ChangesAt(frames, fits);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int control = frames[i].control;
        if (changes[i].lost > 0) SetCtrlAttribute(panel, control, ATTR_HEIGHT, frames[i].height - changes[i].lost);
        if (changes[i].moved > 0)
            SetCtrlAttribute(panel, control, ATTR_TOP, CtrlAttribute(panel, control, ATTR_TOP) - changes[i].moved);
    }
}

// The objects of a page (or of the side window) whole on it: no label above
// its top, nothing past its foot.
void KeepObjectsOnThePage(int panel, const PluginStr& p, const std::int32_t* ctrl)
{
    KeepLabelsOnThePage(panel, ctrl, p.objects_n);
    FitObjectsToPageHeight(panel, p, ctrl);
}

// One control per object of the plug-in's page or side window, placed and
// dressed, then given its splitters.
void CreateObjectControls(int row, PluginStr& p, PluginStr& view, const PluginObjectPlaceStr* place, int side)
{
    for (int i = 0; i < p.objects_n; ++i) {
        const PluginVisualStr& o = p.visual_default[i];
        view.object_ctrl[i] = 0;
        const int style = ControlStyleOf(o.type);
        if (style == 0) continue;
        const int control =
            NewCtrl(view.objects_panel, style, Utf8(o.label_text).c_str(), place[i].top, place[i].left);
        view.object_ctrl[i] = std::max(control, 0);
        SetPluginVisualAttribute(row, i, side);
    }
    KeepObjectsOnThePage(view.objects_panel, p, view.object_ctrl);
    for (int i = 0; i < p.objects_n; ++i)
        if (view.object_ctrl[i] > 0) AddSplitterToCtrl(row, i, side, SplitterCreate, 0);
}

// Layout call with an area of `height` x `width`.
void AskLayout(int row, PluginStr& p, int height, int width)
{
    SetPluginVisualAttributeToDefault(row);
    PluginVisualMainStr m{};
    m.height = height;
    m.width = width;
    ReadDllVisual(row, p.visual_default, nullptr, &m);
    p.objects_n = std::clamp<std::int32_t>(m.n, 0, PLUGIN_MAX_OBJECTS);
}

// The two tab controls of a plug-in page placed on a page of W x H, both as
// high as the page: with the side area on, the control panel at the right,
// as wide as the side area of the graph page but never narrower than the
// panel itself, and the objects in the room left of it.
void PlacePageTabs(const PluginStr& p, int W, int H)
{
    const int page = p.tab_panel_page;
    int objects_width = W - 10;
    if (p.control_tab > 0) {
        int E = SideAreaWidth(W);
        SetGeometry(page, p.control_tab, 0, W - E - 10, E, H);
        const int cut = PanelWidth(p.control_panel) - PanelWidth(p.control_panel_page);
        if (cut > 0) {
            E += cut;
            SetGeometry(page, p.control_tab, 0, W - E - 10, E, H);
        }
        objects_width -= E + 10;
    }
    SetGeometry(page, p.objects_tab, 0, 5, std::max(objects_width, 1), H);
}

// The row whose page the layout call under way is for (-1: none, or the
// side window's).
int g_page_layout_row = -1;

// The layout call for the room the objects page of a plug-in page has.
void AskPageLayout(int row, PluginStr& p)
{
    p.panel_width = PanelWidth(p.objects_panel);
    p.panel_height = PanelHeight(p.objects_panel);
    g_page_layout_row = row;
    AskLayout(row, p, p.panel_height, p.panel_width);
    g_page_layout_row = -1;
}

// Left, top and, when the geometry has them, height and width of a control.
void PlaceObjectControl(int panel, int control, const PluginObjectPlaceStr& g)
{
    SetCtrlAttribute(panel, control, ATTR_LEFT, g.left);
    SetCtrlAttribute(panel, control, ATTR_TOP, g.top);
    if (g.height != 0) SetCtrlAttribute(panel, control, ATTR_HEIGHT, g.height);
    if (g.width != 0) SetCtrlAttribute(panel, control, ATTR_WIDTH, g.width);
}

// A plug-in sizes its fonts by the height of their letters in pixels, as
// its layouts show (a 13 label fits the 25 pixels above a control at top
// 25; 22 digits fit a numeric 24 pixels high); this toolkit takes points of
// 1/72 inch on a screen of 96 pixels per inch.
int PointsOfPluginSize(std::int32_t size) { return static_cast<int>(std::lround(size * 72.0 / 96.0)); }

// The plug-in's tab label is 13 in the run-time engine's measure, the
// size of its standard texts: here that is the size the program's own tabs
// show, so the plug-in's tab stands among them at their height.
int PluginTabLabelSize()
{
    int size = 0;
    GetTabPageAttribute(panelHandle, PluginTabControl, 0, ATTR_LABEL_POINT_SIZE, &size);
    return size > 0 ? size : PointsOfPluginSize(13);
}

void ApplyLabel(int panel, int control, const PluginVisualStr& v)
{
    SetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, Utf8(v.label_text).c_str());
    if (v.label_font[0] != '\0') SetCtrlAttribute(panel, control, ATTR_LABEL_FONT, Utf8(v.label_font).c_str());
    if (v.label_color >= 0) SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, v.label_color);
    if (v.label_size >= 0) SetCtrlAttribute(panel, control, ATTR_LABEL_POINT_SIZE, PointsOfPluginSize(v.label_size));
    if (v.label_bold >= 0) SetCtrlAttribute(panel, control, ATTR_LABEL_BOLD, v.label_bold);
}

void ApplyValueText(int panel, int control, const PluginVisualStr& v)
{
    if (v.text_bold >= 0) SetCtrlAttribute(panel, control, ATTR_TEXT_BOLD, v.text_bold);
    if (v.text_font[0] != '\0') SetCtrlAttribute(panel, control, ATTR_TEXT_FONT, Utf8(v.text_font).c_str());
    if (v.text_size > 0) SetCtrlAttribute(panel, control, ATTR_TEXT_POINT_SIZE, PointsOfPluginSize(v.text_size));
    if (v.text_color >= 0) SetCtrlAttribute(panel, control, ATTR_TEXT_COLOR, v.text_color);
}

void ApplyGraph(int panel, int control, PluginStr& r, int i, const PluginVisualStr& v)
{
    SetCtrlAttribute(panel, control, ATTR_XFORMAT, v.x_scale_format);
    SetCtrlAttribute(panel, control, ATTR_GRID_COLOR, v.grid_color);
    SetCtrlAttribute(panel, control, ATTR_GRAPH_BGCOLOR, v.fon_color);
    SetCtrlAttribute(panel, control, ATTR_PLOT_BGCOLOR, v.graph_back_color);
    SetCtrlAttribute(panel, control, ATTR_XGRID_VISIBLE, v.x_grid_on);
    SetCtrlAttribute(panel, control, ATTR_YGRID_VISIBLE, v.y_grid_on);
    SetCtrlAttribute(panel, control, ATTR_XDIVISIONS, v.x_divisions);
    SetCtrlAttribute(panel, control, ATTR_YDIVISIONS, v.y_divisions);
    SetCtrlAttribute(panel, control, ATTR_XNAME, Utf8(v.axis_x_label).c_str());
    SetCtrlAttribute(panel, control, ATTR_YNAME, Utf8(v.axis_y_label).c_str());
    SetCtrlAttribute(panel, control, ATTR_LEGEND_VISIBLE, v.legend_on);
    SetCtrlAttribute(panel, control, ATTR_XPRECISION, v.x_precision);
    SetCtrlAttribute(panel, control, ATTR_YPRECISION, v.y_precision);
    SetCtrlAttribute(panel, control, ATTR_AXIS_LABEL_FONT, "Arial");
    SetCtrlAttribute(panel, control, ATTR_GRAPH_KEPT_1143, 1);
    SetCtrlAttribute(panel, control, ATTR_GRAPH_KEPT_1142, 0);
    SetCtrlAttribute(panel, control, ATTR_GRAPH_KEPT_1151, 1);
    SetCtrlAttribute(panel, control, ATTR_ZOOM_STYLE, VAL_ZOOM_XAXIS);
    ConfigureVisualCursor(panel, control, &r, &r.visual_default[i], i);
    SetAxisScalingMode(panel, control, VAL_XAXIS, v.x_axis_mode != 0 ? VAL_AUTOSCALE : VAL_MANUAL, v.axis_x_min,
                       v.axis_x_max);
    SetAxisScalingMode(panel, control, VAL_LEFT_YAXIS, v.y_axis_mode != 0 ? VAL_AUTOSCALE : VAL_MANUAL, v.axis_y_min,
                       v.axis_y_max);
}

void ApplyTable(int panel, int control, const PluginVisualStr& v)
{
    const TableStr* t = v.table_object;
    if (t == nullptr) return;
    const int columns = std::clamp<std::int32_t>(t->columns, 0, PLUGIN_MAX_COLUMNS);
    if (columns > 0) InsertTableColumns(panel, control, -1, columns, VAL_CELL_STRING);
    for (int c = 1; c <= columns; ++c) {
        SetTableColumnAttribute(panel, control, c, ATTR_COLUMN_WIDTH, t->columns_width[c - 1]);
        SetTableColumnAttribute(panel, control, c, ATTR_LABEL_TEXT, Utf8(t->columns_names[c - 1]).c_str());
        SetTableColumnAttribute(panel, control, c, ATTR_COLUMN_USER_WIDTH, 1);
    }
    SetCtrlAttribute(panel, control, ATTR_CTRL_MODE, VAL_INDICATOR);
}

void ApplyNumeric(int panel, int control, const PluginVisualStr& v)
{
    ApplyValueText(panel, control, v);
    SetCtrlAttribute(panel, control, ATTR_DATA_TYPE, VAL_DOUBLE);
    if (v.show_digits >= 0) SetCtrlAttribute(panel, control, ATTR_SHOW_DIG_DISP, v.show_digits);
    if (v.fill_color >= 0) SetCtrlAttribute(panel, control, ATTR_FILL_COLOR, v.fill_color);
    if (v.y_precision >= 0) SetCtrlAttribute(panel, control, ATTR_PRECISION, v.y_precision);
    if (v.min_value < v.max_value) {
        SetCtrlAttribute(panel, control, ATTR_MIN_VALUE, v.min_value);
        SetCtrlAttribute(panel, control, ATTR_MAX_VALUE, v.max_value);
    }
    SetCtrlAttribute(panel, control, ATTR_CTRL_MODE, VAL_INDICATOR);
}

void Dim(int panel, std::initializer_list<int> controls, bool dimmed)
{
    for (const int c : controls) SetCtrlAttribute(panel, c, ATTR_DIMMED, dimmed ? 1 : 0);
}

// The columns of the answer's table objects, copied while the layout call is
// in hand; the objects point at the copies from then on, so the page is
// built from host memory whenever it is built.
std::shared_ptr<std::vector<TableStr>> KeepTableColumns(PluginVisualStr* objects, int n)
{
    auto columns = std::make_shared<std::vector<TableStr>>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        TableStr* kept = &(*columns)[static_cast<std::size_t>(i)];
        const TableStr* answered = objects[i].table_object;
        if (objects[i].type != 10 || !answered ||
            os::CopyReadableMemory(kept, answered, sizeof(TableStr)) != sizeof(TableStr)) {
            objects[i].table_object = nullptr;
            continue;
        }
        objects[i].table_object = kept;
    }
    return columns;
}

// The pages of the last build, wherever they ended up on the tab control.
void RemovePluginPages()
{
    int pages = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    for (int index = pages - 1; index > 0; --index) {
        const int page = PanelOfPage(panelHandle, PluginTabControl, index);
        for (int k = 0; k < PluginN; ++k) {
            if (page <= 0 || PluginList[k].tab_panel_page != page) continue;
            DeleteTabPage(panelHandle, PluginTabControl, index, 1);
            PluginList[k].tab_panel_page = 0;
            PluginList[k].control_panel_page = 0;
            PluginList[k].objects_panel = 0;
            break;
        }
    }
}

} // namespace

bool SideWindowShows(int row)
{
    return row >= 0 && SpecWindow && WindowSetting.spec_window_kind == SpecKindPlugin &&
           SpecWindowPluginDevicesIndex == row;
}

int PluginRowOfControlPanel(int panel)
{
    if (panel <= 0) return -1;
    if (panel == SpecPlugin.control_panel_page) return SpecWindowPluginDevicesIndex;
    for (int k = 0; k < PluginN; ++k) {
        if (PluginList[k].control_panel_page != panel) continue;
        for (int row = 0; row < DevicesN; ++row)
            if (DevicesTree[row].is_plugin && DevicesTree[row].plugin_index == k) return row;
        return -1;
    }
    return -1;
}

void SetPluginVisualAttributeToDefault(int row)
{
    PluginStr* p = PluginOfRow(row);
    if (!p) return;
    for (PluginVisualStr& v : p->visual_default) {
        v.label_text[0] = '\0';
        v.axis_x_label[0] = '\0';
        v.axis_y_label[0] = '\0';
        SetText(v.label_font, "Arial");
        SetText(v.text_font, "Arial");
        v.label_size = v.text_size = 13;
        v.label_color = v.text_color = v.label_bold = v.text_bold = 0;
        v.show_digits = 1;
        v.fill_color = -1;
        v.fon_color = 0xC3C3C3;
        v.graph_back_color = 0xFFFFFF;
        v.grid_color = 0xB3B3B3;
        v.x_grid_on = v.y_grid_on = 1;
        v.x_divisions = v.y_divisions = -1;
        v.x_scale_format = VAL_FLOATING_PT_FORMAT;
        v.x_axis_mode = v.y_axis_mode = 1;
        v.axis_x_min = v.axis_x_max = v.axis_y_min = v.axis_y_max = 0.0;
        v.legend_on = 0;
        v.x_precision = WindowSetting.x_label_digits;
        v.y_precision = WindowSetting.y_label_digits;
    }
}

namespace {

// A layout call's answer, in a copy of its own, with the columns of its
// tables copied while the call is in hand: a call given up on may still
// write there.
struct LayoutCallStr {
    PluginVisualMainStr main;
    std::array<PluginVisualStr, PLUGIN_MAX_OBJECTS> objects;
    std::shared_ptr<std::vector<TableStr>> columns;
};

// A layout answer taken into the record: where its objects go (unless the
// user placed them) and how they look (the user's restyling kept).
void TakeLayout(PluginStr& p, const PluginVisualMainStr& m, const PluginVisualStr* objects)
{
    p.panel_height = m.plugin_height;
    const int n = std::clamp<std::int32_t>(m.n, 0, PLUGIN_MAX_OBJECTS);
    for (int i = 0; i < n; ++i) {
        for (PluginObjectPlaceStr* g : {p.place_customised ? nullptr : &p.place[i],
                                        p.spec_place_customised ? nullptr : &p.spec_place[i]}) {
            if (!g) continue;
            g->top = objects[i].top;
            g->left = objects[i].left;
            g->height = objects[i].height;
            g->width = objects[i].width;
        }
        // A restyled object keeps the user's attributes; what the settings
        // file does not keep (cursors, table, formats) follows the plug-in.
        const PluginVisualStr kept = p.visual[i];
        p.visual[i] = objects[i];
        if (p.visual_customised[i]) KeepCustomisedAttributes(p.visual[i], kept);
    }
}

// The layout of plug-in page `row` that a call given up on answered late
// (the page it was asked for, `objects_panel`, still stands without
// objects), taken as it would have been then: the page gets its objects.
void TakeLatePageLayout(int row, const LayoutCallStr& answer, int objects_panel)
{
    PluginStr* p = PluginOfRow(row);
    if (!OpenedPluginRow(row) || !p || objects_panel <= 0 || p->objects_panel != objects_panel || p->objects_n != 0)
        return;
    PluginVisualMainStr m = answer.main;
    std::copy(answer.objects.begin(), answer.objects.end(), p->visual_default);
    p->table_columns = answer.columns;
    TakeLayout(*p, m, p->visual_default);
    p->objects_n = std::clamp<std::int32_t>(m.n, 0, PLUGIN_MAX_OBJECTS);
    CreateObjectControls(row, *p, *p, p->place, 0);
    DrawUsrPanel(0, row);
}

} // namespace

int ReadDllVisual(int row, PluginVisualStr* objects, const void*, PluginVisualMainStr* m)
{
    if (!OpenedPluginRow(row)) return 1;
    PluginStr* p = PluginOfRow(row);
    if (!p || !p->visual_fn || !objects || !m) return 1;
    const bool for_page = g_page_layout_row == row;
    m->time_scale_index = WindowSetting.x_units;
    m->show_ms = ShowTimeMs;
    m->n = 0;
    {
        auto asked = std::make_shared<LayoutCallStr>();
        auto late = std::make_shared<PluginLateAnswerStr>();
        asked->main = *m;
        std::copy_n(objects, PLUGIN_MAX_OBJECTS, asked->objects.begin());
        const PluginVisualSettingProc fn = p->visual_fn;
        const PluginCallEnd end =
            CallPluginForWindow(p->gate ? p->gate : (p->gate = std::make_shared<PluginGateStr>()), p->dll_path,
                                PluginShownName(*p), PluginCall::visual_setting, [fn, asked, late] {
                                    fn(&asked->main, asked->objects.data());
                                    asked->columns = KeepTableColumns(
                                        asked->objects.data(), std::clamp<std::int32_t>(asked->main.n, 0, PLUGIN_MAX_OBJECTS));
                                    late->returned = true;
                                });
        if (end == PluginCallEnd::given_up) {
            // The page's layout is taken when it comes; the side window
            // asks again when it is made again.
            if (for_page) {
                late->take = [asked, panel = p->objects_panel](int late_row) { TakeLatePageLayout(late_row, *asked, panel); };
                p->late_answer = late;
            }
            // The user hears of a call given up on once, when it is given
            // up: the layouts asked for while it stays inside find the
            // plug-in busy.
            MessagePopup(Msg(Adc7String), InLanguage(PluginBusyText(*p)).c_str());
        }
        if (end != PluginCallEnd::answered) return 1;
        *m = asked->main;
        std::copy(asked->objects.begin(), asked->objects.end(), objects);
        p->table_columns = asked->columns;
    }
    TakeLayout(*p, *m, objects);
    return 0;
}

void SetPluginVisualAttribute(int row, int i, int side)
{
    PluginStr* r = PluginOfRow(row);
    if (!r || i < 0 || i >= PLUGIN_MAX_OBJECTS) return;
    if (side == 1 && row != SpecWindowPluginDevicesIndex) return;
    const PluginStr& view = side == 1 ? SpecPlugin : *r;
    const PluginObjectPlaceStr& g = side == 1 ? r->spec_place[i] : r->place[i];
    const PluginVisualStr& v = r->visual[i];
    const int panel = view.objects_panel;
    const int control = view.object_ctrl[i];
    if (panel <= 0 || control <= 0) return;

    PlaceObjectControl(panel, control, g);
    ApplyLabel(panel, control, v);
    switch (v.type) {
    case 0: ApplyGraph(panel, control, *r, i, v); break;
    case 9:
        ApplyValueText(panel, control, v);
        // Without a width of its own a text takes the room it needs, not
        // more: the objects beside it stay clear of it.
        if (g.width == 0) SetCtrlAttribute(panel, control, ATTR_SIZE_TO_TEXT, 1);
        SetCtrlAttribute(panel, control, ATTR_CTRL_MODE, VAL_INDICATOR);
        SetCtrlVal(panel, control, Utf8(v.label_text).c_str());
        break;
    case 10: ApplyTable(panel, control, v); break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: ApplyNumeric(panel, control, v); break;
    default: break;
    }
}

void ConfigureVisualCursor(int panel, int control, PluginStr* p, const PluginVisualStr* o, int i)
{
    if (!p || !o || i < 0 || i >= PLUGIN_MAX_OBJECTS) return;
    const int h = p->no_host_cursor ? 0 : 1;
    const int n = std::clamp<std::int32_t>(o->cursors_n, 0, PLUGIN_MAX_CURSORS);
    SetCtrlAttribute(panel, control, ATTR_NUM_CURSORS, h + n);
    p->host_cursor_number[i] = static_cast<char>(h);
    for (int c = 0; c < n; ++c) p->cursor_numbers[i][c] = static_cast<char>(c + 1 + h);
    if (PluginHostCalls.plugin_cursor_callback)
        InstallCtrlCallback(panel, control, PluginHostCalls.plugin_cursor_callback, nullptr);
    for (int c = 0; c < n; ++c) {
        const int k = c + 1 + h;
        SetCursorAttribute(panel, control, k, ATTR_CURSOR_COLOR, o->cursor_color[c]);
        SetCursorAttribute(panel, control, k, ATTR_CROSS_HAIR_STYLE, o->cursot_hair[c]);
        SetCursorAttribute(panel, control, k, ATTR_CURSOR_ENABLED, o->cursor_enabled[c]);
        SetCursorAttribute(panel, control, k, ATTR_CURSOR_MODE, o->cursor_mode[c]);
        SetCursorAttribute(panel, control, k, ATTR_CURSOR_POINT_STYLE, o->cursor_point_style[c]);
    }
    if (h == 1) {
        SetCursorAttribute(panel, control, 1, ATTR_CURSOR_COLOR, 255);
        SetCursorAttribute(panel, control, 1, ATTR_CROSS_HAIR_STYLE, VAL_LONG_CROSS);
        SetCursorAttribute(panel, control, 1, ATTR_CURSOR_ENABLED, 1);
        SetCursorAttribute(panel, control, 1, ATTR_CURSOR_POINT_STYLE, VAL_EMPTY_SQUARE);
        SetCursorAttribute(panel, control, 1, ATTR_CURSOR_MODE,
                           p->host_cursor_mode ? VAL_FREE_FORM : VAL_SNAP_TO_POINT);
    }
}

void DrawUsrPanel(int side, int row)
{
    if (row < 0) return;
    PluginStr* r = PluginOfRow(row);
    if (!r) return;
    const int panel = side == 1 ? SpecPlugin.control_panel_page : r->control_panel_page;
    if (panel <= 0) return;
    SetCtrlVal(panel, PluginCtrlPause, r->pause);
    SetCtrlVal(panel, PluginCtrlHostCursor, r->no_host_cursor ? 0 : 1);
    SetCtrlVal(panel, PluginCtrlFreeCursor, r->host_cursor_mode);
    SetCtrlVal(panel, PluginCtrlAppendNoRequest, r->append_no_request);
    SetCtrlVal(panel, PluginCtrlCont, r->cont);
    int graphs = 0;
    for (int i = 0; i < r->objects_n; ++i)
        if (r->visual_default[i].type == 0) ++graphs;
    Dim(panel,
        {PluginCtrlHostCursor, PluginCtrlFreeCursor, PluginCtrlCursorX, PluginCtrlCursorY, PluginCtrlCursorCaption},
        graphs == 0);
    Dim(panel, {PluginCtrlSave, PluginCtrlAppend, PluginCtrlAppendNoRequest}, r->objects_n == 0);
}

int CreatePluginGraphPanels()
{
    RemovePluginPages();
    int pages = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    if (pages > PluginHostLastTab + 1)
        DeleteTabPage(panelHandle, PluginTabControl, PluginHostLastTab + 1, pages - PluginHostLastTab - 1);
    const int dac_pages = PluginHostCalls.create_dac_panels ? PluginHostCalls.create_dac_panels() : 0;
    int next_page = PluginHostLastTab + 1 + dac_pages;

    for (int row = 0; row < DevicesN; ++row) {
        if (!OpenedPluginRow(row)) continue;
        PluginStr* pp = PluginOfRow(row);
        if (!pp) continue;
        PluginStr& p = *pp;
        if (p.tab_panel < 1) {
            const int panel = LoadPanel(0, "velmora.uir", PluginPagePanel);
            if (panel < 0) return 1;
            p.tab_panel = panel;
        }
        // A tab control with fewer pages takes the page at its end.
        const int at = InsertPanelAsTabPage(panelHandle, PluginTabControl, next_page, p.tab_panel);
        if (at < 0) continue;
        p.tab_page_index = at;
        next_page = at + 1;
        p.tab_panel_page = PanelOfPage(panelHandle, PluginTabControl, p.tab_page_index);
        SetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_TEXT,
                            PluginNameUtf8(p).c_str());
        SetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_FONT, "Arial");
        SetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_BOLD, 1);
        SetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_POINT_SIZE,
                            PluginTabLabelSize());
        // The page is laid out for the room it really has; a new size of the
        // main window lays it out again (FitPluginPagesToSize).
        const int page = p.tab_panel_page;
        p.control_tab = 0;
        p.control_panel_page = 0;
        if (WindowSetting.show_legend) {
            p.control_tab = NewTabControl(page, 0, 0, 1, 1);
            if (!LoadControlPanel(p.control_panel)) return 1;
            p.control_panel_page = InsertControlPanel(page, p.control_tab, p.control_panel, p.splitters_on);
        }
        p.objects_tab = NewTabControl(page, 0, 0, 1, 1);
        InsertTabPage(page, p.objects_tab, -1, "");
        p.objects_panel = PanelOfPage(page, p.objects_tab, 0);
        PlacePageTabs(p, PanelWidth(page), PanelHeight(page));

        AskPageLayout(row, p);
        CreateObjectControls(row, p, p, p.place, 0);
        DrawUsrPanel(0, row);
    }
    return 0;
}

void FitPluginPagesToSize()
{
    bool rebuild = false;
    for (int row = 0; row < DevicesN && !rebuild; ++row) {
        if (!OpenedPluginRow(row)) continue;
        PluginStr* pp = PluginOfRow(row);
        if (!pp || pp->tab_panel_page <= 0 || pp->objects_tab <= 0 || pp->objects_panel <= 0) continue;
        PluginStr& p = *pp;
        const int width = PanelWidth(p.objects_panel), height = PanelHeight(p.objects_panel);
        PlacePageTabs(p, PanelWidth(p.tab_panel_page), PanelHeight(p.tab_panel_page));
        if (PanelWidth(p.objects_panel) == width && PanelHeight(p.objects_panel) == height) continue;

        const int objects = p.objects_n;
        std::array<std::int32_t, PLUGIN_MAX_OBJECTS> types{};
        for (int i = 0; i < objects; ++i) types[static_cast<std::size_t>(i)] = p.visual_default[i].type;
        AskPageLayout(row, p);
        bool same = p.objects_n == objects;
        for (int i = 0; i < p.objects_n && same; ++i) same = p.visual_default[i].type == types[static_cast<std::size_t>(i)];
        if (!same) {
            rebuild = true;
            continue;
        }
        for (int i = 0; i < p.objects_n; ++i)
            if (p.object_ctrl[i] > 0) PlaceObjectControl(p.objects_panel, p.object_ctrl[i], p.place[i]);
        KeepObjectsOnThePage(p.objects_panel, p, p.object_ctrl);
        for (int i = 0; i < p.objects_n; ++i)
            if (p.object_ctrl[i] > 0) AddSplitterToCtrl(row, i, 0, SplitterFollow, 0);
    }
    if (rebuild) CreatePluginGraphPanels();
}

void LocalisePluginPanels()
{
    for (int k = 0; k < PluginN; ++k)
        if (PluginList[k].control_panel_page > 0) SetPanelLanguage(PluginList[k].control_panel_page, LanguageUsrPlugin);
    if (SpecPlugin.control_panel_page > 0) SetPanelLanguage(SpecPlugin.control_panel_page, LanguageUsrPlugin);
}

int CreatePluginGraphSpecWindow(const int heights[2], int top, int width)
{
    int GW = 0, GH = 0;
    GetPanelAttribute(GraphPanel, ATTR_WIDTH, &GW);
    GetPanelAttribute(GraphPanel, ATTR_HEIGHT, &GH);
    const int E = SideAreaWidth(GW);
    // The control panel under the ring of plug-ins, down to the foot of the
    // page; the view under the main graph as it stands.
    SpecPluginCtrl[0] = NewTabControl(GraphPanel, top, width + 10, std::max(GH - top - 5, 1), E - 13);
    if (!LoadControlPanel(SpecPluginPanel)) return 1;
    SpecPlugin.control_panel_page =
        InsertControlPanel(GraphPanel, SpecPluginCtrl[0], SpecPluginPanel, SpecPlugin.splitters_on);
    int view_top = heights[0] - 5;
    if (GraphHandle[0] > 0)
        view_top = CtrlAttribute(GraphPanel, GraphHandle[0], ATTR_TOP) + CtrlAttribute(GraphPanel, GraphHandle[0], ATTR_HEIGHT) + 2;
    SpecPluginCtrl[2] = NewTabControl(GraphPanel, view_top, 5, std::max(std::min(heights[1], GH - view_top - 3), 1), width);
    InsertTabPage(GraphPanel, SpecPluginCtrl[2], -1, "");
    SpecPlugin.objects_panel = PanelOfPage(GraphPanel, SpecPluginCtrl[2], 0);

    const int row = SpecWindowPluginDevicesIndex;
    if (row != -1 && OpenedPluginRow(row)) {
        if (PluginStr* p = PluginOfRow(row)) {
            AskLayout(row, *p, GH + 10, width);
            CreateObjectControls(row, *p, SpecPlugin, p->spec_place, 1);
        }
    }
    DrawUsrPanel(1, SpecWindowPluginDevicesIndex);
    return 0;
}

void DiscardPluginViewControls()
{
    // The layout throws the side window's tab controls away and with them
    // the pages and controls on them.
    SpecPlugin.control_panel_page = 0;
    SpecPlugin.objects_panel = 0;
    std::fill(std::begin(SpecPlugin.object_ctrl), std::end(SpecPlugin.object_ctrl), 0);
}

void ReleasePluginPanels(PluginStr& p)
{
    p.tab_panel = p.control_panel = 0;
    p.tab_panel_page = p.control_panel_page = p.objects_panel = 0;
    p.control_tab = p.objects_tab = 0;
    std::fill(std::begin(p.object_ctrl), std::end(p.object_ctrl), 0);
    for (auto& s : p.splitter_ctrl) std::fill(std::begin(s), std::end(s), 0);
}

void DiscardPluginPanels(PluginStr& p)
{
    // The pages inserted from the templates sit on the main tab control and
    // go with its next rebuild.
    if (p.tab_panel > 0) DiscardPanel(p.tab_panel);
    if (p.control_panel > 0) DiscardPanel(p.control_panel);
    ReleasePluginPanels(p);
}

void MovePluginRecord(int from, int to)
{
    if (from < 0 || to < 0 || from >= MaxPlugins || to >= MaxPlugins || from == to) return;
    DiscardPluginPanels(PluginList[to]);
    PluginList[to] = std::move(PluginList[from]);
    ReleasePluginPanels(PluginList[from]);
}

// ---- Wiring ----------------------------------------------------------------------

void PluginGraphRegisterCallbacks()
{
    RegisterPanelLanguage(PluginControlPanel, LanguageUsrPlugin);
    PluginEditRegisterLanguage();
    RegisterCtrlCallback("PLUGIN_PAUSE_F", PLUGIN_PAUSE_F);
    RegisterCtrlCallback("CURSOR_PLUGIN_F", CURSOR_PLUGIN_F);
    RegisterCtrlCallback("NOSNAP_PLUGIN_F", NOSNAP_PLUGIN_F);
    RegisterCtrlCallback("PLUGIN_RESET_F", PLUGIN_RESET_F);
    RegisterCtrlCallback("PLUGIN_CONT_F", PLUGIN_CONT_F);
    RegisterCtrlCallback("SAVE_NO_REQUEST_F", SAVE_NO_REQUEST_F);
    RegisterCtrlCallback("PLUGIN_SAVE_F", PLUGIN_SAVE_F);
    RegisterCtrlCallback("PLUGIN_APPEND_F", PLUGIN_APPEND_F);
    RegisterCtrlCallback("PLUGIN_RECALCULATE_F", PLUGIN_RECALCULATE_F);
    RegisterCtrlCallback("PLUGIN_LEFT_F", PLUGIN_LEFT_F);
    RegisterCtrlCallback("PLUGIN_RIGHT_F", PLUGIN_RIGHT_F);
    RegisterCtrlCallback("PLUGIN_SPLITON_F", PLUGIN_SPLITON_F);
    RegisterCtrlCallback("PLUGIN_DEFAULT_F", PLUGIN_DEFAULT_F);
    RegisterCtrlCallback("GOTO_PLUGIN_PARM_F", GOTO_PLUGIN_PARM_F);
    RegisterCtrlCallback("GET_PLG_F", GET_PLG_F);
    RegisterCtrlCallback("PL_G_STOP_F", PL_G_STOP_F);
    RegisterCtrlCallback("PLUGIN_EXIT_F", PLUGIN_EXIT_F);
}

void PluginViewSize(int row, int* objects_n, int* panel_height)
{
    const PluginStr* p = PluginOfRow(row);
    if (objects_n) *objects_n = p ? p->objects_n : 0;
    if (panel_height) *panel_height = p ? p->panel_height : 0;
}

void ClearPluginCursors()
{
    for (int k = 0; k < PluginN; ++k) PluginList[k].cursors_placed = 0;
}

void ClearPluginViewPause()
{
    SpecPlugin.pause = 0;
    if (SpecPlugin.control_panel_page > 0) SetCtrlVal(SpecPlugin.control_panel_page, PluginCtrlPause, 0);
}
