// The end of a recording through the whole program: what the boards made
// before Stop is in the record, and the devices of the run end together.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/adc.h"
#include "kmx/kmx_sim_control.h"
#include "kmx/kmxapi.h"
#include "hardware_setup/menu_adc_parm.h"
#include "record_files/file.h"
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
// Or, when set, more than the boards' rings hold.
bool g_backlog_beyond_rings = false;
constexpr int kBoards = 2;
// A crate holding a KMX61, without a common start.
constexpr const char* kCrate = "vorax_driver missing\ncrate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                               "module BOX0001 1 KMX61 61001\n";
// One module of each family whose modules stream their frames.
constexpr const char* kStreamingFamilies = "module BOX0001 2 KMX7 7001\nmodule BOX0001 3 KMX5 5001\n"
                                           "module BOX0001 4 KMX3 3001\nmodule BOX0001 5 KMX60 60001\n"
                                           "module BOX0001 6 KMX62 62001\nmodule BOX0001 7 KMX63 63001\n"
                                           "module BOX0001 8 KMX41 41001\nmodule BOX0001 9 KMX42 42001\n";

std::thread::id g_window_thread;
std::atomic<bool> g_backlog_made{false};
// The frames each row had delivered when the backlog began.
std::array<std::uint64_t, MaxDevices> g_frames_before_backlog{};
bool g_stop_pressed = false;
// The backlog the next run makes, and whether it makes the boards' rings
// overrun instead while they are read at the end.
std::uint64_t g_backlog_ns = kBacklogNs;
bool g_overrun_at_end = false;
bool g_overrun_made = false;
// How long every device records before the backlog.
double g_seconds_before_backlog = 1.0;
// What befalls the devices as the backlog begins, if anything.
void (*g_before_stop)() = nullptr;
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
        if (frames * d.kadr_period < g_seconds_before_backlog * 1e6) return false;
    }
    return true;
}

// The time the longest of the boards' rings holds.
std::uint64_t RingsTimeNs()
{
    double longest_s = 0.0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        const double frames = 2.0 * VoraxState.ring_half[r] / d.nch;
        longest_s = std::max(longest_s, frames * d.kadr_period / 1e6);
    }
    return static_cast<std::uint64_t>(longest_s * 1e9);
}

// Whether the boards' ends are taken: the input has ended and their rings
// are read up to them.
bool BoardsEnding()
{
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run && VoraxState.ending[r]) return true;
    return false;
}

// Asked by the acquisition thread between two of its blocks: once every
// board has delivered a second, the boards run on for half a second while
// the thread reads nothing, until the user has pressed Stop.
int MakeABacklogBeforeStop()
{
    if (std::this_thread::get_id() != g_window_thread && !g_backlog_made.load() && EveryRowDeliveredASecond()) {
        for (int r = 0; r < DevicesN; ++r)
            g_frames_before_backlog[static_cast<std::size_t>(r)] =
                static_cast<std::uint64_t>(PointsInputedArray[r].load()) /
                static_cast<std::uint64_t>(std::max(DevicesTree[r].nch, 1));
        const std::uint64_t backlog = g_backlog_beyond_rings ? RingsTimeNs() + kBacklogNs : g_backlog_ns;
        if (g_before_stop) g_before_stop();
        util::AdvanceManualClock(backlog);
        sim::AdvanceClockNs(backlog);
        g_backlog_made = true;
        while (StopEvent.load() == 0) std::this_thread::yield();
    }
    if (std::this_thread::get_id() != g_window_thread && g_overrun_at_end && !g_overrun_made && BoardsEnding()) {
        // The boards' ends are taken, and more than their rings hold passes
        // before the thread reads on.
        util::AdvanceManualClock(RingsTimeNs() + kBacklogNs);
        sim::AdvanceClockNs(RingsTimeNs() + kBacklogNs);
        g_overrun_made = true;
    }
    return g_show_at_write ? g_show_at_write() : 1;
}

// The boards' rings are watched on the program's clock, which the
// interface thread's waits move on while the boards' clock is paced: a
// reader the machine keeps from reading is given the time to read again
// before a quarter of a ring has passed on the program's clock.
testing_support::ReaderWithinReach g_reader;
void KeepTheReadersWithinTheirRings()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        const double ring_frames = 2.0 * VoraxState.ring_half[r] / d.nch;
        g_reader.Keep(r, static_cast<std::uint64_t>(ring_frames * d.kadr_period * 1000.0 / 4.0));
    }
}

// The interface thread's wait: the clock is paced until the backlog is
// made, then the user presses Stop, and the clock stands.
void PaceThenStop(int)
{
    if (g_started_ns == 0) g_started_ns = sim::NowNs(); // the boards started, and the clock has stood since
    if (!g_backlog_made.load()) {
        KeepTheReadersWithinTheirRings();
        return PaceModules();
    }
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

class RunEndTest : public ProgramTest {
protected:
    // Records the U72B and the U72 through the program's start until the
    // backlog is made and Stop pressed; the status line and lamp as the run
    // left them.
    void RecordTheBoardsUntilStop(bool backlog_beyond_rings, int told = -1)
    {
        for (const char* file : {"u72m.bio", "u72.bio"})
            fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / file, dir_ / file);
        testing_support::UseScenario("vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n");
        RecordUntilStop(backlog_beyond_rings, told >= 0 ? told : backlog_beyond_rings ? 1 : 0);
    }

    // The same for the simulated devices in use; `told`: the boxes the run's
    // end is expected to show.
    void RecordUntilStop(bool backlog_beyond_rings, int told)
    {
        g_frames_before_backlog.fill(0);
        g_overrun_made = false;
        g_window_thread = std::this_thread::get_id();
        g_backlog_made = false;
        g_backlog_beyond_rings = backlog_beyond_rings;
        g_stop_pressed = false;
        g_started_ns = g_stopped_ns = 0;
        g_reader.Forget();
        const std::int32_t buffer_ms = VoraxBufferSizeMs;
        AdcCalls.chart_thread = PaceThenStop;
        RunCalls.update_chanel_menu = [] {
            GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status);
            GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_lamp);
            PostDeferredCall(CloseMainWindow, nullptr);
        };
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        for (int n = 0; n < told; ++n) uitest::AnswerMessage(); // what the run tells of its end
        StartUpCalls.open_devices_at_start_up = OpenTheBoardsForALongRun;
        EXPECT_EQ(Run({"start"}), 0);
        g_before_stop = nullptr;
        g_seconds_before_backlog = 1.0;
        g_backlog_ns = kBacklogNs;
        g_overrun_at_end = false;
        kmxsim::ClearFaults();
        if (AdcCalls.show_at_write == MakeABacklogBeforeStop) AdcCalls.show_at_write = g_show_at_write;
        VoraxBufferSizeMs = buffer_ms;
        g_backlog_beyond_rings = false;
    }
};

// The U72B and the U72 hold half a second of samples in their drivers'
// rings when Stop is pressed: each record ends with the last frame its
// board made before Stop, both records are as long, and the run is told as
// the success it is.
TEST_F(RunEndTest, SamplesABoardMadeBeforeStopAreRecordedAndTheBoardsEndTogether)
{
    RecordTheBoardsUntilStop(false);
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

// The boards made more than their rings hold while the acquisition thread
// read nothing, and the user pressed Stop before it asked them again: their
// records lack the overwritten samples, which the run must tell, never
// pass off as a success.
TEST_F(RunEndTest, ABoardWhoseRingOverranBeforeStopIsToldNotASuccess)
{
    RecordTheBoardsUntilStop(true);
    ASSERT_TRUE(g_stop_pressed);

    const std::string success = Msg(Run3String);
    EXPECT_NE(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_NE(g_lamp, RunLampOk);
}

// The boards' ends are taken at Stop, and more than their rings hold passes
// before the thread reads the second one up to its end: the samples it
// made before Stop were overwritten unread, which the run must tell, never
// pass off as a success.
TEST_F(RunEndTest, ABoardWhoseRingOverranWhileItWasReadAfterStopIsToldNotASuccess)
{
    g_overrun_at_end = true;
    RecordTheBoardsUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_TRUE(g_overrun_made);

    const std::string success = Msg(Run3String);
    EXPECT_NE(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_NE(g_lamp, RunLampOk);
}

// Crate modules of two families hold half a second of frames when Stop is
// pressed: the record of each takes them, up to the last frame its module
// made before Stop, the modules' records are as long, and the run is told
// as the success it is.
TEST_F(RunEndTest, FramesCrateModulesMadeBeforeStopAreRecordedAndTheModulesEndTogether)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);

    std::vector<double> seconds;
    std::vector<double> frame_s;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        SCOPED_TRACE(d.serial);
        const fs::path par = dir_ / (std::string("test") + d.file_suffix + ".par");
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        const auto backlog = static_cast<std::uint64_t>(static_cast<double>(kBacklogNs) / (d.kadr_period * 1000.0));
        EXPECT_GE(ReadParTemp.kadrs_inputed, g_frames_before_backlog[static_cast<std::size_t>(r)] + backlog)
            << "frames the module made before Stop";
        seconds.push_back(static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6);
        frame_s.push_back(ReadParTemp.kadr_period / 1e6);
    }
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_LE(std::abs(seconds[0] - seconds[1]), frame_s[0] + frame_s[1]) << "the modules end together";
    const std::string success = Msg(Run3String);
    EXPECT_EQ(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampOk);
}

// The records of the last run, as their parameter files give them.
struct RecordLength {
    int row = -1;
    std::string serial;
    std::uint64_t frames = 0;
    double seconds = 0.0;
    double frame_s = 0.0;
};

std::vector<RecordLength> RecordsOfTheRun(const fs::path& dir)
{
    std::vector<RecordLength> records;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        const fs::path par = dir / (std::string("test") + d.file_suffix + ".par");
        EXPECT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        records.push_back(RecordLength{r, d.serial, ReadParTemp.kadrs_inputed,
                                       static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6,
                                       ReadParTemp.kadr_period / 1e6});
    }
    return records;
}

// Every record of `records` keeps the frames its module made before the
// backlog and the `backlog_ns` of the backlog, and it ends with each of
// the others, within two frames of each (a module's frame period is stated
// rounded: a ten-thousandth of the length is in that too).
void ExpectTheFramesMadeBeforeStopAndOneEnd(const std::vector<RecordLength>& records, std::uint64_t backlog_ns)
{
    for (const RecordLength& a : records) {
        SCOPED_TRACE(a.serial);
        const std::uint64_t backlog = static_cast<std::uint64_t>(static_cast<double>(backlog_ns) / 1e9 / a.frame_s);
        EXPECT_GE(a.frames, g_frames_before_backlog[static_cast<std::size_t>(a.row)] + backlog)
            << "frames the module made before Stop";
        for (const RecordLength& b : records)
            EXPECT_LE(std::abs(a.seconds - b.seconds), 2 * (a.frame_s + b.frame_s) + 1e-4 * a.seconds)
                << "the end of " << b.serial;
    }
}

// A module of every family that streams holds half a second of frames
// when Stop is pressed: each record keeps every frame its module made
// before Stop, and all end together, within a frame of each other at either
// end, whatever order they are read in. The run is the success it is.
TEST_F(RunEndTest, EveryStreamingFamilyEndsWithTheFramesItMadeBeforeStop)
{
    testing_support::UseScenario(std::string(kCrate) + kStreamingFamilies);
    // Enough of the KMX41's slow frames for a record.
    g_seconds_before_backlog = 5.0;
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 9u);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, kBacklogNs);
    const std::string success = Msg(Run3String);
    EXPECT_EQ(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampOk);
}

// The KMX7's link stops answering half a second before Stop, too short a
// time to take it for lost: its record lacks the end of the run. The run
// names it with how much shorter its record is and is no success.
TEST_F(RunEndTest, AModuleThatEndedInputEarlyIsNamedAndTheRunIsNoSuccess)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    g_before_stop = [] { kmxsim::FailCall("7001", "KMX_Recv", KMX_ERR_COMMAND); };
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const double shorter_s = std::abs(records[0].seconds - records[1].seconds);
    EXPECT_GE(shorter_s, kBacklogNs / 1e9);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX7 (7001)"), std::string::npos) << told;
    EXPECT_EQ(told.find("61001"), std::string::npos) << "the module that recorded to the end is not named: " << told;
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.2f", shorter_s);
    EXPECT_NE(told.find(shorter), std::string::npos) << "how much shorter: " << told;
    const std::string recorded = Msg(Run21String);
    EXPECT_EQ(g_status.substr(0, recorded.find(" %.2f")), recorded.substr(0, recorded.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// A KMX61 holds more frames at Stop than one of its reads takes (two
// minutes of them): they are read on to its end, so that its record keeps
// every frame made before Stop and ends with the KMX7's.
TEST_F(RunEndTest, AModuleBacklogLongerThanOneReadIsReadToItsEnd)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    g_backlog_ns = 120'000'000'000;
    const std::uint64_t backlog_ns = g_backlog_ns;
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, backlog_ns);
    const std::string success = Msg(Run3String);
    EXPECT_EQ(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampOk);
}

} // namespace
