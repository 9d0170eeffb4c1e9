// The program as one piece: started through its own start-up under the
// harness, every entry of every hook table is filled, and no entry is filled
// from two places.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/segments.h"
#include "engine/device_calls.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shell/language_uir_main.h"
#include "shell/command_line.h"
#include "shell/main_exit.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/calibr_dialog.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "drivers/kmx40.h"
#include "drivers/kmx42.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "platform/ui/ui_gtest.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "board/wvorax_sim_control.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "drivers/kmx.h"
#include "drivers/vorax.h"
#include "tests/support/hook_fields.h"
#include "tests/support/sim_program.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;

// Entries whose functions are still to come with their own commands; each
// line goes when its function lands.
struct StillToCome {
    const void* entry;
    const char* what;
};
const std::vector<StillToCome>& StillToComeEntries()
{
    static const std::vector<StillToCome> list = {
    };
    return list;
}

bool IsStillToCome(const void* entry)
{
    const auto& list = StillToComeEntries();
    return std::any_of(list.begin(), list.end(), [entry](const StillToCome& s) { return s.entry == entry; });
}

// The entry names of a hook record, in declaration order, read from its
// header so a failure names the entry.
std::vector<std::string> EntryNames(const char* header, const char* record)
{
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "velmora2" / header);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = std::string("struct ") + record + " {";
    const std::size_t begin = text.find(open);
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find("\n};", begin);
    std::string body = text.substr(begin + open.size(), end - begin - open.size());
    body = std::regex_replace(body, std::regex("//[^\n]*"), "");
    std::vector<std::string> names;
    std::stringstream statements(body);
    for (std::string s; std::getline(statements, s, ';');) {
        std::smatch m;
        if (std::regex_search(s, m, std::regex(R"(\(\*\s*(\w+)\s*\))")))
            names.push_back(m[1]);
        else if (std::regex_search(s, m, std::regex(R"((\w+)\s*(=[^=]*)?$)")))
            names.push_back(m[1]);
    }
    return names;
}

// Every empty entry of `table`, by name, except those still to come.
template <class Table>
std::vector<std::string> EmptyEntries(Table& table, const char* table_name, const char* header, const char* record)
{
    const std::vector<std::string> names = EntryNames(header, record);
    std::vector<std::string> empty;
    std::size_t count = 0;
    testing_support::ForEachHookEntry(table, [&](std::size_t index, auto& entry) {
        ++count;
        if (static_cast<bool>(entry) || IsStillToCome(&entry)) return;
        empty.push_back(std::string(table_name) + "." + (index < names.size() ? names[index] : "#" + std::to_string(index)));
    });
    if (names.size() != count) empty.push_back(std::string(table_name) + ": entry names not read from " + header);
    return empty;
}

// Every hook table of the program: its name, the header that declares it
// and its record, and how to list its empty entries.
struct HookTable {
    const char* name;
    const char* header;
    const char* record;
    std::vector<std::string> (*empty_entries)(const HookTable&);
};

template <auto& Table>
std::vector<std::string> EmptyEntriesOf(const HookTable& t)
{
    return EmptyEntries(Table, t.name, t.header, t.record);
}

const std::vector<HookTable>& EveryHookTable()
{
    static const std::vector<HookTable> tables = {
        HookTable{"AdcCalls", "engine/adc.h", "AdcHooks", &EmptyEntriesOf<AdcCalls>},
        HookTable{"RunCalls", "shell/run.h", "RunHooks", &EmptyEntriesOf<RunCalls>},
        HookTable{"StartUpCalls", "shell/main_start.h", "StartUpHooks", &EmptyEntriesOf<StartUpCalls>},
        HookTable{"LanguageCalls", "shell/language_uir_main.h", "LanguageHooks", &EmptyEntriesOf<LanguageCalls>},
        HookTable{"HardwareSearchCalls", "shared/hardware_search_list.h", "HardwareSearchHooks", &EmptyEntriesOf<HardwareSearchCalls>},
        HookTable{"DeviceTreeMoves", "shared/hardware.h", "DeviceTreeMoveHooks", &EmptyEntriesOf<DeviceTreeMoves>},
        HookTable{"DeviceTreeVarsCalls", "shared/hardware.h", "DeviceTreeVarsHooks", &EmptyEntriesOf<DeviceTreeVarsCalls>},
        HookTable{"Kmx40Calls", "drivers/kmx40.h", "Kmx40Hooks", &EmptyEntriesOf<Kmx40Calls>},
        HookTable{"Kmx42Calls", "drivers/kmx42.h", "Kmx42Hooks", &EmptyEntriesOf<Kmx42Calls>},
        HookTable{"RecordFileCalls", "record_files/file.h", "RecordFileHooks", &EmptyEntriesOf<RecordFileCalls>},
        HookTable{"SettingsFileCalls", "record_files/file_new.h", "SettingsFileHooks", &EmptyEntriesOf<SettingsFileCalls>},
        HookTable{"GraphDisplayCalls", "display/graph.h", "GraphDisplayHooks", &EmptyEntriesOf<GraphDisplayCalls>},
        HookTable{"WindowCalls", "display/window.h", "WindowHooks", &EmptyEntriesOf<WindowCalls>},
        HookTable{"CalibrCalls", "display/calibr_dialog.h", "CalibrHooks", &EmptyEntriesOf<CalibrCalls>},
        HookTable{"StripChartCalls", "display/stripchart.h", "StripChartHooks", &EmptyEntriesOf<StripChartCalls>},
        HookTable{"PluginHostCalls", "plugin_host/plugin.h", "PluginHostHooks", &EmptyEntriesOf<PluginHostCalls>},
        HookTable{"MenuAdcParmCalls", "shared/menu_adc_parm_units.h", "MenuAdcParmHooks", &EmptyEntriesOf<MenuAdcParmCalls>},
        HookTable{"AnalysisDisplayCalls", "analysis/segments.h", "AnalysisDisplayHooks", &EmptyEntriesOf<AnalysisDisplayCalls>},
    };
    return tables;
}

std::vector<std::string> EveryEmptyEntry()
{
    std::vector<std::string> all;
    for (const HookTable& table : EveryHookTable()) {
        const std::vector<std::string> empty = table.empty_entries(table);
        all.insert(all.end(), empty.begin(), empty.end());
    }
    return all;
}

// Every hook table the program's headers declare ("extern XxxHooks
// XxxCalls;"), as "header: record table".
std::vector<std::string> HookTablesDeclaredInTheHeaders()
{
    const fs::path root = fs::path(VELMORA_SOURCE_DIR) / "velmora2";
    const std::regex declaration(R"(^\s*extern\s+(\w+Hooks)\s+(\w+)\s*;)");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, declaration))
                found.push_back(fs::relative(entry.path(), root).generic_string() + ": " + m[1].str() + " " + m[2].str());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The program in a fresh directory of its own, on the default simulated set.
class WholeProgramTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        SetUIResourceDirectory(dir_.path().c_str());
        sim::UseManualClock(true);
        // Start-up wires the program itself, as in a fresh process.
        ProgramCallsInstalled = false;
    }

    // As in a fresh process, for a second start within one test.
    static void FreshTables()
    {
        DeviceTreeCloseHardware();
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        for (auto& o : DevicesTreeOption) SetDeviceOptionDefaults(o);
        for (auto& p : PluginList) p = PluginStr{};
        PluginN = 0;
        KmxActiveListN = 0;
        HardwareSearchN = 0;
        kmxsim::Reset();
    }

    void TearDown() override
    {
        fs::current_path(cwd_); // start-up made the program directory the working directory
        UiHarnessTest::TearDown();
    }

    int Run()
    {
        std::string program = (dir_ / "velmora2").string();
        char* argv[] = {program.data()};
        return VelmoraMain(1, argv);
    }

    fs::path cwd_;
    testing_support::TempDir dir_;
};

std::vector<std::string> g_empty_while_running;

void CheckTablesAndQuit(void*)
{
    g_empty_while_running = EveryEmptyEntry();
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, StartUpFillsEveryHookEntry)
{
    uitest::AnswerConfirm(0); // the fonts question of a first start
    uitest::AnswerMessage();  // the devices found
    g_empty_while_running = {"not checked"};
    PostDeferredCall(CheckTablesAndQuit, nullptr);
    EXPECT_EQ(Run(), 0);
    for (const std::string& name : g_empty_while_running) ADD_FAILURE() << "empty after start-up: " << name;
}

// A table added to a header is checked from the day it is added: the list
// above names every table the headers declare.
TEST(HookTables, EveryTableTheHeadersDeclareIsChecked)
{
    std::vector<std::string> checked;
    for (const HookTable& table : EveryHookTable())
        checked.push_back(std::string(table.header) + ": " + table.record + " " + table.name);
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, HookTablesDeclaredInTheHeaders());
}

// Menu items and controls whose commands are still to come; each line goes
// when its command lands.
constexpr int BlockMenuItems[] = {MAINBAR_BLOCK_CONTROLS, MAINBAR_BLOCK_SHOWMARKERS, MAINBAR_BLOCK_HIDEMARKERS,
                                  MAINBAR_BLOCK_ONSET,    MAINBAR_BLOCK_END,         MAINBAR_BLOCK_CANCEL};
constexpr int BlockButtons[] = {MAINPANEL_BLOCKSAVE, MAINPANEL_BLOCKERASE, MAINPANEL_BLOCKFIT};

bool OneOf(int value, std::span<const int> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The main panel's commands: buttons, the X scale, the slider, the start-mode
// lamps, the segment list and buttons, and the graph timer.
constexpr int MainPanelCommands[] = {
    MAINPANEL_STARTREC_RU, MAINPANEL_PAUSE_RU,    MAINPANEL_STOP_RU,      MAINPANEL_PREVIEW_RU, MAINPANEL_STARTREC_EN,
    MAINPANEL_PAUSE_EN,    MAINPANEL_STOP_EN,     MAINPANEL_PREVIEW_EN,   MAINPANEL_XUNITS,     MAINPANEL_SLIDER,
    MAINPANEL_DIVXMINUS,   MAINPANEL_XSCALE,      MAINPANEL_DIVXPLUS,     MAINPANEL_XSCALEHISTORY,
    MAINPANEL_WINDOWEQUAL, MAINPANEL_GRAPHTIMER,  MAINPANEL_TOBEGIN,      MAINPANEL_SCREENLEFT, MAINPANEL_SCREENRIGHT,
    MAINPANEL_TOEND,       MAINPANEL_FITFILE,     MAINPANEL_ONEPOINT,     MAINPANEL_SERIESLED,  MAINPANEL_SYNCLED,
    MAINPANEL_SEGLIST,     MAINPANEL_SEGFIT,      MAINPANEL_SEGSAVE,      MAINPANEL_SEGERASE,   MAINPANEL_BLOCKSAVE,
    MAINPANEL_BLOCKERASE,  MAINPANEL_BLOCKFIT,
};

std::vector<std::string> g_unbound;

void WalkMenusAndButtonsAndQuit(void*)
{
    g_unbound.clear();
    for (const uitest::MenuEntrySeen& e : uitest::MenuEntries(MenuHandle))
        if (!e.is_menu && !e.bound && !OneOf(e.number, BlockMenuItems))
            g_unbound.push_back("menu bar 1, item " + std::to_string(e.number));
    const int run_bar = LoadMenuBar(0, "velmora.uir", RUNBAR);
    for (const uitest::MenuEntrySeen& e : uitest::MenuEntries(run_bar))
        if (!e.bound) g_unbound.push_back("menu bar 2, item " + std::to_string(e.number));
    DiscardMenuBar(run_bar);
    for (const int control : MainPanelCommands)
        if (!uitest::HasCallback(panelHandle, control) && !OneOf(control, BlockButtons))
            g_unbound.push_back("main panel, control " + std::to_string(control));
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, EveryMenuItemAndMainPanelCommandIsBound)
{
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    g_unbound = {"not walked"};
    PostDeferredCall(WalkMenusAndButtonsAndQuit, nullptr);
    EXPECT_EQ(Run(), 0);
    for (const std::string& what : g_unbound) ADD_FAILURE() << "not bound: " << what;
}

// What a choice of the new bindings does, as the user sees it.
void UseTheStartModeAndAddCommands(void*)
{
    // The start-mode dialog, from the Settings menu and from the Series lamp.
    const int before = GetActivePanel();
    EXPECT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADVANCEDSTART), 0);
    const int from_menu = GetActivePanel();
    EXPECT_NE(from_menu, before) << "the start-mode dialog opens";
    if (from_menu != before) uitest::PressButton(from_menu, ZAPUSK_EXIT);
    EXPECT_EQ(uitest::ClickControl(panelHandle, MAINPANEL_SERIESLED), 0);
    const int from_lamp = GetActivePanel();
    EXPECT_NE(from_lamp, before) << "the Series lamp opens the start-mode dialog";
    if (from_lamp != before) uitest::PressButton(from_lamp, ZAPUSK_EXIT);
    // Adding a plug-in asks for its library; adding an RX910 for its address.
    EXPECT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN), 0);
    EXPECT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDRX910), 0);
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, StartModeDialogAndTheAddCommandsAreReachable)
{
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    uitest::AnswerFile("");       // no plug-in library chosen
    uitest::AnswerPromptCancel(); // no RX910 address typed
    PostDeferredCall(UseTheStartModeAndAddCommands, nullptr);
    EXPECT_EQ(Run(), 0);
    const auto popups = uitest::Popups();
    const auto kinds = [&] {
        std::vector<uitest::PopupKind> k;
        for (const auto& p : popups) k.push_back(p.kind);
        return k;
    }();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), uitest::PopupKind::FileSelect), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), uitest::PopupKind::Prompt), kinds.end());
}

// ---- Plug-in windows arranged, saved at exit and found again -------------------

struct Arranged {
    int graph_height = 0;      // the volt-ampere graph after its bottom edge moved
    std::string problems;
} g_arranged;

PluginStr* PluginNamed(const char* name, int* row)
{
    for (int r = 0; r < DevicesN; ++r) {
        PluginStr* p = PluginOfRow(r);
        if (p && std::string(p->name) == name) {
            *row = r;
            return p;
        }
    }
    return nullptr;
}

int FirstGraphObject(const PluginStr& p)
{
    for (int i = 0; i < p.objects_n; ++i)
        if (p.visual_default[i].type == 0 && p.object_ctrl[i] > 0) return i;
    return -1;
}

void AddAndArrangePlugins(void*)
{
    for (const char* file : {"ampliview.so", "fourivue.so"}) {
        uitest::AnswerFile((fs::path(VELMORA_TEST_BIN_DIR) / file).string());
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    }
    int va_row = -1, sp_row = -1;
    PluginStr* va = PluginNamed("VA oscilloscope", &va_row);
    PluginStr* sp = PluginNamed("Fourivue", &sp_row);
    if (!va || !sp) {
        g_arranged.problems = "the plug-ins were not added";
        Done(0, 0, nullptr, 0);
        return;
    }
    // Both read the first two channels of their source, and the side area
    // (with the control panels) is on.
    for (const int row : {va_row, sp_row}) {
        const int source = DevicesTree[row].parent_row;
        if (source >= 0) DevicesTree[source].chan_on[0] = DevicesTree[source].chan_on[1] = 1;
        PluginInputs(DevicesTree[row]) = 2;
        SetPluginInputChannel(DevicesTree[row], 0, 0);
        SetPluginInputChannel(DevicesTree[row], 1, 1);
        char text[PluginErrorTextBytes] = {};
        if (ExchangePluginDataInfo(row, text) != 0) g_arranged.problems += std::string("set-up: ") + text + "\n";
    }
    WindowSetting.show_legend = 1;
    CreatePluginGraphPanels();

    const int k = FirstGraphObject(*va);
    if (k < 0 || va->control_panel_page <= 0) {
        g_arranged.problems += "no graph or control panel on the volt-ampere page\n";
        Done(0, 0, nullptr, 0);
        return;
    }
    uitest::PressButton(va->control_panel_page, PluginCtrlSplitters);
    const PluginObjectPlaceStr g = va->place[k];
    uitest::DragSplitter(va->objects_panel, va->splitter_ctrl[k][2], g.frame_top + g.frame_height + 50);
    GetCtrlAttribute(va->objects_panel, va->object_ctrl[k], ATTR_HEIGHT, &g_arranged.graph_height);

    const int ks = FirstGraphObject(*sp);
    if (ks >= 0) {
        uitest::GraphMouse(sp->objects_panel, sp->object_ctrl[ks], EVENT_RIGHT_CLICK, MakePoint(40, 40));
        const int dialog = PluginDialogPanel;
        if (dialog > 0) {
            int autoscale = 1;
            GetCtrlVal(dialog, PLUGINOBJECT_YAUTO, &autoscale);
            if (autoscale) uitest::PressButton(dialog, PLUGINOBJECT_YAUTO);
            uitest::EnterValue(dialog, PLUGINOBJECT_YMIN, "-3");
            uitest::EnterValue(dialog, PLUGINOBJECT_YMAX, "7");
            uitest::PressButton(dialog, PLUGINOBJECT_CLOSE);
        } else {
            g_arranged.problems += "the attribute dialog did not open\n";
        }
    }
    Done(0, 0, nullptr, 0);
}

void FindTheArrangementAgain(void*)
{
    // A plug-in call of the start that takes a moment lets the program's
    // events run while it is waited for: the look is taken once the window
    // is up.
    if (panelHandle <= 0 || !uitest::IsShown(panelHandle)) {
        PostDeferredCall(FindTheArrangementAgain, nullptr);
        return;
    }
    int va_row = -1, sp_row = -1;
    PluginStr* va = PluginNamed("VA oscilloscope", &va_row);
    PluginStr* sp = PluginNamed("Fourivue", &sp_row);
    if (!va || !sp) {
        g_arranged.problems += "the plug-ins are gone after the restart\n";
    } else {
        const int k = FirstGraphObject(*va);
        int height = 0;
        if (k >= 0) GetCtrlAttribute(va->objects_panel, va->object_ctrl[k], ATTR_HEIGHT, &height);
        if (!va->place_customised || height != g_arranged.graph_height)
            g_arranged.problems += "volt-ampere graph height " + std::to_string(height) + " instead of " +
                                   std::to_string(g_arranged.graph_height) + "\n";
        const int ks = FirstGraphObject(*sp);
        int mode = -1;
        double lo = 0.0, hi = 0.0;
        if (ks >= 0) GetAxisScalingMode(sp->objects_panel, sp->object_ctrl[ks], VAL_LEFT_YAXIS, &mode, &lo, &hi);
        if (ks < 0 || !sp->visual_customised[ks] || mode != VAL_MANUAL || lo != -3.0 || hi != 7.0)
            g_arranged.problems += "the spectrum's Y axis is not the user's\n";
    }
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, ArrangedPluginWindowsComeBackAfterARestart)
{
    g_arranged = Arranged{};
    uitest::OnUnansweredPopup([](const std::string&) {}); // the messages of adding and of set-up
    PostDeferredCall(AddAndArrangePlugins, nullptr);
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(g_arranged.problems.empty()) << g_arranged.problems;
    ASSERT_GT(g_arranged.graph_height, 0);
    ASSERT_TRUE(fs::exists(dir_ / "velmora2.grb"));

    // A new process: fresh tables, the same program directory.
    FreshTables();
    PostDeferredCall(FindTheArrangementAgain, nullptr);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(g_arranged.problems.empty()) << g_arranged.problems;
}

// A sample of the dialogs a user opens from the menus, each with the button
// that closes it again.
struct MenuDialog {
    int item;
    int exit_control;
    const char* what;
};
constexpr MenuDialog SampleDialogs[] = {
    {MAINBAR_SETTINGS_WINDOWS, WINDOWSET_OK, "window settings"},
    {MAINBAR_FILE_EXPORT, EXPORTPNL_EXIT, "export"},
    {MAINBAR_SETTINGS_HARDWARE, HARDWARE_EXIT, "hardware setup"},
    {MAINBAR_SETTINGS_GENERAL, GENERAL_EXIT, "general settings"},
    {MAINBAR_SETTINGS_ADCOPTIONS, ADCOPT_EXIT, "ADC options"},
    {MAINBAR_SETTINGS_GPS, GPSPANEL_EXIT, "GPS"},
    {MAINBAR_SETTINGS_MATHTABLE, MATHTABLE_EXIT, "math table"},
    {MAINBAR_SETTINGS_ZOOM, LOOPPNL_OK, "zoom settings"},
    {MAINBAR_FILE_FILENAMES, FILENAME_P_EXIT, "file names"},
};
constexpr int PretendedWidth = 1600;
constexpr int PretendedHeight = 1000;

std::vector<std::string> g_placement;
// The screen the program runs on, and whether the dialogs fit on it as they
// are (on a small screen the large ones are fitted to the screen instead).
struct Screen {
    int width = PretendedWidth;
    int height = PretendedHeight;
    bool dialogs_fit = true;
};
Screen g_screen;

bool Inside(const Rect& r)
{
    return r.left >= 0 && r.top >= 0 && r.left + r.width <= g_screen.width && r.top + r.height <= g_screen.height;
}

void OpenSampleDialogsAndQuit(void*)
{
    g_placement.clear();
    const Rect main = uitest::ScreenRect(panelHandle);
    if (!Inside(main)) g_placement.push_back("the main window reaches past the screen");
    for (const MenuDialog& d : SampleDialogs) {
        const std::vector<int> before = uitest::ShownWindows();
        uitest::ChooseMenuItem(MenuHandle, d.item);
        std::vector<int> opened;
        for (const int w : uitest::ShownWindows())
            if (std::find(before.begin(), before.end(), w) == before.end()) opened.push_back(w);
        if (opened.size() != 1) {
            g_placement.push_back(std::string(d.what) + ": " + std::to_string(opened.size()) + " windows opened");
            continue;
        }
        const int dialog = opened.front();
        const Rect r = uitest::ScreenRect(dialog);
        std::string title;
        GetPanelAttribute(dialog, ATTR_TITLE, &title);
        if (title.empty()) g_placement.push_back(std::string(d.what) + ": no title");
        if (!Inside(r)) g_placement.push_back(std::string(d.what) + ": reaches past the screen");
        // A dialog fitted to a small screen keeps every control inside it.
        for (const std::string& problem : uitest::LayoutProblems(dialog))
            if (problem.find("reaches past") != std::string::npos)
                g_placement.push_back(std::string(d.what) + ": " + problem);
        if (g_screen.dialogs_fit && (std::abs((r.left + r.width / 2) - (main.left + main.width / 2)) > 2 ||
                                     std::abs((r.top + r.height / 2) - (main.top + main.height / 2)) > 2))
            g_placement.push_back(std::string(d.what) + ": not centred over the main window");
        uitest::PressButton(dialog, d.exit_control);
        if (uitest::IsShown(dialog)) g_placement.push_back(std::string(d.what) + ": does not close");
    }
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, DialogsOpenCentredOverTheMainWindowAndOnTheScreen)
{
    const Screen screens[] = {{PretendedWidth, PretendedHeight, true}, {1024, 768, false}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        g_screen = screen;
        uitest::PretendScreen(screen.width, screen.height);
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        g_placement = {"not opened"};
        PostDeferredCall(OpenSampleDialogsAndQuit, nullptr);
        EXPECT_EQ(Run(), 0);
        uitest::PretendScreen(0, 0);
        for (const std::string& problem : g_placement) ADD_FAILURE() << problem;
        // The next start is a first start again, in a fresh program.
        std::filesystem::remove(dir_ / "velmora2.grb");
        FreshTables();
    }
    g_screen = Screen{};
}

std::vector<std::string> g_not_closed;

// The window's close box ends a dialog as its exit (or cancel) button does.
void CloseSampleDialogsFromTheirCloseBoxAndQuit(void*)
{
    g_not_closed.clear();
    struct Dialog {
        int item;
        const char* what;
    };
    std::vector<Dialog> dialogs = {{MAINBAR_SETTINGS_CHANNELS, "channel settings"},
                                   {MAINBAR_SETTINGS_ADVANCEDSTART, "start modes"}};
    for (const MenuDialog& d : SampleDialogs) dialogs.push_back({d.item, d.what});
    for (const Dialog& d : dialogs) {
        const std::vector<int> before = uitest::ShownWindows();
        uitest::ChooseMenuItem(MenuHandle, d.item);
        const int dialog = GetActivePanel();
        if (dialog == panelHandle) {
            g_not_closed.push_back(std::string(d.what) + ": not opened");
            continue;
        }
        uitest::RequestClose(dialog);
        if (uitest::ShownWindows() != before) g_not_closed.push_back(d.what);
    }
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, TheCloseBoxEndsADialogAsItsExitButtonDoes)
{
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    g_not_closed = {"not started"};
    PostDeferredCall(CloseSampleDialogsFromTheirCloseBoxAndQuit, nullptr);
    EXPECT_EQ(Run(), 0);
    for (const std::string& dialog : g_not_closed) ADD_FAILURE() << dialog << " stays open after its close box";
}

std::vector<std::string> g_main_layout;

// The main window in both languages, with a run's result in its status
// line, at the smallest size the user can give it, as loaded and large.
void SizeTheMainWindowAndQuit(void*)
{
    g_main_layout.clear();
    int loaded_width = 0, loaded_height = 0, loaded_pages_width = 0, loaded_pages_height = 0;
    GetPanelAttribute(panelHandle, ATTR_WIDTH, &loaded_width);
    GetPanelAttribute(panelHandle, ATTR_HEIGHT, &loaded_height);
    GetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_WIDTH, &loaded_pages_width);
    GetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_HEIGHT, &loaded_pages_height);
    struct Size {
        int width, height;
        const char* what;
    };
    const Size sizes[] = {{100, 100, "smallest"}, {loaded_width, loaded_height, "as loaded"},
                          {loaded_width + 300, loaded_height + 150, "large"}};
    for (const int item : {MAINBAR_LANGUAGE_ENGLISH, MAINBAR_LANGUAGE_RUSSIAN}) {
        uitest::ChooseMenuItem(MenuHandle, item);
        char result[512];
        std::snprintf(result, sizeof result, Run3String[Language], 86400.0, TimeScaleName[2]);
        const std::string status = std::string(result) + ". File U72B_5T012345_0001.dat. ";
        SetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, status.c_str());
        for (const Size& size : sizes) {
            const std::string where = std::string(Language ? "English, " : "Russian, ") + size.what + ": ";
            uitest::ResizePanel(panelHandle, size.width, size.height);
            for (const std::string& p : uitest::LayoutProblems(panelHandle)) g_main_layout.push_back(where + p);
            int width = 0, height = 0, pages_width = 0, pages_height = 0, graphs_width = 0;
            GetPanelAttribute(panelHandle, ATTR_WIDTH, &width);
            GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
            GetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_WIDTH, &pages_width);
            GetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_HEIGHT, &pages_height);
            GetPanelAttribute(GraphPanel, ATTR_WIDTH, &graphs_width);
            // The pages take what the window gains or loses; the graphs
            // fill the page.
            if (pages_width - loaded_pages_width != width - loaded_width ||
                pages_height - loaded_pages_height != height - loaded_height)
                g_main_layout.push_back(where + "the pages do not follow the window");
            if (graphs_width + 20 < pages_width) g_main_layout.push_back(where + "the graphs do not fill their page");
        }
        uitest::ResizePanel(panelHandle, loaded_width, loaded_height);
    }
    Done(0, 0, nullptr, 0);
}

TEST_F(WholeProgramTest, TheMainWindowKeepsItsRowsApartAtEverySize)
{
    uitest::PretendScreen(PretendedWidth, PretendedHeight);
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    g_main_layout = {"not sized"};
    PostDeferredCall(SizeTheMainWindowAndQuit, nullptr);
    EXPECT_EQ(Run(), 0);
    uitest::PretendScreen(0, 0);
    for (const std::string& problem : g_main_layout) ADD_FAILURE() << problem;
}

// ---- Quitting after the dialogs ----------------------------------------------

enum class QuitWay { Menu, CtrlQ, CloseBox };

struct QuitCase {
    const char* before; // what the user did first
    QuitWay way;
};
QuitCase g_quit{};

void QuitNow(void*)
{
    switch (g_quit.way) {
    case QuitWay::Menu: uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_QUIT); break;
    case QuitWay::CtrlQ: uitest::PressKey(panelHandle, VAL_MENUKEY_MODIFIER | 'Q'); break;
    case QuitWay::CloseBox: uitest::RequestClose(panelHandle); break;
    }
}

void OpenDialogAndQuit(void*)
{
    const std::string before = g_quit.before;
    if (before == "about") uitest::ChooseMenuItem(MenuHandle, MAINBAR_HELP_ABOUT);
    struct Dialog {
        const char* name;
        int item;       // its menu item
        int exit_button; // the button that closes it
    };
    const Dialog dialogs[] = {{"window settings", MAINBAR_SETTINGS_WINDOWS, WINDOWSET_OK},
                              {"general settings", MAINBAR_SETTINGS_GENERAL, GENERAL_EXIT},
                              {"math table", MAINBAR_SETTINGS_MATHTABLE, MATHTABLE_EXIT}};
    for (const Dialog& d : dialogs) {
        if (before != d.name) continue;
        uitest::ChooseMenuItem(MenuHandle, d.item);
        const int dialog = GetActivePanel();
        if (dialog == panelHandle) std::_Exit(5); // no dialog came up
        uitest::PressButton(dialog, d.exit_button);
        if (uitest::IsShown(dialog)) std::_Exit(6); // the dialog stayed
    }
    if (before == "failed run") {
        // A data directory that is gone refuses the run with a message.
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "/nonexistent/velmora");
        uitest::PressButton(panelHandle, MAINPANEL_STARTREC_RU);
    }
    PostDeferredCall(QuitNow, nullptr);
}

// The whole process, to its exit code: a crash while tearing down after a
// dialog shows only there. The child exits 0 only when the program did and
// the settings file was saved. One test for each thing done before, so that
// the fifteen runs of the program spread over test processes.
class WholeProgramQuitTest : public WholeProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeProgramQuitTest, QuittingAfterADialogOrAFailedRunExitsWithCode0)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const before = GetParam();
    const std::pair<QuitWay, const char*> ways[] = {
        {QuitWay::Menu, "menu"}, {QuitWay::CtrlQ, "Ctrl+Q"}, {QuitWay::CloseBox, "close box"}};
    for (const auto& [way, way_name] : ways) {
        SCOPED_TRACE(std::string(before) + ", then " + way_name);
        g_quit = {before, way};
        EXPECT_EXIT(
            {
                alarm(120); // a program that does not end fails the case rather than the whole run
                uitest::AnswerConfirm(0); // the fonts question of a first start
                uitest::AnswerMessage();  // the devices found
                uitest::AnswerMessage();  // the About box or the refused run
                PostDeferredCall(OpenDialogAndQuit, nullptr);
                const int rc = Run();
                const bool saved = fs::exists(dir_ / "velmora2.grb");
                std::fflush(nullptr);
                std::exit(rc == 0 && saved ? 0 : (rc == 0 ? 3 : 4));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachFirstStep, WholeProgramQuitTest,
                         ::testing::Values("about", "window settings", "general settings", "math table", "failed run"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace

// ---- Recordings through the whole program ------------------------------------

namespace {

// The simulated modules deliver as their clock moves. The clock runs ahead
// of what the recording has taken by at most half a second, so a loaded
// machine slows the recording down instead of overflowing the modules.
void (*g_program_process_events)() = nullptr;
std::uint64_t g_sim_start_ns = 0;
int g_paced_row = -1;

void ProcessEventsOnSimulatedTime()
{
    if (g_program_process_events) g_program_process_events();
    // Not while the devices are being started or their ends taken, which
    // takes microseconds on a real machine: a module started after the
    // clock ran ahead would deliver nothing the clock waits for.
    if (DeviceCallsUnderWay()) return;
    const DeviceTreeStr& d = DevicesTree[g_paced_row];
    const double taken_us =
        d.nch > 0 ? static_cast<double>(n_pointsArray[g_paced_row].load() / d.nch) * d.kadr_period : 0.0;
    const double clock_us = static_cast<double>(sim::NowNs() - g_sim_start_ns) / 1000.0;
    if (clock_us - taken_us < 500'000.0) sim::AdvanceClockNs(100'000'000);
}

// The files of that type below `dir` (a start mode writes into a directory
// named after the record), sorted.
std::vector<fs::path> FilesOfType(const fs::path& dir, const std::string& extension)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The record length as the user sets it (a duration; the frame count
// follows it) and the period of periodic saving.
struct LengthSettings {
    double length_ms;
    double period_minutes;
    bool operator==(const LengthSettings&) const = default;
};
LengthSettings CurrentLengthSettings() { return {AdcSetting.input_time_ms, ZapuskPeriodMinutes}; }

fs::path g_data_dir;
// The user's settings for the recording, made before Start is pressed.
void (*g_user_settings)() = nullptr;
// Largest size of a file the recording may write; 0 no limit.
rlim_t g_file_size_limit = 0;

// What the recording left, read before the program quits.
struct RecordingSeen {
    std::string problems;
    LengthSettings before{}, after{};
    std::uint64_t frames = 0;     // of the last run
    double frame_period_us = 0.0;
} g_seen;

// The KMX61 61001 alone (a first start switches every device on; the user
// switches the others off) records into g_data_dir with the user's
// settings; then the program quits.
void RecordWithTheKmx61AndQuit(void*)
{
    g_seen = RecordingSeen{};
    g_paced_row = -1;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (CatalogueOf(d).kind == KindCrate) continue;
        d.used = std::string_view(d.serial, strnlen(d.serial, sizeof d.serial)) == "61001" ? 1 : 0;
        if (d.used) g_paced_row = r;
    }
    if (g_paced_row < 0) {
        g_seen.problems = "no KMX61 61001";
        Done(0, 0, nullptr, 0);
        return;
    }
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_data_dir.c_str());
    AdcSettingKadrsMode = 0;
    if (g_user_settings) g_user_settings();
    CheckDeviceTreeVars();
    g_seen.before = CurrentLengthSettings();

    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (g_file_size_limit != 0) {
        struct rlimit small = old;
        small.rlim_cur = g_file_size_limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    g_program_process_events = AdcCalls.process_events;
    AdcCalls.process_events = ProcessEventsOnSimulatedTime;
    g_sim_start_ns = sim::NowNs();
    uitest::PressButton(panelHandle, Language ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
    AdcCalls.process_events = g_program_process_events;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    g_seen.after = CurrentLengthSettings();
    g_seen.frames = DevicesTree[g_paced_row].kadrs_inputed;
    g_seen.frame_period_us = DevicesTree[g_paced_row].kadr_period;
    Done(0, 0, nullptr, 0);
}

// The volume of the data directory holds `g_volume_bytes`; what the data
// directory holds is gone from it.
std::uint64_t g_volume_bytes = 0;
std::optional<std::uint64_t> FreeOfSmallVolume(const char*)
{
    std::uint64_t used = 0;
    for (const char* extension : {".dat", ".par", ".gfl"})
        for (const fs::path& file : FilesOfType(g_data_dir, extension)) used += fs::file_size(file);
    return used < g_volume_bytes ? g_volume_bytes - used : 0;
}

// A disk that other writers fill while the recording runs: full once the
// recording found it full.
std::optional<std::uint64_t> FreeOfDiskFilledMeanwhile(const char*)
{
    return EndOfDiskFlag.load() ? std::uint64_t{2300} : std::uint64_t{1} << 30;
}

} // namespace

// Recordings of the program started afresh (in Russian, as a first start
// is: the reset before each test leaves the language as start-up does).
class WholeProgramRecordingTest : public WholeProgramTest {
protected:
    void SetUp() override
    {
        WholeProgramTest::SetUp();
        g_data_dir = dir_ / "data";
        g_user_settings = nullptr;
        g_file_size_limit = 0;
    }

    // How the user answers the one popup the recording may show.
    enum class Answer { None, Message, Yes };


    // A first start that records with the KMX61 alone, the popups of the
    // first start answered; the data directory starts empty.
    int RecordAtFirstStart(void (*settings)(), Answer answer = Answer::None)
    {
        fs::remove(dir_ / "velmora2.grb");
        FreshTables();
        fs::remove_all(g_data_dir);
        fs::create_directories(g_data_dir);
        g_user_settings = settings;
        uitest::AnswerConfirm(0); // the fonts question
        uitest::AnswerMessage();  // the devices found
        if (answer == Answer::Message) uitest::AnswerMessage();
        if (answer == Answer::Yes) uitest::AnswerConfirm(1);
        popups_before_ = uitest::Popups().size() + 2;
        PostDeferredCall(RecordWithTheKmx61AndQuit, nullptr);
        return Run();
    }

    // The popups of the recording: those after the first start's two.
    std::vector<std::string> RecordingPopups() const
    {
        std::vector<std::string> seen;
        const auto popups = uitest::Popups();
        for (std::size_t i = popups_before_; i < popups.size(); ++i)
            seen.push_back(popups[i].title + "|" + popups[i].text);
        return seen;
    }

    std::size_t popups_before_ = 0;
};

// A KMX61 found at first start has no frame period until its rate is
// fitted; each period of periodic saving is planned from it.
TEST_F(WholeProgramRecordingTest, PeriodicSavingOfAFreshKmx61RecordsEveryPeriodWhole)
{
    ASSERT_EQ(RecordAtFirstStart([] {
                  ZapuskMode = Periodic;
                  ZapuskPeriodTimeMode = 1;
                  ZapuskPeriodN = 4;
                  ZapuskPeriodMinutes = 0.05;
              }),
              0);
    ASSERT_EQ(g_seen.problems, "");
    EXPECT_TRUE(RecordingPopups().empty());
    ASSERT_GT(g_seen.frame_period_us, 0.0);

    const std::vector<fs::path> lists = FilesOfType(g_data_dir, ".gfl");
    ASSERT_EQ(lists.size(), 4u);
    for (const fs::path& list : lists) {
        SCOPED_TRACE(list.filename().string());
        std::ifstream in(list);
        std::string par;
        ASSERT_TRUE(std::getline(in, par));
        if (!par.empty() && par.back() == '\r') par.pop_back();
        EXPECT_TRUE(fs::exists(par));
        // One channel of doubles.
        const std::uint64_t frames = fs::file_size(fs::path(par).replace_extension(".dat")) / sizeof(double);
        const double seconds = static_cast<double>(frames) * g_seen.frame_period_us / 1e6;
        // A period ends with the block that completes it, and a block holds
        // what came since the last read: a slow machine (a sanitiser) reads
        // larger ones. Only a period holding the next one's worth is wrong.
        EXPECT_GE(seconds, 3.0);
        EXPECT_LT(seconds, 6.0);
    }
}

// A KMX61 at its slowest rate (610 frames a second, 1.6 ms a frame) told
// to record less than a frame: refused with a message, nothing written.
TEST_F(WholeProgramRecordingTest, ARecordingOrPeriodShorterThanAFrameIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        void (*settings)();
        const char* text;
    };
    const Case cases[] = {
        {[] {
             DevicesTree[g_paced_row].kadr_period = 1e6 / 610.0;
             ZapuskMode = Periodic;
             ZapuskPeriodTimeMode = 1;
             ZapuskPeriodN = 4;
             ZapuskPeriodMinutes = 0.00001;
         },
         "Период периодического сохранения короче одного кадра модуля KMX61 (61001). Увеличьте период."},
        {[] {
             DevicesTree[g_paced_row].kadr_period = 1e6 / 610.0;
             ZapuskMode = SingleRun;
             AdcSetting.input_time_ms = 1.0;
         },
         "Длительность ввода короче одного кадра модуля KMX61 (61001). Увеличьте длительность ввода."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RecordAtFirstStart(c.settings, Answer::Message), 0);
        ASSERT_EQ(g_seen.problems, "");
        EXPECT_EQ(RecordingPopups(), std::vector<std::string>{std::string("ERROR|") + c.text});
        EXPECT_TRUE(fs::is_empty(g_data_dir)) << "nothing was recorded";
    }
}

// The disk fills up during the recording: the write error is told once,
// and no question about the length follows that would shorten the settings
// to what a full disk holds.
TEST_F(WholeProgramRecordingTest, AFullDiskEndsTheRecordingWithOneMessageAndTheSettingsUnchanged)
{
    g_file_size_limit = 1'000'000;
    ASSERT_EQ(RecordAtFirstStart(
                  [] {
                      MenuAdcParmCalls.free_disk_bytes = FreeOfDiskFilledMeanwhile;
                      ZapuskMode = SingleRun;
                      AdcSetting.input_time_ms = 5000.0;
                  },
                  Answer::Message),
              0);
    ASSERT_EQ(g_seen.problems, "");
    const std::string told = "Ошибка записи файла.|Файл данных дописан не до конца. Коничилось место на диске.\n";
    const std::vector<std::string> popups = RecordingPopups();
    ASSERT_EQ(popups.size(), 1u);
    ASSERT_EQ(popups[0].substr(0, told.size()), told);
    const fs::path named = popups[0].substr(told.size());
    EXPECT_EQ(named.parent_path(), g_data_dir) << "the data file that could not be written is named";
    EXPECT_EQ(named.extension(), ".dat");
    EXPECT_TRUE(fs::exists(named)) << named;
    EXPECT_TRUE(g_seen.after == g_seen.before);
    EXPECT_GT(g_seen.frames, 10u) << "what reached the disk is the record";
}

// On a disk too small for the recording the Start asks once whether to
// record what fits, and records that; it never offers less than a second.
TEST_F(WholeProgramRecordingTest, OnASmallDiskTheStartAsksOnceAndNeverOffersLessThanASecond)
{
    struct Case {
        const char* what;
        std::uint64_t volume_bytes;
        std::string popup; // its title and the beginning of its text
        bool records;
    };
    const Case cases[] = {
        {"room for about 2 s", 2'000'000,
         "Предупреждение!|Внимание! Длительность ввода (объём данных) превышает свободное место на диске. "
         "Уменьшите длительность ввода до 2.1",
         true},
        {"room for 0.1 s", 100'000, std::string("ERROR|") + Adc26String[0], false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_volume_bytes = c.volume_bytes;
        EXPECT_EQ(RecordAtFirstStart(
                      [] {
                          MenuAdcParmCalls.free_disk_bytes = FreeOfSmallVolume;
                          ZapuskMode = SingleRun;
                          ZapuskDirCreateOn = 0;
                          AdcSetting.input_time_ms = 5000.0;
                      },
                      c.records ? Answer::Yes : Answer::Message), // record what fits
                  0);
        ASSERT_EQ(g_seen.problems, "");
        const std::vector<std::string> popups = RecordingPopups();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].substr(0, c.popup.size()), c.popup);
        if (c.records) {
            const double fit_ms = g_seen.after.length_ms;
            EXPECT_LT(fit_ms, 2500.0);
            const double recorded_ms = static_cast<double>(g_seen.frames) * g_seen.frame_period_us / 1000.0;
            EXPECT_GE(recorded_ms, fit_ms - 1.0) << "the shortened length is recorded";
            EXPECT_LT(recorded_ms, fit_ms + 50.0) << "and no more";
        } else {
            EXPECT_TRUE(g_seen.after == g_seen.before);
            EXPECT_TRUE(fs::is_empty(g_data_dir));
        }
    }
}

// ---- A recording killed at a random moment ----------------------------------

namespace {

// What the opened record holds, row by row.
struct ReopenedRow {
    std::string dat_name;
    std::uint64_t frames;
    std::int32_t nch;
    std::int32_t point_bytes;
};
std::vector<ReopenedRow> g_reopened;
std::size_t g_writing_devices = 0;

// The fastest a device of the killed recording converts, in samples a
// second. The program started by the test runs on the real clock, and so do
// its simulated devices, whose samples are made by the processor: a board
// left at the 5 MS/s a first start gives it cannot be simulated in real
// time by a busy machine running the program under a sanitizer. Its ring
// then truly overflows and the program rightly ends the recording at once,
// before every device has a record. The killed recording's subject is the
// files a kill leaves, which do not depend on the rates.
constexpr double KilledRecordingMostSamplesPerSecond = 20'000.0;
// The fastest rate the recording's devices were set to (samples a second).
double g_fastest_samples_per_second = 0.0;

double SamplesPerSecond(const DeviceTreeStr& d) { return d.kadr_period > 0.0 ? d.nch * 1e6 / d.kadr_period : 0.0; }

// Every device the first start switched on records a minute into the data
// directory, none faster than KilledRecordingMostSamplesPerSecond (a module
// with no rate yet takes the one the recording fits it, as before); the
// settings are saved as the program quits.
void SetUpAMinuteOfEveryDeviceAndQuit(void*)
{
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_data_dir.c_str());
    AdcSettingKadrsMode = 0;
    ZapuskMode = SingleRun;
    AdcSetting.input_time_ms = 60'000.0;
    CheckDeviceTreeVars();
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (!WritesDataFile(d) || d.nch <= 0) continue;
        if (SamplesPerSecond(d) <= KilledRecordingMostSamplesPerSecond) continue;
        d.kadr_period = d.nch * 1e6 / KilledRecordingMostSamplesPerSecond;
        TestRate(r); // the nearest rate the device makes
    }
    CheckDeviceTreeVars();
    g_writing_devices = 0;
    g_fastest_samples_per_second = 0.0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!WritesDataFile(d)) continue;
        ++g_writing_devices;
        g_fastest_samples_per_second = std::max(g_fastest_samples_per_second, SamplesPerSecond(d));
    }
    Done(0, 0, nullptr, 0);
}

// The settings of a record opened differ from those of the program (the
// rates the recording fitted): the user keeps the presets and goes on, each
// time the dialog asks.
bool g_opening = false;
void ContinueWhenAskedAboutTheSettings(void*)
{
    if (!g_opening) return;
    const int panel = GetActivePanel();
    std::string title;
    if (panel > 0) GetPanelAttribute(panel, ATTR_TITLE, &title);
    if (title == "Подтверждение перезаписи параметров" || title == "Confirm overwriting the settings")
        uitest::PressButton(panel, CONFIRM_CONTINUE);
    PostDeferredCall(ContinueWhenAskedAboutTheSettings, nullptr);
}

// The opening of a killed recording says that it was not closed.
bool g_told_not_closed = false;

void OpenTheRunListAndQuit(void*)
{
    const std::vector<fs::path> lists = FilesOfType(g_data_dir, ".gfl");
    if (lists.size() == 1) {
        uitest::AnswerFile(lists.front().string());
        if (g_told_not_closed) uitest::AnswerMessage();
        g_opening = true;
        PostDeferredCall(ContinueWhenAskedAboutTheSettings, nullptr);
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
        g_opening = false;
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (!d.data_present) continue;
            g_reopened.push_back({std::string(d.dat_file_name, strnlen(d.dat_file_name, sizeof d.dat_file_name)),
                                  d.kadrs_inputed, d.nch, d.point_bytes});
        }
    }
    Done(0, 0, nullptr, 0);
}

// The program itself, started by its command line "start" in the program
// directory `dir` as a user would start it; its output goes to "child.log".
pid_t StartTheProgramRecording(const fs::path& dir)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("TSAN_OPTIONS=")) {
            // A report of the thread sanitizer about the program is not
            // this test's subject: it goes to the log, and the program
            // records on until it is killed.
            env.push_back(std::string(v) + " halt_on_error=0");
        } else if (!v.starts_with("VELMORA_PROGRAM_DIR=") && !v.starts_with("QT_QPA_PLATFORM=")) {
            env.emplace_back(v);
        }
    }
    env.push_back("VELMORA_PROGRAM_DIR=" + dir.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = (fs::path(VELMORA_TEST_BIN_DIR) / "velmora2").string();
    std::string start = "start";
    char* argv[] = {program.data(), start.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string log = (dir / "child.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// True once every device has a data file that holds data; false when the
// program ended first or a minute passed.
bool EveryDeviceRecords(pid_t program, std::size_t devices)
{
    // Only a bound: a busy machine running the program under a sanitizer
    // takes a minute and more to start it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(program, nullptr, WNOHANG) != 0) return false;
        const std::vector<fs::path> data = FilesOfType(g_data_dir, ".dat");
        if (data.size() == devices &&
            std::all_of(data.begin(), data.end(), [](const fs::path& f) { return fs::file_size(f) > 0; }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The recording's data files with their sizes, a line each: which devices
// recorded when a recording fell short.
std::string DataFilesAndSizes()
{
    std::string text;
    for (const fs::path& dat : FilesOfType(g_data_dir, ".dat"))
        text += dat.filename().string() + " " + std::to_string(fs::file_size(dat)) + "\n";
    return text;
}

} // namespace

// kill -9 in the middle of a recording of every device: the run list and
// the parameter files on disk reopen the recording whole, each device with
// every whole frame its data file holds and none it does not.
TEST_F(WholeProgramRecordingTest, ARecordingKilledAtARandomMomentReopensWholeThroughFileOpen)
{
    // The program directory as an installation has it: the boards load
    // their BIOS from it.
    for (const auto& entry : fs::directory_iterator(VELMORA_TEST_BIN_DIR))
        if (entry.path().extension() == ".bio") fs::copy_file(entry.path(), dir_ / entry.path().filename());
    fs::create_directories(g_data_dir);
    uitest::AnswerConfirm(0); // the fonts question of a first start
    uitest::AnswerMessage();  // the devices found
    PostDeferredCall(SetUpAMinuteOfEveryDeviceAndQuit, nullptr);
    ASSERT_EQ(Run(), 0);
    ASSERT_GT(g_writing_devices, 1u);
    ASSERT_GT(g_fastest_samples_per_second, 0.0);
    ASSERT_LE(g_fastest_samples_per_second, KilledRecordingMostSamplesPerSecond * 1.01);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const int kill_after_ms = std::uniform_int_distribution<int>(0, 4000)(random);
    SCOPED_TRACE("killed " + std::to_string(kill_after_ms) + " ms into the recording (seed " + std::to_string(seed) +
                 ")");
    const pid_t program = StartTheProgramRecording(dir_.path());
    ASSERT_GT(program, 0);
    const bool recording = EveryDeviceRecords(program, g_writing_devices);
    if (recording) std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    kill(program, SIGKILL);
    int status = 0;
    waitpid(program, &status, 0);
    ASSERT_TRUE(recording) << "the program did not record every device (" << g_writing_devices
                           << "); its data files:\n"
                           << DataFilesAndSizes() << std::ifstream(dir_ / "child.log").rdbuf();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program ended before the kill";

    // A parameter file is brought up to date every few seconds: the kill
    // most often leaves frames on disk that it does not name yet. Those are
    // read too, and the user is told that the record was not closed.
    bool frames_beyond_a_parameter_file = false;
    for (const fs::path& par : FilesOfType(g_data_dir, ".par")) {
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        const std::uint64_t frame_bytes =
            static_cast<std::uint64_t>(ReadParTemp.nch) * static_cast<std::uint64_t>(SampleSizeOf(ReadParTemp.data_format));
        fs::path dat = par;
        dat.replace_extension(".dat");
        if (frame_bytes > 0 && fs::file_size(dat) / frame_bytes > ReadParTemp.kadrs_inputed)
            frames_beyond_a_parameter_file = true;
    }
    g_reopened.clear();
    FreshTables();
    const std::size_t before = uitest::Popups().size();
    g_told_not_closed = frames_beyond_a_parameter_file;
    PostDeferredCall(OpenTheRunListAndQuit, nullptr);
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(FilesOfType(g_data_dir, ".gfl").size(), 1u) << "no run list";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), before + (frames_beyond_a_parameter_file ? 2 : 1))
        << "the file chooser, and what was found beyond the parameter files";
    if (frames_beyond_a_parameter_file) {
        EXPECT_NE(popups.back().text.find("не была закрыта: ввод не завершился."), std::string::npos)
            << popups.back().text;
    }
    EXPECT_EQ(g_reopened.size(), g_writing_devices) << "every device reopens";
    for (const ReopenedRow& row : g_reopened) {
        SCOPED_TRACE(row.dat_name);
        const fs::path dat = row.dat_name + ".dat"; // the name keeps its directory
        EXPECT_EQ(dat.parent_path(), g_data_dir);
        ASSERT_TRUE(fs::exists(dat));
        ASSERT_GT(row.nch, 0);
        ASSERT_GT(row.point_bytes, 0);
        const std::uint64_t on_disk = fs::file_size(dat) / (static_cast<std::uint64_t>(row.nch) * row.point_bytes);
        EXPECT_EQ(row.frames, on_disk) << "every whole frame on disk is read";
    }
}
