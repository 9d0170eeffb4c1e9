// The View menu and the side window of the graph page, the warning that the
// user can silence, and the settings panel of one graph window (WINDOWONE).
#include <algorithm>
#include <cstdio>

#include "shared/ctrl_values.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_dialogs.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "velmora_uir.h"

// Turns View menu commands, warning answers and one-window panel events into changes of shared
// settings, and has the graphs follow them. The View commands meet in one helper, which stores the
// side window choice in WindowSetting, moves the check marks and calls the layout through
// WindowCalls. The one-window panel is filled from WindowSetting for the window kept in
// OneWindowIndex, and a commit in it writes the controls back there. The panel handles kept here
// decide which dialog is open, so opening and closing code must keep them in step with the screen.
// The warning holds on to its caller's flag until OK is given.
const LanguageItemStr LanguageWINDOW_ONE[LanguagePanelTableSize] = {
    {WINDOWONE_OWNFRAME, ATTR_LABEL_TEXT, 0, "Индивидуальные настройки", "Individual settings"},
    {WINDOWONE_AUTOSCALE, ATTR_LABEL_TEXT, 9, "Автомасштаб", "Autofit"},
    {WINDOWONE_YMAX, ATTR_LABEL_TEXT, 0, "Максимум", "Maximum"},
    {WINDOWONE_YMIN, ATTR_LABEL_TEXT, 0, "Минимум", "Minimum"},
    {WINDOWONE_BACKCOLOR, ATTR_LABEL_TEXT, 0, "Цвет фона", "Background"},
    {WINDOWONE_ALLFRAME, ATTR_LABEL_TEXT, 0, "Общие настройки", "Global settings"},
    {WINDOWONE_LEGEND, ATTR_LABEL_TEXT, 9, "Показывать легенду", "Show legend"},
    {WINDOWONE_XDIVN, ATTR_LABEL_TEXT, 0, "Число делений по оси X", "Number of divisions (X-axis)"},
    {WINDOWONE_CURSORTYPE, ATTR_LABEL_TEXT, 0, "Вид курсора", "Cursor type"},
    {WINDOWONE_CHANNELS, ATTR_LABEL_TEXT, 9, "НАСТРОЙКА КАНАЛОВ", "CHANNELS SETINGS"},
    {WINDOWONE_RESTORE, ATTR_LABEL_TEXT, 9, "ВЫРОВНЯТЬ ОКНА", "RESTORE WINDOWS"},
    {WINDOWONE_OK, ATTR_LABEL_TEXT, 9, "__OK", "__OK"},
    {0, ATTR_TITLE, 2, "Настройка окна", "Window settings"},
    {-1, 0, 0, "", ""},
};

// Zero-based index of the window the open panel edits; the panel title shows it plus one, so index
// 0 reads as window 1.
std::int32_t OneWindowIndex = 0;

namespace {

// The main menu bar: the View menu items and the window settings command.
constexpr int ItemNormal = MAINBAR_VIEW_NORMAL;
constexpr int ItemNormalPlugin = MAINBAR_VIEW_NORMALPLUGIN;
constexpr int ItemZoom = MAINBAR_VIEW_ZOOM;
constexpr int ItemSpectrum = MAINBAR_VIEW_SPECTRUM;
constexpr int ItemHistogram = MAINBAR_VIEW_HISTOGRAM;
constexpr int ItemWindowSettings = MAINBAR_SETTINGS_WINDOWS;
constexpr int MainTab = MAINPANEL_TAB; // page 0 the graphs

// Values of WindowSetting.spec_window_kind, which count only while spec_window_on is not 0.
constexpr int SideZoom = 0;
constexpr int SideSpectrum = 1;
constexpr int SideHistogram = 2;
constexpr int SidePlugin = 3;

// The warning panel.
constexpr int WarningPanelNumber = WARNING;
constexpr int WarningOk = WARNING_OK;
constexpr int WarningSilence = WARNING_NOMORE;
constexpr int WarningText = WARNING_TEXT;
// Handle of the warning on screen, 0 when there is none. While it is set, CustomErrorWarning turns
// further warnings away.
int WarningPanel = 0;
// Borrowed from the caller of CustomErrorWarning and written only when OK is given, so the flag
// must outlive the panel.
std::int32_t* WarningFlag = nullptr;
// What ShowDialogBesideRun answered when the panel was shown; RemoveDialog is given the same
// answer on closing.
bool WarningIsPopup = false;

// The one-window settings panel.
constexpr int OnePanelNumber = WINDOWONE;
constexpr int OneAutoscale = WINDOWONE_AUTOSCALE;
constexpr int OneYMax = WINDOWONE_YMAX;
constexpr int OneYMin = WINDOWONE_YMIN;
constexpr int OneBackColor = WINDOWONE_BACKCOLOR;
constexpr int OneLegend = WINDOWONE_LEGEND, OneXDivisions = WINDOWONE_XDIVN, OneCursorType = WINDOWONE_CURSORTYPE;
constexpr int OneChannels = WINDOWONE_CHANNELS, OneRestore = WINDOWONE_RESTORE;
int OnePanel = 0; // the open one-window panel
bool OnePanelIsPopup = false;

void CreateGraphs(int keep)
{
    if (WindowCalls.create_graphs) WindowCalls.create_graphs(keep);
}

// A negative kind leaves the stored one alone: going from the spectrum (kind 1) to the normal view
// sets on to 0 and keeps kind 1. The settings are stored first because UpDateBarWindowCheck reads
// them. Page 0 is brought to the front last, so the result shows whichever page the user was on.
void ChooseSideWindow(int on, int kind)
{
    WindowSetting.spec_window_on = on;
    if (kind >= 0) WindowSetting.spec_window_kind = kind;
    UpDateBarWindowCheck();
    CreateGraphs(0);
    SetActiveTabPage(panelHandle, MainTab, 0);
}

} // namespace

// ---- View menu -------------------------------------------------------------

void UpDateBarWindowCheck()
{
    int checked = 0;
    if (WindowSetting.spec_window_on == 0) {
        checked = ItemNormal;
    } else {
        switch (WindowSetting.spec_window_kind) {
        case SideZoom: checked = ItemZoom; break;
        case SideSpectrum: checked = ItemSpectrum; break;
        case SideHistogram: checked = ItemHistogram; break;
        case SidePlugin: checked = ItemNormalPlugin; break;
        default: return; // an unknown kind leaves the marks as they are
        }
    }
    // The five items act as one radio group: the chosen one is marked and the other four are
    // cleared in the same pass.
    for (int item : {ItemNormal, ItemNormalPlugin, ItemZoom, ItemSpectrum, ItemHistogram})
        SetMenuBarAttribute(MenuHandle, item, ATTR_CHECKED, item == checked ? 1 : 0);
}

void MENU_VIEW_NORMNAL_F(int, int, void*, int) { ChooseSideWindow(0, -1); }
void MENU_VIEW_NORMNAL_PLUGIN_F(int, int, void*, int) { ChooseSideWindow(1, SidePlugin); }
void MENU_VIEW_ZOOM_F(int, int, void*, int) { ChooseSideWindow(1, SideZoom); }
void MENU_VIEW_SPEKTR_F(int, int, void*, int) { ChooseSideWindow(1, SideSpectrum); }

// Toggles between no side window and the plug-in one. From the zoom window the first call switches
// to the normal view and the second opens the plug-in window, not the zoom again.
void DemoSwitch()
{
    if (WindowSetting.spec_window_on == 0)
        ChooseSideWindow(1, SidePlugin);
    else
        ChooseSideWindow(0, -1);
}

// ---- Warning -----------------------------------------------------------------

const LanguageItemStr LanguageWARNING[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Предупреждение", "Warning"},
    {WarningSilence, ATTR_LABEL_TEXT, 9, "Больше не показывать", "Don't show again"},
    {-1, 0, 0, "", ""},
};

namespace {

// A box of one button: Enter and Esc answer it as OK does, from whichever
// of its controls has the focus.
int WarningKeys(int panel, int event, void*, int eventData1, int eventData2)
{
    // A key that yields a character is passed on.
    if (event != EVENT_KEYPRESS || GetKeyPressEventCharacter(eventData2) != 0) return 0;
    const int key = GetKeyPressEventVirtualKey(eventData1);
    if (key != VAL_ENTER_VKEY && key != VAL_ESC_VKEY) return 0;
    // Goes through the OK callback rather than closing the panel here, so the state of the silence
    // box is stored for the keyboard too.
    WARNING_OK_F(panel, WarningOk, EVENT_COMMIT, nullptr, 0, 0);
    return 1;
}

} // namespace

// A warning that arrives while another is up is dropped and its flag stays untouched, so it can
// still appear at a later call. A panel that fails to load also gives 0, so the result does not
// tell whether anything was shown.
int CustomErrorWarning(const char* text, std::int32_t* show)
{
    if (show == nullptr || *show == 0 || WarningPanel != 0) return 0;
    const int panel = LoadPanel(0, "velmora.uir", WarningPanelNumber);
    if (panel < 0) return 0;
    WarningPanel = panel;
    WarningFlag = show;
    SetPanelLanguage(panel, LanguageWARNING);
    SetCtrlVal(panel, WarningText, text);
    SetCtrlVal(panel, WarningSilence, 0);
    InstallPanelCallback(panel, WarningKeys, nullptr);
    WarningIsPopup = ShowDialogBesideRun(panel);
    return 0;
}

int WARNING_OK_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || control != WarningOk || panel != WarningPanel) return 0;
    // The box is read before RemoveDialog takes the panel away. Ticked stores 0, which makes later
    // calls with this flag return at once; unticked stores 1.
    if (WarningFlag != nullptr) *WarningFlag = CtrlInt(panel, WarningSilence) == 0 ? 1 : 0;
    WarningFlag = nullptr;
    WarningPanel = 0;
    RemoveDialog(panel, WarningIsPopup);
    WarningIsPopup = false;
    return 0;
}

// ---- One-window panel ----------------------------------------------------------

void RunWindowOneChannelMenu(int window, int, int)
{
    // A control that is no graph window reports window 8: nothing to set.
    if (window < 0 || window >= MaxGraphWindows) return;
    // During a run the panel leaves the graphs within reach: a click on
    // another window's graph opens that window's panel in its place.
    if (OnePanel != 0) {
        RemoveDialog(OnePanel, OnePanelIsPopup);
        // SettingsPanel is shared with the WINDOWSET dialog, so it is cleared only if it holds
        // this panel.
        if (SettingsPanel == OnePanel) SettingsPanel = 0;
        OnePanel = 0;
    }
    const int panel = LoadPanel(0, "velmora.uir", OnePanelNumber);
    if (panel < 0) return;
    SettingsPanel = panel;
    OnePanel = panel;
    SetPanelLanguage(panel, LanguageWINDOW_ONE);
    char title[128];
    std::snprintf(title, sizeof title, Msg(Window5String), static_cast<unsigned>(window + 1));
    SetPanelAttribute(panel, ATTR_TITLE, title);
    for (int i = 0; i < 3; ++i) InsertListItem(panel, OneCursorType, -1, CursorTypeNames[i], i);
    // The button's callback belongs to the layout, so it is installed at run time and only if the
    // layout has supplied one.
    if (WindowCalls.window_equal) InstallCtrlCallback(panel, OneRestore, WindowCalls.window_equal, nullptr);

    const WindowSettingStr& s = WindowSetting;
    SetCtrlVal(panel, OneAutoscale, s.autoscale[window] != 0 ? 1 : 0);
    SetCtrlVal(panel, OneYMax, s.y_max[window]);
    SetCtrlVal(panel, OneYMin, s.y_min[window]);
    SetCtrlVal(panel, OneBackColor, static_cast<int>(s.back_color[window]));
    SetCtrlVal(panel, OneCursorType, static_cast<int>(s.cursor_type));
    SetCtrlVal(panel, OneLegend, static_cast<int>(s.show_legend));
    SetCtrlVal(panel, OneXDivisions, static_cast<int>(s.x_div_n));

    // Typed limits matter only with autofit off, so both fields are dimmed while it is on.
    const int dim_range = s.autoscale[window] != 0 ? 1 : 0;
    SetCtrlAttribute(panel, OneYMax, ATTR_DIMMED, dim_range);
    SetCtrlAttribute(panel, OneYMin, ATTR_DIMMED, dim_range);
    // During a run only this window's own settings stay open to change: autofit, limits and
    // background. The settings common to all windows, the channel dialog and the restore button
    // are dimmed.
    if (run_mode.load() != 0)
        for (int control : {OneLegend, OneCursorType, OneXDivisions, OneChannels, OneRestore})
            SetCtrlAttribute(panel, control, ATTR_DIMMED, 1);
    if (SpecWindow != 0 || NWindow < 2) SetCtrlAttribute(panel, OneRestore, ATTR_DIMMED, 1);

    OneWindowIndex = window;
    OnePanelIsPopup = ShowDialogBesideRun(panel);
}

// Any commit reads back all the controls, not just the one that changed, and stores them for
// window OneWindowIndex. A range that is empty is mended or refused before the graphs are told.
int WINDOW_ONE_UPDATE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    WindowSettingStr& s = WindowSetting;
    const int w = OneWindowIndex;
    // Kept from before the controls are read, since the lines below overwrite the settings in
    // place.
    const bool was_autoscale = s.autoscale[w] != 0;
    const double old_max = s.y_max[w], old_min = s.y_min[w];
    s.autoscale[w] = CtrlInt(panel, OneAutoscale);
    GetCtrlVal(panel, OneYMax, &s.y_max[w]);
    GetCtrlVal(panel, OneYMin, &s.y_min[w]);
    // The negated comparison catches equal limits and NaN as well as reversed ones.
    if (!s.autoscale[w] && !(s.y_min[w] < s.y_max[w])) {
        // Autofit switched off: the fixed range starts as the range shown.
        if (was_autoscale) ShownYRange(w, s.y_min[w], s.y_max[w]);
        // Still empty, so the entry is refused. With autofit already off and a stored range of 0
        // to 10, typing a minimum of 12 fails 12 < 10, the user is told, and 0 to 10 comes back.
        if (!(s.y_min[w] < s.y_max[w])) {
            TellEmptyYRange(w);
            s.y_max[w] = old_max;
            s.y_min[w] = old_min;
            // The old range may be empty too, for example 0 to 0; autofit then goes back on, so a
            // fixed empty range is never kept.
            if (!(old_min < old_max)) s.autoscale[w] = 1;
        }
        // The panel is brought back in line with what was stored, which may differ from what was
        // typed.
        SetCtrlVal(panel, OneAutoscale, s.autoscale[w] != 0 ? 1 : 0);
        SetCtrlVal(panel, OneYMax, s.y_max[w]);
        SetCtrlVal(panel, OneYMin, s.y_min[w]);
    }
    s.back_color[w] = CtrlInt(panel, OneBackColor);
    s.cursor_type = CtrlInt(panel, OneCursorType);
    s.show_legend = CtrlInt(panel, OneLegend);
    // Held to at least one division, so an entry of 0 becomes 1.
    s.x_div_n = std::clamp(CtrlInt(panel, OneXDivisions), 1, MaxXDivisions);
    const int dim_range = s.autoscale[w] != 0 ? 1 : 0;
    SetCtrlAttribute(panel, OneYMax, ATTR_DIMMED, dim_range);
    SetCtrlAttribute(panel, OneYMin, ATTR_DIMMED, dim_range);
    if (run_mode.load() != 0) {
        // The drawing of the run applies it at its next step.
        WindowChangeFlag = 1;
        WindowChangeIndex = w;
    } else {
        // With no run under way nothing else would pick the change up, so the graphs are rebuilt
        // here, with keep 1 where a change of side window passes 0.
        CreateGraphs(1);
    }
    return 0;
}

int WINDOW_ONE_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The popup answer belongs to OnePanel alone, so it is used only for that panel, and is worked
    // out before the handle is cleared below.
    RemoveDialog(panel, panel == OnePanel && OnePanelIsPopup);
    if (SettingsPanel == panel) SettingsPanel = 0;
    if (OnePanel == panel) OnePanel = 0;
    return 0;
}

int WIN_ONE_CHAN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (WindowCalls.menu_chans) WindowCalls.menu_chans();
    return 0;
}

// ---- Start-up ---------------------------------------------------------------------

void WindowRegisterCallbacks()
{
    // Each language table is tied to its panel, and the two axis tables to pages 0 and 1 of the
    // WINDOWSET_AXES tab.
    RegisterPanelLanguage(WINDOWSET, LanguageWINDOW);
    RegisterPageLanguage(WINDOWSET, WINDOWSET_AXES, 0, LanguageAxe1Panel);
    RegisterPageLanguage(WINDOWSET, WINDOWSET_AXES, 1, LanguageAxe2Panel);
    RegisterPanelLanguage(OnePanelNumber, LanguageWINDOW_ONE);
    RegisterPanelLanguage(COLORPNL, LanguageCOLOR);
    RegisterPanelLanguage(WarningPanelNumber, LanguageWARNING);
    // The strings are the lookup keys used by "velmora.uir", so a renamed function must keep its
    // string unless the resource changes as well.
    RegisterCtrlCallback("AXE1_TABLE_F", AXE1_TABLE_F);
    RegisterCtrlCallback("AXE2_TABLE_F", AXE2_TABLE_F);
    RegisterCtrlCallback("SCALE2_ENABLE_F", SCALE2_ENABLE_F);
    RegisterCtrlCallback("AUTOSCALE_RIGHT_F", AUTOSCALE_RIGHT_F);
    RegisterCtrlCallback("AUTOSCALE_LEFT_F", AUTOSCALE_LEFT_F);
    RegisterCtrlCallback("SHOW_AT_WRITE_F", SHOW_AT_WRITE_F);
    RegisterCtrlCallback("WINDOW_BUF_SIZE_F", WINDOW_BUF_SIZE_F);
    RegisterCtrlCallback("WINDOW_COPY_F", WINDOW_COPY_F);
    RegisterCtrlCallback("WINDOW_EXIT_F", WINDOW_EXIT_F);
    RegisterCtrlCallback("WARNING_OK_F", WARNING_OK_F);
    RegisterCtrlCallback("WINDOW_ONE_UPDATE_F", WINDOW_ONE_UPDATE_F);
    RegisterCtrlCallback("WINDOW_ONE_EXIT_F", WINDOW_ONE_EXIT_F);
    RegisterCtrlCallback("WIN_ONE_CHAN_F", WIN_ONE_CHAN_F);
    RegisterCtrlCallback("STAT_TABLE_F", STAT_TABLE_F);
    RegisterCtrlCallback("RUN_FILE_OPTION_F", RUN_FILE_OPTION_F);
    RegisterMenuCallback("WindowMenu", WindowMenu);
    RegisterMenuCallback("MENU_VIEW_NORMNAL_F", MENU_VIEW_NORMNAL_F);
    RegisterMenuCallback("MENU_VIEW_NORMNAL_PLUGIN_F", MENU_VIEW_NORMNAL_PLUGIN_F);
    RegisterMenuCallback("MENU_VIEW_ZOOM_F", MENU_VIEW_ZOOM_F);
    RegisterMenuCallback("MENU_VIEW_SPEKTR_F", MENU_VIEW_SPEKTR_F);
}

void WindowInstallMenuCallbacks(int menuBar)
{
    InstallMenuCallback(menuBar, ItemNormal, MENU_VIEW_NORMNAL_F, nullptr);
    InstallMenuCallback(menuBar, ItemNormalPlugin, MENU_VIEW_NORMNAL_PLUGIN_F, nullptr);
    InstallMenuCallback(menuBar, ItemZoom, MENU_VIEW_ZOOM_F, nullptr);
    InstallMenuCallback(menuBar, ItemSpectrum, MENU_VIEW_SPEKTR_F, nullptr);
    InstallMenuCallback(menuBar, ItemWindowSettings, WindowMenu, nullptr);
}
