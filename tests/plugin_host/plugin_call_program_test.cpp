// The whole program with a plug-in whose description or layout call does
// not answer, at the program's start and when the user adds it: the window
// keeps answering while the program waits, a call still working is waited
// for with the wait shown and its late answer taken, and a call that sleeps
// without end is given up, the plug-in named with the call it hangs in and
// left out, and the program starts.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "plugin_host/plugin_progress.h"
#include "plugin_host/plugin_texts.h"
#include "record_files/file_new.h"
#include "plugin_host_fixture.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

using program_test::ProgramTest;

std::string g_plugin_path;
bool g_window_up = false;
bool g_english = false; // the user speaks English before adding the plug-in
// The plug-in rows when the window was up: opened, and the record's name.
std::vector<std::pair<int, std::string>> g_plugins_at_window;

// What a deferred call saw while the program waited for the plug-in.
struct WhileWaitingStr {
    WaywardPlugin* plugin = nullptr; // released once the wait box is seen, unless given up
    bool give_up = false;            // the user presses the box's button
    bool close = false;              // the user closes the main window instead
    // The plug-in works on this much longer after the box is seen, at the
    // least: on a busy machine the window may wait longer still.
    std::chrono::milliseconds works_on{0};
    std::chrono::steady_clock::time_point release_at{};
    bool box_seen = false;
    std::string box_text;
    std::vector<std::string> box_problems; // what a person finds wrong with the box's layout
    Rect box_place{}, main_place{};        // on the screen; the main window's only while it is shown
    std::size_t popups_at_close = 0;       // the popups shown before the user closed the window
    std::chrono::steady_clock::time_point until;
};
WhileWaitingStr g_waiting;

// Runs as the interface thread handles its events; looks again until the
// wait box is up or the main window is (the call answered without one).
void LookWhileWaiting(void*)
{
    const PluginWaitBoxStr box = PluginWaitBox();
    if (box.panel <= 0) {
        if (!g_window_up && std::chrono::steady_clock::now() < g_waiting.until)
            PostDeferredCall(LookWhileWaiting, nullptr);
        return;
    }
    if (!g_waiting.box_seen) {
        g_waiting.box_seen = true;
        for (const uitest::TextSeen& seen : uitest::VisibleTexts(box.panel)) g_waiting.box_text += seen.text + "\n";
        g_waiting.box_problems = uitest::LayoutProblems(box.panel);
        g_waiting.box_place = uitest::ScreenRect(box.panel);
        if (panelHandle > 0 && uitest::IsShown(panelHandle)) g_waiting.main_place = uitest::ScreenRect(panelHandle);
        g_waiting.release_at = std::chrono::steady_clock::now() + g_waiting.works_on;
    }
    if (!g_waiting.give_up && !g_waiting.close && g_waiting.plugin &&
        std::chrono::steady_clock::now() < g_waiting.release_at) {
        PostDeferredCall(LookWhileWaiting, nullptr);
        return;
    }
    if (g_waiting.close) {
        g_waiting.popups_at_close = uitest::Popups().size();
        // The settings were read before the plug-in was asked: the file
        // found after the end is the one the close wrote.
        std::filesystem::remove(std::filesystem::path(VelmoraPath) / DefaultGrbFileName);
        uitest::RequestClose(panelHandle);
    } else if (g_waiting.give_up) {
        uitest::PressButton(box.panel, box.give_up);
    } else if (g_waiting.plugin) {
        g_waiting.plugin->Release();
    }
}

// The user adds the plug-in from the menu and closes the window.
// The wait is looked for until the plug-in is added.
void AddThePluginAndClose(void*)
{
    if (g_english) uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
    uitest::AnswerFile(g_plugin_path);
    uitest::AnswerMessage(); // "... is succefully added to the devices list."
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    g_window_up = true;
    PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
}

// The main window came up and could be used; the user closes it.
void NoteTheWindowAndClose(void*)
{
    g_window_up = panelHandle > 0 && uitest::IsShown(panelHandle) && uitest::Reachable(panelHandle);
    g_plugins_at_window.clear();
    for (int r = 0; r < DevicesN; ++r)
        if (const PluginStr* p = PluginOfRow(r)) g_plugins_at_window.emplace_back(DevicesTree[r].opened, p->name);
    PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
}

class PluginCallProgram : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartUpCalls.open_devices_at_start_up = program_test::OpenDevicesAndSetRates;
        g_window_up = false;
        g_english = false;
        g_plugins_at_window.clear();
        g_waiting = {};
        g_waiting.until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Which popups a start shows besides the plug-in's is not the point.
        uitest::OnUnansweredPopup([](const std::string&) {});
    }

    // A start in which the user adds `plugin` from the menu.
    void StartAndAdd(const WaywardPlugin& plugin)
    {
        g_plugin_path = plugin.Path();
        StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
        PostDeferredCall(LookWhileWaiting, nullptr);
        ASSERT_EQ(Run({}), 0);
    }

    // A start with the settings the last one saved.
    void StartAgain()
    {
        g_window_up = false;
        g_waiting.box_seen = false;
        g_waiting.box_text.clear();
        g_waiting.until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        StartUpCalls.set_sync_led = [] { PostDeferredCall(NoteTheWindowAndClose, nullptr); };
        PostDeferredCall(LookWhileWaiting, nullptr);
        ASSERT_EQ(Run({}), 0);
    }

    static int PopupsSaying(const std::string& text)
    {
        int n = 0;
        for (const uitest::PopupSeen& popup : uitest::Popups()) n += popup.text == text ? 1 : 0;
        return n;
    }

    // The plug-in added at a first start, then a start with it in the
    // settings in which its `call` (a WaywardPlugin::HungCall) hangs: blocked
    // asleep, or `working` (spinning) until the look at the window lets it
    // go or gives it up (`give_up`).
    void StartAgainHungIn(WaywardPlugin& wayward, int call, bool working, bool give_up = false)
    {
        wayward.Behave(WaywardPlugin::Behaves);
        StartAndAdd(wayward);
        wayward.HangIn(call);
        if (working) wayward.Spin();
        g_waiting.plugin = working && !give_up ? &wayward : nullptr;
        g_waiting.give_up = give_up;
        StartAgain();
    }

    void StartAgainHungInItsDescription(WaywardPlugin& wayward, bool working, bool give_up = false)
    {
        StartAgainHungIn(wayward, WaywardPlugin::HangsInInfo, working, give_up);
    }

    // The plug-in added in the language chosen, then a start in which its
    // description call works on: the wait box says whom it waits for, whole.
    void ExpectTheWaitShownWhole(bool english)
    {
        WaywardPlugin wayward;
        g_english = english;
        StartAgainHungInItsDescription(wayward, true);
        EXPECT_TRUE(g_waiting.box_seen);
        EXPECT_NE(g_waiting.box_text.find(FormatTexts(Msg(Plugin31String), {"tp_wayward.so", "PluginInfo"})),
                  std::string::npos)
            << g_waiting.box_text;
        for (const std::string& problem : g_waiting.box_problems) ADD_FAILURE() << problem;
    }

    static std::string NotAnswering(const char* name, const char* call)
    {
        return FormatTexts(Msg(Plugin21String), {name, FormatTexts(Msg(Plugin34String), {call})});
    }
};

// A plug-in in the settings whose description call blocks for good: the
// program names it with the call, leaves it out and comes up usable.
TEST_F(PluginCallProgram, APluginBlockedInItsDescriptionAtStartIsNamedAndTheProgramStarts)
{
    WaywardPlugin wayward;
    StartAgainHungInItsDescription(wayward, false);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the start waited for the plug-in";
    EXPECT_TRUE(g_window_up) << "the main window never came up usable";
    EXPECT_TRUE(g_waiting.box_seen) << "the wait was not shown";
    EXPECT_EQ(PopupsSaying(NotAnswering("tp_wayward.so", "PluginInfo")), 1);
    ASSERT_EQ(g_plugins_at_window.size(), 1u) << "the plug-in's row was lost";
    EXPECT_EQ(g_plugins_at_window[0].first, 0) << "the hung plug-in was opened";
}

// A description call that works on, however long (here for three of the
// spans a call is judged over, after the wait is shown): the window keeps
// answering, the wait is shown naming the plug-in and the call, and the
// answer that comes late is taken.
TEST_F(PluginCallProgram, ASlowDescriptionAtStartIsWaitedForWithTheWaitShownAndItsAnswerTaken)
{
    WaywardPlugin wayward;
    g_waiting.works_on = std::chrono::milliseconds(3 * PluginCallReturnMs);
    StartAgainHungInItsDescription(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window did not answer while the plug-in worked";
    EXPECT_TRUE(g_waiting.box_seen);
    EXPECT_NE(g_waiting.box_text.find(FormatTexts(Msg(Plugin31String), {"tp_wayward.so", "PluginInfo"})),
              std::string::npos)
        << g_waiting.box_text;
    EXPECT_TRUE(g_window_up);
    ASSERT_EQ(g_plugins_at_window.size(), 1u);
    EXPECT_EQ(g_plugins_at_window[0], std::make_pair(1, std::string("Wayward")));
    const std::string plugin_error = std::string(Msg(Plugin21String)).substr(0, std::string(Msg(Plugin21String)).find('%'));
    for (const uitest::PopupSeen& popup : uitest::Popups())
        EXPECT_EQ(popup.text.find(plugin_error), std::string::npos) << popup.text;
}

// The wait box shows its whole message, in the language in force: the text
// is not cut at the box's edge.
TEST_F(PluginCallProgram, TheWaitIsShownWholeInRussian)
{
    ExpectTheWaitShownWhole(false);
}

TEST_F(PluginCallProgram, TheWaitIsShownWholeInEnglish)
{
    ExpectTheWaitShownWhole(true);
}

// The user gives up a call still working: the plug-in is named with the
// call and left out, and the program starts.
TEST_F(PluginCallProgram, TheUserGivesUpAWorkingDescriptionCallAndTheProgramStarts)
{
    WaywardPlugin wayward;
    StartAgainHungInItsDescription(wayward, true, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the give-up button did not end the wait";
    EXPECT_TRUE(g_waiting.box_seen);
    EXPECT_TRUE(g_window_up);
    EXPECT_EQ(PopupsSaying(NotAnswering("tp_wayward.so", "PluginInfo")), 1);
}

// The user closes the main window while the program waits for a plug-in's
// call that works without end: the wait is given up and the program ends,
// as a close does with no wait shown, with no box after it to answer first
// (the plug-in's not answering, the devices found). Whichever call of the
// start is waited for: the plug-in's description as the settings are read,
// or its set-up as the devices are opened.
class ClosingTheWindowDuringTheWait : public PluginCallProgram, public testing::WithParamInterface<int> {};

TEST_P(ClosingTheWindowDuringTheWait, GivesItUpAndEndsTheProgram)
{
    WaywardPlugin wayward;
    g_waiting.close = true;
    StartAgainHungIn(wayward, GetParam(), true);
    EXPECT_TRUE(g_waiting.box_seen);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the close waited for the plug-in";
    EXPECT_EQ(panelHandle, 0) << "the program ended";
    EXPECT_FALSE(g_window_up) << "the start went on after the close";
    EXPECT_EQ(PluginWaitBox().panel, 0);
    for (const uitest::PopupSeen& popup : program_test::PopupsSince(g_waiting.popups_at_close))
        ADD_FAILURE() << "a box after the close: " << popup.title << ": " << popup.text;
    // The settings are saved as the program ends, the plug-in's row with them.
    std::ifstream saved(dir_ / DefaultGrbFileName, std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find(wayward.Path()), std::string::npos) << "the settings lost the plug-in";
}

INSTANTIATE_TEST_SUITE_P(PluginCallProgram, ClosingTheWindowDuringTheWait,
                         testing::Values(WaywardPlugin::HangsInInfo, WaywardPlugin::HangsInSetUp),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == WaywardPlugin::HangsInInfo ? "Description" : "SetUp";
                         });

// A plug-in added from the menu whose layout call blocks for good: named
// with the call, and the window goes on.
TEST_F(PluginCallProgram, APluginAddedWhoseLayoutCallBlocksIsNamedAndTheWindowGoesOn)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.HangIn(WaywardPlugin::HangsInVisualSetting);
    uitest::PretendScreen(1600, 1000);
    StartAndAdd(wayward);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window waited for the plug-in";
    EXPECT_GE(PopupsSaying(NotAnswering("Wayward", "PluginVisualSetting")), 1);
    // The wait stands over the window the user works in, wherever that is.
    // On a busy machine the call can be given up before a look finds the box
    // up: its place is judged when it was seen.
    if (!g_waiting.box_seen) return;
    const Rect& box = g_waiting.box_place;
    const Rect& main = g_waiting.main_place;
    ASSERT_GT(main.width, 0) << "the main window was not shown under the wait";
    EXPECT_LE(std::abs((box.left + box.width / 2) - (main.left + main.width / 2)), 2)
        << "box at " << box.left << "," << box.top << "; main window at " << main.left << "," << main.top;
    EXPECT_LE(std::abs((box.top + box.height / 2) - (main.top + main.height / 2)), 2)
        << "box at " << box.left << "," << box.top << "; main window at " << main.left << "," << main.top;
}

// A plug-in in the settings whose set-up call blocks for good at the
// program's start: the wait box that goes is not all the user sees. The
// plug-in is named with the call, once, in the language in force, and the
// program comes up.
class PluginSetUpAtStart : public PluginCallProgram, public testing::WithParamInterface<bool> {};

TEST_P(PluginSetUpAtStart, BlockedForGoodIsNamedAndTheProgramStarts)
{
    WaywardPlugin wayward;
    g_english = GetParam();
    wayward.Behave(WaywardPlugin::Behaves);
    StartAndAdd(wayward);
    wayward.HangIn(WaywardPlugin::HangsInSetUp);
    StartAgain();
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the start waited for the plug-in";
    EXPECT_TRUE(g_window_up) << "the main window never came up usable";
    EXPECT_TRUE(g_waiting.box_seen) << "the wait was not shown";
    EXPECT_EQ(PopupsSaying(NotAnswering("Wayward", "PluginDataInfo")), 1);
}

INSTANTIATE_TEST_SUITE_P(PluginCallProgram, PluginSetUpAtStart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "English" : "Russian"; });

// A plug-in library whose destructor takes long holds neither the
// program's start nor its end: the library stays loaded to the end, and
// its destructor, run as the process ends, is cut short. The destructor is
// among the first things the exit runs, so the program's limit on the exit
// cannot pass before it begins, however slow the machine.
TEST_F(PluginCallProgram, ALibraryThatTakesLongToUnloadHoldsNeitherTheStartNorTheEnd)
{
    namespace fs = std::filesystem;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_plugin_path = TestPlugin("tp_slow_unload");
    // The test's own directory, not the one the test process of the death
    // case makes for itself.
    const fs::path inside = dir_ / "unload-inside", release = dir_ / "unload-release", done = dir_ / "unload-done";
    setenv("TP_UNLOAD_INSIDE", inside.c_str(), 0);
    setenv("TP_UNLOAD_RELEASE", release.c_str(), 0);
    setenv("TP_UNLOAD_DONE", done.c_str(), 0);
    EXPECT_EXIT(
        {
            alarm(120); // a process that does not end fails the case rather than the whole run
            StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
            if (Run({}) != 0) std::_Exit(3);
            StartAgain();
            if (!g_window_up) std::_Exit(4);
            // Still loaded at the end: nothing of it was unloaded yet.
            if (fs::exists(inside)) std::_Exit(5);
            EndProgramProcess(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(inside)) << "the library's destructor did not run as the process ended";
    EXPECT_FALSE(fs::exists(done)) << "the process's end waited for the library's destructor";
    unsetenv("TP_UNLOAD_INSIDE");
    unsetenv("TP_UNLOAD_RELEASE");
    unsetenv("TP_UNLOAD_DONE");
}

// A plug-in whose thread of its own keeps running the library's code: the
// program's end takes no code from under it, and the process lives on.
TEST_F(PluginCallProgram, APluginsOwnThreadRunsOnPastTheProgramsEnd)
{
    namespace fs = std::filesystem;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_plugin_path = TestPlugin("tp_own_thread");
    const fs::path ask = dir_ / "thread-ask", answer = dir_ / "thread-answer";
    setenv("TP_THREAD_ASK", ask.c_str(), 1);
    setenv("TP_THREAD_ANSWER", answer.c_str(), 1);
    EXPECT_EXIT(
        {
            alarm(120);
            StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
            if (Run({}) != 0 || !g_window_up) std::_Exit(3);
            // The libraries let go at the end are let go now, not later.
            if (!PluginUnloadsEnded(60'000)) std::_Exit(4);
            std::ofstream(ask) << "still there?";
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!fs::exists(answer) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::fflush(nullptr);
            std::_Exit(fs::exists(answer) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("TP_THREAD_ASK");
    unsetenv("TP_THREAD_ANSWER");
}

} // namespace
