// The whole program with a misbehaving plug-in: started through its own
// start-up, the user adds the plug-in from the menu and starts a recording;
// whatever the plug-in does, the modules' files are whole, the run ends at
// its length or at once on Stop, and the user is told what the plug-in lost.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host/plugin_texts.h"
#include "record_files/file.h"
#include "plugin_host_fixture.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using program_test::ProgramTest;

// The plug-in the user adds, whether the run ends with a word on what it
// lost, and the status line after the run.
std::string g_plugin_path;
bool g_told_losses = false;
int g_refusals = 0; // messages after the plug-in was added, before the run's end
std::string g_status;
int g_table_rows = -1; // rows the plug-in's table object shows after the run
int g_lamp = -1;       // the run lamp's colour after the run
uitest::NumberSeen g_indicator;         // what its indicator shows after the run
std::vector<std::string> g_graph_texts; // the texts its graph draws after the run
bool g_press_stop = false;
const WaywardPlugin* g_wayward = nullptr; // the plug-in in a call before Stop; null: Stop needs no call
// Released once the status line says the run waits for the plug-ins; Stop
// is pressed then instead with g_stop_at_wait, as soon as g_wayward is
// inside a call (a plug-in that takes its frames in large blocks gets its
// first call only once the input has ended).
WaywardPlugin* g_release_at_wait = nullptr;
bool g_stop_at_wait = false;
bool g_wait_shown = false;
bool g_stop_pending = false;
// Whether Stop was still within reach when the run told what it lost.
bool g_stop_enabled_at_losses = false;
void (*g_show_status)(const char*) = nullptr; // the program's own
// The modules' clock waits for the acquisition to have taken what the
// plug-in's source delivered so far, for the plug-in to work through it and
// for its device to have taken as many frames as its source, as on a
// machine where the plug-in keeps up.
bool g_pace_plugins = false;
bool PluginsKeptUp()
{
    const auto frames = [](int r) {
        return n_pointsArray[r].load() / std::max<std::int64_t>(DevicesTree[r].nch, 1);
    };
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        const int s = d.parent_row;
        if (!d.in_run || !d.is_plugin || s < 0 || s >= DevicesN) continue;
        const double delivered = static_cast<double>(program_test::g_sim_ms) * 1000.0 / DevicesTree[s].kadr_period;
        if (static_cast<double>(frames(s)) + 100.0 < delivered || !PluginFeedIdle(r) || frames(r) < frames(s))
            return false;
    }
    return true;
}

// Whether the status line gives `message` (its text up to the figures).
bool StatusSays(const char* const (&message)[2])
{
    const std::string text = Msg(message);
    return g_status.rfind(text.substr(0, text.find('%')), 0) == 0;
}

bool SaysWait(const std::string& text)
{
    const std::string wait = Msg(U7018String);
    const std::string tail = wait.substr(wait.find(';'));
    return text.find(tail) != std::string::npos;
}

int StartButton() { return Language == 1 ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU; }
int StopButton() { return Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU; }

// What the user does once the window is up: Settings → Add plug-in, then
// Start.
void AddThePluginAndStart(void*)
{
    uitest::AnswerFile(g_plugin_path);
    uitest::AnswerMessage(); // "... is succefully added to the devices list."
    for (int i = 0; i < g_refusals; ++i) uitest::AnswerMessage();
    if (g_told_losses) uitest::AnswerMessage();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    uitest::PressButton(panelHandle, StartButton());
}

// The user adds the plug-in, presses Start and, whether or not the run
// takes place, closes the window.
void AddThePluginStartAndClose(void*)
{
    AddThePluginAndStart(nullptr);
    PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
}

// What the plug-in device and its source were set to when the plug-in was
// added.
struct AddedStr {
    int in_run = -1;
    double period_us = 0.0, source_period_us = 0.0;
};
AddedStr g_added;

// The user adds the plug-in and closes the window.
void AddThePluginAndClose(void*)
{
    uitest::AnswerFile(g_plugin_path);
    uitest::AnswerMessage(); // "... is succefully added to the devices list."
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.is_plugin || d.parent_row < 0 || d.parent_row >= DevicesN) continue;
        g_added = {d.in_run, d.kadr_period, DevicesTree[d.parent_row].kadr_period};
    }
    PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
}

// The figure in the line of `message` in the run's last word about the
// plug-in "Wayward"; -1 without such a line.
long long FramesToldIn(const std::string& told, const char* const (&message)[2])
{
    const std::string text = Msg(message);
    const std::string pattern = text.substr(0, text.find("%s", text.find("%s") + 2));
    const std::string head = FormatTexts(pattern.c_str(), {"Wayward"});
    const std::size_t at = told.find(head);
    return at == std::string::npos ? -1 : std::stoll(told.substr(at + head.size()));
}

// Looks at the program's state on the interface thread every few
// milliseconds, from a thread of its own, until the look says it is done;
// between looks the event loop is free to go idle. After half a minute the
// look is told it is the last one.
std::atomic<bool> g_look_done{false};
std::atomic<bool> g_look_posted{false};
std::atomic<bool> g_look_last{false};
bool (*g_look)(bool last) = nullptr; // interface thread
std::thread g_looker;

void LookOnce(void*)
{
    g_look_posted = false;
    if (!g_look_done.load() && g_look && g_look(g_look_last.load())) g_look_done = true;
}

void StartLooking(bool (*look)(bool last))
{
    g_look = look;
    g_look_done = false;
    g_look_last = false;
    g_looker = std::thread([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!g_look_done.load()) {
            if (std::chrono::steady_clock::now() >= until) g_look_last = true;
            if (!g_look_posted.exchange(true)) PostDeferredCall(LookOnce, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void StopLooking()
{
    g_look_done = true;
    if (g_looker.joinable()) g_looker.join();
    g_look = nullptr;
}

// The plug-in held at the start, released once the window is up; what the
// window showed of it then; whether it was taken in before the user pressed
// Start.
WaywardPlugin* g_late_plugin = nullptr;
bool (*g_taken_in)() = nullptr;
bool g_left_out_at_window = false;
bool g_taken_before_start = false;

const PluginStr* ThePlugin()
{
    for (int r = 0; r < DevicesN; ++r)
        if (const PluginStr* p = PluginOfRow(r)) return p;
    return nullptr;
}

bool ThePluginIsOpen()
{
    for (int r = 0; r < DevicesN; ++r)
        if (PluginOfRow(r)) return DevicesTree[r].opened != 0;
    return false;
}

bool ThePluginsPageHasItsObjects()
{
    const PluginStr* p = ThePlugin();
    return ThePluginIsOpen() && p->objects_n == 3 && p->object_ctrl[2] > 0;
}

void PressStart(void*) { uitest::PressButton(panelHandle, StartButton()); }

// The window is up with the plug-in left out: the plug-in is let go, and
// once its answer is taken in (or the wait ends) the user presses Start.
void ReleaseAndStartOnceTakenIn(void*)
{
    g_left_out_at_window = !g_taken_in();
    g_late_plugin->Release();
    StartLooking([](bool last) {
        g_taken_before_start = g_taken_in();
        if (!g_taken_before_start && !last) return false;
        PostDeferredCall(PressStart, nullptr);
        return true;
    });
}

class PluginProgram : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        program_test::g_input_ms = 1000.0;
        StartUpCalls.open_devices_at_start_up = program_test::OpenDevicesAndSetRates;
        StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndStart, nullptr); };
        g_status.clear();
        g_press_stop = false;
        g_wayward = nullptr;
        g_told_losses = false;
        g_refusals = 0;
        g_pace_plugins = false;
        AdcCalls.chart_thread = [](int) {
            if (g_pace_plugins && !PluginsKeptUp()) return;
            program_test::PaceModules();
            // The user stops once the first module has delivered a little
            // and the plug-in is inside its call.
            if (g_press_stop && n_pointsArray[FirstModule()].load() >= 400 && PluginInsideACall()) {
                g_press_stop = false;
                uitest::PressButton(panelHandle, StopButton());
            }
            if (g_stop_pending && PluginInsideACall()) {
                g_stop_pending = false;
                uitest::PressButton(panelHandle, StopButton());
            }
        };
        g_release_at_wait = nullptr;
        g_stop_at_wait = false;
        g_wait_shown = false;
        g_stop_pending = false;
        g_show_status = AdcCalls.set_status_text;
        AdcCalls.set_status_text = [](const char* text) {
            if (g_show_status) g_show_status(text);
            if (!SaysWait(text) || g_wait_shown) return;
            g_wait_shown = true;
            if (g_release_at_wait) g_release_at_wait->Release();
            if (g_stop_at_wait && PluginInsideACall()) {
                uitest::PressButton(panelHandle, StopButton());
            } else {
                g_stop_pending = g_stop_at_wait;
            }
        };
        g_stop_enabled_at_losses = false;
        g_table_rows = -1;
        g_lamp = -1;
        g_indicator = {};
        g_graph_texts.clear();
        RunCalls.update_chanel_menu = [] {
            GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status);
            GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_lamp);
            for (int r = 0; r < DevicesN; ++r)
                if (const PluginStr* p = PluginOfRow(r); p && p->objects_n > 2 && p->object_ctrl[2] > 0) {
                    GetNumTableRows(p->objects_panel, p->object_ctrl[2], &g_table_rows);
                    g_indicator = uitest::NumberShown(p->objects_panel, p->object_ctrl[1]);
                    g_graph_texts = uitest::GraphTexts(p->objects_panel, p->object_ctrl[0]);
                }
            PostDeferredCall(CloseMainWindow, nullptr);
        };
    }

    static bool PluginInsideACall() { return !g_wayward || g_wayward->Calls() > 0; }

    static int FirstModule()
    {
        for (int r = 0; r < DevicesN; ++r)
            if (DevicesTree[r].in_run && !DevicesTree[r].is_plugin) return r;
        return 0;
    }

    // Runs the program once, the user adding `plugin` and recording with
    // it; `told` when the run is to end with a word on what it lost.
    void RecordWith(const WaywardPlugin& plugin, bool told)
    {
        g_plugin_path = plugin.Path();
        g_told_losses = told;
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        ASSERT_EQ(Run({}), 0);
    }

    // Every module's data file holds the frames its parameter file states,
    // `frames` when given.
    void ExpectWholeModuleFiles(std::uint64_t frames = 0)
    {
        int modules = 0;
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (!d.in_run || d.is_plugin) continue;
            ++modules;
            const fs::path dat = dir_ / (std::string("test") + d.file_suffix + ".dat");
            ASSERT_TRUE(fs::exists(dat)) << dat;
            ASSERT_EQ(OpenAndReadParFile(fs::path(dat).replace_extension(".par").c_str()), 0) << dat;
            EXPECT_EQ(fs::file_size(dat), ReadParTemp.kadrs_inputed * static_cast<std::uint64_t>(d.nch) * 8) << dat;
            if (frames != 0) {
                EXPECT_EQ(ReadParTemp.kadrs_inputed, frames) << dat;
            }
        }
        EXPECT_EQ(modules, 2);
    }

    // Adds a shipped plug-in at the program's first start, its devices
    // opened as found, with no rate fitted yet.
    void AddAtFirstStart(const char* file)
    {
        g_plugin_path = std::string(VELMORA_TEST_BIN_DIR) + "/" + file;
        g_added = {};
        StartUpCalls.open_devices_at_start_up = OpenDevicesAtStartUp;
        StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        ASSERT_EQ(Run({}), 0);
    }

    // The frames the record of row `r` holds, by its parameter file.
    std::uint64_t RecordedFrames(int r)
    {
        const fs::path par = dir_ / (std::string("test") + DevicesTree[r].file_suffix + ".par");
        EXPECT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        return ReadParTemp.kadrs_inputed;
    }

    // The plug-in's row: the one in the run, else the one still held in a
    // call after the run, which the checks after the run leave out of the next.
    static int PluginRow()
    {
        int held = -1;
        for (int r = 0; r < DevicesN; ++r) {
            if (!DevicesTree[r].is_plugin) continue;
            if (DevicesTree[r].in_run) return r;
            if (held < 0) held = r;
        }
        return held;
    }

    // The user presses Stop in the middle of an endless recording while
    // the plug-in is held inside a call, far behind its source, and once
    // the status line says the run waits for it, `at_wait` happens. A
    // plug-in that goes on takes a few frames a call, so that most of what
    // its source delivered before Stop waits behind the call held, and it
    // works while held, so that the wait never takes it for hung however
    // late the status line tells it.
    enum class AtTheWait { ThePluginGoesOn, StopAgain };
    static constexpr int FramesPerCallBehind = 5;
    void StopWhileThePluginIsBehind(WaywardPlugin& wayward, AtTheWait at_wait)
    {
        wayward.Behave(WaywardPlugin::Hangs);
        program_test::g_input_ms = 3'600'000.0;
        g_press_stop = true;
        g_wayward = &wayward;
        if (at_wait == AtTheWait::ThePluginGoesOn) {
            wayward.FramesPerCall(FramesPerCallBehind);
            wayward.Spin();
            g_release_at_wait = &wayward;
        } else {
            g_stop_at_wait = true;
        }
        RecordWith(wayward, at_wait == AtTheWait::StopAgain);
        EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the wait was never shown, nor ended by Stop";
        EXPECT_TRUE(g_wait_shown) << "Stop dropped what the plug-in had been handed without waiting for it";
        ExpectWholeModuleFiles();
    }

    // The plug-in worked through every frame of its source's record, its
    // device's record ends where its source's does, and the run is a
    // success with nothing to tell.
    void ExpectThePluginsRecordWholeAndASuccess(const WaywardPlugin& wayward)
    {
        const int row = PluginRow();
        ASSERT_GE(row, 0);
        const std::uint64_t source_frames = RecordedFrames(DevicesTree[row].parent_row);
        EXPECT_GT(source_frames, 0u);
        EXPECT_EQ(static_cast<std::uint64_t>(wayward.Frames()), source_frames);
        EXPECT_EQ(RecordedFrames(row), source_frames) << "the plug-in device's record";
        EXPECT_EQ(Told(), "");
        EXPECT_TRUE(StatusSays(Run3String)) << g_status;
        EXPECT_EQ(g_lamp, RunLampOk);
    }

    // The run's last word tells exactly the frames of its source's record
    // that the plug-in had not worked through, and there were some.
    void ExpectToldWhatThePluginsRecordLacks(const WaywardPlugin& wayward)
    {
        const int row = PluginRow();
        ASSERT_GE(row, 0);
        const auto source_frames = static_cast<long long>(RecordedFrames(DevicesTree[row].parent_row));
        const long long handed = wayward.Frames();
        EXPECT_GT(source_frames, handed);
        const std::string told = Told();
        EXPECT_EQ(FramesToldIn(told, Plugin25String), source_frames - handed) << told;
    }

    // The messages whose text holds `part`.
    static int PopupsSaying(const std::string& part)
    {
        int n = 0;
        for (const uitest::PopupSeen& popup : uitest::Popups())
            n += popup.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // The report's line that the plug-in "Wayward" did not answer, in the
    // call `call`.
    static std::string NotAnsweringIn(PluginCall call)
    {
        return FormatTexts(Msg(Plugin27String), {"Wayward", PluginCallSaid(call)});
    }

    // The user adds the behaving plug-in at the program's first start and
    // closes the window.
    void AddAndCloseAtAFirstStart(WaywardPlugin& wayward)
    {
        wayward.Behave(WaywardPlugin::Behaves);
        g_plugin_path = wayward.Path();
        StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        ASSERT_EQ(Run({}), 0);
    }

    // The user adds the plug-in at a first start; at the next, `call` of the
    // plug-in (its entry point `entry`) blocks until the window is up, and
    // is given up and named, the plug-in by `name`; the user presses Start
    // once `taken_in` says its answer was taken in.
    void StartAgainHeldIn(WaywardPlugin& wayward, int call, const char* name, const char* entry,
                          bool (*taken_in)())
    {
        AddAndCloseAtAFirstStart(wayward);
        wayward.HangIn(call);
        g_late_plugin = &wayward;
        g_taken_in = taken_in;
        g_left_out_at_window = g_taken_before_start = false;
        // Which messages the start shows is not the point; the plug-in's
        // name among them is.
        uitest::OnUnansweredPopup([](const std::string&) {});
        StartUpCalls.set_sync_led = [] { PostDeferredCall(ReleaseAndStartOnceTakenIn, nullptr); };
        ASSERT_EQ(Run({}), 0);
        StopLooking();
        FailAndEndOnUnansweredPopups();
        EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the start waited for the plug-in";
        EXPECT_TRUE(g_left_out_at_window) << "the plug-in's call was not given up at the start";
        EXPECT_TRUE(g_taken_before_start) << "the late answer was not taken in";
        EXPECT_EQ(PopupsSaying(FormatTexts(Msg(Plugin21String), {name, FormatTexts(Msg(Plugin34String), {entry})})), 1);
    }

    // The run with the plug-in taken in late recorded its own channel whole
    // beside the modules, and read as a success.
    void ExpectRecordedByTheLatePlugin(const WaywardPlugin& wayward)
    {
        ExpectWholeModuleFiles(610);
        const int row = PluginRow();
        ASSERT_GE(row, 0);
        EXPECT_EQ(DevicesTree[row].in_run, 1) << "the plug-in was left out of the run";
        EXPECT_EQ(RecordedFrames(row), 610u) << "the plug-in device's record";
        EXPECT_EQ(wayward.Frames(), 610);
        EXPECT_TRUE(StatusSays(Run3String)) << g_status;
    }

    // The user adds the plug-in, whose call `hang` (WaywardPlugin::HungCall)
    // blocks for good from then on, and records: the window goes on within
    // a moment and the modules record whole.
    void RecordHungFromTheAdd(WaywardPlugin& wayward, int hang)
    {
        wayward.Behave(WaywardPlugin::Behaves);
        wayward.HangIn(hang);
        g_refusals = 1; // at Add plug-in
        RecordWith(wayward, true);
        EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window waited for the plug-in";
        ExpectWholeModuleFiles(610);
    }

    // The plug-in `name`, inside `entry` (its call `in`), was named once as
    // not answering, and Start was not refused for it: the run told it left
    // out and read as recorded without it, not as one it lost part of.
    void ExpectNamedOnceAndLeftOut(const std::string& name, const char* entry, PluginCall in)
    {
        const std::string not_answering =
            FormatTexts(Msg(Plugin21String), {name, FormatTexts(Msg(Plugin34String), {entry})});
        EXPECT_EQ(PopupsSaying(not_answering), 1) << "Start was refused";
        const std::string left_out = FormatTexts(Msg(Plugin30String), {name, PluginCallSaid(in)});
        EXPECT_NE(Told().find(left_out), std::string::npos) << Told();
        EXPECT_TRUE(StatusSays(Run25String)) << g_status;
    }

    // The last word of the run (the devices found come first under the
    // same title).
    static std::string Told()
    {
        const auto popups = uitest::Popups();
        return !popups.empty() && popups.back().title == Msg(Block14String) ? popups.back().text : std::string();
    }
};

TEST_F(PluginProgram, AHungPluginLeavesTheRecordingWholeAndTheUserIsTold)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    RecordWith(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the recording waited for the plug-in";
    ExpectWholeModuleFiles(610);
    const std::string told = Told();
    EXPECT_NE(told.find(NotAnsweringIn(PluginCall::exchange)), std::string::npos) << told;
    EXPECT_TRUE(StatusSays(Run19String)) << g_status;
    EXPECT_EQ(PluginThreadsLeftBehind(), 1);
}

TEST_F(PluginProgram, StopEndsTheRecordingAtOnceWhileThePluginHangs)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    program_test::g_input_ms = 3'600'000.0;
    g_press_stop = true;
    g_wayward = &wayward;
    RecordWith(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "Stop waited for the plug-in";
    ExpectWholeModuleFiles();
    EXPECT_NE(Told().find(NotAnsweringIn(PluginCall::exchange)), std::string::npos);
}

// A plug-in that lies about every count it answers, and whose page is drawn
// while it records, costs nothing: the modules record whole and the program
// goes on.
TEST_F(PluginProgram, APluginThatLiesAboutEveryCountCrashesNothing)
{
    WaywardPlugin liar("tp_liar");
    g_pace_plugins = true;
    RecordWith(liar, false);
    ExpectWholeModuleFiles(610);
    const PluginStr* p = nullptr;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin) p = PluginOfRow(r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->max_nch, 32);
    EXPECT_LE(p->parameters, 32);
    EXPECT_LE(p->objects_n, PLUGIN_MAX_OBJECTS);
    EXPECT_LE(p->table_rows.size(), static_cast<std::size_t>(PluginMaxTableRows));
    EXPECT_GT(g_table_rows, 0) << "its table was drawn during the run";
    EXPECT_LE(g_table_rows, PluginMaxTableRows);
    EXPECT_LE(p->graph_objects.size(), static_cast<std::size_t>(PluginMaxMarks));
    EXPECT_TRUE(StatusSays(Run3String)) << g_status;
}

// A plug-in that hangs in its start call: the modules start and record
// their whole length, and the run names the plug-in instead of reading as a
// success.
TEST_F(PluginProgram, APluginHungInItsStartCostsTheModulesNothing)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.HangIn(WaywardPlugin::HangsInStart);
    RecordWith(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the recording waited for the plug-in";
    ExpectWholeModuleFiles(610);
    EXPECT_EQ(wayward.Calls(), 0);
    EXPECT_NE(Told().find(NotAnsweringIn(PluginCall::start)), std::string::npos) << Told();
    EXPECT_TRUE(StatusSays(Run19String)) << g_status;
}

TEST_F(PluginProgram, StopEndsTheRecordingAtOnceWhileThePluginHangsInItsStart)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.HangIn(WaywardPlugin::HangsInStart);
    program_test::g_input_ms = 3'600'000.0;
    g_press_stop = true;
    RecordWith(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "Stop waited for the plug-in";
    ExpectWholeModuleFiles();
    EXPECT_NE(Told().find(NotAnsweringIn(PluginCall::start)), std::string::npos) << Told();
}

// A plug-in that hangs in its stop call: the window goes on, the files are
// whole, and the window has left run mode when it says what the plug-in
// lost.
TEST_F(PluginProgram, APluginHungInItsStopFreezesNothingAndRunModeEndsBeforeTheWord)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.HangIn(WaywardPlugin::HangsInStop);
    std::string told;
    uitest::OnUnansweredPopup([](const std::string&) {
        const auto popups = uitest::Popups();
        ASSERT_FALSE(popups.empty());
        ASSERT_EQ(popups.back().title, Msg(Block14String)) << popups.back().text;
        int dimmed = 0;
        GetCtrlAttribute(panelHandle, StopButton(), ATTR_DIMMED, &dimmed);
        g_stop_enabled_at_losses = dimmed == 0;
    });
    RecordWith(wayward, false);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window waited for the plug-in";
    ExpectWholeModuleFiles(610);
    EXPECT_NE(Told().find(NotAnsweringIn(PluginCall::stop)), std::string::npos) << Told();
    EXPECT_FALSE(g_stop_enabled_at_losses) << "Stop was still within reach when the run told its losses";
    EXPECT_TRUE(StatusSays(Run19String)) << g_status;
}

// A plug-in whose calls stay inside until the end of the run shows it is
// waited for: the run waits for it to work through the whole run, as long
// as its calls return, and then reads as a success.
TEST_F(PluginProgram, ASlowPluginIsWaitedForAtTheEndWithTheWaitShown)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    g_release_at_wait = &wayward;
    RecordWith(wayward, false);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the wait was never shown";
    EXPECT_TRUE(g_wait_shown);
    ExpectWholeModuleFiles(610);
    EXPECT_EQ(Told(), "");
    EXPECT_TRUE(StatusSays(Run3String)) << g_status;
}

// Stop ends the wait for a plug-in at once; what the plug-in had not worked
// through is told.
TEST_F(PluginProgram, StopEndsTheWaitForASlowPluginAtOnce)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    g_stop_at_wait = true;
    g_wayward = &wayward;
    RecordWith(wayward, true);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "Stop waited for the plug-in";
    EXPECT_TRUE(g_wait_shown);
    ExpectWholeModuleFiles(610);
    EXPECT_NE(Told().find(NotAnsweringIn(PluginCall::exchange)), std::string::npos) << Told();
}

// A plug-in that works slowly, each block call and its stop call busy for
// longer than a call was once given (the whole run's calls over 2 s), in a
// run that reaches its end or that the user stops in the middle: it is
// waited for with the wait shown, its record is whole and it is named
// nowhere as not answering, however busy the machine.
class SlowPluginProgram : public PluginProgram, public testing::WithParamInterface<bool> {};

TEST_P(SlowPluginProgram, IsWaitedForAndItsRecordIsWhole)
{
    const bool user_stops = GetParam();
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Sleeps, 2200);
    wayward.Spin();
    wayward.StopTakes(1000);
    if (user_stops) {
        program_test::g_input_ms = 3'600'000.0;
        g_press_stop = true;
        g_wayward = &wayward;
    }
    RecordWith(wayward, false);
    EXPECT_TRUE(g_wait_shown) << "the wait for the plug-in was not shown";
    ExpectWholeModuleFiles(user_stops ? 0 : 610);
    ExpectThePluginsRecordWholeAndASuccess(wayward);
    for (const PluginCall call : {PluginCall::exchange, PluginCall::stop}) EXPECT_EQ(PopupsSaying(NotAnsweringIn(call)), 0);
    EXPECT_EQ(PluginThreadsLeftBehind(), 0);
}

INSTANTIATE_TEST_SUITE_P(PluginProgram, SlowPluginProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "StoppedByTheUser" : "ReachingItsEnd";
                         });

// What the user met while the program waited for the plug-in's set-up call
// between the runs of a series.
struct SetUpWaitStr {
    WaywardPlugin* plugin = nullptr; // its set-up made to work without end once the first run records
    bool box_seen = false;
    bool stop_within_reach = false;
    std::chrono::steady_clock::time_point until;
};
SetUpWaitStr g_setup_wait;

// Runs as the interface thread handles its events; looks again until the
// wait box of the set-up call is up, then notes whether Stop can be pressed,
// and presses it.
void StopAtTheSetUpWait(void*)
{
    const PluginWaitBoxStr box = PluginWaitBox();
    if (box.panel <= 0) {
        if (std::chrono::steady_clock::now() < g_setup_wait.until) PostDeferredCall(StopAtTheSetUpWait, nullptr);
        return;
    }
    g_setup_wait.box_seen = true;
    int dimmed = 1;
    GetCtrlAttribute(panelHandle, StopButton(), ATTR_DIMMED, &dimmed);
    g_setup_wait.stop_within_reach = dimmed == 0 && uitest::Reachable(panelHandle);
    uitest::PressButton(panelHandle, StopButton());
}

// The plug-in's set-up call, made again before the second run of a series,
// works without end: its wait box leaves Stop within reach, Stop ends the
// wait and the recording, the plug-in is named with its call, and the first
// run's record is whole.
TEST_F(PluginProgram, StopEndsASeriesWhileItWaitsForThePluginsSetUp)
{
    const std::int32_t mode = ZapuskMode, time_mode = ZapuskSynchroTimeMode, runs = ZapuskSynchroN;
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    g_setup_wait = {&wayward, false, false, std::chrono::steady_clock::now() + std::chrono::minutes(1)};
    StartUpCalls.set_sync_led = [] {
        ZapuskMode = Series;
        ZapuskSynchroTimeMode = 1;
        ZapuskSynchroN = 2;
        PostDeferredCall(AddThePluginAndStart, nullptr);
    };
    AdcCalls.chart_thread = [](int) {
        program_test::PaceModules();
        if (g_setup_wait.plugin && n_pointsArray[FirstModule()].load() >= 400) {
            g_setup_wait.plugin->HangIn(WaywardPlugin::HangsInSetUp);
            g_setup_wait.plugin->Spin();
            g_setup_wait.plugin = nullptr;
            PostDeferredCall(StopAtTheSetUpWait, nullptr);
        }
    };
    // What the recording says of the plug-in it gave up is not the point.
    uitest::OnUnansweredPopup([](const std::string&) {});
    RecordWith(wayward, false);
    ZapuskMode = mode;
    ZapuskSynchroTimeMode = time_mode;
    ZapuskSynchroN = runs;
    EXPECT_TRUE(g_setup_wait.box_seen);
    EXPECT_TRUE(g_setup_wait.stop_within_reach) << "the wait box stood in front of Stop";
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "Stop did not end the wait";
    int modules = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.is_plugin || d.nch <= 0 || d.file_suffix[0] == '\0') continue;
        const fs::path dat = dir_ / "test" / (std::string("test#0001") + d.file_suffix + ".dat");
        if (!fs::exists(dat)) continue;
        ++modules;
        ASSERT_EQ(OpenAndReadParFile(fs::path(dat).replace_extension(".par").c_str()), 0) << dat;
        EXPECT_EQ(ReadParTemp.kadrs_inputed, 610u) << dat;
        EXPECT_EQ(fs::file_size(dat), ReadParTemp.kadrs_inputed * static_cast<std::uint64_t>(d.nch) * 8) << dat;
    }
    EXPECT_EQ(modules, 2);
    EXPECT_TRUE(fs::exists(dir_ / "test" / "test#0001.gfl"));
    EXPECT_EQ(PopupsSaying(FormatTexts(Msg(Plugin34String), {"PluginDataInfo"})), 1)
        << "the plug-in named with its call";
}

// A plug-in that hangs in its set-up call: the window goes on within a
// moment and the user is told the plug-in does not answer; Start is not
// refused for it: the modules record whole without it, and the run names
// it as left out, with the call it is inside.
TEST_F(PluginProgram, APluginHungInItsSetUpIsLeftOutAndTheModulesRecord)
{
    WaywardPlugin wayward;
    RecordHungFromTheAdd(wayward, WaywardPlugin::HangsInSetUp);
    for (int r = 0; r < DevicesN; ++r) {
        if (DevicesTree[r].is_plugin) {
            EXPECT_FALSE(fs::exists(dir_ / (std::string("test") + DevicesTree[r].file_suffix + ".dat")));
        }
    }
    ExpectNamedOnceAndLeftOut("Wayward", "PluginDataInfo", PluginCall::data_info);
}

// A plug-in whose layout call blocks for good when it is added is left out
// of the run like one hung in its set-up, and named with the call it is
// really inside, not with one it was never made.
TEST_F(PluginProgram, APluginHungInItsLayoutIsLeftOutAndNamedWithThatCall)
{
    WaywardPlugin wayward;
    RecordHungFromTheAdd(wayward, WaywardPlugin::HangsInVisualSetting);
    ExpectNamedOnceAndLeftOut("Wayward", "PluginVisualSetting", PluginCall::visual_setting);
}

// A plug-in that recorded in one run and is still inside its set-up call at
// the next is left out of that run: the record it made before keeps its data
// file whole, not emptied beside the parameter file that tells it.
TEST_F(PluginProgram, APluginLeftOutOfARunKeepsItsEarlierDataFileWhole)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    RecordWith(wayward, false);
    fs::path dat;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin) dat = dir_ / (std::string("test") + DevicesTree[r].file_suffix + ".dat");
    ASSERT_FALSE(dat.empty());
    ASSERT_TRUE(fs::exists(dat));
    const std::uintmax_t recorded = fs::file_size(dat);
    ASSERT_GT(recorded, 0u);

    wayward.HangIn(WaywardPlugin::HangsInSetUp);
    program_test::g_sim_ms = 0; // the modules' clock paces the new run from its start
    // Which popups name the hung plug-in is not the point here.
    uitest::OnUnansweredPopup([](const std::string&) {});
    StartUpCalls.set_sync_led = [] { PostDeferredCall(PressStart, nullptr); };
    ASSERT_EQ(Run({}), 0);
    FailAndEndOnUnansweredPopups();
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window waited for the plug-in";
    EXPECT_TRUE(StatusSays(Run25String)) << g_status;
    ExpectWholeModuleFiles(610);
    ASSERT_TRUE(fs::exists(dat));
    EXPECT_EQ(fs::file_size(dat), recorded) << "the plug-in's earlier record was replaced by a run it took no part in";
}

// Past the start-up, any message but the run's word that it left a plug-in
// out fails (a refused Start) and closes the window; then the user presses
// Start.
void PressStartAndTakeOnlyTheLeftOutWord(void*)
{
    uitest::OnUnansweredPopup([](const std::string& what) {
        const std::string left_out = Msg(Plugin30String);
        if (what.find(left_out.substr(left_out.find("%s") + 2, 20)) != std::string::npos) return;
        ADD_FAILURE() << what;
        PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
    });
    uitest::PressButton(panelHandle, StartButton());
}

// A plug-in in the settings whose description call blocks for good at the
// program's start stays closed; Start is not refused for it: the modules
// record whole without it, and the run names it as left out, with the call
// it is inside.
TEST_F(PluginProgram, APluginHungInItsDescriptionAtStartIsLeftOutAndTheModulesRecord)
{
    WaywardPlugin wayward;
    AddAndCloseAtAFirstStart(wayward);
    wayward.HangIn(WaywardPlugin::HangsInInfo);
    // Which popups the start shows is not the point; Start's refusal is.
    uitest::OnUnansweredPopup([](const std::string&) {});
    StartUpCalls.set_sync_led = [] { PostDeferredCall(PressStartAndTakeOnlyTheLeftOutWord, nullptr); };
    ASSERT_EQ(Run({}), 0);
    FailAndEndOnUnansweredPopups();
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the window waited for the plug-in";
    ExpectWholeModuleFiles(610);
    ExpectNamedOnceAndLeftOut("tp_wayward.so", "PluginInfo", PluginCall::info);
}

// A plug-in in the settings whose description call blocks at the program's
// start is given up, named, and the program comes up without it; once the
// call returns, its answer is taken in without a restart: the plug-in opens
// and the next Start records it.
TEST_F(PluginProgram, APluginWhoseDescriptionAnswersLateIsTakenInAndRecords)
{
    WaywardPlugin wayward;
    StartAgainHeldIn(wayward, WaywardPlugin::HangsInInfo, "tp_wayward.so", "PluginInfo", ThePluginIsOpen);
    ExpectRecordedByTheLatePlugin(wayward);
}

// The same for a plug-in whose layout call blocks at the start: once it
// returns, the plug-in's page gets the objects it answered, and the next
// Start records the plug-in and draws them.
TEST_F(PluginProgram, APluginWhoseLayoutAnswersLateGetsItsPageAndRecords)
{
    WaywardPlugin wayward;
    StartAgainHeldIn(wayward, WaywardPlugin::HangsInVisualSetting, "Wayward", "PluginVisualSetting",
                     ThePluginsPageHasItsObjects);
    ExpectRecordedByTheLatePlugin(wayward);
    EXPECT_GT(g_table_rows, 0) << "the page's table was not drawn";
}

// A plug-in whose new channel's rate is so low that its frame period is
// beyond the doubles is refused at its set-up, with the rate named, and
// Start is refused for it rather than reading as a success.
TEST_F(PluginProgram, ARateWithoutAFinitePeriodIsRefusedAtSetUp)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.ChannelRate(4.9e-324);
    StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginStartAndClose, nullptr); };
    g_refusals = 2; // at Add plug-in, and Start's refusal
    RecordWith(wayward, false);
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g", 4.9e-324);
    const std::string refused =
        FormatTexts(Msg(Plugin21String), {"Wayward", FormatTexts(Msg(Plugin23String), {rate})});
    EXPECT_EQ(PopupsSaying(refused), 2);
}

// A plug-in that answers the largest doubles: its indicator shows the
// number whole, with an exponent, not the tail of its digits, and its graph,
// whose axis it set from -DBL_MAX to DBL_MAX, labels the axis with numbers
// that can be read.
TEST_F(PluginProgram, TheLargestDoublesAreShownLegibly)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::AnswersHuge);
    g_pace_plugins = true;
    RecordWith(wayward, false);
    ExpectWholeModuleFiles(610);
    EXPECT_TRUE(g_indicator.whole) << g_indicator.text;
    EXPECT_EQ(g_indicator.text.rfind("-1.", 0), 0u) << g_indicator.text;
    EXPECT_NE(g_indicator.text.find("e+308"), std::string::npos) << g_indicator.text;
    int huge_labels = 0;
    for (const std::string& text : g_graph_texts) {
        EXPECT_LE(text.size(), 16u) << text;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::fabs(value) >= 1e307) ++huge_labels;
    }
    EXPECT_GE(huge_labels, 2);
}

// Modules found at the first start have no rate of their own until their
// settings are fitted; a filter added then is set up at the rate its source
// will record at, and accepts its cut-offs.
TEST_F(PluginProgram, AFilterAddedAtTheFirstStartIsSetUpAtItsSourcesRate)
{
    AddAtFirstStart("purivox.so");
    for (const uitest::PopupSeen& popup : uitest::Popups())
        EXPECT_NE(popup.title, Msg(Adc7String)) << popup.text;
    EXPECT_EQ(g_added.in_run, 1) << "the set-up was refused";
    EXPECT_GT(g_added.source_period_us, 0.0);
    EXPECT_DOUBLE_EQ(g_added.period_us, g_added.source_period_us); // no decimation
}

TEST_F(PluginProgram, AFilterWithItsOwnChannelsAddedAtTheFirstStartIsSetUpAtItsSourcesRate)
{
    AddAtFirstStart("purivox_ext.so");
    EXPECT_EQ(g_added.in_run, 1) << "the set-up was refused";
    EXPECT_GT(g_added.source_period_us, 0.0);
}

// A plug-in that refuses its set-up is named when it is added, and once
// more when Start is refused because of it: not by the device check too.
TEST_F(PluginProgram, APluginThatCannotStartIsNamedOnceAtStart)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.RefuseSetUp();
    StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginStartAndClose, nullptr); };
    g_refusals = 2; // at Add plug-in, and Start's refusal
    RecordWith(wayward, false);
    EXPECT_EQ(PopupsSaying("refused by the test"), 2);
}

// The user opens Add plug-in in the program's directory, looks and cancels.
void LookForAPluginInTheProgramsDirectory(void*)
{
    PluginLastDirectory = VELMORA_TEST_BIN_DIR;
    uitest::AnswerFile("");
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    PluginLastDirectory.clear();
    PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
}

// The plug-in dialog lists the plug-ins beside the program, not the
// program's own libraries there.
TEST_F(PluginProgram, ThePluginDialogListsPluginsOnly)
{
    StartUpCalls.set_sync_led = [] { PostDeferredCall(LookForAPluginInTheProgramsDirectory, nullptr); };
    uitest::AnswerConfirm(0); // the fonts question: no settings file yet
    uitest::AnswerMessage();  // the devices found
    ASSERT_EQ(Run({}), 0);
    std::vector<std::string> listed;
    for (const uitest::PopupSeen& popup : uitest::Popups()) {
        if (popup.kind != uitest::PopupKind::FileSelect) continue;
        std::string line;
        for (std::istringstream lines(popup.text); std::getline(lines, line);) listed.push_back(line);
    }
    for (const char* plugin : {"purivox.so", "purivox_ext.so", "lissaview_b6.so", "numerix.so"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), plugin), listed.end()) << plugin;
    for (const char* library : {"libkmxmcs.so", "libvelmora_devices.so"})
        EXPECT_EQ(std::find(listed.begin(), listed.end(), library), listed.end()) << library;
}

// A library chosen by name that is no plug-in is refused without being
// loaded: none of its code runs.
TEST_F(PluginProgram, ALibraryThatIsNoPluginIsRefusedUnloaded)
{
    g_plugin_path = TestPlugin("tp_not_a_plugin");
    StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePluginAndClose, nullptr); };
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage(); // the devices found; the refusal takes the word that it was added
    unsetenv("VELMORA_NOT_A_PLUGIN_LOADED");
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(std::getenv("VELMORA_NOT_A_PLUGIN_LOADED"), nullptr) << "its code ran";
    unsetenv("VELMORA_NOT_A_PLUGIN_LOADED");
    const auto popups = uitest::Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().text, Msg(Plugin2String));
}

// A plug-in slower than its source, while the modules' clock runs on
// whether or not it keeps up, stopped as the run waits for it: it is handed
// no frame beyond its source's record, and the frames it is told it had not
// worked through are exactly those of the record it was not handed.
TEST_F(PluginProgram, APluginIsToldItLostTheFramesOfTheRecordItWasNotHanded)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Sleeps, 20);
    wayward.FramesPerCall(5);
    AdcCalls.chart_thread = [](int) {
        testing_support::PaceModules(program_test::g_sim_ms, [](const DeviceTreeStr& d) { return d.is_plugin != 0; });
    };
    g_stop_at_wait = true;
    RecordWith(wayward, true);
    ExpectWholeModuleFiles(610);
    const long long handed = wayward.Frames();
    EXPECT_LE(handed, 610);
    const std::string told = Told();
    EXPECT_EQ(FramesToldIn(told, Plugin25String), 610 - handed) << told;
}

// Stop in the middle of a recording: the plug-in still works through every
// frame it was handed, with the wait shown, and its record ends where its
// source's does.
TEST_F(PluginProgram, StopLetsAPluginBehindItsSourceWorkThroughWhatItWasHanded)
{
    WaywardPlugin wayward;
    StopWhileThePluginIsBehind(wayward, AtTheWait::ThePluginGoesOn);
    ExpectThePluginsRecordWholeAndASuccess(wayward);
    // Held in its first call at Stop, the plug-in had at most one call's
    // frames: the rest of its source's record waited behind that call.
    const int row = PluginRow();
    ASSERT_GE(row, 0);
    EXPECT_GT(RecordedFrames(DevicesTree[row].parent_row), static_cast<std::uint64_t>(FramesPerCallBehind));
}

// A second Stop ends that wait: the user is told how many frames the
// plug-in's record lacks, and the run does not read as a success.
TEST_F(PluginProgram, ASecondStopEndsTheWaitAndTellsWhatThePluginsRecordLacks)
{
    WaywardPlugin wayward;
    StopWhileThePluginIsBehind(wayward, AtTheWait::StopAgain);
    ExpectToldWhatThePluginsRecordLacks(wayward);
    EXPECT_TRUE(StatusSays(Run19String)) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// A run ended by a fault (the crate server lost) while the plug-in is held
// far behind its source: the user is told how many frames its record lacks.
TEST_F(PluginProgram, ARunEndedByAFaultTellsWhatThePluginsRecordLacks)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    program_test::g_input_ms = 3'600'000.0;
    g_wayward = &wayward;
    AdcCalls.chart_thread = [](int) {
        program_test::PaceModules();
        if (g_wayward && n_pointsArray[FirstModule()].load() >= 400 && PluginInsideACall()) {
            g_wayward = nullptr;
            kmxsim::SetServerDown("127.0.0.1", 11111, true);
        }
    };
    g_refusals = 1; // the lost server
    RecordWith(wayward, true);
    kmxsim::SetServerDown("127.0.0.1", 11111, false);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the end waited for the plug-in";
    ExpectToldWhatThePluginsRecordLacks(wayward);
}

// After a run the user shows the plug-in's view over the record (F8) and
// the plug-in works on without end in its data call. Closing the main
// window while the wait is shown gives the wait up and ends the program,
// as a close does with no wait shown: no box about the plug-in holds it.
WaywardPlugin* g_works_on_after_run = nullptr;
bool g_f8_under_way = false;
bool g_wait_seen_after_run = false;

void CloseWhenTheWaitIsUp(void*)
{
    if (PluginWaitBox().panel > 0) {
        g_wait_seen_after_run = true;
        uitest::RequestClose(panelHandle);
    } else if (g_f8_under_way) {
        PostDeferredCall(CloseWhenTheWaitIsUp, nullptr);
    }
}

void PressF8AndCloseDuringTheWait(void*)
{
    g_works_on_after_run->Behave(WaywardPlugin::Hangs);
    g_works_on_after_run->Spin();
    g_f8_under_way = true;
    PostDeferredCall(CloseWhenTheWaitIsUp, nullptr);
    uitest::PressKey(panelHandle, VAL_F8_VKEY);
    g_f8_under_way = false;
    // No wait was shown: the user closes the window after it.
    if (!g_wait_seen_after_run) ProgramTest::CloseMainWindow(nullptr);
}

TEST_F(PluginProgram, ClosingTheWindowWhileTheViewAfterARunWaitsForThePluginEndsTheProgram)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    g_works_on_after_run = &wayward;
    g_wait_seen_after_run = false;
    RunCalls.update_chanel_menu = [] { PostDeferredCall(PressF8AndCloseDuringTheWait, nullptr); };
    RecordWith(wayward, false);
    EXPECT_TRUE(g_wait_seen_after_run) << "F8 after the run did not wait for the plug-in's data call";
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the close waited for the plug-in";
    EXPECT_EQ(panelHandle, 0) << "the program did not end";
    EXPECT_EQ(PluginWaitBox().panel, 0);
}

} // namespace
