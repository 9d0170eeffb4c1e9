// Every panel of "velmora.uir", loaded as the program loads it, and the
// whole program's windows at their default size in both languages, with a
// record shown: nothing overlaps, nothing reaches past the panel's edges,
// no text is cut, no text melts into its background.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/hystogram.h"
#include "analysis/spektr.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/language_uir_main.h"
#include "shell/command_line.h"
#include "shell/main_exit.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "drivers/kmx.h"
#include "drivers/vorax.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "plugin_host/plugin_graph.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/uir_format.h"
#include "platform/utility/clock_manual.h"
#include "board/wvorax_sim_control.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"
#include "tests/support/sim_program.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// The shipped panels file, read once: the layout checks look up every
// panel's pages, and parsing the whole file for each was most of their time.
const uir::Document& PanelsFile()
{
    static const uir::Document doc = [] {
        std::ifstream in(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir");
        std::stringstream text;
        text << in.rdbuf();
        return uir::Parse(text.str(), "velmora.uir").doc;
    }();
    return doc;
}

std::vector<int> PanelNumbers()
{
    std::vector<int> numbers;
    for (const uir::Node& panel : PanelsFile().panels) numbers.push_back(panel.number);
    return numbers;
}

// The pages of panel `number`'s tab controls: (tab control, page index).
std::vector<std::pair<int, int>> PagesOf(int number)
{
    std::vector<std::pair<int, int>> pages;
    for (const uir::Node& panel : PanelsFile().panels) {
        if (panel.number != number) continue;
        for (const uir::Node& control : panel.children) {
            int index = 0;
            if (control.kind == "control" && control.type == "tab")
                for (const uir::Node& page : control.children)
                    if (page.kind == "page") pages.emplace_back(control.number, index++);
        }
    }
    return pages;
}

class PanelsLayout : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
    }
};

TEST_F(PanelsLayout, NothingOverlapsAndNothingIsCut)
{
    const std::vector<int> numbers = PanelNumbers();
    ASSERT_GT(numbers.size(), 10u);
    std::vector<std::string> problems;
    for (const int number : numbers) {
        const int panel = LoadPanel(0, "velmora.uir", number);
        if (panel < 0) {
            problems.push_back("panel " + std::to_string(number) + " does not load");
            continue;
        }
        for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
        DiscardPanel(panel);
    }
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << all;
}

// A dialog's close box commits the button it names, so that button must be
// one of the dialog's own buttons with a command behind it.
TEST_F(PanelsLayout, TheCloseBoxOfADialogNamesOneOfItsButtons)
{
    int named = 0;
    for (const uir::Node& panel : PanelsFile().panels) {
        const uir::Property* close = uir::FindProperty(panel, "closectrl");
        if (close == nullptr) continue;
        ++named;
        ASSERT_EQ(close->args.size(), 1u) << panel.name;
        const int number = std::stoi(close->args[0]);
        const auto button = std::find_if(panel.children.begin(), panel.children.end(), [number](const uir::Node& c) {
            return c.kind == "control" && c.number == number;
        });
        ASSERT_NE(button, panel.children.end()) << panel.name << ": no control " << number;
        EXPECT_EQ(button->type, "button") << panel.name;
        EXPECT_NE(uir::FindProperty(*button, "callback"), nullptr) << panel.name;
    }
    EXPECT_GT(named, 20);
}

// Every laid-out dialog and every page in both languages, localised with
// its registered tables: the English texts fit where the Russian ones do,
// and the Russian ones fit too.
TEST_F(PanelsLayout, EveryDialogInBothLanguages)
{
    for (const int language : {1, 0}) {
        std::vector<std::string> problems;
        Language = language;
        for (const int number : PanelNumbers()) {
            const int panel = LoadPanel(0, "velmora.uir", number);
            if (panel < 0) continue;
            SetPanelLanguage(panel, PanelLanguageTable(number));
            for (const auto& [tab, index] : PagesOf(number)) {
                int page = 0;
                GetPanelHandleFromTabPage(panel, tab, index, &page);
                SetPanelLanguage(page, PageLanguageTable(number, tab, index));
                for (std::string& p : uitest::LayoutProblems(page)) problems.push_back(std::move(p));
            }
            for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
            DiscardPanel(panel);
        }
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        EXPECT_TRUE(problems.empty()) << "language " << language << ", " << problems.size() << " problems:\n" << all;
    }
    Language = 0;
}

// The main window in both languages, as the language menu leaves it.
TEST_F(PanelsLayout, TheMainWindowInBothLanguages)
{
    const int panel = LoadPanel(0, "velmora.uir", MAINPANEL);
    ASSERT_GT(panel, 0);
    for (const int language : {1, 0}) {
        Language = language;
        SetPanelLanguage(panel, LanguageMain);
        std::string all;
        for (const std::string& p : uitest::LayoutProblems(panel)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << "language " << language << ":\n" << all;
    }
    DiscardPanel(panel);
}

// A dialog as its opener localises it: the panel's table and, for a tab
// control whose pages carry texts of their own, one table per page. Some
// dialogs swap controls by device or mode; `other` puts the panel into its
// other state, checked as well.
struct Localised {
    int number;
    const LanguageItemStr* table;
    int tab = 0;
    std::vector<const LanguageItemStr*> pages = {};
    void (*other)(int panel) = nullptr;
};

// A bridge module shows its rate list where the others show rate and unit;
// the frequency-module page is shown instead of the generic one.
void BridgeRateAndSecondPage(int panel)
{
    int page = 0;
    GetPanelHandleFromTabPage(panel, HwTab, 0, &page);
    SetCtrlAttribute(page, Chan0Kmx41Rate, ATTR_VISIBLE, 1);
    SetCtrlAttribute(page, Chan0Rate, ATTR_VISIBLE, 0);
    SetCtrlAttribute(page, Chan0Unit, ATTR_VISIBLE, 0);
    SetTabPageAttribute(panel, HwTab, 1, ATTR_VISIBLE, 1);
    SetTabPageAttribute(panel, HwTab, 0, ATTR_VISIBLE, 0);
}

const Localised LaidOutDialogs[] = {
    {22, LanguageHardware, HwTab, {HardwareTabChan, HardwareTabChanKmx90}, BridgeRateAndSecondPage},
    {22, LanguageHardware, HwTab, {HardwareTabChan, HardwareTabChanKmx40}},
    {8, LanguageCHAN_ONE},
    {18, LanguageExtended, 5, {LanguageExtendedTime, LanguageExtendedAsynchro, LanguageExtendedPeriod}},
    {20, LanguageGIST_P},
    {27, LanguageKmx3Adv},
    {28, LanguageKmx3Syn},
    {29, LanguageKmx7Adv},
    {30, LanguageKmx7Syn},
    {53, LanguageUsrPlugin},
    {59, LanguageSPEKTR_PNL},
    {60, LanguageSynchroU72},
    {61, LanguageSYNCHRO_P},
    {65, LanguageWINDOW, 28, {LanguageAxe1Panel, LanguageAxe2Panel}},
    {66, LanguageWINDOW_ONE},
};

// The problems of a panel and of each page of its tab control.
void CollectProblems(int panel, int tab, std::vector<std::string>& problems)
{
    for (std::string& p : uitest::LayoutProblems(panel)) problems.push_back(std::move(p));
    int pages = 0;
    if (tab != 0) GetNumTabPages(panel, tab, &pages);
    for (int i = 0; i < pages; ++i) {
        int page = 0;
        GetPanelHandleFromTabPage(panel, tab, i, &page);
        for (std::string& p : uitest::LayoutProblems(page))
            problems.push_back("page " + std::to_string(i) + ": " + std::move(p));
    }
}

// Dialogs in both languages, as their openers localise them.
TEST_F(PanelsLayout, DialogsInBothLanguages)
{
    for (const Localised& d : LaidOutDialogs) {
        for (const int language : {0, 1}) {
            Language = language;
            const int panel = LoadPanel(0, "velmora.uir", d.number);
            ASSERT_GT(panel, 0) << d.number;
            SetPanelLanguage(panel, d.table);
            for (std::size_t i = 0; i < d.pages.size(); ++i) {
                int page = 0;
                GetPanelHandleFromTabPage(panel, d.tab, static_cast<int>(i), &page);
                SetPanelLanguage(page, d.pages[i]);
            }
            std::vector<std::string> problems;
            CollectProblems(panel, d.tab, problems);
            if (d.other != nullptr) {
                d.other(panel);
                CollectProblems(panel, d.tab, problems);
            }
            std::string all;
            for (const std::string& p : problems) all += p + "\n";
            EXPECT_TRUE(problems.empty()) << "panel " << d.number << ", language " << language << ":\n" << all;
            DiscardPanel(panel);
        }
    }
    Language = 0;
}

// ---- The whole program at its default size ----------------------------------

namespace fs = std::filesystem;

// The program in a fresh directory, started through its own start-up on a
// crate of three modules, which record one second at its start.
class ProgramLayout : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();   // start-up makes the program directory the working one
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        SetUIResourceDirectory(dir_.path().c_str());
        testing_support::FreshSimulatedDevices(kScenario);
        StartUpCalls.open_devices_at_start_up = [](int first_start) {
            OpenDevicesAtStartUp(first_start);
            AdcSetting.input_time_ms = 1000.0;
            CheckDeviceTreeVars();
        };
        AdcCalls.chart_thread = [](int) { testing_support::PaceModules(sim_ms_); };
        sim_ms_ = 0;
        uitest::PretendScreen(1600, 1000);
    }

    void TearDown() override
    {
        fs::current_path(cwd_);
        UiHarnessTest::TearDown();
    }

    // Starts the program with "start"; `look` runs once the record is shown.
    int Run(void (*look)())
    {
        // The run ends by putting the channel menus back: the record is
        // shown from then on.
        look_ = look;
        installed_ = RunCalls.update_chanel_menu;
        RunCalls.update_chanel_menu = [] {
            RunCalls.update_chanel_menu = installed_;
            installed_();
            PostDeferredCall(
                [](void*) {
                    look_();
                    Done(0, 0, nullptr, 0);
                },
                nullptr);
        };
        std::string program = (dir_ / "velmora2").string();
        std::string start = "start";
        char* argv[] = {program.data(), start.data()};
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        return VelmoraMain(2, argv);
    }

    static constexpr const char* kScenario = R"(vorax_driver missing
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 BOX0001 3
module BOX0001 1 KMX61 61001
module BOX0001 2 KMX61 61002
)";

    static inline std::uint64_t sim_ms_ = 0;
    static inline void (*look_)() = nullptr;
    static inline void (*installed_)() = nullptr;
    util::ManualClockScope clock_{1'700'000'000LL * 1'000'000'000LL};
    testing_support::TempDir dir_;
    fs::path cwd_;
};

std::vector<std::string> g_seen;

// The problems of a window, of its pages and of the panels it holds, each
// line saying where.
void Look(const std::string& where, int panel)
{
    for (const std::string& p : uitest::LayoutProblems(panel)) g_seen.push_back(where + ": " + p);
    for (const int page : uitest::TabPages(panel))
        for (const std::string& p : uitest::LayoutProblems(page)) g_seen.push_back(where + ", page: " + p);
    for (const int inner : uitest::ChildPanels(panel))
        if (uitest::IsShown(inner)) Look(where + ", inner panel", inner);
}

// The math editor builds its parameter panel anew for the formula chosen in
// its tree, with a caption for each parameter: every formula is looked at.
void LookAtEveryFormula(const std::string& where, int editor)
{
    int formulas = 0;
    GetNumListItems(editor, MATHTABLE_TREE, &formulas);
    if (formulas < 7) g_seen.push_back(where + ": the tree lists " + std::to_string(formulas) + " formulas");
    for (int i = 0; i < formulas; ++i) {
        uitest::SelectTreeItem(editor, MATHTABLE_TREE, i);
        for (const int inner : uitest::ChildPanels(editor))
            Look(where + ", formula " + std::to_string(i + 1), inner);
    }
}

// The record as a user leaves it before looking around: its first channel
// calibrated to large values, a block marked on the first screen that ends
// near its right edge, where the texts at the border have least room.
void CalibrateAndMarkABlock()
{
    DeviceTreeStr& d = DevicesTree[GraphChannels.graph_chan_device[0]];
    const int channel = GraphChannels.graph_chan_channel[0];
    d.chan_format[channel] = 2;
    d.chan_scale[channel] = 200000.0;
    int mode = 0;
    double left = 0, right = 0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &left, &right);
    const std::string end = std::to_string(left + (right - left) * 0.99);
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS);
    const int panel = GetActivePanel();
    uitest::EnterValue(panel, BLOCK_P_START, "0.2");
    uitest::EnterValue(panel, BLOCK_P_END, end);
    uitest::PressButton(panel, BLOCK_P_EXIT);
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_SHOWMARKERS);
}

// The dialogs a user opens from the menus to read or set something.
constexpr int MenuDialogs[] = {
    MAINBAR_SETTINGS_WINDOWS,   MAINBAR_SETTINGS_CHANNELS, MAINBAR_SETTINGS_ZOOM,  MAINBAR_SETTINGS_GENERAL,
    MAINBAR_SETTINGS_ADVANCEDSTART, MAINBAR_SETTINGS_ADCOPTIONS, MAINBAR_SETTINGS_GPS, MAINBAR_SETTINGS_MATHTABLE,
    MAINBAR_FILE_EXPORT,        MAINBAR_FILE_MATLAB,       MAINBAR_FILE_FILENAMES, MAINBAR_BLOCK_CONTROLS,
    MAINBAR_SEGMENTS_MANAGEMENT, MAINBAR_ANALYSIS_SPECTRUM, MAINBAR_ANALYSIS_HISTOGRAM, MAINBAR_ANALYSIS_SEARCH,
};

// In English the graph page shows no Russian word: its captions, the
// channel names in its rings and the values drawn at the block's borders
// included.
void LookForRussian(const std::string& where)
{
    const auto cyrillic = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0xD0 && b <= 0xD3;   // lead bytes of U+0400 to U+04FF
        });
    };
    for (const uitest::TextSeen& t : uitest::VisibleTexts(GraphPanel))
        if (cyrillic(t.text)) g_seen.push_back(where + ": " + t.control_name + " " + t.where + " \"" + t.text + "\"");
    for (const int graph : GraphHandle)
        if (graph > 0)
            for (const std::string& text : uitest::GraphTexts(GraphPanel, graph))
                if (cyrillic(text)) g_seen.push_back(where + ": graph text \"" + text + "\"");
}

// On a window as wide as the screen, the ring of the main graph's channels
// beside it shows a channel's name whole, its module and serial included,
// in every view with a side area.
void LookAtTheChannelRing(const std::string& in)
{
    int width = 0, height = 0;
    GetPanelAttribute(panelHandle, ATTR_WIDTH, &width);
    GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
    uitest::ResizePanel(panelHandle, 1580, 900);
    for (const auto& [view, name] : {std::pair{MAINBAR_VIEW_ZOOM, "zoom"}, {MAINBAR_VIEW_SPECTRUM, "spectrum"},
                                     {MAINBAR_VIEW_HISTOGRAM, "histogram"},
                                     {MAINBAR_VIEW_NORMALPLUGIN, "plug-in view"}}) {
        uitest::ChooseMenuItem(MenuHandle, view);
        int shown = 0;
        GetCtrlAttribute(GraphPanel, ChanMenuHandle[0], ATTR_VISIBLE, &shown);
        if (shown == 0 || !uitest::RingShowsItemWhole(GraphPanel, ChanMenuHandle[0]))
            g_seen.push_back(in + name + ", wide window: the channel ring does not show its channel's name whole");
    }
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_NORMAL);
    uitest::ResizePanel(panelHandle, width, height);
}

void LookEverywhere()
{
    CalibrateAndMarkABlock();
    for (const int language : {MAINBAR_LANGUAGE_RUSSIAN, MAINBAR_LANGUAGE_ENGLISH}) {
        uitest::ChooseMenuItem(MenuHandle, language);
        const std::string in = language == MAINBAR_LANGUAGE_ENGLISH ? "English, " : "Russian, ";
        for (const auto& [view, name] : {std::pair{MAINBAR_VIEW_NORMAL, "graphs"}, {MAINBAR_VIEW_ZOOM, "zoom"},
                                         {MAINBAR_VIEW_SPECTRUM, "spectrum"}, {MAINBAR_VIEW_HISTOGRAM, "histogram"},
                                         {MAINBAR_VIEW_NORMALPLUGIN, "plug-in view"}}) {
            uitest::ChooseMenuItem(MenuHandle, view);
            Look(in + name, panelHandle);
            if (language == MAINBAR_LANGUAGE_ENGLISH) LookForRussian(in + name);
        }
        LookAtTheChannelRing(in);
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_NORMAL);
        for (const int item : MenuDialogs) {
            const std::vector<int> before = uitest::ShownWindows();
            uitest::ChooseMenuItem(MenuHandle, item);
            const int dialog = GetActivePanel();
            if (dialog == panelHandle) {
                g_seen.push_back(in + "menu item " + std::to_string(item) + " opened nothing");
                continue;
            }
            std::string title;
            GetPanelAttribute(dialog, ATTR_TITLE, &title);
            Look(in + title, dialog);
            if (item == MAINBAR_SETTINGS_MATHTABLE) LookAtEveryFormula(in + title, dialog);
            uitest::RequestClose(dialog);
        }
    }
}

TEST_F(ProgramLayout, EveryWindowAtItsDefaultSizeInBothLanguages)
{
    g_seen = {"not looked"};
    uitest::OnUnansweredPopup([](const std::string& what) { g_seen.push_back(what); });
    EXPECT_EQ(Run([] {
                  g_seen.clear();
                  LookEverywhere();
              }),
              0);
    std::string all;
    for (const std::string& p : g_seen) all += p + "\n";
    EXPECT_TRUE(g_seen.empty()) << g_seen.size() << " problems:\n" << all;
}

// From any view to any other, in both languages, the graph page shows no
// caption of the view it left, from the moment the new one stands: not
// only once the event loop has come round to delete the old controls (a
// message the new view shows at once holds it back meanwhile).
TEST_F(ProgramLayout, ASwitchedViewLeavesNoCaptionOfTheViewBefore)
{
    g_seen = {"not looked"};
    uitest::OnUnansweredPopup([](const std::string& what) { g_seen.push_back(what); });
    EXPECT_EQ(Run([] {
                  g_seen.clear();
                  const std::pair<int, const char*> views[] = {
                      {MAINBAR_VIEW_NORMAL, "graphs"},       {MAINBAR_VIEW_ZOOM, "zoom"},
                      {MAINBAR_VIEW_SPECTRUM, "spectrum"},   {MAINBAR_VIEW_HISTOGRAM, "histogram"},
                      {MAINBAR_VIEW_NORMALPLUGIN, "plug-in view"}};
                  for (const int language : {MAINBAR_LANGUAGE_RUSSIAN, MAINBAR_LANGUAGE_ENGLISH}) {
                      uitest::ChooseMenuItem(MenuHandle, language);
                      for (const auto& [from, from_name] : views)
                          for (const auto& [to, to_name] : views) {
                              if (from == to) continue;
                              uitest::ChooseMenuItem(MenuHandle, from);
                              uitest::ChooseMenuItem(MenuHandle, to);
                              std::string left;
                              for (const std::string& caption : uitest::CaptionsOfNoControl(GraphPanel))
                                  left += " \"" + caption + "\"";
                              if (!left.empty())
                                  g_seen.push_back(std::string(language == MAINBAR_LANGUAGE_ENGLISH ? "English, "
                                                                                                    : "Russian, ") +
                                                   from_name + " to " + to_name + ":" + left);
                          }
                  }
              }),
              0);
    std::string all;
    for (const std::string& p : g_seen) all += p + "\n";
    EXPECT_TRUE(g_seen.empty()) << g_seen.size() << " left over:\n" << all;
}

} // namespace
