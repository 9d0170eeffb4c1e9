// Layout editing of the plug-in windows: in edit mode every display object of
// a view is framed by four splitters, and dragging one moves that edge of the
// object; the new geometry is the user's from then on. The attribute dialog
// (a right click on a graph object) restyles one object, Restore brings the
// plug-in's own layout back, and the option dialog sets the colour of the
// span rectangle of the plug-in view.
#include <algorithm>
#include <string>
#include <utility>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_dialogs.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "plugin_host/plugin_texts.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

std::int32_t PluginDialogPanel = 0;
std::int32_t PluginDialogPlugin = -1;
std::int32_t PluginDialogObject = -1;
std::int32_t PluginDialogRow = -1;

namespace {

// Controls of the attribute dialog.
constexpr int ObjXAutoscale = PLUGINOBJECT_XAUTO;
constexpr int ObjNoSave = PLUGINOBJECT_NOSAVE;
constexpr int ObjYAutoscale = PLUGINOBJECT_YAUTO;
constexpr int ObjXMax = PLUGINOBJECT_XMAX;
constexpr int ObjXMin = PLUGINOBJECT_XMIN;
constexpr int ObjYMax = PLUGINOBJECT_YMAX;
constexpr int ObjYMin = PLUGINOBJECT_YMIN;
constexpr int ObjBackColor = PLUGINOBJECT_BACKCOLOR;
constexpr int ObjXPrecision = PLUGINOBJECT_XPRECISION;
constexpr int ObjYPrecision = PLUGINOBJECT_YPRECISION;

// Controls of the option dialog.
constexpr int OptRectangleColor = PLUGINOPTION_RECTCOLOR;
constexpr int OptSecond = PLUGINOPTION_SECOND;

// Splitter colours: top and left green, bottom and right yellow.
constexpr int SplitterColor[4] = {0x008000, 0x008000, 0xFFFF00, 0xFFFF00};
constexpr int SplitterEdge[4] = {VAL_TOP_EDGE, VAL_LEFT_EDGE, VAL_BOTTOM_EDGE, VAL_RIGHT_EDGE};

const LanguageItemStr LanguageUsrPluginObject[] = {
    {0, ATTR_TITLE, 2, "Свойства графика", "Graph properties"},
    {ObjXAutoscale, 0, 9, "автомасштаб X", "autoscale X"},
    {ObjXMin, 0, 9, "X мин.", "X min"},
    {ObjXMax, 0, 9, "X макс.", "X max"},
    {ObjXPrecision, 0, 9, "Точность X", "X precision"},
    {ObjYAutoscale, 0, 9, "автомасштаб Y", "autoscale Y"},
    {ObjYMin, 0, 9, "Y мин.", "Y min"},
    {ObjYMax, 0, 9, "Y макс.", "Y max"},
    {ObjYPrecision, 0, 9, "Точность Y", "Y precision"},
    {ObjBackColor, 0, 9, "Цвет фона", "Background"},
    {ObjNoSave, 0, 9, "не сохранять в файл", "leave out of the file"},
    {PLUGINOBJECT_APPLY, 0, 9, "Применить", "Apply"},
    {PLUGINOBJECT_CLOSE, 0, 9, "Закрыть", "Close"},
    {-1, 0, 0, "", ""},
};

const LanguageItemStr LanguageUsrPluginOption[] = {
    {0, ATTR_TITLE, 2, "Параметры вида плагина", "Plugin view options"},
    {OptRectangleColor, 0, 9, "Цвет области пересчета", "Span colour"},
    {OptSecond, 0, 9, "Параметр", "Parameter"},
    {PLUGINOPTION_CLOSE, 0, 9, "Закрыть", "Close"},
    {-1, 0, 0, "", ""},
};

MessageTable<2> PluginObject1String = {"Минимум оси %s должен быть меньше максимума.",
                                       "The minimum of the %s axis must be below its maximum."};

// The record whose controls make the view: the side window's or the plug-in's.
PluginStr& ViewRecord(PluginStr& p, int side) { return side == 1 ? SpecPlugin : p; }

int Get(int panel, int control, int attribute)
{
    int v = 0;
    GetCtrlAttribute(panel, control, attribute, &v);
    return v;
}

// Where AddSplitterToCtrl finds the control, its label and its digital display.
void MeasureObject(int panel, int control, PluginObjectPlaceStr& g)
{
    g.top = Get(panel, control, ATTR_TOP);
    g.left = Get(panel, control, ATTR_LEFT);
    g.height = Get(panel, control, ATTR_HEIGHT);
    g.width = Get(panel, control, ATTR_WIDTH);
    g.label_height = Get(panel, control, ATTR_LABEL_HEIGHT);
    g.label_width = Get(panel, control, ATTR_LABEL_WIDTH);
    if (g.label_height > 0 && g.label_width > 0) {
        g.label_top = Get(panel, control, ATTR_LABEL_TOP);
        g.label_left = Get(panel, control, ATTR_LABEL_LEFT);
    } else {
        // A label not shown takes no room: it counts as the control itself.
        g.label_top = g.top;
        g.label_left = g.left;
        g.label_height = g.height;
        g.label_width = g.width;
    }
    // The numeric controls of this interface show their digits inside the
    // control; none has a digital display of its own.
    g.no_digital_display = 1;
    g.digital_top = g.digital_left = g.digital_height = g.digital_width = 0;
}

// The box around control, label and digital display.
void FrameObject(PluginObjectPlaceStr& g)
{
    const bool digital = g.no_digital_display == 0;
    g.frame_left = std::min(g.left, g.label_left);
    g.frame_top = std::min(g.top, g.label_top);
    int right = std::max(g.left + g.width, g.label_left + g.label_width);
    int bottom = std::max(g.top + g.height, g.label_top + g.label_height);
    if (digital) {
        g.frame_left = std::min(g.frame_left, g.digital_left);
        g.frame_top = std::min(g.frame_top, g.digital_top);
        right = std::max(right, g.digital_left + g.digital_width);
        bottom = std::max(bottom, g.digital_top + g.digital_height);
    }
    g.frame_top = std::max(g.frame_top, 1);
    g.frame_width = right - g.frame_left;
    g.frame_height = bottom - g.frame_top;
}

struct SplitterPlace {
    int top, left, length;
};

// Splitter j on the frame (0 top, 1 left, 2 bottom, 3 right).
SplitterPlace PlaceOfSplitter(const PluginObjectPlaceStr& g, int j)
{
    switch (j) {
    case 0: return {g.frame_top, g.frame_left, g.frame_width};
    case 1: return {g.frame_top, g.frame_left, g.frame_height};
    case 2: return {g.frame_top + g.frame_height, g.frame_left, g.frame_width};
    default: return {g.frame_top, g.frame_left + g.frame_width, g.frame_height};
    }
}

bool IsHorizontal(int j) { return j == 0 || j == 2; }

// The plug-in and the view of a control panel; false when the panel is
// neither a plug-in page's nor the side window's.
bool ViewOfControlPanel(int panel, int* row, int* side, PluginStr** plugin)
{
    *row = PluginRowOfControlPanel(panel);
    *side = panel > 0 && panel == SpecPlugin.control_panel_page ? 1 : 0;
    *plugin = PluginOfRow(*row);
    return *plugin != nullptr;
}

// The index of a record in PluginList.
int IndexOfPlugin(const PluginStr* p) { return p ? static_cast<int>(p - PluginList) : -1; }

// Fills the attribute dialog from the object's effective attributes.
void ShowObjectAttributes(int panel, const PluginVisualStr& v)
{
    SetCtrlVal(panel, ObjXAutoscale, v.x_axis_mode != 0 ? 1 : 0);
    SetCtrlVal(panel, ObjXMin, v.axis_x_min);
    SetCtrlVal(panel, ObjXMax, v.axis_x_max);
    SetCtrlVal(panel, ObjXPrecision, v.x_precision);
    SetCtrlVal(panel, ObjYAutoscale, v.y_axis_mode != 0 ? 1 : 0);
    SetCtrlVal(panel, ObjYMin, v.axis_y_min);
    SetCtrlVal(panel, ObjYMax, v.axis_y_max);
    SetCtrlVal(panel, ObjYPrecision, v.y_precision);
    SetCtrlVal(panel, ObjBackColor, v.graph_back_color);
    SetCtrlVal(panel, ObjNoSave, static_cast<int>(v.no_save_flag));
}

// The axis limits are dimmed while their axis scales itself.
void DimAxisLimits(int panel, const PluginVisualStr& v)
{
    for (const int c : {ObjYMin, ObjYMax}) SetCtrlAttribute(panel, c, ATTR_DIMMED, v.y_axis_mode != 0 ? 1 : 0);
    for (const int c : {ObjXMin, ObjXMax}) SetCtrlAttribute(panel, c, ATTR_DIMMED, v.x_axis_mode != 0 ? 1 : 0);
}

void TakeObjectAttributes(int panel, PluginVisualStr& v)
{
    v.x_axis_mode = CtrlInt(panel, ObjXAutoscale);
    v.axis_x_min = CtrlDouble(panel, ObjXMin);
    v.axis_x_max = CtrlDouble(panel, ObjXMax);
    v.x_precision = CtrlInt(panel, ObjXPrecision);
    v.y_axis_mode = CtrlInt(panel, ObjYAutoscale);
    v.axis_y_min = CtrlDouble(panel, ObjYMin);
    v.axis_y_max = CtrlDouble(panel, ObjYMax);
    v.y_precision = CtrlInt(panel, ObjYPrecision);
    v.graph_back_color = CtrlInt(panel, ObjBackColor);
    v.no_save_flag = static_cast<std::uint8_t>(CtrlInt(panel, ObjNoSave) != 0 ? 1 : 0);
}

// One axis of a graph object: autoscaled (mode nonzero) or fixed to min .. max.
struct AxisRange {
    std::int32_t mode;
    double min, max;
};

AxisRange XRange(const PluginVisualStr& v) { return {v.x_axis_mode, v.axis_x_min, v.axis_x_max}; }
AxisRange YRange(const PluginVisualStr& v) { return {v.y_axis_mode, v.axis_y_min, v.axis_y_max}; }

void SetXRange(PluginVisualStr& v, const AxisRange& r)
{
    v.x_axis_mode = r.mode;
    v.axis_x_min = r.min;
    v.axis_x_max = r.max;
}

void SetYRange(PluginVisualStr& v, const AxisRange& r)
{
    v.y_axis_mode = r.mode;
    v.axis_y_min = r.min;
    v.axis_y_max = r.max;
}

// What an axis of the object's graph shows now, on the page or, without
// one, in the side window; an empty range when neither shows it.
AxisRange ShownRange(const PluginStr& p, int object, int axis)
{
    AxisRange shown{0, 0.0, 0.0};
    for (const PluginStr* view : {&p, static_cast<const PluginStr*>(&SpecPlugin)}) {
        const int control = view->object_ctrl[object];
        if (view->objects_panel <= 0 || control <= 0) continue;
        int mode = 0;
        GetAxisScalingMode(view->objects_panel, control, axis, &mode, &shown.min, &shown.max);
        break;
    }
    return shown;
}

// A fixed axis needs room between its limits. An axis just taken off
// autoscale starts from the range it shows. Otherwise an empty range is
// refused: the limits in effect stay, and when they are empty too the axis
// scales itself again. False when refused.
bool KeepRoomOnAxis(AxisRange& edited, const AxisRange& before, const AxisRange& shown)
{
    if (edited.mode != 0 || edited.min < edited.max) return true;
    if (before.mode != 0 && shown.min < shown.max) {
        edited.min = shown.min;
        edited.max = shown.max;
        return true;
    }
    edited.min = before.min;
    edited.max = before.max;
    if (!(before.min < before.max)) edited.mode = 1;
    return false;
}

// The dialog's values for object `object` of `p`, with an empty fixed range
// refused and said so.
PluginVisualStr TakeCheckedAttributes(int panel, const PluginStr& p, int object)
{
    const PluginVisualStr& before = p.visual[object];
    PluginVisualStr taken = before;
    TakeObjectAttributes(panel, taken);
    AxisRange x = XRange(taken), y = YRange(taken);
    const bool x_kept = KeepRoomOnAxis(x, XRange(before), ShownRange(p, object, VAL_XAXIS));
    const bool y_kept = KeepRoomOnAxis(y, YRange(before), ShownRange(p, object, VAL_LEFT_YAXIS));
    SetXRange(taken, x);
    SetYRange(taken, y);
    for (const auto& [kept, axis] : {std::pair{x_kept, "X"}, std::pair{y_kept, "Y"}})
        if (!kept) MessagePopup(Msg(Adc7String), FormatTexts(Msg(PluginObject1String), {axis}).c_str());
    return taken;
}

bool PluginDialogIsPopup = false;

void CloseDialog()
{
    if (PluginDialogPanel <= 0) return;
    RemoveDialog(PluginDialogPanel, PluginDialogIsPopup);
    PluginDialogPanel = 0;
}

} // namespace

void AddSplitterToCtrl(int row, int k, int side, int mode, int)
{
    PluginStr* pp = PluginOfRow(row);
    if (!pp || k < 0 || k >= PLUGIN_MAX_OBJECTS) return;
    if (side == 1 && row != SpecWindowPluginDevicesIndex) return;
    PluginStr& p = *pp;
    PluginStr& view = ViewRecord(p, side);
    const int panel = view.objects_panel;
    const int control = view.object_ctrl[k];
    if (panel <= 0 || control <= 0) return;
    std::int32_t(&splitters)[4] = view.splitter_ctrl[k];

    if (mode == SplitterShow) {
        for (const int s : splitters)
            if (s > 0) SetCtrlAttribute(panel, s, ATTR_VISIBLE, view.splitters_on ? 1 : 0);
        return;
    }
    if (mode == SplitterMoved) (side == 1 ? p.spec_place_customised : p.place_customised) = 1;
    PluginObjectPlaceStr& g = side == 1 ? p.spec_place[k] : p.place[k];
    MeasureObject(panel, control, g);
    FrameObject(g);

    for (int j = 0; j < 4; ++j) {
        const SplitterPlace at = PlaceOfSplitter(g, j);
        if (mode == SplitterCreate) {
            splitters[j] =
                NewCtrl(panel, IsHorizontal(j) ? CTRL_HORIZONTAL_SPLITTER : CTRL_VERTICAL_SPLITTER, "", at.top, at.left);
            if (splitters[j] <= 0) {
                splitters[j] = 0;
                continue;
            }
            SetCtrlAttribute(panel, splitters[j], ATTR_VISIBLE, view.splitters_on ? 1 : 0);
        } else if (splitters[j] > 0) {
            SetCtrlAttribute(panel, splitters[j], ATTR_TOP, at.top);
            SetCtrlAttribute(panel, splitters[j], ATTR_LEFT, at.left);
        }
        if (splitters[j] <= 0) continue;
        SetCtrlAttribute(panel, splitters[j], IsHorizontal(j) ? ATTR_WIDTH : ATTR_HEIGHT, std::max(at.length, 1));
        SetCtrlAttribute(panel, splitters[j], ATTR_FRAME_COLOR, SplitterColor[j]);
        if (mode == SplitterCreate) {
            AddCtrlToSplitter(panel, splitters[j], control, SplitterEdge[j]);
            InstallCtrlCallback(panel, splitters[j], SplitPluginCallback, nullptr);
        }
    }
}

int SplitPluginCallback(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_SPLITTER_MOVING && event != EVENT_SPLITTER_MOVED) return 0;
    bool side = false;
    const int row = PluginRowOfObjectsPanel(panel, &side);
    PluginStr* p = PluginOfRow(row);
    if (!p) return 0;
    const PluginStr& view = ViewRecord(*p, side ? 1 : 0);
    const int n = std::clamp<std::int32_t>(p->objects_n, 0, PLUGIN_MAX_OBJECTS);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < 4; ++j)
            if (view.splitter_ctrl[k][j] == control) {
                AddSplitterToCtrl(row, k, side ? 1 : 0, SplitterMoved, j);
                return 0;
            }
    return 0;
}

int PLUGIN_SPLITON_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int row = -1, side = 0;
    PluginStr* p = nullptr;
    if (!ViewOfControlPanel(panel, &row, &side, &p)) return 0;
    int on = 0;
    GetCtrlVal(panel, control, &on);
    ViewRecord(*p, side).splitters_on = on != 0 ? 1 : 0;
    for (int k = 0; k < std::clamp<std::int32_t>(p->objects_n, 0, PLUGIN_MAX_OBJECTS); ++k)
        AddSplitterToCtrl(row, k, side, SplitterShow, 0);
    return 0;
}

int PLUGIN_DEFAULT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int row = -1, side = 0;
    PluginStr* p = nullptr;
    if (!ViewOfControlPanel(panel, &row, &side, &p)) return 0;
    if (ConfirmPopup(Msg(PluginRestore1String), Msg(PluginRestore2String)) != 1) return 0;
    for (int j = 0; j < std::clamp<std::int32_t>(p->objects_n, 0, PLUGIN_MAX_OBJECTS); ++j) {
        PluginObjectPlaceStr& g = side == 1 ? p->spec_place[j] : p->place[j];
        const PluginVisualStr& d = p->visual_default[j];
        g.top = d.top;
        g.left = d.left;
        g.height = d.height;
        g.width = d.width;
        p->visual[j] = d;
        p->visual_customised[j] = 0;
    }
    (side == 1 ? p->spec_place_customised : p->place_customised) = 0;
    // The button's own panel goes with the rebuild; the layer keeps the
    // widgets alive until this callback has returned.
    if (side == 1)
        CreateGraphs(0);
    else
        CreatePluginGraphPanels();
    return 0;
}

int GOTO_PLUGIN_PARM_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = PluginRowOfControlPanel(panel);
    if (row < 0 || !PluginOfRow(row)) return 0;
    if (PluginHostCalls.run_hardware_setup) PluginHostCalls.run_hardware_setup(row, 1);
    return 0;
}

void OpenPluginObjectDialog(int row, int object)
{
    PluginStr* p = PluginOfRow(row);
    if (!p || object < 0 || object >= PLUGIN_MAX_OBJECTS || PluginDialogPanel > 0) return;
    const int panel = LoadPanel(0, "velmora.uir", PluginObjectPanel);
    if (panel < 0) return;
    PluginDialogPanel = panel;
    PluginDialogPlugin = IndexOfPlugin(p);
    PluginDialogObject = object;
    PluginDialogRow = row;
    SetPanelLanguage(panel, LanguageUsrPluginObject);
    ShowObjectAttributes(panel, p->visual[object]);
    DimAxisLimits(panel, p->visual[object]);
    // A right click on a plug-in's graph during a run leaves Stop within reach.
    PluginDialogIsPopup = ShowDialogBesideRun(panel);
}

int GET_PLG_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || panel != PluginDialogPanel) return 0;
    if (PluginDialogPlugin < 0 || PluginDialogPlugin >= PluginN) return 0;
    if (PluginDialogObject < 0 || PluginDialogObject >= PLUGIN_MAX_OBJECTS) return 0;
    PluginStr& p = PluginList[PluginDialogPlugin];
    PluginVisualStr& v = p.visual[PluginDialogObject];
    v = TakeCheckedAttributes(panel, p, PluginDialogObject);
    p.visual_customised[PluginDialogObject] = 1;
    ShowObjectAttributes(panel, v);
    DimAxisLimits(panel, v);
    SetPluginVisualAttribute(PluginDialogRow, PluginDialogObject, 0);
    SetPluginVisualAttribute(PluginDialogRow, PluginDialogObject, 1);
    return 0;
}

int PL_G_STOP_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CloseDialog();
    return 0;
}

void PLUGIN_BAR_OPTION_F(int, int, void*, int)
{
    if (PluginDialogPanel > 0) return;
    const int panel = LoadPanel(0, "velmora.uir", PluginOptionPanel);
    if (panel < 0) return;
    PluginDialogPanel = panel;
    SetPanelLanguage(panel, LanguageUsrPluginOption);
    SetCtrlVal(panel, OptRectangleColor, PluginOption[0]);
    SetCtrlVal(panel, OptSecond, PluginOption[1]);
    InstallPopup(panel);
    PluginDialogIsPopup = true;
}

int PLUGIN_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || panel != PluginDialogPanel) return 0;
    GetCtrlVal(panel, OptRectangleColor, &PluginOption[0]);
    GetCtrlVal(panel, OptSecond, &PluginOption[1]);
    CloseDialog();
    PluginRedrawGraphs();
    return 0;
}

void PluginEditRegisterLanguage()
{
    RegisterPanelLanguage(PluginObjectPanel, LanguageUsrPluginObject);
    RegisterPanelLanguage(PluginOptionPanel, LanguageUsrPluginOption);
}
