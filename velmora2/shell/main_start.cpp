// Start-up steps and the main panel's callback.
#include "shell/main_start.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/hystogram.h"
#include "analysis/math_menu.h"
#include "analysis/search.h"
#include "analysis/spektr.h"
#include "analysis/segments.h"
#include "shell/gps.h"
#include "shell/command_line.h"
#include "shell/language_uir_main.h"
#include "shell/main_exit.h"
#include "hardware_setup/boardmenu.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_feed.h"
#include "plugin_host/plugin_graph.h"
#include "record_files/file_save.h"
#include "engine/adc.h"
#include "engine/device_calls.h"
#include "shared/adc_texts.h"
#include "shell/error_log.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/main_texts.h"
#include "shell/run.h"
#include "shared/var.h"
#include "engine/hardware_search.h"
#include "engine/u70.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "drivers/rx920.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/boardmenu_rx910.h"
#include "hardware_setup/ttl.h"
#include "drivers/vorax.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "platform/os/launch.h"
#include "platform/os/threads.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

StartUpHooks StartUpCalls;

void ReopenLastRecord()
{
    if (!(AutoLoadFile && WasFileLoaded && LoadedFileName[0] != '\0')) {
        WasFileLoaded = 0;
        return;
    }
    LoadNewVelmoraFile(LoadedFileName);
    if (LastKadrLeft != 0) {
        GraphSetting.x_left = static_cast<std::int64_t>(LastKadrLeft);
        RedrawGraphs();
    }
}

namespace {

// The family the plug-in pages and the math parameter panel name.
constexpr const char* FontsThePanelsName[] = {"Arial"};
// Liberation Sans is made to Arial's metrics, so texts take the room they
// were laid out for.
constexpr const char* FontsPackage = "fonts-liberation2";

std::string JoinedNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

std::string FontsAnswer(std::span<const char* const> families)
{
    std::vector<std::string> standing_ru, standing_en, missing;
    for (const char* family : families) {
        const std::string font = FontStandingFor(family);
        if (font.empty()) {
            missing.emplace_back(family);
            continue;
        }
        standing_ru.push_back(std::string(family) + " \u2014 " + font);
        standing_en.push_back(std::string(family) + " as " + font);
    }
    if (missing.empty())
        return "Шрифты на месте (" + JoinedNames(standing_ru) + "), русские буквы в них есть.\nThe fonts are in place (" +
               JoinedNames(standing_en) + ") and hold Cyrillic letters.";
    const std::string names = JoinedNames(missing);
    return "Нет шрифта с русскими буквами для " + names + ". Установите пакет " + FontsPackage +
           " (sudo apt-get install " + FontsPackage + ") и запустите программу снова.\nNo font with Cyrillic letters "
           "stands for " + names + ". Install the package " + FontsPackage + " (sudo apt-get install " + FontsPackage +
           ") and start the program again.";
}

namespace {

constexpr int MainPanelNumber = MAINPANEL;
constexpr int MainMenuBarNumber = MAINBAR;
constexpr int TabControl = MAINPANEL_TAB;
constexpr int XUnitRing = MAINPANEL_XUNITS;
constexpr int CursorItem = MAINBAR_VIEW_CURSOR;
constexpr int HardwareSetupItem = MAINBAR_SETTINGS_HARDWARE;
constexpr int GpsItem = MAINBAR_SETTINGS_GPS;
constexpr int MathTableItem = MAINBAR_SETTINGS_MATHTABLE;
constexpr int SpectrumSettingsItem = MAINBAR_ANALYSIS_SPECTRUM;
constexpr int HistogramSettingsItem = MAINBAR_ANALYSIS_HISTOGRAM;
constexpr int EventSearchItem = MAINBAR_ANALYSIS_SEARCH;
constexpr const char* FontsInstallerTitle = "Russian fonts installer";
constexpr const char* HomePageUrl = "https://www.velmora.example/";
constexpr const char* ForumUrl = "https://forum.velmora.example/";

// Controls hidden at start-up: the Pause buttons and the spare ones.
constexpr int HiddenAtStart[] = {MAINPANEL_PAUSE_EN, MAINPANEL_PAUSE_RU, MAINPANEL_SPARE44, MAINPANEL_SPARE43,
                                 MAINPANEL_SPARE47, MAINPANEL_SPARE46, MAINPANEL_SPARE45};
// Start and Preview of both languages: usable once a device is open. Stop
// is usable only while a run is under way (the run procedure's business).
constexpr int RunButtons[] = {MAINPANEL_STARTREC_RU, MAINPANEL_PREVIEW_RU, MAINPANEL_STARTREC_EN, MAINPANEL_PREVIEW_EN};
// Navigation and run buttons that get the compact look in small windows.
constexpr int CompactButtons[] = {MAINPANEL_TOBEGIN, MAINPANEL_SCREENLEFT, MAINPANEL_SCREENRIGHT, MAINPANEL_TOEND,
                                  MAINPANEL_PAUSE_RU, MAINPANEL_STARTREC_RU, MAINPANEL_PAUSE_EN, MAINPANEL_STARTREC_EN,
                                  MAINPANEL_PREVIEW_RU, MAINPANEL_PREVIEW_EN, MAINPANEL_STOP_EN, MAINPANEL_STOP_RU};
// Height of the main window (frame + title band + area) from which the
// buttons get their full look.
constexpr int FullLookHeight = 946;

// The main window follows its size: the pages of the tab control take what
// the window gains or loses, the rows under them keep to the bottom edge, and
// what stands at the right end of a row keeps to the right edge. Positions are
// worked out from the panel as loaded, so sizing back and forth never drifts.
constexpr int TimeSlider = MAINPANEL_SLIDER;
// Rows under the pages: the X scale row, the navigation row, the segment row
// and the spare texts.
constexpr int UnderThePages[] = {MAINPANEL_SLIDER, MAINPANEL_DIVXMINUS, MAINPANEL_XSCALE, MAINPANEL_DIVXPLUS,
                                 MAINPANEL_XSCALEHISTORY, MAINPANEL_WINDOWEQUAL, MAINPANEL_CURSORPOS,
                                 MAINPANEL_TOBEGIN, MAINPANEL_SCREENLEFT, MAINPANEL_SCREENRIGHT, MAINPANEL_TOEND,
                                 MAINPANEL_FITFILE, MAINPANEL_ONEPOINT, MAINPANEL_PROGRESS, MAINPANEL_SEGCOUNT,
                                 MAINPANEL_SEGLIST, MAINPANEL_SEGFIT, MAINPANEL_SEGSAVE, MAINPANEL_SEGERASE,
                                 MAINPANEL_BLOCKLEN, MAINPANEL_BLOCKSAVE, MAINPANEL_BLOCKERASE, MAINPANEL_BLOCKFIT,
                                 MAINPANEL_BLOCKHINT, MAINPANEL_SPARE43, MAINPANEL_SPARE44, MAINPANEL_SPARE45,
                                 MAINPANEL_SPARE46, MAINPANEL_SPARE47};
// At the right end of their rows: the X unit ring, and the X scale controls
// after the time slider, which takes the width between.
constexpr int AtTheRightEdge[] = {XUnitRing, MAINPANEL_DIVXMINUS, MAINPANEL_XSCALE, MAINPANEL_DIVXPLUS,
                                  MAINPANEL_XSCALEHISTORY, MAINPANEL_WINDOWEQUAL, MAINPANEL_CURSORPOS};
// The pages never get smaller than this.
constexpr int SmallestPagesHeight = 240;

struct ControlPlace {
    int control = 0;
    int top = 0;
    int left = 0;
};

struct MainLayoutStr {
    int width = 0, height = 0;          // the panel as loaded
    int pages_width = 0, pages_height = 0;
    int slider_width = 0;
    std::vector<ControlPlace> places;   // every control that moves, as loaded
};

MainLayoutStr MainLayout;

void RememberMainLayout()
{
    MainLayout = {};
    GetPanelAttribute(panelHandle, ATTR_WIDTH, &MainLayout.width);
    GetPanelAttribute(panelHandle, ATTR_HEIGHT, &MainLayout.height);
    GetCtrlAttribute(panelHandle, TabControl, ATTR_WIDTH, &MainLayout.pages_width);
    GetCtrlAttribute(panelHandle, TabControl, ATTR_HEIGHT, &MainLayout.pages_height);
    GetCtrlAttribute(panelHandle, TimeSlider, ATTR_WIDTH, &MainLayout.slider_width);
    auto remember = [](int control) {
        ControlPlace place{control, 0, 0};
        GetCtrlAttribute(panelHandle, control, ATTR_TOP, &place.top);
        GetCtrlAttribute(panelHandle, control, ATTR_LEFT, &place.left);
        MainLayout.places.push_back(place);
    };
    for (const int control : UnderThePages) remember(control);
    remember(XUnitRing);
    // The rows keep their widths, so the window keeps its loaded width at
    // least, unless the screen is narrower: the window is fitted to that at
    // start-up; the pages may lose height down to their smallest.
    int screen_height = 0, screen_width = 0;
    GetScreenSize(&screen_height, &screen_width);
    SetPanelAttribute(panelHandle, ATTR_MIN_SIZING_WIDTH,
                      std::min(MainLayout.width, static_cast<int>(0.96 * screen_width)));
    SetPanelAttribute(panelHandle, ATTR_MIN_SIZING_HEIGHT,
                      MainLayout.height - std::max(0, MainLayout.pages_height - SmallestPagesHeight));
}

void FollowMainWindowSize()
{
    if (MainLayout.width <= 0) return;
    int width = 0, height = 0, pages_width = 0, pages_height = 0;
    GetPanelAttribute(panelHandle, ATTR_WIDTH, &width);
    GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
    const int dw = std::max(width, MainLayout.width) - MainLayout.width;
    const int dh = std::max(MainLayout.pages_height + height - MainLayout.height, SmallestPagesHeight) -
                   MainLayout.pages_height;
    GetCtrlAttribute(panelHandle, TabControl, ATTR_WIDTH, &pages_width);
    GetCtrlAttribute(panelHandle, TabControl, ATTR_HEIGHT, &pages_height);
    if (pages_width == MainLayout.pages_width + dw && pages_height == MainLayout.pages_height + dh) return;
    SetCtrlAttribute(panelHandle, TabControl, ATTR_WIDTH, MainLayout.pages_width + dw);
    SetCtrlAttribute(panelHandle, TabControl, ATTR_HEIGHT, MainLayout.pages_height + dh);
    SetCtrlAttribute(panelHandle, TimeSlider, ATTR_WIDTH, MainLayout.slider_width + dw);
    for (const ControlPlace& place : MainLayout.places) {
        const bool under = std::find(std::begin(UnderThePages), std::end(UnderThePages), place.control) !=
                           std::end(UnderThePages);
        const bool right = std::find(std::begin(AtTheRightEdge), std::end(AtTheRightEdge), place.control) !=
                           std::end(AtTheRightEdge);
        SetCtrlAttribute(panelHandle, place.control, ATTR_TOP, place.top + (under ? dh : 0));
        SetCtrlAttribute(panelHandle, place.control, ATTR_LEFT, place.left + (right ? dw : 0));
    }
    // The graphs and the plug-in pages are laid out for the new page size;
    // during a run the layout stays as the run began with it, as the run
    // draws into it. The plug-in view beside the graphs is built anew with
    // them: kept, it would stay where the old size put it.
    if (run_mode.load()) return;
    if (StartUpCalls.fit_plugin_pages) StartUpCalls.fit_plugin_pages();
    if (RunCalls.create_graphs) RunCalls.create_graphs(0);
}

void Call(void (*fn)()) { if (fn) fn(); }

// Settings: the named file, else the one beside the program; true when
// neither could be read (a first start).
bool LoadSettings()
{
    auto load = [](const std::string& path) {
        return StartUpCalls.load_velmora_option ? StartUpCalls.load_velmora_option(path.c_str(), 0) : 1;
    };
    if (arg_grb[0] != '\0' && load(arg_grb) == 0) return false;
    if (load(std::string(VelmoraPath) + DefaultGrbFileName) == 0) return false;
    // The fonts come with the system's packages: a Yes is told what stands
    // for the panels' fonts, or what to install; nothing is run.
    if (ConfirmPopup(FontsInstallerTitle, Msg(Main2String)) == 1)
        MessagePopup(FontsInstallerTitle, FontsAnswer(FontsThePanelsName).c_str());
    return true;
}

void SetCompactLook(int compact)
{
    for (const int control : CompactButtons) SetCtrlAttribute(panelHandle, control, ATTR_COMPACT, compact);
}

void OpenRecordAtStart()
{
    if (arg_data_file[0] != '\0') {
        if (StartUpCalls.load_new_velmora_file) StartUpCalls.load_new_velmora_file(arg_data_file);
        return;
    }
    Call(StartUpCalls.reopen_last_record);
}

// An argument that opened nothing is told, with the names that do open.
void TellArgumentsNotUsed()
{
    if (ArgumentsNotUsed.empty()) return;
    std::string text;
    for (const std::string& arg : ArgumentsNotUsed) {
        char line[2048];
        std::snprintf(line, sizeof line, Msg(ArgumentNotUsedString), arg.c_str());
        if (!text.empty()) text += "\n";
        text += line;
    }
    // An unattended start records without waiting for a person to read it.
    if (arg_start) SetMessagePopupsModeless(1);
    MessagePopup(Msg(Block14String), text.c_str());
    if (arg_start) SetMessagePopupsModeless(0);
}

// Menu commands whose modules bind them in code rather than by name.
void InstallMainMenuCallbacks(int menu_bar)
{
    WindowInstallMenuCallbacks(menu_bar);
    DisplayInstallMenuCallbacks(menu_bar);
    RecordFilesInstallFileMenu(menu_bar);
    MenuAdcParmInstallMenuCallbacks(menu_bar);
    InstallMenuCallback(menu_bar, HardwareSetupItem, HARDWARE_SETUP_F, nullptr);
    InstallMenuCallback(menu_bar, GpsItem, GPSMENU_F, nullptr);
    InstallMenuCallback(menu_bar, MathTableItem, BAR_START_MATH_F, nullptr);
    GistInstallMenuCallbacks(menu_bar);
    InstallMenuCallback(menu_bar, SpectrumSettingsItem, SPEKTR_BAR_F, nullptr);
    InstallMenuCallback(menu_bar, HistogramSettingsItem, GIST_BAR_F, nullptr);
    InstallMenuCallback(menu_bar, EventSearchItem, SEARCH_F, nullptr);
    SegmentsInstallMenuCallbacks(menu_bar);
}

// Steps of start-up between the loaded main panel and the event loop.
void StartUp(int argc, char** argv)
{
    ClearCommandLine();
    ReadCommandLine(argc, argv);
    MenuHandle = LoadMenuBar(panelHandle, "velmora.uir", MainMenuBarNumber);
    InstallMainMenuCallbacks(MenuHandle);
    const bool first_start = LoadSettings();
    // Closed while the settings' plug-ins were asked what they are: the rest
    // of the start would only open devices and show boxes (the devices found)
    // before the close. The settings as loaded are saved as the program ends.
    if (ClosePending()) return;
    if (GraphSetting.time_per_div == 0 && StartUpCalls.change_x_scale) StartUpCalls.change_x_scale(0, 2'000'000);
    SetMenuBarAttribute(MenuHandle, CursorItem, ATTR_CHECKED, WindowSetting.cursors_on ? 1 : 0);
    ForgetMainTexts();
    LanguageInit();
    for (const int control : HiddenAtStart) SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, 0);
    DisplayPanel(panelHandle);
    SetWaitCursor(1);
    Call(StartUpCalls.open_vorax_dll);
    if (StartUpCalls.open_devices_at_start_up) StartUpCalls.open_devices_at_start_up(first_start ? 1 : 0);
    // Closed while a plug-in's set-up was waited for: as above, the rest of
    // the start would only bring the window up (or a run) before the close.
    if (ClosePending()) {
        SetWaitCursor(0);
        return;
    }
    if (OpenedDevices != 0)
        for (const int control : RunButtons) SetInputMode(panelHandle, control, 1);
    Call(StartUpCalls.up_date_bar_window_check);
    SetCtrlVal(panelHandle, XUnitRing, WindowSetting.x_units);
    FillTimeScaleName();
    FillTimeNames();
    if (Language == 1) ConvertBoardRangeNamesToLatin();
    Call(StartUpCalls.create_plugin_graph_panels);
    if (RunCalls.create_graphs) RunCalls.create_graphs(0);
    if (MaximizeWindow(panelHandle) == 0) SetCompactLook(0);
    FollowMainWindowSize();
    Call(StartUpCalls.redraw_x_scale);
    OpenRecordAtStart();
    TellArgumentsNotUsed();
    if (arg_start && OpenedDevices != 0) PostDeferredCall(DeferredRun, nullptr);
    Call(StartUpCalls.set_series_led);
    Call(StartUpCalls.set_sync_led);
    if (RunCalls.create_panel_segments) RunCalls.create_panel_segments(0);
    if (RunCalls.create_stat_table) RunCalls.create_stat_table(0);
    SetWaitCursor(0);
    if (TtlOnStartFlag && OpenedDevices != 0) {
        AdcSetting.ttl_out = TtlOnStart;
        if (StartUpCalls.board_set_ttl) StartUpCalls.board_set_ttl(0);
    }
}

} // namespace

void RegisterMainCallbacks()
{
    LanguageRegisterCallbacks();
    RecordFilesRegisterCallbacks();
    MathRegisterCallbacks();
    GpsRegisterCallbacks();
    BoardMenuRegisterCallbacks();
    TtlRegisterCallbacks();
    PluginGraphRegisterCallbacks();
    SpektrInstall();
    GistInstall();
    SearchInstall();
    BlockRegisterCallbacks();
    SegmentsRegisterCallbacks();
    RunRegisterCallbacks();
    WindowRegisterCallbacks();
    DisplayRegisterCallbacks();
    MenuAdcParmRegisterCallbacks();
    Rx910RegisterCallbacks();
    RegisterMenuCallback("BAR_START_PLUGIN_F", BAR_START_PLUGIN_F);
    RegisterMenuCallback("PLUGIN_BAR_OPTION_F", PLUGIN_BAR_OPTION_F);
    RegisterPanelCallback("P_F", P_F);
    RegisterMenuCallback("Done", Done);
    RegisterMenuCallback("ABOUT_F", ABOUT_F);
    RegisterMenuCallback("HELP_RUN_ARDENIC_F", HELP_RUN_ARDENIC_F);
    RegisterMenuCallback("HELP_FORUM_ARDENIC_F", HELP_FORUM_ARDENIC_F);
}

namespace {

// From the main panel to the end of the event loop.
int LoadAndRun(int argc, char** argv)
{
    ShutDownDone = false;
    if (!ProgramCallsInstalled) InstallProgramCalls();
    RegisterMainCallbacks();
    panelHandle = LoadPanel(0, "velmora.uir", MainPanelNumber);
    if (panelHandle == UIE_RESOURCE_NOT_FOUND) {
        MessagePopup(Msg(Adc8String), Msg(Main1String));
        return 0;
    }
    if (panelHandle < 0) return -1;
    RememberMainLayout();
    SetActiveTabPage(panelHandle, TabControl, 0);
    GetPanelHandleFromTabPage(panelHandle, TabControl, MAINPANEL_GRAPHS, &GraphPanel);
    GetPanelHandleFromTabPage(panelHandle, TabControl, MAINPANEL_STAT, &StatPanel);
    SegmentsInstallCallbacks(panelHandle);

    // The directory of the panels file is the program directory; files the
    // program keeps beside itself are named from it.
    std::string dir = GetUIResourceDirectory();
    if (dir.empty() || dir.back() != '/') dir += '/';
    CopyTextField(VelmoraPath, sizeof VelmoraPath, dir.c_str());
    std::error_code ec;
    std::filesystem::current_path(dir, ec);

    OpenErrorLog();
    if (VarInit(VelmoraPath) == VarInitNoMemory) {
        MessagePopup(Msg(Adc7String), Msg(Main6String));
        return 1;
    }
    StartUp(argc, argv);
    return RunUserInterface();
}

} // namespace

int VelmoraMain(int argc, char** argv)
{
    // The panels file is parsed while the connection to the display is made.
    PreloadUIResource("velmora.uir");
    if (InitUserInterface(argc, argv) == 0) return -1;
    // The fonts are found while the main panel is built; a start that ends
    // before the event loop waits for them, as no thread may be in the
    // toolkit when the program ends.
    ReadFontsAhead();
    const int code = LoadAndRun(argc, argv);
    WaitForFontsReadAhead();
    // The plug-in libraries go on threads of their own: one whose unloading
    // takes long holds neither the window nor the program's end.
    ReleaseKeptPluginLibraries();
    return code;
}

void EndProgramProcess(int code)
{
    // A plug-in call that never returned keeps its thread inside the
    // plug-in's library, a device's call that never answered its thread
    // inside the device's, and a release still waiting for the loader keeps
    // its thread: the process ends without tearing down what those threads
    // may still run on.
    if (PluginThreadsLeftBehind() > 0 || DeviceCallsLeftBehind() > 0 || !PluginUnloadsEnded(PluginUnloadWaitMs)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // A plug-in library is never unloaded while the process lives (a thread
    // of its own may still run its code), so its destructors run in the
    // exit: one that takes long is cut short.
    os::EndProcessWithin(PluginUnloadWaitMs, code);
    std::exit(code);
}

int P_F(int, int event, void*, int eventData1, int eventData2)
{
    switch (event) {
    case EVENT_KEYPRESS: {
        if (GetKeyPressEventModifiers(eventData2) & VAL_MENUKEY_MODIFIER) break;
        const int character = GetKeyPressEventCharacter(eventData2);
        const int key = GetKeyPressEventVirtualKey(eventData1);
        if (character == ' ') FakeKeystroke(VAL_F12_VKEY);
        if (character == 0 && key == VAL_INSERT_VKEY && run_mode.load()) AddRunSegment();
        if (character == 0 && key == VAL_F8_VKEY) {
            if (run_mode.load()) {
                DemoAutoStart = 1;
                StopEvent = 1;
            } else if (RunCalls.demo_switch) {
                RunCalls.demo_switch();
            }
        }
        break;
    }
    case EVENT_CLOSE:
        // As Quit: a run or a cut of the record under way ends first.
        Done(0, 0, nullptr, 0);
        break;
    case EVENT_PANEL_SIZE: {
        int frame = 0, top = 0, height = 0, title = 0;
        GetPanelAttribute(panelHandle, ATTR_FRAME_THICKNESS, &frame);
        GetPanelAttribute(panelHandle, ATTR_TOP, &top);
        GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
        GetPanelAttribute(panelHandle, ATTR_TITLEBAR_THICKNESS, &title);
        SetCompactLook(height + title + frame >= FullLookHeight ? 0 : 1);
        FollowMainWindowSize();
        break;
    }
    default:
        break;
    }
    return 0;
}

void FormatAboutText(char* text, std::size_t size)
{
    std::snprintf(text, size, Msg(Main7String), static_cast<unsigned>(VelmoraVersion >> 8),
                  static_cast<unsigned>(VelmoraVersion & 0xFF), static_cast<unsigned>(VelmoraBuild));
}

void ABOUT_F(int, int, void*, int)
{
    char text[256];
    FormatAboutText(text, sizeof text);
    MessagePopup(Msg(Adc8String), text);
}

void HELP_RUN_ARDENIC_F(int, int, void*, int) { os::OpenWithDefaultHandler(HomePageUrl); }

void HELP_FORUM_ARDENIC_F(int, int, void*, int) { os::OpenWithDefaultHandler(ForumUrl); }
