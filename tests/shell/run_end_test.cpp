// The end of a recording through the whole program: what the boards made
// before Stop is in the record, and the devices of the run end together.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/adc.h"
#include "hardware_setup/menu_adc_parm.h"
#include "record_files/file.h"
#include "shared/menu_adc_parm_units.h"
#include "shared/file_new_vars.h"
#include "shared/language.h"
#include "shared/var.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

// Half a second of samples the boards make while the acquisition thread
// reads nothing, just before the user presses Stop.
constexpr std::uint64_t kBacklogNs = 500'000'000;
constexpr int kBoards = 2;

std::thread::id g_window_thread;
std::atomic<bool> g_backlog_made{false};
bool g_stop_pressed = false;
// The boards' clock when they started and when Stop was pressed.
std::uint64_t g_started_ns = 0;
std::uint64_t g_stopped_ns = 0;
int (*g_show_at_write)() = nullptr;
std::string g_status;
int g_lamp = 0;

bool EveryRowDeliveredASecond()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        const double frames = static_cast<double>(n_pointsArray[r].load()) / d.nch;
        if (frames * d.kadr_period < 1e6) return false;
    }
    return true;
}

// Asked by the acquisition thread between two of its blocks: once every
// board has delivered a second, the boards run on for half a second while
// the thread reads nothing, until the user has pressed Stop.
int MakeABacklogBeforeStop()
{
    if (std::this_thread::get_id() != g_window_thread && !g_backlog_made.load() && EveryRowDeliveredASecond()) {
        util::AdvanceManualClock(kBacklogNs);
        sim::AdvanceClockNs(kBacklogNs);
        g_backlog_made = true;
        while (StopEvent.load() == 0) std::this_thread::yield();
    }
    return g_show_at_write ? g_show_at_write() : 1;
}

// The interface thread's wait: the clock is paced until the backlog is
// made, then the user presses Stop, and the clock stands.
void PaceThenStop(int)
{
    if (g_started_ns == 0) g_started_ns = sim::NowNs(); // the boards started, and the clock has stood since
    if (!g_backlog_made.load()) return PaceModules();
    if (g_stop_pressed) return;
    g_stopped_ns = sim::NowNs();
    g_stop_pressed = true;
    uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU);
}

void OpenTheBoardsForALongRun(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = 600'000.0;
    // Two channels at 10 000 frames a second, handed over in steps of
    // 50 ms at most: the half second fits the rings many times.
    VoraxBufferSizeMs = 50;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        d.chan_on[0] = d.chan_on[1] = 1;
        d.kadr_period = 100.0;
        TestAndCorrectRate1(r);
    }
    CheckDeviceTreeVars();
    g_show_at_write = AdcCalls.show_at_write;
    AdcCalls.show_at_write = MakeABacklogBeforeStop;
}

class RunEndTest : public ProgramTest {};

// The U72B and the U72 hold half a second of samples in their drivers'
// rings when Stop is pressed: each record ends with the last frame its
// board made before Stop, both records are as long, and the run is told as
// the success it is.
TEST_F(RunEndTest, SamplesABoardMadeBeforeStopAreRecordedAndTheBoardsEndTogether)
{
    for (const char* file : {"u72m.bio", "u72.bio"}) fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / file, dir_ / file);
    testing_support::UseScenario("vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n");
    g_window_thread = std::this_thread::get_id();
    g_backlog_made = false;
    g_stop_pressed = false;
    g_started_ns = g_stopped_ns = 0;
    const std::int32_t buffer_ms = VoraxBufferSizeMs;
    AdcCalls.chart_thread = PaceThenStop;
    RunCalls.update_chanel_menu = [] {
        GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status);
        GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_lamp);
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    StartUpCalls.open_devices_at_start_up = OpenTheBoardsForALongRun;
    EXPECT_EQ(Run({"start"}), 0);
    if (AdcCalls.show_at_write == MakeABacklogBeforeStop) AdcCalls.show_at_write = g_show_at_write;
    VoraxBufferSizeMs = buffer_ms;
    ASSERT_TRUE(g_stop_pressed);

    std::array<double, kBoards> seconds{};
    std::array<double, kBoards> step_s{};
    int boards = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        const int slot = std::string(d.serial) == "72001" ? 0 : 1;
        ++boards;
        const fs::path par = dir_ / (std::string("test") + d.file_suffix + ".par");
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        const auto made = static_cast<std::uint64_t>(static_cast<double>(g_stopped_ns - g_started_ns) /
                                                     (d.kadr_period * 1000.0));
        SCOPED_TRACE(d.serial);
        EXPECT_LE(ReadParTemp.kadrs_inputed, made);
        // The board hands its samples over a step of its ring at a time.
        const std::uint64_t step = VoraxState.IrqStepArray[r] / static_cast<std::uint32_t>(d.nch) + 1;
        EXPECT_LE(made - std::min(made, ReadParTemp.kadrs_inputed), step) << "frames the board made before Stop";
        seconds[slot] = static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6;
        step_s[slot] = static_cast<double>(step) * ReadParTemp.kadr_period / 1e6;
    }
    ASSERT_EQ(boards, kBoards);
    EXPECT_LE(std::abs(seconds[0] - seconds[1]), std::max(step_s[0], step_s[1])) << "the boards end together";
    const std::string success = Msg(Run3String);
    EXPECT_EQ(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampOk);
}

// ---- A run with a plug-in in the set -----------------------------------------

// What the status line, the lamp and the X-unit ring showed, each time the
// interface thread was free to show something.
struct Shown {
    std::string status;
    int lamp = 0;
    bool x_units_dimmed = false;
    bool operator==(const Shown&) const = default;
};
std::vector<Shown> g_shown;
std::atomic<bool> g_looking{false};
std::atomic<bool> g_look_posted{false};
std::thread g_looker;

void LookOnce(void*)
{
    g_look_posted = false;
    if (panelHandle <= 0) return;
    Shown now;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &now.status);
    GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &now.lamp);
    int dimmed = 0;
    GetCtrlAttribute(panelHandle, MAINPANEL_XUNITS, ATTR_DIMMED, &dimmed);
    now.x_units_dimmed = dimmed != 0;
    if (g_shown.empty() || !(g_shown.back() == now)) g_shown.push_back(now);
}

// Looks at the window whenever the interface thread takes events, until
// StopLooking.
void StartLooking()
{
    g_shown.clear();
    g_looking = true;
    g_looker = std::thread([] {
        while (g_looking.load()) {
            if (!g_look_posted.exchange(true)) PostDeferredCall(LookOnce, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void StopLooking()
{
    g_looking = false;
    if (g_looker.joinable()) g_looker.join();
}

std::string g_plugin_path;
void (*g_after_plugin_added)() = nullptr;

// The user adds the plug-in (Settings → Add plug-in), then does
// g_after_plugin_added.
void AddThePlugin(void*)
{
    uitest::AnswerFile(g_plugin_path);
    uitest::AnswerMessage(); // "... is succefully added to the devices list."
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    if (g_after_plugin_added) g_after_plugin_added();
}

void PressStart() { uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU); }

class PluginRunEndTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        g_plugin_path = std::string(VELMORA_TEST_BIN_DIR) + "/integrator.so";
        g_input_ms = 60'000.0;
        StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
        StartUpCalls.set_sync_led = [] { PostDeferredCall(AddThePlugin, nullptr); };
        saved_free_disk_bytes_ = MenuAdcParmCalls.free_disk_bytes;
    }

    void TearDown() override
    {
        StopLooking();
        MenuAdcParmCalls.free_disk_bytes = saved_free_disk_bytes_;
        ProgramTest::TearDown();
    }

    // Runs the program once: the fonts question and the devices found
    // answered, the user adds the plug-in and does `then`.
    void RunWithThePlugin(void (*then)())
    {
        g_after_plugin_added = then;
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        ASSERT_EQ(Run({}), 0);
    }

    // Calls `check` with each of the two modules' rows and the frames its
    // record holds, by its parameter file.
    void ForEachModuleRecord(void (*check)(int row, std::uint64_t frames))
    {
        int modules = 0;
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (!d.in_run || d.is_plugin) continue;
            ++modules;
            SCOPED_TRACE(d.serial);
            const fs::path par = dir_ / (std::string("test") + d.file_suffix + ".par");
            ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
            check(r, ReadParTemp.kadrs_inputed);
        }
        EXPECT_EQ(modules, 2);
    }

    std::optional<std::uint64_t> (*saved_free_disk_bytes_)(const char*) = nullptr;
};

// Frames each module of the run had made when the user pressed Stop.
std::array<std::uint64_t, MaxDevices> g_made_at_stop{};
bool g_stopped = false;

// The modules are paced; once the first has delivered two seconds the user
// presses Stop, and the clock stands from then on.
void PaceThenStopAfterTwoSeconds(int)
{
    if (g_stopped) return;
    int first = -1;
    for (int r = 0; r < DevicesN && first < 0; ++r)
        if (DevicesTree[r].in_run && !DevicesTree[r].is_plugin) first = r;
    if (first < 0) return;
    const DeviceTreeStr& d = DevicesTree[first];
    if (static_cast<double>(n_pointsArray[first].load()) / std::max(d.nch, 1) * d.kadr_period < 2e6)
        return PaceModules();
    for (int r = 0; r < DevicesN; ++r)
        g_made_at_stop[r] = DevicesTree[r].kadr_period > 0.0
                                ? static_cast<std::uint64_t>(static_cast<double>(g_sim_ms) * 1000.0 /
                                                             DevicesTree[r].kadr_period)
                                : 0;
    g_stopped = true;
    uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU);
}

// Stop in a run with the integrator: once the status line has said the run
// succeeded it never again shows a run under way (the progress text, the
// grey lamp, the X units dimmed), and the record ends at the Stop.
TEST_F(PluginRunEndTest, AfterTheSuccessTextTheStatusLineNeverGoesBackAndTheRecordEndsAtStop)
{
    g_stopped = false;
    g_made_at_stop = {};
    AdcCalls.chart_thread = PaceThenStopAfterTwoSeconds;
    RunCalls.update_chanel_menu = [] {
        LookOnce(nullptr);
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    RunWithThePlugin([] {
        StartLooking();
        PressStart();
    });
    StopLooking();
    ASSERT_TRUE(g_stopped);

    const std::string success = Msg(Run3String);
    const std::string head = success.substr(0, success.find(" %.2f"));
    std::size_t first_success = g_shown.size();
    for (std::size_t i = 0; i < g_shown.size() && first_success == g_shown.size(); ++i)
        if (g_shown[i].status.rfind(head, 0) == 0) first_success = i;
    ASSERT_LT(first_success, g_shown.size()) << "the run was told as a success";
    for (std::size_t i = first_success; i < g_shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_shown[i].status.rfind(head, 0), 0u) << g_shown[i].status;
        EXPECT_NE(g_shown[i].lamp, RunLampBusy);
        EXPECT_FALSE(g_shown[i].x_units_dimmed);
    }
    ForEachModuleRecord([](int r, std::uint64_t frames) {
        // The modules deliver in blocks of a tenth of a second at most.
        const auto block = static_cast<std::uint64_t>(100'000.0 / DevicesTree[r].kadr_period) + 1;
        EXPECT_LE(frames, g_made_at_stop[r]) << "nothing after Stop is recorded";
        EXPECT_GE(frames + block, g_made_at_stop[r]) << "what came before Stop is recorded";
    });
}

// A Start whose recording does not fit the disk, with the integrator in the
// set: the user is asked once to shorten it, and the run records the length
// the question named.
TEST_F(PluginRunEndTest, TheDiskSpaceQuestionIsAskedOnceWithTheLengthTheRunRecords)
{
    static std::size_t popups_before = 0;
    RunWithThePlugin([] {
        // Room for about three seconds of what the set writes.
        static std::uint64_t room = 0;
        room = static_cast<std::uint64_t>(DataStream * 3.0);
        MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return room; };
        popups_before = uitest::Popups().size();
        uitest::AnswerConfirm(1);
        PressStart();
    });
    const std::vector<uitest::PopupSeen> seen = PopupsSince(popups_before);
    std::vector<std::string> questions;
    for (const uitest::PopupSeen& p : seen)
        if (p.title == Msg(Block14String)) questions.push_back(p.text);
    ASSERT_EQ(questions.size(), 1u) << (questions.size() > 1 ? questions[1] : std::string());
    std::smatch figure;
    ASSERT_TRUE(std::regex_search(questions[0], figure, std::regex(R"(([0-9]+\.[0-9]{4}) \()"))) << questions[0];
    static double asked_ms = 0.0;
    asked_ms = std::stod(figure[1].str()) * TimeUnitFactor(AdcSetting.time_unit);
    ForEachModuleRecord([](int r, std::uint64_t frames) {
        const double period_ms = DevicesTree[r].kadr_period / 1000.0;
        EXPECT_NEAR(static_cast<double>(frames) * period_ms, asked_ms,
                    period_ms + 0.0001 * TimeUnitFactor(AdcSetting.time_unit));
    });
}

} // namespace
