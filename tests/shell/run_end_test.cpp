// The end of a recording through the whole program: what the boards made
// before Stop is in the record, and the devices of the run end together.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "engine/adc.h"
#include "board/wvorax_sim_control.h"
#include "engine/adc_blocks.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "kmx/kmx_sim_control.h"
#include "kmx/kmxapi.h"
#include "rx/rx_sim_control.h"
#include "hardware_setup/menu_adc_parm.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "shared/language.h"
#include "shared/var.h"
#include "tests/support/let_program_run.h"
#include "tests/support/program_fixture.h"
#include "platform/utility/clock.h"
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
// Held while one thread moves the devices' clock on, so that the window's
// pacing never slips a step into the backlog the acquisition thread makes.
std::mutex g_clock_lock;
std::atomic<bool> g_backlog_made{false};
// The frames each row had delivered when the backlog began.
std::array<std::uint64_t, MaxDevices> g_frames_before_backlog{};
bool g_stop_pressed = false;
// The backlog the next run makes, and whether it makes the boards' rings
// overrun instead while they are read at the end.
std::uint64_t g_backlog_ns = kBacklogNs;
bool g_overrun_at_end = false;
std::atomic<bool> g_overrun_made{false};
// The run's set length; the runs of these tests end on Stop long before.
double g_run_length_ms = 600'000.0;
// How long every device records before the backlog.
double g_seconds_before_backlog = 1.0;
// The boards' frame period, µs (the modules' stays 100).
double g_board_period_us = 100.0;
// The common start the crates of the next run are set to (0: none).
int g_crate_sync_mode = 0;
// What befalls the devices as the backlog begins, if anything.
void (*g_before_stop)() = nullptr;
// When set, the acquisition thread reads on after the backlog, and the user
// presses Stop only once this holds.
bool (*g_stop_when)() = nullptr;
// The boards' clock when they started and when Stop was pressed.
std::uint64_t g_started_ns = 0;
std::uint64_t g_stopped_ns = 0;
int (*g_show_at_write)() = nullptr;
std::string g_status;
int g_lamp = 0;
// Whether the user presses Stop once the backlog is made; without it the
// run must end by itself.
bool g_press_stop = true;
// Whether the user closes the program there instead.
bool g_close_at_stop = false;
// The acquisition thread has made the backlog and waits for Stop (its own).
thread_local bool g_waiting_for_stop = false;
// When set, the acquisition thread waits for Stop only on a pass that finds
// no read left to its reader, and the user presses Stop only once it waits:
// every device's end is then taken at once. (A busy machine can keep a
// reader from the processor past the moment a read is left to it, just
// before the wait, and the device's end would be taken after the others'.)
bool g_stop_with_no_read_held = false;
std::atomic<bool> g_thread_waits_for_stop{false};
// The time each block served after the backlog takes, the devices' clocks
// running on meanwhile: the reading stays behind the devices to the end.
std::uint64_t g_serve_ns = 0;
// The crate modules' streams as the run's end left them, by serial.
std::vector<std::pair<std::string, kmxsim::StreamEnd>> g_stream_ends;
// Run on the interface thread once the run has told its end, before the
// program closes; null when nothing is.
void (*g_when_the_run_has_told)() = nullptr;
// The status line as Stop was pressed, and the device whose progress it
// tells.
std::string g_status_at_stop;
std::string g_progress_of_at_stop;
// The action of the run whose length on the program's clock a test
// measures: from the Start's first late call to the window's first wait
// after it, or from the press of Stop to the run's end told.
enum class TimedAction { None, Start, Stop };
TimedAction g_timed_action = TimedAction::None;
std::atomic<std::uint64_t> g_action_began_ns{0};
std::atomic<std::uint64_t> g_action_over_ns{0};

// Whether every device of the run has delivered g_seconds_before_backlog;
// one whose start was given up delivers nothing.
// Whether a crate's common start was given up: its synchronised modules
// deliver nothing by design.
bool ACommonStartGivenUp()
{
    for (int r = 0; r < DevicesN; ++r)
        if (CommonStartUnanswered(r)) return true;
    return false;
}

bool EveryRowDeliveredASecond()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0 || DeviceStartUnanswered(r) || (d.crate_synchronised && ACommonStartGivenUp()))
            continue;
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

// Whether the boards' ends are taken, every one (each on a thread of its
// own): the input has ended and their rings are read up to them.
bool BoardsEnding()
{
    bool any = false;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].in_run || !IsBoardFamilyCode(CatalogueOf(DevicesTree[r]).type_code)) continue;
        if (!VoraxState.ending[r].load()) return false;
        any = true;
    }
    return any;
}

// Whether the input of every device of the run has been ended: the crate
// modules' streams stopped, the boards' ends taken. The acquisition
// thread's to ask (the boards' state is its own); it tells the window
// through g_inputs_ended.
std::atomic<bool> g_inputs_ended{false};
bool EveryInputEnded()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        const std::int32_t code = CatalogueOf(d).type_code;
        if (IsCrateModuleCode(code) && kmxsim::StreamEndOf(d.serial).stop_ns == 0) return false;
        if (IsBoardFamilyCode(code) && !VoraxState.ending[r]) return false;
    }
    return true;
}

// The boards' ends are taken after Stop: the acquisition thread has served
// a block of theirs since (MakeABacklogBeforeStop tells).
std::atomic<bool> g_boards_ending{false};

// Whether every board's end is taken and it is read up to it, to less than
// a frame. The acquisition thread's to ask (the reading side is its own);
// it tells through g_boards_read_to_their_ends.
std::atomic<bool> g_boards_read_to_their_ends{false};
// Each board read up to its end, as the acquisition thread saw it.
std::array<std::atomic<bool>, MaxDevices> g_board_read_to_its_end{};
bool BoardReadToItsEnd(int r)
{
    // A board whose read is held is its read's thread's meanwhile.
    if (DeviceCallPending(r) || !VoraxState.ending[r].load()) return false;
    const std::uint32_t ring = 2 * VoraxState.ring_half[r];
    return ring != 0 && (VoraxState.end_index[r] + ring - VoraxState.read_index[r]) % ring <
                            static_cast<std::uint32_t>(DevicesTree[r].nch);
}
bool BoardsReadToTheirEnds()
{
    bool any = false;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || !IsBoardFamilyCode(CatalogueOf(d).type_code)) continue;
        if (!BoardReadToItsEnd(r)) return false;
        any = true;
    }
    return any;
}

// Asked by the acquisition thread between two of its blocks: once every
// board has delivered a second, the boards run on for half a second while
// the thread reads nothing, until the user has pressed Stop.
int MakeABacklogBeforeStop()
{
    const std::scoped_lock clock(g_clock_lock);
    if (std::this_thread::get_id() != g_window_thread && StopEvent.load() != 0 && EveryInputEnded())
        g_inputs_ended = true;
    if (std::this_thread::get_id() != g_window_thread && !g_backlog_made.load() && EveryRowDeliveredASecond()) {
        for (int r = 0; r < DevicesN; ++r)
            g_frames_before_backlog[static_cast<std::size_t>(r)] =
                static_cast<std::uint64_t>(PointsInputedArray[r].load()) /
                static_cast<std::uint64_t>(std::max(DevicesTree[r].nch, 1));
        const std::uint64_t backlog = g_backlog_beyond_rings ? RingsTimeNs() + kBacklogNs : g_backlog_ns;
        if (g_before_stop) g_before_stop();
        sim::AdvanceClockNs(backlog);
        g_backlog_made = true;
        g_waiting_for_stop = g_press_stop && g_stop_when == nullptr;
    } else if (std::this_thread::get_id() != g_window_thread && g_backlog_made.load() && g_serve_ns > 0 &&
               (StopEvent.load() == 0 || g_inputs_ended.load())) {
        // Not while the devices' end calls are under way: they take
        // microseconds, however long a block takes to serve.
        sim::AdvanceClockNs(g_serve_ns);
    }
    if (std::this_thread::get_id() != g_window_thread && StopEvent.load() != 0 && BoardsEnding()) g_boards_ending = true;
    if (std::this_thread::get_id() != g_window_thread && StopEvent.load() != 0 && BoardsReadToTheirEnds())
        g_boards_read_to_their_ends = true;
    if (std::this_thread::get_id() != g_window_thread && StopEvent.load() != 0) {
        for (int r = 0; r < DevicesN; ++r)
            if (BoardReadToItsEnd(r)) g_board_read_to_its_end[static_cast<std::size_t>(r)] = true;
    }
    return g_show_at_write ? g_show_at_write() : 1;
}

// The interface thread's waits since the backlog was made: it presses Stop
// in the first of them, so many more without a Stop are a fault.
std::atomic<int> g_waits_since_backlog{0};
constexpr int kWaitsToPressStop = 1000;

// The acquisition thread reads nothing more until the user has pressed Stop.
// A Stop that does not come within the interface thread's next waits (or,
// should that thread wait no more, within a minute) fails the test, and the
// run is stopped so that it ends.
int MakeABacklogThenWaitForStop()
{
    const int show = MakeABacklogBeforeStop();
    if (!g_waiting_for_stop) return show;
    if (g_stop_with_no_read_held && AnyReadHeld()) return show; // served on this pass: waits on the next
    g_waiting_for_stop = false;
    g_thread_waits_for_stop = true;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (StopEvent.load() == 0) {
        if (g_waits_since_backlog.load() >= kWaitsToPressStop || std::chrono::steady_clock::now() > guard) {
            ADD_FAILURE() << "Stop was not pressed within " << g_waits_since_backlog.load()
                          << " waits of the interface thread after the backlog";
            StopEvent = 1;
            break;
        }
        testing_support::LetTheProgramRun();
    }
    return show;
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


// Whether, after Stop, the interface thread's waits are held until the
// boards' ends are taken: each of those waits moves the program's clock on,
// by which the run judges whether a device's end call answered in time,
// where a real wait would take microseconds.
bool g_hold_window_until_boards_end = false;
void HoldUntilTheBoardsEnd()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_hold_window_until_boards_end && !g_boards_ending.load() && complete.load() == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The serial of the board whose end call makes its ring overrun.
constexpr const char* kOverrunSerial = "72002";

// A position call of that board's: while its end call is under way (and
// only then), more than the boards' rings hold passes before it answers,
// once. What the board made before Stop is written over before it can be
// read, whatever the reader did with the other board meanwhile.
void PassTheRingsInTheEndCall(std::uint32_t)
{
    for (int r = 0; r < DevicesN; ++r) {
        if (std::string(DevicesTree[r].serial) != kOverrunSerial || !DeviceCallPending(r)) continue;
        if (g_overrun_made.exchange(true)) return;
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(RingsTimeNs() + kBacklogNs);
    }
}

// The interface thread's wait: the clock is paced until the backlog is
// made, then the user presses Stop, and the clock stands.
// A run of a set length whose clock stands for good (a row that never
// delivers what the clock made holds it) fails the test after this long,
// and is stopped so that it ends.
constexpr auto kSetLengthGuard = std::chrono::minutes(2);
std::chrono::steady_clock::time_point g_run_began{};

void PaceThenStop(int)
{
    if (!g_press_stop && StopEvent.load() == 0 && std::chrono::steady_clock::now() - g_run_began > kSetLengthGuard) {
        ADD_FAILURE() << "the run never reached its length";
        StopEvent = 1;
    }
    if (g_started_ns == 0) g_started_ns = sim::NowNs(); // the boards started, and the clock has stood since
    if (g_timed_action == TimedAction::Start && g_action_began_ns.load() != 0 && g_action_over_ns.load() == 0)
        g_action_over_ns = util::MonotonicNs();
    if (g_stop_pressed) HoldUntilTheBoardsEnd(); // not holding the clock: the acquisition thread takes it
    // Not while the acquisition thread waits for Stop: it reads nothing then.
    if (!g_backlog_made.load() || g_stop_pressed || !g_press_stop) KeepTheReadersWithinTheirRings();
    const std::scoped_lock clock(g_clock_lock);
    if (!g_backlog_made.load()) return PaceModules();
    ++g_waits_since_backlog;
    // The devices' clock runs on after Stop, once the thread has seen it
    // and taken their ends: a step of the paced clock is a tenth of a
    // second, where the thread takes a few microseconds.
    if (StopEvent.load() != 0 && complete.load() == 0 && !g_inputs_ended.load()) return;
    if (!g_press_stop || g_stop_pressed) return testing_support::PaceModulesOnAfterStop(g_sim_ms);
    if (g_stop_when && !g_stop_when()) return;
    if (g_stop_with_no_read_held && !g_thread_waits_for_stop.load()) return;
    g_stopped_ns = sim::NowNs();
    if (g_timed_action == TimedAction::Stop) g_action_began_ns = util::MonotonicNs();
    g_stop_pressed = true;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status_at_stop);
    g_progress_of_at_stop = InputReferenceRow() >= 0 ? DevicesTree[InputReferenceRow()].serial : "";
    if (g_overrun_at_end) {
        sim::vorax::OnLateAnswer(PassTheRingsInTheEndCall);
        sim::vorax::SlowPosition(1, 1);
    }
    if (g_close_at_stop)
        uitest::RequestClose(panelHandle);
    else
        uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU);
}

// The window's events, as start-up serves them, counted: how often the
// program let the user's window answer.
void (*g_process_events)() = nullptr;
std::atomic<int> g_window_served{0};
void ServeTheWindowCounted()
{
    g_window_served.fetch_add(1);
    if (g_process_events) g_process_events();
}

void NoteTheOtherRows();

void OpenTheBoardsForALongRun(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_run_length_ms;
    // Two channels at 10 000 frames a second, handed over in steps of
    // 50 ms at most: the half second fits the rings many times.
    VoraxBufferSizeMs = 50;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        d.chan_on[0] = d.chan_on[1] = 1;
        d.kadr_period = IsBoardFamilyCode(CatalogueOf(d).type_code) ? g_board_period_us : 100.0;
        TestAndCorrectRate1(r);
        if (CatalogueOf(d).kind == KindCrate) d.sync_mode = g_crate_sync_mode;
    }
    NoteTheOtherRows();
    CheckDeviceTreeVars();
    g_show_at_write = AdcCalls.show_at_write;
    AdcCalls.show_at_write = MakeABacklogThenWaitForStop;
    g_process_events = AdcCalls.process_events;
    AdcCalls.process_events = ServeTheWindowCounted;
}

class RunEndTest : public ProgramTest {
protected:
    // The simulated devices of `scenario`, among them a U72B and a U72,
    // whose converters' files lie beside the record as the program expects.
    void UseScenarioWithTheBoards(std::string_view scenario)
    {
        for (const char* file : {"u72m.bio", "u72.bio"})
            fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / file, dir_ / file);
        testing_support::UseScenario(scenario);
    }

    // Records the U72B and the U72 through the program's start until the
    // backlog is made and Stop pressed; the status line and lamp as the run
    // left them.
    void RecordTheBoardsUntilStop(bool backlog_beyond_rings, int told = -1)
    {
        UseScenarioWithTheBoards("vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n");
        RecordUntilStop(backlog_beyond_rings, told >= 0 ? told : backlog_beyond_rings ? 1 : 0);
    }

    // The same for the simulated devices in use; `told`: the boxes the run's
    // end is expected to show.
    // Records until Stop, `calls` late calls answering together once every
    // one of them is under way; the text of the box the run's end told
    // ("" when it told none, a failure).
    std::string RecordWithLateCallsTold(int calls);

    void RecordUntilStop(bool backlog_beyond_rings, int told)
    {
        g_frames_before_backlog.fill(0);
        g_overrun_made = false;
        g_window_thread = std::this_thread::get_id();
        g_backlog_made = false;
        g_waits_since_backlog = 0;
        g_inputs_ended = false;
        g_boards_read_to_their_ends = false;
        for (auto& read : g_board_read_to_its_end) read = false;
        g_backlog_beyond_rings = backlog_beyond_rings;
        g_stop_pressed = false;
        g_run_began = std::chrono::steady_clock::now();
        g_started_ns = g_stopped_ns = 0;
        g_reader.Forget();
        const std::int32_t buffer_ms = VoraxBufferSizeMs;
        AdcCalls.chart_thread = PaceThenStop;
        g_stream_ends.clear();
        RunCalls.update_chanel_menu = [] {
            if (g_when_the_run_has_told) g_when_the_run_has_told();
            for (int r = 0; r < DevicesN; ++r)
                if (DevicesTree[r].in_run && IsCrateModuleCode(CatalogueOf(DevicesTree[r]).type_code))
                    g_stream_ends.emplace_back(DevicesTree[r].serial, kmxsim::StreamEndOf(DevicesTree[r].serial));
            GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status);
            GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_lamp);
            PostDeferredCall(CloseMainWindow, nullptr);
        };
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        for (int n = 0; n < told; ++n) uitest::AnswerMessage(); // what the run tells of its end
        StartUpCalls.open_devices_at_start_up = OpenTheBoardsForALongRun;
        EXPECT_EQ(Run({"start"}), 0);
        g_when_the_run_has_told = nullptr;
        g_timed_action = TimedAction::None;
        g_crate_sync_mode = 0;
        g_before_stop = nullptr;
        g_stop_when = nullptr;
        g_stop_with_no_read_held = false;
        g_thread_waits_for_stop = false;
        g_hold_window_until_boards_end = false;
        g_seconds_before_backlog = 1.0;
        g_backlog_ns = kBacklogNs;
        if (g_overrun_at_end) {
            sim::vorax::SlowPosition(1, 0);
            sim::vorax::OnLateAnswer(nullptr);
        }
        g_overrun_at_end = false;
        g_press_stop = true;
        g_close_at_stop = false;
        g_run_length_ms = 600'000.0;
        g_serve_ns = 0;
        g_board_period_us = 100.0;
        kmxsim::ClearFaults();
        if (AdcCalls.show_at_write == MakeABacklogThenWaitForStop) AdcCalls.show_at_write = g_show_at_write;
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

// More than the boards' rings hold passes after Stop while the U72's end
// call is under way, before the thread can read it up to its end: the
// samples it made before Stop were overwritten unread, which the run must
// tell, never pass off as a success. Rings of some six seconds: the call
// answers within the time the program waits for it.
TEST_F(RunEndTest, ABoardWhoseRingOverranWhileItsEndWasTakenIsToldNotASuccess)
{
    g_overrun_at_end = true;
    g_board_period_us = 10.0;
    UseScenarioWithTheBoards("vorax_board 0 U72B 72001 buffer=1250000\nvorax_board 1 U72 72002 buffer=1250000\n");
    RecordUntilStop(false, 1);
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

struct RecordLength {
    int row = -1;
    std::string serial;
    std::uint64_t frames = 0;
    double seconds = 0.0;
    double frame_s = 0.0;
};

// The records of the last run, as their parameter files give them: of
// every device of the run, or of those `recorded` names.
std::vector<RecordLength> RecordsOfTheRun(const fs::path& dir, bool (*recorded)(const DeviceTreeStr&) = nullptr)
{
    std::vector<RecordLength> records;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0 || (recorded != nullptr && !recorded(d))) continue;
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

// The text of the run's last box, and whether the status line and lamp
// tell a failure.
void ExpectAFailureToldIn(const std::string& told)
{
    const std::string failed = Msg(Run5String);
    EXPECT_EQ(g_status, failed) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// The run took place and its record stands, but its status line says
// `status` (its "%.2f" length aside) and the lamp is the failed run's.
void ExpectRecordedButTold(const char* const (&status)[2])
{
    const std::string text = Msg(status);
    EXPECT_EQ(g_status.substr(0, text.find(" %.2f")), text.substr(0, text.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

void ExpectASuccess()
{
    const std::string success = Msg(Run3String);
    EXPECT_EQ(g_status.substr(0, success.find(" %.2f")), success.substr(0, success.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampOk);
}

// "%.2f" of `seconds`, as the run's boxes give a length.
std::string TwoDecimals(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// The fixed words of a device text after its name and serial, up to its
// first figure: what tells one cause from another.
std::string CauseWords(const char* const (&table)[2])
{
    const std::string text = Msg(table);
    const std::size_t from = text.find("(%s)") + 4;
    return text.substr(from, text.find('%', from) - from);
}

// A device text of one figure (a record's length, a lateness) from after
// the device's name and serial to its end: the words on both sides of the
// figure tell the cause, a late start from a late end or a loss.
std::string ToldCause(const char* const (&table)[2], double seconds)
{
    const std::string text = Msg(table);
    return CauseWords(table) + TwoDecimals(seconds) + text.substr(text.find("%.2f") + 4);
}

// The KMX7's link stops answering half a second before Stop, too short a
// time to take it for lost while the input runs: at the end its receives
// still fail, so it is told as lost, with how much shorter its record is,
// and the run is no success. The KMX61 that recorded to the end is not
// named.
TEST_F(RunEndTest, AModuleWhoseLinkFailsBeforeStopIsToldLostWithWhatItLacks)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    g_before_stop = [] { kmxsim::FailCall("7001", "KMX_Recv", KMX_ERR_COMMAND); };
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const double shorter_s = std::abs(records[0].seconds - records[1].seconds);
    // The link failed within a frame of the half second's start.
    EXPECT_GE(shorter_s, kBacklogNs / 1e9 - records[0].frame_s - records[1].frame_s);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX7 (7001)"), std::string::npos) << told;
    EXPECT_EQ(told.find("61001"), std::string::npos) << "the module that recorded to the end is not named: " << told;
    EXPECT_NE(told.find(TwoDecimals(shorter_s)), std::string::npos) << "how much shorter: " << told;
    ExpectAFailureToldIn(told);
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

// The devices of the default set's kinds: two boards and two crate modules.
constexpr const char* kBoardsAndModules = "crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                                          "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\n"
                                          "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n";

// Every crate module's stream was stopped at one moment, and its record
// holds every whole frame it made up to that moment and nothing made after.
void ExpectTheModulesEndedAtOneMoment(const std::vector<RecordLength>& records)
{
    ASSERT_FALSE(g_stream_ends.empty());
    const std::uint64_t stop_ns = g_stream_ends.front().second.stop_ns;
    for (const auto& [serial, end] : g_stream_ends) {
        SCOPED_TRACE(serial);
        EXPECT_NE(end.stop_ns, 0u) << "the module's input was ended";
        EXPECT_EQ(end.stop_ns, stop_ns) << "every module's input ended at one moment";
        for (const RecordLength& r : records) {
            if (r.serial == serial) {
                EXPECT_EQ(r.frames, end.frames) << "the frames made up to the end, no more";
            }
        }
    }
}

// The reading is two minutes behind the devices when Stop is pressed, more
// than a read of a module takes, and each block then takes 20 ms to serve
// while the devices run on: every record ends at the moment of Stop, with
// every frame made before it and none made after, and the run is the
// success it is.
TEST_F(RunEndTest, ReadingFarBehindTheDevicesEndsEveryRecordAtTheMomentOfStop)
{
    UseScenarioWithTheBoards(kBoardsAndModules);
    g_backlog_ns = 120'000'000'000;
    const std::uint64_t backlog_ns = g_backlog_ns;
    g_serve_ns = 20'000'000;
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 4u);
    ExpectTheModulesEndedAtOneMoment(records);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, backlog_ns);
    ExpectASuccess();
}

// The U72B's ring overruns while the reading is behind, and each block
// served takes 20 ms meanwhile: the run ends as soon as the loss is sure,
// the crate modules' records end at that moment together, and the box
// names the board alone, with how much shorter its record is.
TEST_F(RunEndTest, ABoardOverflowEndsEveryRecordThenAndTellsWhatTheBoardLacks)
{
    UseScenarioWithTheBoards("crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                                 "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\n"
                                 "vorax_board 0 U72B 72001\n");
    // A ring of a hundred seconds, which the modules' buffers outlast.
    g_board_period_us = 20.0;
    for (const char* serial : {"61001", "7001"}) kmxsim::SetModuleBufferWords(serial, std::uint64_t{1} << 32);
    g_press_stop = false;
    g_serve_ns = 20'000'000;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(true, 1);
    ASSERT_TRUE(g_backlog_made.load());

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 3u);
    ExpectTheModulesEndedAtOneMoment(records);
    double module_s = 0.0, board_s = 0.0;
    for (const RecordLength& r : records)
        if (r.serial == "72001")
            board_s = r.seconds;
        else
            module_s = std::max(module_s, r.seconds);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("U72B (72001)"), std::string::npos) << told;
    EXPECT_EQ(told.find("61001"), std::string::npos) << told;
    EXPECT_EQ(told.find("7001)"), std::string::npos) << told;
    EXPECT_NE(told.find(TwoDecimals(module_s - board_s)), std::string::npos) << "how much shorter: " << told;
    EXPECT_GE(module_s - board_s, RingsTimeNs() / 1e9)
        << "the board lost more than its ring; frames before the backlog: " << ::testing::PrintToString(g_frames_before_backlog)
        << ", records: " << ::testing::PrintToString([&] {
               std::vector<std::string> lines;
               for (const RecordLength& r : records) lines.push_back(r.serial + " " + std::to_string(r.frames));
               return lines;
           }());
    ExpectAFailureToldIn(told);
}

// The crate server is lost while the reading is behind, a second before
// Stop: the box tells the lost link of each module behind it, with how
// much its record lacks, and nothing else; the boards' records end
// together at Stop.
TEST_F(RunEndTest, ACrateServerLostBeforeStopIsToldOnceWithWhatItsModulesLack)
{
    UseScenarioWithTheBoards(kBoardsAndModules);
    g_before_stop = [] { kmxsim::SetServerDown("127.0.0.1", 11111, true); };
    g_backlog_ns = 1'000'000'000;
    g_serve_ns = 20'000'000;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    kmxsim::SetServerDown("127.0.0.1", 11111, false);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 4u);
    std::vector<RecordLength> boards;
    for (const RecordLength& r : records)
        if (r.serial == "72001" || r.serial == "72002") boards.push_back(r);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_LE(std::abs(boards[0].seconds - boards[1].seconds), 2 * (boards[0].frame_s + boards[1].frame_s))
        << "the boards end together";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    const double longest_s = std::max(boards[0].seconds, boards[1].seconds);
    for (const RecordLength& r : records) {
        const bool board = r.serial == "72001" || r.serial == "72002";
        SCOPED_TRACE(r.serial);
        EXPECT_EQ(told.find("(" + r.serial + ")") != std::string::npos, !board) << told;
        if (!board) {
            EXPECT_NE(told.find(TwoDecimals(longest_s - r.seconds)), std::string::npos) << "how much shorter: " << told;
        }
    }
    ExpectAFailureToldIn(told);
}

// A device that stops making samples without a word, a little before Stop,
// beside a KMX61: beyond its allowance (its frame and 0.05 s) it is named
// with its length, and the run is no success, the status line giving the
// KMX61's record as the run's length; within it, it is not. A crate
// module, a board and a high-speed device alike.
enum class ShortFamily { Module, Board, HighSpeed };

struct ShortRecordCase {
    std::uint64_t short_ns;
    bool named;
    const char* model = "KMX7";
    const char* serial = "7001";
    ShortFamily family = ShortFamily::Module;
};

class ShortRecordTest : public RunEndTest, public ::testing::WithParamInterface<ShortRecordCase> {};

TEST_P(ShortRecordTest, IsNamedOnlyBeyondItsAllowance)
{
    const ShortRecordCase c = GetParam();
    static std::string stops;
    stops = c.serial;
    switch (c.family) {
    case ShortFamily::Module:
        testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 " + c.model + " " + c.serial + "\n");
        g_before_stop = [] { kmxsim::StopMakingFrames(stops); };
        break;
    case ShortFamily::Board:
        UseScenarioWithTheBoards(std::string("crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                                                 "module BOX0001 1 KMX61 61001\nvorax_board 0 ") +
                                     c.model + " " + c.serial + "\n");
        g_before_stop = [] { sim::vorax::StopMakingSamples(0); };
        break;
    case ShortFamily::HighSpeed:
        testing_support::UseScenario(std::string(kCrate) + "rx920 " + c.serial + "\n");
        g_before_stop = [] { sim::rx::StopMakingSamples(stops); };
        break;
    }
    g_backlog_ns = c.short_ns;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, c.named ? 1 : 0);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const double shorter_s = std::abs(records[0].seconds - records[1].seconds);
    EXPECT_NEAR(shorter_s, static_cast<double>(c.short_ns) / 1e9, records[0].frame_s + records[1].frame_s);
    const auto popups = uitest::Popups();
    if (!c.named) {
        EXPECT_EQ(popups.size(), earlier + 2) << popups.back().text;
        ExpectASuccess();
        return;
    }
    ASSERT_EQ(popups.size(), earlier + 3);
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find(std::string(c.model) + " (" + c.serial + ")"), std::string::npos) << told;
    EXPECT_EQ(told.find("61001"), std::string::npos) << told;
    EXPECT_NE(told.find(TwoDecimals(shorter_s)), std::string::npos) << told;
    EXPECT_NE(told.find(std::string(c.model) + " (" + c.serial + ")" + ToldCause(Run30String, shorter_s)), std::string::npos)
        << "told as lost samples: " << told;
    const std::string recorded = Msg(Run21String);
    EXPECT_EQ(g_status.substr(0, recorded.find(" %.2f")), recorded.substr(0, recorded.find(" %.2f"))) << g_status;
    // The run's length is the record that lacks nothing, the KMX61's.
    const auto whole = std::find_if(records.begin(), records.end(), [](const RecordLength& r) { return r.serial == "61001"; });
    ASSERT_NE(whole, records.end());
    EXPECT_NE(g_status.find(TwoDecimals(whole->seconds) + " "), std::string::npos) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

INSTANTIATE_TEST_SUITE_P(RunEnd, ShortRecordTest,
                         ::testing::Values(ShortRecordCase{100'000'000, true}, ShortRecordCase{60'000'000, true},
                                           ShortRecordCase{40'000'000, false}, ShortRecordCase{30'000'000, false},
                                           ShortRecordCase{200'000'000, true, "KMX90", "90001"},
                                           ShortRecordCase{100'000'000, true, "U72B", "72001", ShortFamily::Board},
                                           ShortRecordCase{100'000'000, true, "RX920", "RX920-00117",
                                                           ShortFamily::HighSpeed}),
                         [](const auto& info) {
                             return std::string(info.param.model) + "_" + std::to_string(info.param.short_ns / 1'000'000) +
                                    "msShort";
                         });


// ---- A device whose call answers late or fails ---------------------------------

// The KMX61 whose start or stop call answers late in the tests below.
constexpr const char* kSlowSerial = "61001";
constexpr std::uint32_t kLateMs = 1500;

// Whether every other device of the run has been started, or, once the user
// has stopped, every other crate module's stream stopped: a late answer
// waits for that, as a slow call waits while the other devices' calls go
// on, and only then lets its time pass.
bool EveryOtherCallAnswered()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || std::string(d.serial) == kSlowSerial) continue;
        if (RowStartPending[static_cast<std::size_t>(r)].load()) return false;
        if (StopEvent.load() != 0 && IsCrateModuleCode(CatalogueOf(d).type_code) &&
            kmxsim::StreamEndOf(d.serial).stop_ns == 0)
            return false;
        if (StopEvent.load() != 0 && IsBoardFamilyCode(CatalogueOf(d).type_code) && !VoraxState.ending[r].load())
            return false;
    }
    return true;
}

// The slow call's answer: the devices' and the program's clocks move on by
// its delay once the other calls have answered.
void AnswerLateOnTheTestsClocks(std::uint32_t ms)
{
    for (int wait = 0; wait < 10'000 && !EveryOtherCallAnswered(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// The simulated crate modules' late calls answer through `answer` while it
// stands.
class LateAnswersBy {
public:
    explicit LateAnswersBy(void (*answer)(std::uint32_t ms)) { kmxsim::OnLateAnswer(answer); }
    ~LateAnswersBy() { kmxsim::OnLateAnswer(nullptr); }
    LateAnswersBy(const LateAnswersBy&) = delete;
    LateAnswersBy& operator=(const LateAnswersBy&) = delete;
};

// The same reading far behind, a KMX60 beside the others whose stop after
// its end answers 0.5 s late: the many seconds spent reading every device
// up to its end are the program's own work, not a wait for any device, so
// the stop still has what is left of its limit, and the run is the success
// it is.
TEST_F(RunEndTest, ReadingFarBehindLeavesTheStopsTheirWait)
{
    UseScenarioWithTheBoards(std::string(kBoardsAndModules) + "module BOX0001 3 KMX60 60001\n");
    g_backlog_ns = 120'000'000'000;
    g_serve_ns = 20'000'000;
    g_before_stop = [] { kmxsim::SlowCall("60001", "KMX60_ClearBuffer", 500); };
    const LateAnswersBy late_answers(AnswerLateOnTheTestsClocks);
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);
    ExpectASuccess();
}

struct LateCallCase {
    const char* call;
    const char* const (*text)[2]; // how the KMX61's record is told
    const char* name;
    // An end later than the boards' rings last (and half a second), not
    // kLateMs: the boards are read meanwhile, or they overrun.
    bool beyond_the_rings = false;
};

// How late the slow call of the run answered, ns.
std::atomic<std::uint64_t> g_late_ns{0};

// The slow end call's answer, later than the boards' rings last, once the
// boards are read up to their ends: the reader reads them while the end
// call is pending, or their rings overrun.
void AnswerLaterThanTheRings(std::uint32_t)
{
    for (int wait = 0; wait < 10'000 && !EveryOtherCallAnswered(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int wait = 0; wait < 10'000 && !g_boards_read_to_their_ends.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::scoped_lock clock(g_clock_lock);
    g_late_ns = RingsTimeNs() + kBacklogNs;
    sim::AdvanceClockNs(g_late_ns);
}

class LateCallTest : public RunEndTest, public ::testing::WithParamInterface<LateCallCase> {};

// The KMX61's start or stop call answers a second and a half late, and the
// module acts only then: no other device's start or end waits for it, so
// the boards and the KMX7 record together, and the KMX61 alone is named,
// with how late its start answered, or how far its record runs on past the
// end of the input (a late end).
TEST_P(LateCallTest, DelaysNoOtherDeviceAndNamesTheSlowOne)
{
    const LateCallCase c = GetParam();
    // Rings of some six seconds where the call answers later than they
    // last: it still answers within the time the program waits for it.
    if (c.beyond_the_rings) g_board_period_us = 10.0;
    UseScenarioWithTheBoards(c.beyond_the_rings ? "crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                                                  "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\n"
                                                  "vorax_board 0 U72B 72001 buffer=1250000\n"
                                                  "vorax_board 1 U72 72002 buffer=1250000\n"
                                                : kBoardsAndModules);
    kmxsim::SlowCall(kSlowSerial, c.call, kLateMs);
    g_late_ns = std::uint64_t{kLateMs} * 1'000'000;
    const LateAnswersBy late_answers(c.beyond_the_rings ? AnswerLaterThanTheRings : AnswerLateOnTheTestsClocks);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed) << uitest::Popups().back().text;

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 4u);
    double others_s = 0.0, slow_s = 0.0;
    std::vector<double> others;
    for (const RecordLength& r : records) {
        if (r.serial == kSlowSerial)
            slow_s = r.seconds;
        else
            others.push_back(r.seconds);
    }
    ASSERT_EQ(others.size(), 3u);
    const auto [shortest, longest] = std::minmax_element(others.begin(), others.end());
    EXPECT_LE(*longest - *shortest, 0.01) << "the boards and the KMX7 record together";
    others_s = *longest;
    EXPECT_NEAR(std::abs(slow_s - others_s), static_cast<double>(g_late_ns.load()) / 1e9, 0.01);

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX61 (61001)" + ToldCause(*c.text, std::abs(slow_s - others_s))), std::string::npos) << told;
    EXPECT_NE(told.find("KMX61 (61001)"), std::string::npos) << told;
    EXPECT_NE(told.find(TwoDecimals(std::abs(slow_s - others_s))), std::string::npos) << told;
    for (const char* other : {"72001", "72002", "7001)"}) EXPECT_EQ(told.find(other), std::string::npos) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

INSTANTIATE_TEST_SUITE_P(RunEnd, LateCallTest,
                         ::testing::Values(LateCallCase{"KMX61_Start", &Run28String, "Start"},
                                           LateCallCase{"KMX61_Stop", &Run29String, "Stop"},
                                           LateCallCase{"KMX61_Stop", &Run29String, "StopBeyondTheRings", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::atomic<bool> g_late_ends_answered{false};

// The late stop calls' answer: once the boards' ends are taken, the devices'
// and the program's clocks move on by the delay, once for all of them.
void AnswerAfterTheBoardsEnded(std::uint32_t ms)
{
    for (int wait = 0; wait < 10'000 && !g_boards_ending.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::scoped_lock clock(g_clock_lock);
    if (g_late_ends_answered.exchange(true)) return;
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// Every crate module's stop call answers a tenth of a second late, the
// module acting only then, while the boards end as the input ends: the
// three modules are named, with how far their records run on, though they
// are most of the run's devices, and the boards are not; the status line
// gives the boards' record as the run's length.
TEST_F(RunEndTest, MostDevicesEndingLateAreTheOnesNamed)
{
    UseScenarioWithTheBoards(std::string(kBoardsAndModules) + "module BOX0001 3 KMX5 5001\n");
    constexpr std::uint32_t late_ms = 100;
    const std::array<std::pair<const char*, const char*>, 3> modules = {
        {{"61001", "KMX61_Stop"}, {"7001", "KMX7_Stop"}, {"5001", "KMX5_Stop"}}};
    for (const auto& [serial, call] : modules) kmxsim::SlowCall(serial, call, late_ms);
    g_boards_ending = false;
    g_late_ends_answered = false;
    g_hold_window_until_boards_end = true;
    const LateAnswersBy late_answers(AnswerAfterTheBoardsEnded);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_TRUE(g_late_ends_answered.load());

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 5u);
    const auto seconds_of = [&records](const std::string& serial) {
        const auto it = std::find_if(records.begin(), records.end(), [&](const RecordLength& r) { return r.serial == serial; });
        return it == records.end() ? 0.0 : it->seconds;
    };
    const double board_s = seconds_of("72001");
    EXPECT_NEAR(seconds_of("72002"), board_s, 0.001) << "the boards end together";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    for (const auto& [serial, call] : modules) {
        SCOPED_TRACE(serial);
        EXPECT_NEAR(seconds_of(serial) - board_s, late_ms / 1e3, 0.001);
        const std::size_t at = told.find(std::string("(") + serial + ")");
        ASSERT_NE(at, std::string::npos) << told;
        const std::string line = told.substr(at, told.find('\n', at) - at);
        EXPECT_NE(line.find(std::string("(") + serial + ")" + ToldCause(Run29String, late_ms / 1e3)), std::string::npos)
            << line;
    }
    for (const char* board : {"72001", "72002"}) EXPECT_EQ(told.find(board), std::string::npos) << told;
    // The status line gives the run's length, the boards' record, and says
    // that input ended late, not that frames are missing.
    const std::string ended_late = Msg(Run32String);
    EXPECT_EQ(g_status.substr(0, ended_late.find(" %.2f")), ended_late.substr(0, ended_late.find(" %.2f"))) << g_status;
    EXPECT_NE(g_status.find(TwoDecimals(board_s) + " "), std::string::npos) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// The U72B's position calls fail from the moment of Stop: its end cannot be
// taken, and it is told as a device that failed, not as a short record nor
// as an overflow; the U72 that ended as asked is not named.
TEST_F(RunEndTest, ABoardWhosePositionCallsFailAtStopIsToldAsFailing)
{
    g_before_stop = [] { sim::vorax::SetFault(0, sim::vorax::Fault::Position, true); };
    const std::size_t earlier = uitest::Popups().size();
    RecordTheBoardsUntilStop(false, 1);
    sim::vorax::SetFault(0, sim::vorax::Fault::Position, false);
    ASSERT_TRUE(g_stop_pressed);

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    char lost[512];
    std::snprintf(lost, sizeof lost, Msg(Adc25String), "U72B", "72001");
    EXPECT_NE(told.find(lost), std::string::npos) << told;
    EXPECT_EQ(told.find("72002"), std::string::npos) << told;
    ExpectAFailureToldIn(told);
}

// ---- Many calls at once, and a board's late call ------------------------------

constexpr int kManyModules = 16;

// The two boards and sixteen KMX61s filling a crate.
std::string BoardsAndSixteenModules()
{
    std::string scenario = "crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                           "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n";
    for (int slot = 1; slot <= kManyModules; ++slot)
        scenario += "module BOX0001 " + std::to_string(slot) + " KMX61 " + std::to_string(61000 + slot) + "\n";
    return scenario;
}

std::atomic<int> g_calls_under_way{0};
std::atomic<int> g_calls_expected{kManyModules};
std::atomic<bool> g_late_calls_answered{false};

// Whether every call but the slow ones has answered: every other device's
// start, or once the user has stopped, every board's end and every other
// module's stop. They take microseconds, however long the slow ones wait.
bool OnlyTheSlowCallsPending()
{
    int starts_pending = 0;
    int stops_pending = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        if (RowStartPending[static_cast<std::size_t>(r)].load()) ++starts_pending;
        if (StopEvent.load() != 0 && IsBoardFamilyCode(CatalogueOf(d).type_code) && !VoraxState.ending[r].load())
            return false;
        // A module's stop that is not slow acts in microseconds, however
        // long a busy machine holds its thread before it does.
        if (StopEvent.load() != 0 && IsCrateModuleCode(CatalogueOf(d).type_code) &&
            kmxsim::StreamEndOf(d.serial).stop_ns == 0)
            ++stops_pending;
    }
    return starts_pending <= g_calls_expected.load() && stops_pending <= g_calls_expected.load();
}

// A slow call waits until every module's call of its kind is under way
// and every other call has answered, and their delay then passes once on
// the test's clocks: calls made one after another, or handed on only after
// a wait, keep the last of them from coming while the first waits.
// (Bounded, as every wait of these tests: past the bound the test fails.)
void AnswerOnceEveryCallIsUnderWay(std::uint32_t ms)
{
    g_calls_under_way.fetch_add(1);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((g_calls_under_way.load() < g_calls_expected.load() || !OnlyTheSlowCallsPending()) &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const std::scoped_lock clock(g_clock_lock);
    if (g_late_calls_answered.exchange(true)) return;
    EXPECT_GE(g_calls_under_way.load(), g_calls_expected.load()) << "the modules' calls under way at once";
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

std::string RunEndTest::RecordWithLateCallsTold(int calls)
{
    g_calls_expected = calls;
    g_calls_under_way = 0;
    g_late_calls_answered = false;
    const LateAnswersBy late_answers(AnswerOnceEveryCallIsUnderWay);
    const std::size_t earlier = uitest::Popups().size();
    g_stop_with_no_read_held = true;
    RecordUntilStop(false, 1);
    EXPECT_TRUE(g_stop_pressed);
    EXPECT_TRUE(g_late_calls_answered.load());
    const auto popups = uitest::Popups();
    EXPECT_EQ(popups.size(), earlier + 3) << popups.back().text;
    return popups.size() == earlier + 3 ? popups.back().text : std::string();
}

class ManyCallsTest : public RunEndTest, public ::testing::WithParamInterface<const char*> {};

// Sixteen KMX61s whose start or stop calls each take 20 ms: every call is
// made at once, so each module starts or ends 20 ms late, within its
// allowance, beside boards that start and end at once; every record spans
// the run and the run is the success it is.
TEST_P(ManyCallsTest, AreMadeAtOnceAndEveryRecordSpansTheRun)
{
    UseScenarioWithTheBoards(BoardsAndSixteenModules());
    kmxsim::SlowCall("", GetParam(), 20);
    g_calls_expected = kManyModules;
    g_calls_under_way = 0;
    g_late_calls_answered = false;
    const LateAnswersBy late_answers(AnswerOnceEveryCallIsUnderWay);
    g_stop_with_no_read_held = true;
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);
    EXPECT_TRUE(g_late_calls_answered.load());

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), std::size_t{kManyModules} + 2);
    const auto [shortest, longest] = std::minmax_element(
        records.begin(), records.end(), [](const RecordLength& a, const RecordLength& b) { return a.seconds < b.seconds; });
    EXPECT_LE(longest->seconds - shortest->seconds, 0.03) << shortest->serial << " and " << longest->serial;
    ExpectASuccess();
}

INSTANTIATE_TEST_SUITE_P(RunEnd, ManyCallsTest, ::testing::Values("KMX61_Start", "KMX61_Stop"),
                         [](const auto& info) { return std::string(info.param).substr(6); });

constexpr std::uint32_t kLatePositionMs = 700;
std::atomic<int> g_other_board_row{-1};

// The U72B's late position call answers once the U72's end is taken: the
// clocks then move on by its delay.
void AnswerOnceTheOtherBoardEnded(std::uint32_t ms)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!VoraxState.ending[g_other_board_row.load()].load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_TRUE(VoraxState.ending[g_other_board_row.load()].load()) << "the U72's end taken meanwhile";
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// The U72B's position call answers 0.7 s late at the end of the input, the
// board telling where it writes only then: the U72's end is taken at the
// moment the input ended, whatever the U72B's call does, so the U72B's
// record alone runs 0.7 s on, and the U72B alone is named.
TEST_F(RunEndTest, ABoardWhosePositionCallAnswersLateAtTheEndHoldsNoOtherBoardsEnd)
{
    g_before_stop = [] {
        for (int r = 0; r < DevicesN; ++r)
            if (std::string(DevicesTree[r].serial) == "72002") g_other_board_row = r;
        sim::vorax::SlowPosition(0, kLatePositionMs);
    };
    sim::vorax::OnLateAnswer(AnswerOnceTheOtherBoardEnded);
    g_hold_window_until_boards_end = true;
    const std::size_t earlier = uitest::Popups().size();
    RecordTheBoardsUntilStop(false, 1);
    sim::vorax::OnLateAnswer(nullptr);
    sim::vorax::SlowPosition(0, 0);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const RecordLength& late = records[0].serial == "72001" ? records[0] : records[1];
    const RecordLength& other = records[0].serial == "72001" ? records[1] : records[0];
    EXPECT_NEAR(late.seconds - other.seconds, kLatePositionMs / 1e3, late.frame_s + other.frame_s + 0.01);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("U72B (72001)"), std::string::npos) << told;
    EXPECT_EQ(told.find("72002"), std::string::npos) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// The U72B's position call at the end of the input answers only after the
// run has told its end: once the U72 has been read up to its end, the
// clocks move a second past the 10 s a call is promised at most.
std::atomic<bool> g_board_end_told{false};
void AnswerAfterTheRunOnceTheOtherBoardIsReadToItsEnd(std::uint32_t)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int other = g_other_board_row.load();
    while (other >= 0 && !g_board_read_to_its_end[static_cast<std::size_t>(other)].load() &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    {
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(11'000'000'000);
    }
    while (!g_board_end_told.load() && std::chrono::steady_clock::now() < guard + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
bool g_late_board_streaming = true;

// ---- Each device judged by its own moments --------------------------------------

// Late calls of every module of a run, all answering 0.1 s late: each
// module is named with what its own moments show, however many of the
// run's devices they are, and a device whose calls answered in time is
// never named.
struct LateModulesCase {
    const char* name;
    bool boards;                       // the two boards beside the modules
    const char* const (*text)[2];      // how each module is named
    const char* const (*status)[2];    // the status line
};

class LateModulesTest : public RunEndTest, public ::testing::WithParamInterface<LateModulesCase> {};

TEST_P(LateModulesTest, AreEachNamedByTheirOwnMoments)
{
    const LateModulesCase c = GetParam();
    const std::string modules = "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\nmodule BOX0001 3 KMX5 5001\n";
    if (c.boards)
        UseScenarioWithTheBoards(std::string("crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
                                             "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n") +
                                 modules);
    else
        testing_support::UseScenario("vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                     "crate 127.0.0.1 11111 BOX0001 2\n" +
                                     modules);
    const bool start = c.text == &Run28String;
    constexpr std::uint32_t late_ms = 100;
    for (const char* call : {"KMX61", "KMX7", "KMX5"})
        kmxsim::SlowCall("", std::string(call) + (start ? "_Start" : "_Stop"), late_ms);
    const std::string told = RecordWithLateCallsTold(3);
    for (const char* serial : {"61001", "7001", "5001"}) {
        SCOPED_TRACE(serial);
        const std::size_t at = told.find(std::string("(") + serial + ")");
        ASSERT_NE(at, std::string::npos) << told;
        const std::string line = told.substr(at, told.find('\n', at) - at);
        EXPECT_NE(line.find(TwoDecimals(late_ms / 1e3)), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("(") + serial + ")" + ToldCause(*c.text, late_ms / 1e3)), std::string::npos)
            << line;
    }
    for (const char* board : {"72001", "72002"}) EXPECT_EQ(told.find(board), std::string::npos) << told;
    const std::string status = Msg(*c.status);
    EXPECT_EQ(g_status.substr(0, status.find(" %.2f")), status.substr(0, status.find(" %.2f"))) << g_status;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

INSTANTIATE_TEST_SUITE_P(RunEnd, LateModulesTest,
                         ::testing::Values(LateModulesCase{"EveryStopOfACrateAlone", false, &Run29String, &Run32String},
                                           LateModulesCase{"EveryModulesStartBesideTheBoards", true, &Run28String,
                                                           &Run33String}),
                         [](const auto& info) { return std::string(info.param.name); });

// The modules of a synchronised crate, the KMX7's and the KMX5's stops
// answering 1.5 s late beside a KMX61 in time: the common start lies where
// every module's own end places it, so the two late ones are named as
// running on past the end of the input, and the KMX61 is not named.
// A hub, the crate that makes a common start, holding three modules.
constexpr const char* kHubOfThree = "vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                    "crate 127.0.0.1 11111 HUB0001 4\nmodule HUB0001 1 KMX61 61001\n"
                                    "module HUB0001 2 KMX7 7001\nmodule HUB0001 3 KMX5 5001\n";

TEST_F(RunEndTest, SynchronisedModulesAreJudgedByTheirCommonStartAndTheirOwnEnds)
{
    testing_support::UseScenario(kHubOfThree);
    g_crate_sync_mode = 1;
    constexpr std::uint32_t late_ms = 1500;
    kmxsim::SlowCall("7001", "KMX7_Stop", late_ms);
    kmxsim::SlowCall("5001", "KMX5_Stop", late_ms);
    const std::string told = RecordWithLateCallsTold(2);
    for (const char* late : {"KMX7 (7001)", "KMX5 (5001)"})
        EXPECT_NE(told.find(late + ToldCause(Run29String, late_ms / 1e3)), std::string::npos) << told;
    EXPECT_EQ(told.find("61001"), std::string::npos) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// A synchronised module that stops making frames 0.1 s before Stop, its
// end call in time like the others': its record is told short by as much,
// samples lost, and the two whole ones are not named.
TEST_F(RunEndTest, ASynchronisedModuleThatLostSamplesIsToldShortByItsOwnEnd)
{
    testing_support::UseScenario(kHubOfThree);
    g_crate_sync_mode = 1;
    g_before_stop = [] { kmxsim::StopMakingFrames("5001"); };
    constexpr std::uint64_t short_ns = 100'000'000;
    g_backlog_ns = short_ns;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX5 (5001)" + ToldCause(Run30String, short_ns / 1e9)), std::string::npos) << told;
    for (const char* whole : {"61001", "7001)"}) EXPECT_EQ(told.find(whole), std::string::npos) << told;
}

// Two hubs, each making its own common start, the second's mark answering
// 0.5 s late (its modules begin then): the late hub's modules are named as
// beginning late by as much, and the modules of the hub in time are never
// named, whichever hub holds more modules.
struct TwoHubsCase {
    const char* name;
    std::vector<const char*> in_time; // module lines of HUB0001
    std::vector<const char*> late;    // of HUB0002
};

class TwoHubsTest : public RunEndTest, public ::testing::WithParamInterface<TwoHubsCase> {};

// The second hub's mark comes once the first hub's has been made.
void MarkOnceTheFirstHubsIsMade(std::uint32_t ms)
{
    for (int wait = 0; wait < 60'000 && kmxsim::StartMarkCount("HUB0001") == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

TEST_P(TwoHubsTest, ALateMarkIsToldOfItsOwnHubsModulesAlone)
{
    const TwoHubsCase& c = GetParam();
    std::string scenario = "vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                           "crate 127.0.0.1 11111 HUB0001 4\ncrate 127.0.0.1 11111 HUB0002 4\n";
    int slot = 1;
    for (const char* module : c.in_time) scenario += "module HUB0001 " + std::to_string(slot++) + " " + module + "\n";
    slot = 1;
    for (const char* module : c.late) scenario += "module HUB0002 " + std::to_string(slot++) + " " + module + "\n";
    testing_support::UseScenario(scenario);
    g_crate_sync_mode = 1;
    constexpr std::uint32_t late_ms = 500;
    kmxsim::SlowCall("HUB0002", "KMX_MakeStartMark", late_ms);
    const LateAnswersBy late_answers(MarkOnceTheFirstHubsIsMade);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_EQ(kmxsim::StartMarkCount("HUB0002"), 1u);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    const auto serial_of = [](const char* module) { return std::string(std::strchr(module, ' ') + 1); };
    for (const char* module : c.late) {
        const std::string model(module, std::strchr(module, ' '));
        EXPECT_NE(told.find(model + " (" + serial_of(module) + ")" + ToldCause(Run28String, late_ms / 1e3)),
                  std::string::npos)
            << told;
    }
    for (const char* module : c.in_time) EXPECT_EQ(told.find("(" + serial_of(module) + ")"), std::string::npos) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, TwoHubsTest,
    ::testing::Values(TwoHubsCase{"MoreModulesInTime", {"KMX61 61001", "KMX7 7001"}, {"KMX5 5001"}},
                      TwoHubsCase{"MoreModulesLate", {"KMX61 61001"}, {"KMX7 7001", "KMX5 5001"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that ends at its set length, the KMX61's start answering 1.5 s
// late: its record holds as many frames as the others', 1.5 s later, so
// its length tells nothing; its start's moment does, and it is named, the
// run no success.
TEST_F(RunEndTest, ALateStartInARunEndedAtItsLengthIsNamed)
{
    UseScenarioWithTheBoards(kBoardsAndModules);
    kmxsim::SlowCall(kSlowSerial, "KMX61_Start", kLateMs);
    const LateAnswersBy late_answers(AnswerLateOnTheTestsClocks);
    g_run_length_ms = 3000.0;
    g_press_stop = false;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_FALSE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 4u);
    for (const RecordLength& r : records) EXPECT_NEAR(r.seconds, 3.0, r.frame_s) << r.serial;
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX61 (61001)"), std::string::npos) << told;
    EXPECT_NE(told.find("KMX61 (61001)" + ToldCause(Run28String, kLateMs / 1e3)), std::string::npos) << told;
    for (const char* other : {"72001", "72002", "7001)"}) EXPECT_EQ(told.find(other), std::string::npos) << told;
    EXPECT_EQ(g_lamp, RunLampFailed);
}

// Every crate module's start acts at once and its answer comes 0.1 s
// later, as through a busy crate server: the modules' records begin with
// the boards', so no start is late, whatever the answers' moments say, and
// the run is the success it is.
TEST_F(RunEndTest, AStartThatActsAtOnceButAnswersLateIsNotLate)
{
    UseScenarioWithTheBoards(std::string(kBoardsAndModules) + "module BOX0001 3 KMX5 5001\n");
    for (const char* call : {"KMX61_Start", "KMX7_Start", "KMX5_Start"}) kmxsim::SlowAnswer("", call, 100);
    g_calls_expected = 3;
    g_calls_under_way = 0;
    g_late_calls_answered = false;
    const LateAnswersBy late_answers(AnswerOnceEveryCallIsUnderWay);
    g_stop_with_no_read_held = true;
    RecordUntilStop(false, 0);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_TRUE(g_late_calls_answered.load());

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 5u);
    const auto [shortest, longest] = std::minmax_element(
        records.begin(), records.end(), [](const RecordLength& a, const RecordLength& b) { return a.seconds < b.seconds; });
    EXPECT_LE(longest->seconds - shortest->seconds, 0.01) << shortest->serial << " and " << longest->serial;
    ExpectASuccess();
}

// A run of a set length of 1.2 s whose KMX61 starts 1.5 s late: the others
// stop at their planned 1.2 s long before the user presses Stop, which
// ends the run as the KMX61 is still recording. The KMX61 alone is named,
// as starting late; the records that stopped at their planned length lost
// nothing, however long the input went on.
TEST_F(RunEndTest, RecordsThatStoppedAtTheirLengthBeforeStopAreNotToldShort)
{
    UseScenarioWithTheBoards(kBoardsAndModules);
    kmxsim::SlowCall(kSlowSerial, "KMX61_Start", kLateMs);
    const LateAnswersBy late_answers(AnswerLateOnTheTestsClocks);
    g_run_length_ms = 1200.0;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 4u);
    for (const RecordLength& r : records) {
        if (r.serial == kSlowSerial) continue;
        EXPECT_NEAR(r.seconds, 1.2, r.frame_s) << r.serial;
    }
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX61 (61001)" + ToldCause(Run28String, kLateMs / 1e3)), std::string::npos) << told;
    for (const char* other : {"72001", "72002", "7001)"}) EXPECT_EQ(told.find(other), std::string::npos) << told;
    const std::string status = Msg(Run33String);
    EXPECT_EQ(g_status.substr(0, status.find(" %.2f")), status.substr(0, status.find(" %.2f"))) << g_status;
}

// ---- A device that refuses its stop, or never answers it ---------------------

struct RefusedStopCase {
    const char* model;
    const char* serial;
    int code;
    const char* name;
};

class RefusedStopTest : public RunEndTest, public ::testing::WithParamInterface<RefusedStopCase> {};

// The device's library refuses its stop at the end of the input, its link
// answering: it is told as refusing, with the library's code, not as a lost
// link, and what it made up to the moment it was asked to stop is read,
// so that its record ends with the KMX7's. The KMX7 is not named, and the
// input, which ran to the Stop, is not told as interrupted.
TEST_P(RefusedStopTest, IsToldAsRefusedAndReadUpToTheEnd)
{
    const RefusedStopCase c = GetParam();
    const bool crate_module = std::string(c.model) == "KMX61";
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n" +
                                 (crate_module ? "" : std::string("rx920 ") + c.serial + "\n"));
    if (crate_module) {
        g_before_stop = [] { kmxsim::FailCall("61001", "KMX61_Stop", KMX_ERR_COMMAND, 0, -1); };
    } else {
        static std::string serial;
        serial = c.serial;
        g_before_stop = [] { sim::rx::SetFault(serial, sim::rx::Fault::Stop, true); };
    }
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    if (!crate_module) sim::rx::SetFault(c.serial, sim::rx::Fault::Stop, false);
    ASSERT_TRUE(g_stop_pressed);

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    const auto of = [&records](const std::string& serial) {
        const auto it = std::find_if(records.begin(), records.end(), [&](const RecordLength& r) { return r.serial == serial; });
        return it == records.end() ? RecordLength{} : *it;
    };
    const RecordLength refused = of(c.serial), kmx7 = of("7001");
    ASSERT_GT(refused.frames, 0u);
    ASSERT_GT(kmx7.frames, 0u);
    EXPECT_NEAR(refused.seconds, kmx7.seconds, 2 * (refused.frame_s + kmx7.frame_s))
        << "what it made before the end is read";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find(std::string(c.model) + " (" + c.serial + ")" + CauseWords(Adc35String) + std::to_string(c.code)),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(CauseWords(Adc25String)), std::string::npos) << "not a lost link: " << told;
    EXPECT_EQ(told.find("7001)"), std::string::npos) << told;
    EXPECT_EQ(popups.back().title, Msg(Block14String));
    ExpectRecordedButTold(Run32String);
}

INSTANTIATE_TEST_SUITE_P(RunEnd, RefusedStopTest,
                         ::testing::Values(RefusedStopCase{"KMX61", "61001", KMX_ERR_COMMAND, "CrateModule"},
                                           RefusedStopCase{"RX920", "RX920-00117", RX900_ERR_DEVICE, "HighSpeed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Held until the run has told its end: the stop call that never answers.
std::atomic<bool> g_run_told{false};
// Whether the window answered while that call was pending.
std::atomic<bool> g_window_answered_meanwhile{false};

// Waits (10 s at most) until no device but the slow one is in a call: the
// calls of its batch after it have been made and answered. The program
// hands them on within moments of a call that holds, where these tests'
// clocks pass the slow call's whole delay in one step.
void AwaitTheCallsBesideTheSlowOne()
{
    const auto others_pending = [] {
        for (int r = 0; r < DevicesN; ++r)
            if (std::string(DevicesTree[r].serial) != kSlowSerial && DeviceCallPending(r)) return true;
        return false;
    };
    for (int wait = 0; wait < 10'000 && others_pending(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A slow call's answer once the user's window has answered meanwhile and
// the calls beside it were made: the clocks move on by `jump_ns`, then the
// call waits for the run's word.
void AnswerAfterTheRunOnceTheClocksMovedOn(std::uint64_t jump_ns)
{
    AwaitTheCallsBesideTheSlowOne();
    const int served = g_window_served.load();
    for (int wait = 0; wait < 10'000 && g_window_served.load() < served + 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_window_answered_meanwhile = g_window_served.load() >= served + 3;
    {
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(jump_ns);
    }
    for (int wait = 0; wait < 60'000 && !g_run_told.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The same, the clocks moving a second past the 10 s a call is promised at
// most (a fixed time, not the limit's constant, so that a longer limit
// fails).
void AnswerAfterTheRunOnceTheWindowAnswered(std::uint32_t)
{
    AnswerAfterTheRunOnceTheClocksMovedOn(11'000'000'000);
}

// The KMX61's call answers no sooner than the run has told its end, and
// only once the other calls have answered.
void AnswerOnlyAfterTheRun(std::uint32_t ms)
{
    for (int wait = 0; wait < 10'000 && !EveryOtherCallAnswered(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AnswerAfterTheRunOnceTheWindowAnswered(ms);
}

// A device's stop call that does not answer within the program's limit
// holds neither the run's end nor the other devices: the run ends, the
// device is told as not answering, and the program closes without waiting
// for the call.
TEST_F(RunEndTest, AStopCallThatNeverAnswersEndsTheRunWithinTheLimit)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    kmxsim::SlowCall(kSlowSerial, "KMX61_Stop", 3'600'000);
    g_run_told = false;
    const LateAnswersBy late_answers(AnswerOnlyAfterTheRun);
    const std::size_t earlier = uitest::Popups().size();
    g_window_answered_meanwhile = false;
    RecordUntilStop(false, 1);
    EXPECT_TRUE(g_window_answered_meanwhile.load()) << "the window was held while the stop was pending";
    const bool left_behind = DeviceCallsLeftBehind() > 0;
    g_run_told = true;
    for (int wait = 0; wait < 60'000 && DeviceCallsLeftBehind() > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_stop_pressed);
    EXPECT_TRUE(left_behind) << "the run was told once the call had answered";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX61 (61001)" + CauseWords(Adc37String)), std::string::npos) << told;
    EXPECT_EQ(told.find("7001)"), std::string::npos) << told;
    ExpectAFailureToldIn(told);
}

// The KMX61's stream once its late start has answered, after the run.
kmxsim::StreamEnd g_late_module_stream;

// A start call that does not answer within the limit leaves the input to
// the others: the KMX7 records to the Stop, the KMX61 is told as not
// answering its start while the run goes on and after it, and the run,
// which ran to its Stop, is told as recorded with a module that did not
// start in time, not as interrupted. When its start answers at last, the
// module, converting from then on, is stopped: the next run finds it at
// rest.
TEST_F(RunEndTest, AStartCallThatNeverAnswersLeavesTheRunToTheOthers)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    kmxsim::SlowCall(kSlowSerial, "KMX61_Start", 3'600'000);
    g_run_told = false;
    g_late_module_stream = {};
    g_when_the_run_has_told = [] {
        g_run_told = true;
        for (int wait = 0; wait < 60'000 && DeviceCallsLeftBehind() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_late_module_stream = kmxsim::StreamEndOf(kSlowSerial);
    };
    const LateAnswersBy late_answers(AnswerOnlyAfterTheRun);
    const std::size_t earlier = uitest::Popups().size();
    g_window_answered_meanwhile = false;
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    EXPECT_TRUE(g_window_answered_meanwhile.load()) << "the window was held while the start was pending";
    EXPECT_NE(g_late_module_stream.stop_ns, 0u) << "the module was left converting after its late start";
    char given_up[512];
    std::snprintf(given_up, sizeof given_up, Msg(U7021String), "KMX61", kSlowSerial, 10u);
    EXPECT_EQ(g_status_at_stop.rfind(given_up, 0), 0u) << "the start given up is told as the run goes on: "
                                                        << g_status_at_stop;
    EXPECT_EQ(g_progress_of_at_stop, "7001") << "the progress told is that of the KMX7, which records";

    // The KMX61, which took no frame, is left out of the record.
    EXPECT_FALSE(fs::exists(dir_ / "test_KMX61_61001.par"));
    ASSERT_EQ(OpenAndReadParFile((dir_ / "test_KMX7_7001.par").c_str()), 0);
    EXPECT_GT(ReadParTemp.kadrs_inputed, 10'000u) << "the KMX7 recorded a second and more";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_EQ(popups.back().title, Msg(Block14String));
    EXPECT_NE(told.find("KMX61 (61001)" + CauseWords(Adc36String)), std::string::npos) << told;
    EXPECT_EQ(told.find("7001)"), std::string::npos) << told;
    ExpectRecordedButTold(Run33String);
}

// ---- A device that holds a read -------------------------------------------------

int RowOfSerial(const char* serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (std::string(DevicesTree[r].serial) == serial) return r;
    return -1;
}

// Waits (a minute at most) until the slowed KMX61's read has been left to
// its reader, the acquisition thread reading the others meanwhile.
bool SlowReadLeftToItsReader()
{
    const int row = RowOfSerial(kSlowSerial);
    for (int wait = 0; wait < 60'000 && !RowReadHeld(row); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return RowReadHeld(row);
}

// The KMX61's receive answers through this, and its first one once it has
// been left to its reader (the acquisition thread reading the others), after
// the clocks have moved on by the delay: every read after answers at once.
std::atomic<bool> g_read_left_to_reader{false};
std::atomic<bool> g_read_held_once{false};
// False for every read but the first; the first waits (a minute at most)
// until it is left to its reader.
bool FirstReadLeftToItsReader()
{
    if (g_read_held_once.exchange(true)) return false;
    g_read_left_to_reader = SlowReadLeftToItsReader();
    return true;
}

void AnswerTheFirstReadOnceLeftToItsReader(std::uint32_t ms)
{
    if (!FirstReadLeftToItsReader()) return;
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

void SlowTheKmx61Receives(std::uint32_t ms)
{
    for (const char* call : {"KMX_Recv", "KMX61_Recv"}) kmxsim::SlowCall(kSlowSerial, call, ms);
}

// A read that answers only after the run has told its end. Once it has
// been left to its reader, and the other calls have answered, the clocks
// move on to a tenth of a second short of 10 s (a fixed time, so that a
// longer limit fails): the read had been held for 0.2 s before it was left
// to its reader, so the limit has passed only when counted from the moment
// it began.
void AnswerOnceLeftToItsReaderOnlyAfterTheRun(std::uint32_t)
{
    SlowReadLeftToItsReader();
    for (int wait = 0; wait < 10'000 && !EveryOtherCallAnswered(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AnswerAfterTheRunOnceTheClocksMovedOn(9'900'000'000);
}

// Waits (a minute at most) until the threads left in reads have ended and
// every call owed to their devices is made.
void WaitForTheReadsLeftBehind()
{
    for (int wait = 0; wait < 60'000 && DeviceCallsLeftBehind() > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A KMX61's read that answers 1.5 s late, after the acquisition thread was
// left to it: the KMX7 is read meanwhile, the late block is served when it
// comes, and the run of 3 s ends with both records whole, a success.
TEST_F(RunEndTest, AReadAnsweringLateLosesNothing)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    SlowTheKmx61Receives(kLateMs);
    g_read_held_once = false;
    g_read_left_to_reader = false;
    const LateAnswersBy late_answers(AnswerTheFirstReadOnceLeftToItsReader);
    g_run_length_ms = 3000.0;
    g_press_stop = false;
    RecordUntilStop(false, 0);
    WaitForTheReadsLeftBehind();
    ASSERT_TRUE(g_read_left_to_reader.load()) << "the held read was not left to its reader";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    for (const RecordLength& r : records) EXPECT_NEAR(r.seconds, 3.0, r.frame_s) << r.serial;
    ExpectASuccess();
}

// The KMX61's first slowed receive answers once it has been left to its
// reader and the input has ended, the other devices' calls answered: the
// clocks move on by its delay. Every later one answers at once.
std::atomic<bool> g_late_read_answered_after_the_end{false};
void AnswerTheFirstReadOnceTheInputEnded(std::uint32_t ms)
{
    if (!FirstReadLeftToItsReader()) return;
    for (int wait = 0; wait < 10'000 && (InputEndedAtNs() == 0 || !EveryOtherCallAnswered()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_late_read_answered_after_the_end = InputEndedAtNs() != 0;
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// A KMX61's read under way as the input ends (Stop pressed while it is left
// to its reader) answers 1.5 s later: the KMX61's end is taken only then,
// but its record is read up to the moment of Stop, where the KMX7's ends,
// not on to its late end, and the run is a success.
TEST_F(RunEndTest, ARecordWhoseReadWasHeldAtStopEndsAtTheStop)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    g_before_stop = [] { SlowTheKmx61Receives(kLateMs); };
    g_stop_when = [] { return RowReadHeld(RowOfSerial(kSlowSerial)); };
    g_read_held_once = false;
    g_read_left_to_reader = false;
    g_late_read_answered_after_the_end = false;
    const LateAnswersBy late_answers(AnswerTheFirstReadOnceTheInputEnded);
    RecordUntilStop(false, 0);
    WaitForTheReadsLeftBehind();
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_TRUE(g_read_left_to_reader.load()) << "the read was not left to its reader";
    ASSERT_TRUE(g_late_read_answered_after_the_end.load()) << "the input did not end while the read was held";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, kBacklogNs);
    ExpectASuccess();
}

// The KMX61's first slowed receive, as a call of the row's own were under
// way when it was left to its reader (the test holds the row): once left,
// that call answers (the row released), and the count of calls still in
// the device's library is taken while the read, which the library still
// runs, has not answered.
std::atomic<int> g_calls_left_while_read_held{-1};
void AnswerTheFirstReadAfterTheRowsOwnCall(std::uint32_t ms)
{
    if (g_read_held_once.exchange(true)) return;
    const int row = RowOfSerial(kSlowSerial);
    const bool held = HoldRowInCall(row);
    g_read_left_to_reader = SlowReadLeftToItsReader() && held;
    if (held) ReleaseRowAfterCall(row);
    g_calls_left_while_read_held = DeviceCallsLeftBehind();
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// A read left to its reader while its row is in a call of its own counts as
// a call in the library once that call has answered, and answering takes
// nothing from the count that is not its own: the program's exit unloads
// the library only when the count is nil.
TEST_F(RunEndTest, AReadHeldBesideACallOfItsRowCountsInTheLibrary)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    SlowTheKmx61Receives(kLateMs);
    g_read_held_once = false;
    g_read_left_to_reader = false;
    g_calls_left_while_read_held = -1;
    const LateAnswersBy late_answers(AnswerTheFirstReadAfterTheRowsOwnCall);
    g_run_length_ms = 3000.0;
    g_press_stop = false;
    RecordUntilStop(false, 0);
    WaitForTheReadsLeftBehind();
    ASSERT_TRUE(g_read_left_to_reader.load()) << "the held read was not left to its reader";
    EXPECT_EQ(g_calls_left_while_read_held.load(), 1) << "the held read is not counted in the library";
    EXPECT_EQ(DeviceCallsLeftBehind(), 0);
    EXPECT_FALSE(DeviceCallPending(RowOfSerial(kSlowSerial)));
}

// ---- Two reads held as the input ends ---------------------------------------

// The KMX61's and the KMX7's receives (told apart by their delays) and the
// KMX5's end call, which answer through TwoHeldReadsEnd.
constexpr std::uint32_t kHeldKmx61Ms = 1501;
constexpr std::uint32_t kHeldKmx7Ms = 1502;
constexpr std::uint32_t kSlowKmx5EndMs = 1503;
// The KMX7's start, which converts only once it answers, 0.3 s late.
constexpr std::uint32_t kLateKmx7StartMs = 300;
std::atomic<int> g_kmx61_receives{0};
std::atomic<int> g_kmx7_receives{0};
std::atomic<int> g_first_reads_answering{0};
std::atomic<bool> g_kmx5_end_asked{false};
std::atomic<bool> g_second_kmx61_read_left{false};

// Waits (a minute at most) until `done` says so.
template <typename Done>
bool WaitUntil(Done done)
{
    for (int wait = 0; wait < 60'000; ++wait) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The KMX61's first receive once slowed waits until it has been left to its
// reader, the KMX7's until it has been too; then the user presses Stop, and
// both answer once the devices' ends are asked (the KMX5's end call has
// come). That call answers once both reads have come back, so that the input
// finds them both answered together. The KMX61's next receive, reading it
// up to its end, waits until it is left to its reader again.
void TwoHeldReadsEnd(std::uint32_t ms)
{
    const int kmx61 = RowOfSerial(kSlowSerial);
    const int kmx7 = RowOfSerial("7001");
    switch (ms) {
    case kHeldKmx61Ms:
        if (const int n = ++g_kmx61_receives; n == 1) {
            WaitUntil([&] { return RowReadHeld(kmx61); });
            WaitUntil([] { return g_kmx5_end_asked.load(); });
            ++g_first_reads_answering;
        } else if (n == 2) {
            g_second_kmx61_read_left = WaitUntil([&] { return RowReadHeld(kmx61); });
        }
        return;
    case kHeldKmx7Ms:
        if (++g_kmx7_receives == 1) {
            WaitUntil([&] { return RowReadHeld(kmx61) && RowReadHeld(kmx7); });
            StopEvent = 1; // the user presses Stop
            WaitUntil([] { return g_kmx5_end_asked.load(); });
            ++g_first_reads_answering;
        }
        return;
    case kSlowKmx5EndMs:
        g_kmx5_end_asked = true;
        WaitUntil([] { return g_first_reads_answering.load() == 2; });
        return;
    case kLateKmx7StartMs: {
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
        return;
    }
    default:
        return;
    }
}

// As the input ends, the KMX61's and the KMX7's reads are held (each left
// to its reader); both answer together, and the KMX61's next read, should
// that module need one to reach the moment the input ended, is held again.
// The KMX7 is ended too: its end is taken and it is read up to that moment,
// so every record keeps the frames made before the input ended, and the
// KMX7's, which began 0.3 s late, is judged and told as every record is (the
// others may be told late too: the devices' clock moved on while their
// starts were under way).
TEST_F(RunEndTest, TwoReadsServedTogetherAtTheEndBothReachTheirEnds)
{
    testing_support::UseScenario(std::string(kCrate) +
                                 "module BOX0001 2 KMX7 7001\nmodule BOX0001 3 KMX5 5001\n");
    kmxsim::SlowCall("7001", "KMX7_Start", kLateKmx7StartMs);
    g_kmx61_receives = 0;
    g_kmx7_receives = 0;
    g_first_reads_answering = 0;
    g_kmx5_end_asked = false;
    g_second_kmx61_read_left = false;
    g_before_stop = [] {
        for (const char* call : {"KMX_Recv", "KMX61_Recv"}) kmxsim::SlowCall(kSlowSerial, call, kHeldKmx61Ms);
        kmxsim::SlowCall("7001", "KMX_Recv", kHeldKmx7Ms);
        kmxsim::SlowCall("5001", "KMX5_Stop", kSlowKmx5EndMs);
    };
    const LateAnswersBy late_answers(TwoHeldReadsEnd);
    g_press_stop = false;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    WaitForTheReadsLeftBehind();
    ASSERT_EQ(g_kmx7_receives.load() >= 1 && g_first_reads_answering.load() == 2, true)
        << "the reads were not held as the input ended";
    if (g_kmx61_receives.load() >= 2)
        EXPECT_TRUE(g_second_kmx61_read_left.load()) << "the KMX61's read at its end was not left to its reader";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 3u);
    for (const RecordLength& r : records) {
        const std::uint64_t backlog = static_cast<std::uint64_t>(static_cast<double>(kBacklogNs) / 1e9 / r.frame_s);
        EXPECT_GE(r.frames, g_frames_before_backlog[static_cast<std::size_t>(r.row)] + backlog) << r.serial;
    }
    const auto popups = uitest::Popups();
    ASSERT_GT(popups.size(), earlier);
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX7 (7001)"), std::string::npos) << "the KMX7's late record is not told: " << told;
}

// ---- Every read answering late -------------------------------------------------

// How late each of the KMX61's receives answers.
std::atomic<std::uint32_t> g_late_read_ms{0};
// The program's clock at the KMX61's first late receive, and as the run
// told its end.
std::atomic<std::uint64_t> g_first_late_read_ns{0};
std::atomic<std::uint64_t> g_run_told_ns{0};
// The late receives left to the KMX61's reader.
std::atomic<int> g_late_reads_left{0};
// Past this on the program's clock from the first late receive, the
// receives answer at once: a run that would wait on them for ever ends
// then, late, and fails rather than hangs.
constexpr std::uint64_t kReadsLateFor = 15'000'000'000;

// Every receive of the KMX61 answers late: once it has been left to its
// reader and the other calls have answered, the clocks move on by its
// delay.
void AnswerEveryReadOnceLeftToItsReader(std::uint32_t ms)
{
    std::uint64_t none = 0;
    g_first_late_read_ns.compare_exchange_strong(none, sim::NowNs());
    if (sim::NowNs() - g_first_late_read_ns.load() >= kReadsLateFor) return;
    const int row = RowOfSerial(kSlowSerial);
    for (int wait = 0; wait < 10'000 && !RowReadHeld(row); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (RowReadHeld(row)) ++g_late_reads_left;
    AnswerLateOnTheTestsClocks(ms);
}

// How the run whose reads answer late ends.
enum class LateReadsEnd { Stop, Close, Length };

struct EveryReadLateCase {
    std::uint32_t late_ms;
    LateReadsEnd end;
    const char* name;
};

class EveryReadLateTest : public RunEndTest, public ::testing::WithParamInterface<EveryReadLateCase> {};

// Every receive of the KMX61 answers late, each left to its reader: from Stop (or
// a close) on, or through a run of 3 s that ends at its length. A read
// that brings nothing as the module is read up to its end still tells that
// it is at its end, so the run tells its end within the limit and a second
// of the Stop on the program's clock (of its length, for the run read late
// throughout), and every record keeps the frames made before the end.
TEST_P(EveryReadLateTest, EndsTheRunWithinTheLimitLosingNothing)
{
    const EveryReadLateCase& c = GetParam();
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    g_late_read_ms = c.late_ms;
    if (c.end == LateReadsEnd::Length) {
        SlowTheKmx61Receives(c.late_ms);
        g_run_length_ms = 3000.0;
        g_press_stop = false;
    } else {
        g_before_stop = [] { SlowTheKmx61Receives(g_late_read_ms.load()); };
        g_close_at_stop = c.end == LateReadsEnd::Close;
    }
    g_first_late_read_ns = 0;
    g_run_told_ns = 0;
    g_late_reads_left = 0;
    g_when_the_run_has_told = [] { g_run_told_ns = sim::NowNs(); };
    const LateAnswersBy late_answers(AnswerEveryReadOnceLeftToItsReader);
    RecordUntilStop(false, 0);
    WaitForTheReadsLeftBehind();
    ASSERT_GE(g_late_reads_left.load(), 2) << "the late receives were not left to the reader one after another";
    ASSERT_NE(g_run_told_ns.load(), 0u) << "the run did not tell its end";
    // From the Stop (or the close), or for the run read late throughout from
    // its first late read, which its length follows.
    const std::uint64_t limit_ns = std::uint64_t{DeviceCallLimitMs + 1000} * 1'000'000;
    if (c.end == LateReadsEnd::Length)
        EXPECT_LE(g_run_told_ns.load() - g_first_late_read_ns.load(), 3'000'000'000 + limit_ns)
            << "the end told late on the program's clock";
    else
        EXPECT_LE(g_run_told_ns.load() - g_stopped_ns, limit_ns) << "the end told late on the program's clock";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    if (c.end == LateReadsEnd::Length) {
        for (const RecordLength& r : records) EXPECT_NEAR(r.seconds, 3.0, r.frame_s) << r.serial;
    } else {
        ExpectTheFramesMadeBeforeStopAndOneEnd(records, kBacklogNs);
    }
    if (c.end != LateReadsEnd::Close) ExpectASuccess();
}

INSTANTIATE_TEST_SUITE_P(RunEnd, EveryReadLateTest,
                         ::testing::Values(EveryReadLateCase{300, LateReadsEnd::Stop, "ms300Stop"},
                                           EveryReadLateCase{2000, LateReadsEnd::Stop, "ms2000Stop"},
                                           EveryReadLateCase{300, LateReadsEnd::Close, "ms300Close"},
                                           EveryReadLateCase{2000, LateReadsEnd::Close, "ms2000Close"},
                                           EveryReadLateCase{300, LateReadsEnd::Length, "ms300Throughout"},
                                           EveryReadLateCase{2000, LateReadsEnd::Length, "ms2000Throughout"}),
                         [](const ::testing::TestParamInfo<EveryReadLateCase>& info) { return info.param.name; });

// ---- A call given up after the user's Stop ------------------------------------------

// A device whose call the end of the input waits for does not answer it
// within the limit: its read, from Stop on, or a board's end (its position
// call). What it left is told with it; the others' records all ran to the
// Stop, so the run is told as recorded, not as interrupted by an error.
struct GivenUpAfterStopCase {
    const char* name;
    bool boards; // the U72B and the U72; else the KMX61 and the KMX7 of a crate
    void (*hold)();
    void (*answer)(std::uint32_t ms); // only after the run has told its end
    void (*when_told)();
    // Whether the held device was left as it should be once its call answered.
    void (*expect_left_at_rest)();
    const char* held;
    const char* const (*cause)[2];
    const char* other;
};

void PrintTo(const GivenUpAfterStopCase& c, std::ostream* os) { *os << c.name; }

class GivenUpAfterStopTest : public RunEndTest, public ::testing::WithParamInterface<GivenUpAfterStopCase> {};

TEST_P(GivenUpAfterStopTest, IsToldWithTheRecordsThatRanToTheStop)
{
    const GivenUpAfterStopCase c = GetParam();
    g_before_stop = c.hold;
    g_when_the_run_has_told = c.when_told;
    g_run_told = false;
    g_board_end_told = false;
    g_late_board_streaming = true;
    g_window_answered_meanwhile = false;
    const std::size_t earlier = uitest::Popups().size();
    if (c.boards) {
        sim::vorax::OnLateAnswer(c.answer);
        RecordTheBoardsUntilStop(false, 1);
        sim::vorax::OnLateAnswer(nullptr);
        sim::vorax::SlowPosition(0, 0);
    } else {
        testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
        const LateAnswersBy late_answers(c.answer);
        RecordUntilStop(false, 1);
    }
    ASSERT_TRUE(g_stop_pressed);
    c.expect_left_at_rest();

    std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    std::erase_if(records, [&c](const RecordLength& r) { return r.serial != c.other; });
    ASSERT_EQ(records.size(), 1u);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, kBacklogNs);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_EQ(popups.back().title, Msg(Block14String));
    EXPECT_NE(told.find(c.held + CauseWords(*c.cause)), std::string::npos) << told;
    EXPECT_EQ(told.find(std::string(c.other) + ")"), std::string::npos) << told;
    EXPECT_NE(g_status, Msg(Run5String)) << "told as interrupted by an error";
    ExpectRecordedButTold(Run32String);
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, GivenUpAfterStopTest,
    ::testing::Values(
        // The KMX61's reads from Stop on: the KMX7 is read up to its end
        // meanwhile, the window answering, and once the read answers its
        // device is let go.
        GivenUpAfterStopCase{"AModulesRead", false, [] { SlowTheKmx61Receives(3'600'000); },
                             AnswerOnceLeftToItsReaderOnlyAfterTheRun,
                             [] {
                                 g_run_told = true;
                                 WaitForTheReadsLeftBehind();
                             },
                             [] {
                                 EXPECT_TRUE(g_window_answered_meanwhile.load())
                                     << "the window was held while the read was pending";
                                 EXPECT_EQ(DeviceCallsLeftBehind(), 0)
                                     << "the held read's device was not let go once the read answered";
                             },
                             "KMX61 (61001)", &Adc39String, "7001"},
        // The U72B's position call, its end (a board has no stop call of its
        // own): once it answers, after the run, the board is stopped.
        GivenUpAfterStopCase{"ABoardsEnd", true,
                             [] {
                                 g_other_board_row = RowOfSerial("72002");
                                 sim::vorax::SlowPosition(0, 3'600'000);
                             },
                             AnswerAfterTheRunOnceTheOtherBoardIsReadToItsEnd,
                             [] {
                                 g_board_end_told = true;
                                 for (int wait = 0; wait < 60'000 && DeviceCallsLeftBehind() > 0; ++wait)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 g_late_board_streaming = sim::vorax::IsStreaming(0);
                             },
                             [] { EXPECT_FALSE(g_late_board_streaming) << "the board was left converting after its late end"; },
                             "U72B (72001)", &Adc38String, "72002"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A read held past the limit in the middle of a run --------------------------

// The held device's first read from the backlog on holds until the run has
// told its end (three minutes at most, so that a run that never ends fails
// rather than hangs); every later one answers at once. The program's and
// the devices' clocks as it began, and the program's as the run told.
std::atomic<bool> g_mid_run_hold_made{false};
std::atomic<std::uint64_t> g_mid_run_hold_began_ns{0};
std::atomic<std::uint64_t> g_mid_run_hold_began_sim_ns{0};
std::atomic<std::uint64_t> g_mid_run_told_ns{0};
void HoldTheReadUntilTheRunHasTold(std::uint32_t)
{
    if (g_mid_run_hold_made.exchange(true)) return;
    g_mid_run_hold_began_ns = util::MonotonicNs();
    g_mid_run_hold_began_sim_ns = sim::NowNs();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!g_run_told.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct HeldMidRunCase {
    const char* name;
    const char* scenario;
    bool boards;       // the boards' converter files lie beside the record
    const char* held;  // the held device as the box names it
    const char* other; // the serial of the device read on meanwhile
    void (*hold)();    // from now on the held device's reads hold
    void (*lift)();
};
void PrintTo(const HeldMidRunCase& c, std::ostream* os) { *os << c.name; }

void HoldTheU72BPosition()
{
    sim::vorax::OnLateAnswer(HoldTheReadUntilTheRunHasTold);
    sim::vorax::SlowPosition(0, 3'600'000);
}
void LiftTheU72BPosition()
{
    sim::vorax::SlowPosition(0, 0);
    sim::vorax::OnLateAnswer(nullptr);
}
void HoldTheKmx61Receives()
{
    kmxsim::OnLateAnswer(HoldTheReadUntilTheRunHasTold);
    SlowTheKmx61Receives(3'600'000);
}
void LiftTheKmx61Receives() { kmxsim::OnLateAnswer(nullptr); }

class HeldMidRunTest : public RunEndTest, public ::testing::WithParamInterface<HeldMidRunCase> {};

// A second into a run of a minute, with no Stop, a device's read holds for
// an hour while each block of the other device takes 20 ms of the clocks
// to serve. Once the held read passes the limit, the input ends for every
// device at that moment: the other's end is taken and it is read up to it
// (a crate module's record holds every frame its stream made up to its
// stop), its record ending then, not at the set length; and the run tells
// at once that it failed, naming the held device alone, as not answering
// its read.
TEST_P(HeldMidRunTest, EndsTheInputWithinTheLimitAndNamesTheHeldDeviceAlone)
{
    const HeldMidRunCase& c = GetParam();
    if (c.boards)
        UseScenarioWithTheBoards(c.scenario);
    else
        testing_support::UseScenario(c.scenario);
    g_mid_run_hold_made = false;
    g_mid_run_hold_began_ns = 0;
    g_mid_run_hold_began_sim_ns = 0;
    g_mid_run_told_ns = 0;
    g_run_told = false;
    g_when_the_run_has_told = [] {
        g_mid_run_told_ns = util::MonotonicNs();
        g_run_told = true;
        WaitForTheReadsLeftBehind();
    };
    g_before_stop = c.hold;
    g_run_length_ms = 60'000.0;
    g_press_stop = false;
    g_serve_ns = 20'000'000;
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    c.lift();
    ASSERT_TRUE(g_mid_run_hold_made.load()) << "the held device was not read after the hold began";
    EXPECT_EQ(DeviceCallsLeftBehind(), 0) << "the held read's device was not let go once the read answered";

    // The limit and a second, on the program's clock.
    constexpr std::uint64_t kLimitAndASecondNs = 11'000'000'000;
    const std::uint64_t began = g_mid_run_hold_began_ns.load();
    EXPECT_LE(InputEndedAtNs() - began, kLimitAndASecondNs)
        << "the input ended " << static_cast<double>(InputEndedAtNs() - began) / 1e9 << " s after the hold began";
    EXPECT_LE(g_mid_run_told_ns.load() - began, kLimitAndASecondNs)
        << "the run was told " << static_cast<double>(g_mid_run_told_ns.load() - began) / 1e9
        << " s after the hold began";

    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path());
    ASSERT_EQ(records.size(), 2u);
    const RecordLength& other = records[0].serial == c.other ? records[0] : records[1];
    const RecordLength& held = records[0].serial == c.other ? records[1] : records[0];
    // On the devices' clock, which moves with the program's, from the
    // boards' start: the held device's record ends with what was read
    // before its read held, the other's at the moment the input ended.
    const double hold_s = static_cast<double>(g_mid_run_hold_began_sim_ns.load() - g_started_ns) / 1e9;
    const double input_end_s = hold_s + static_cast<double>(InputEndedAtNs() - began) / 1e9;
    EXPECT_LE(held.seconds, hold_s + held.frame_s);
    EXPECT_NEAR(other.seconds, input_end_s, 2 * other.frame_s) << "the other device's record ends with the input";
    for (const auto& [serial, end] : g_stream_ends) {
        if (serial != c.other) continue;
        EXPECT_NE(end.stop_ns, 0u) << "the other module's input was ended";
        EXPECT_EQ(other.frames, end.frames) << "the frames the other module made up to its end";
    }

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find(std::string(c.held) + CauseWords(Adc39String)), std::string::npos) << told;
    EXPECT_EQ(told.find(std::string(c.other) + ")"), std::string::npos) << told;
    ExpectAFailureToldIn(told);
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, HeldMidRunTest,
    ::testing::Values(HeldMidRunCase{"Kmx61Receive", "vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                                     "crate 127.0.0.1 11111 BOX0001 2\n"
                                                     "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\n",
                                      false, "KMX61 (61001)", "7001", HoldTheKmx61Receives, LiftTheKmx61Receives},
                      HeldMidRunCase{"BoardPosition", "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n", true,
                                     "U72B (72001)", "72002", HoldTheU72BPosition, LiftTheU72BPosition}),
    [](const ::testing::TestParamInfo<HeldMidRunCase>& info) { return std::string(info.param.name); });

// ---- A disk that fills while a read is held -----------------------------------------

// The KMX61's first read, once left to its reader: the disk fills as the KMX7 is
// read on (its data file may grow no more), which ends the run. The read
// answers 1.5 s late, within its limit, only once the run had every chance
// to end without it: its input ended, or 5 s passed on the program's clock.
std::atomic<bool> g_disk_filled{false};
void FillTheDiskThenAnswerTheHeldRead(std::uint32_t ms)
{
    if (!FirstReadLeftToItsReader()) return;
    const std::uint64_t left_ns = util::MonotonicNs();
    int kmx7 = -1;
    for (int r = 0; r < DevicesN; ++r)
        if (std::string(DevicesTree[r].serial) == "7001") kmx7 = r;
    if (kmx7 < 0) return;
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit full = old;
    full.rlim_cur = fs::file_size(Memory[kmx7].dat_path);
    setrlimit(RLIMIT_FSIZE, &full);
    {
        // The KMX7 makes more to write.
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(100'000'000);
    }
    for (int wait = 0; wait < 60'000 && EndOfDiskFlag.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    setrlimit(RLIMIT_FSIZE, &old);
    g_disk_filled = EndOfDiskFlag.load() != 0;
    // The clocks stand while a read is held; the read moves them on.
    while (complete.load() == 0 && util::MonotonicNs() - left_ns < 5'000'000'000) {
        {
            const std::scoped_lock clock(g_clock_lock);
            sim::AdvanceClockNs(10'000'000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::scoped_lock clock(g_clock_lock);
    sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
}

// The disk fills while the KMX61 holds a read that answers 1.5 s late: the
// run ends on the full disk, told as such, and the KMX61, whose read
// answered within the limit, is stopped as every other device, not told as
// a device that did not answer.
TEST_F(RunEndTest, ADiskFillingWhileAReadIsHeldIsToldAsTheFullDiskAlone)
{
    testing_support::UseScenario(std::string(kCrate) + "module BOX0001 2 KMX7 7001\n");
    // Once both have recorded a second.
    g_before_stop = [] { SlowTheKmx61Receives(kLateMs); };
    g_read_held_once = false;
    g_read_left_to_reader = false;
    g_disk_filled = false;
    g_run_told = false;
    g_when_the_run_has_told = [] {
        g_run_told = true;
        WaitForTheReadsLeftBehind();
    };
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    const LateAnswersBy late_answers(FillTheDiskThenAnswerTheHeldRead);
    const std::size_t earlier = uitest::Popups().size();
    g_run_length_ms = 30'000.0;
    g_press_stop = false;
    RecordUntilStop(false, 1);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(g_read_left_to_reader.load()) << "the held read was not left to its reader";
    ASSERT_TRUE(g_disk_filled.load()) << "the KMX7's write did not fail";
    EXPECT_EQ(DeviceCallsLeftBehind(), 0);

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find(Msg(Adc6String)), std::string::npos) << told;
    EXPECT_EQ(told.find("61001)"), std::string::npos) << told;
}

// ---- A synchronised module's start --------------------------------------------------

// The start of a synchronised crate's module does not answer within the
// limit: the window answers meanwhile, the hub's other modules are started
// after it and take their common start without it, and they record to the
// Stop; the KMX61 alone is named, as not answering its start.
TEST_F(RunEndTest, ASynchronisedModuleWhoseStartNeverAnswersHoldsNoOtherModule)
{
    testing_support::UseScenario(kHubOfThree);
    g_crate_sync_mode = 1;
    kmxsim::SlowCall(kSlowSerial, "KMX61_Start", 3'600'000);
    g_run_told = false;
    g_when_the_run_has_told = [] {
        g_run_told = true;
        WaitForTheReadsLeftBehind();
    };
    const LateAnswersBy late_answers(AnswerAfterTheRunOnceTheWindowAnswered);
    const std::size_t earlier = uitest::Popups().size();
    g_window_answered_meanwhile = false;
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    EXPECT_TRUE(g_window_answered_meanwhile.load()) << "the window was held while the start was pending";

    // The KMX61, which took no frame, is left out of the record.
    EXPECT_FALSE(fs::exists(dir_ / "test_KMX61_61001.par"));
    for (const char* other : {"test_KMX7_7001.par", "test_KMX5_5001.par"}) {
        ASSERT_EQ(OpenAndReadParFile((dir_ / other).c_str()), 0) << other;
        EXPECT_GT(static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6, 1.0)
            << other << ": a second and more recorded";
    }
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("KMX61 (61001)" + CauseWords(Adc36String)), std::string::npos) << told;
    for (const char* other : {"7001)", "5001)"}) EXPECT_EQ(told.find(other), std::string::npos) << told;
}

// The KMX61's start answers once it has been given up and the hub's common
// start made without it, well before Stop: the window answering meanwhile,
// the clocks move a second past the limit, and the start answers once the
// hub has marked its start and the other modules deliver.
std::atomic<bool> g_start_answered_after_the_mark{false};
void AnswerOnceGivenUpAndTheOthersBegan(std::uint32_t)
{
    AwaitTheCallsBesideTheSlowOne();
    const int served = g_window_served.load();
    WaitUntil([&] { return g_window_served.load() >= served + 3; });
    {
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(11'000'000'000);
    }
    const int kmx61 = RowOfSerial(kSlowSerial), kmx7 = RowOfSerial("7001");
    g_start_answered_after_the_mark = WaitUntil([&] {
        return DeviceStartUnanswered(kmx61) && kmxsim::StartMarkCount("HUB0001") > 0 &&
               PointsInputedArray[kmx7].load() > 0;
    });
}

// A synchronised module whose start was given up answers it before Stop,
// after its hub's common start: it records nothing, and the run, whose other
// modules recorded to the Stop, is told as one a module did not start in
// time, naming it, never as a success.
TEST_F(RunEndTest, ASynchronisedModuleWhoseStartAnsweredAfterItWasGivenUpIsNamed)
{
    testing_support::UseScenario(kHubOfThree);
    g_crate_sync_mode = 1;
    kmxsim::SlowCall(kSlowSerial, "KMX61_Start", 3'600'000);
    g_start_answered_after_the_mark = false;
    g_when_the_run_has_told = WaitForTheReadsLeftBehind;
    const LateAnswersBy late_answers(AnswerOnceGivenUpAndTheOthersBegan);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_TRUE(g_start_answered_after_the_mark.load()) << "the start did not answer between the mark and Stop";

    for (const char* other : {"test_KMX7_7001.par", "test_KMX5_5001.par"}) {
        ASSERT_EQ(OpenAndReadParFile((dir_ / other).c_str()), 0) << other;
        EXPECT_GT(static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6, 1.0)
            << other << ": a second and more recorded";
    }
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_EQ(popups.back().title, Msg(Block14String));
    EXPECT_NE(told.find("KMX61 (61001)" + CauseWords(Adc36String)), std::string::npos) << told;
    for (const char* other : {"7001)", "5001)"}) EXPECT_EQ(told.find(other), std::string::npos) << told;
    ExpectRecordedButTold(Run33String);
}

// The hub's common start mark does not answer within the limit: the window
// answers meanwhile, the boards record to the Stop, and the hub is named as
// not answering its common start, its modules having begun nothing.
TEST_F(RunEndTest, AHubWhoseCommonStartNeverAnswersIsToldAndHoldsNoOtherDevice)
{
    UseScenarioWithTheBoards("crate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 HUB0001 4\n"
                             "module HUB0001 1 KMX61 61001\nmodule HUB0001 2 KMX7 7001\n"
                             "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n");
    g_crate_sync_mode = 1;
    kmxsim::SlowCall("HUB0001", "KMX_MakeStartMark", 3'600'000);
    g_run_told = false;
    g_when_the_run_has_told = [] { g_run_told = true; };
    const LateAnswersBy late_answers(AnswerAfterTheRunOnceTheWindowAnswered);
    const std::size_t earlier = uitest::Popups().size();
    g_window_answered_meanwhile = false;
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed);
    EXPECT_TRUE(g_window_answered_meanwhile.load()) << "the window was held while the common start was pending";
    char given_up[512];
    std::snprintf(given_up, sizeof given_up, Msg(U7023String), "KMX-HUB-5/9", "HUB0001", 10u);
    EXPECT_EQ(g_status_at_stop.rfind(given_up, 0), 0u) << "the common start given up is told as the run goes on: "
                                                        << g_status_at_stop;

    // The modules, which took no frame, are left out of the record.
    for (const char* module : {"test_KMX61_61001.par", "test_KMX7_7001.par"}) EXPECT_FALSE(fs::exists(dir_ / module));
    const auto board = [](const DeviceTreeStr& d) { return IsBoardFamilyCode(CatalogueOf(d).type_code); };
    const std::vector<RecordLength> records = RecordsOfTheRun(dir_.path(), board);
    ASSERT_EQ(records.size(), 2u);
    ExpectTheFramesMadeBeforeStopAndOneEnd(records, kBacklogNs);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    EXPECT_NE(told.find("(HUB0001)" + CauseWords(Adc40String)), std::string::npos) << told;
    for (const char* device : {"72001)", "72002)"}) EXPECT_EQ(told.find(device), std::string::npos) << told;
    ExpectRecordedButTold(Run33String);
}

// ---- One deadline for a Start and for a Stop -------------------------------------

// How long an action may take on the program's clock: the limit of a
// device's call and a second (a fixed time, so that a longer bound fails).
constexpr std::uint64_t kActionWithinNs = 11'000'000'000;
// Where a late call's time creeps until the action is over.
constexpr std::uint64_t kCallsHeldFromNs = 10'500'000'000;
constexpr std::uint64_t kLateStepNs = 100'000'000;

// The devices whose calls answer late in the action measured.
std::vector<std::string> g_late_serials;

// Whether no call of a device other than the late ones is under way: a
// late call lets its time pass only then, as those take microseconds. The
// rows of the other devices are taken as the devices are opened, on the
// window's thread (NoteTheOtherRows): a late call's own thread reads no
// row, which the window's thread rewrites once the run has ended.
std::array<std::atomic<bool>, MaxDevices> g_other_rows{};
void NoteTheOtherRows()
{
    for (int r = 0; r < MaxDevices; ++r)
        g_other_rows[static_cast<std::size_t>(r)] =
            r < DevicesN && std::find(g_late_serials.begin(), g_late_serials.end(), DevicesTree[r].serial) ==
                                g_late_serials.end();
}

bool OnlyTheLateCallsUnderWay()
{
    for (int r = 0; r < MaxDevices; ++r) {
        if (!g_other_rows[static_cast<std::size_t>(r)].load()) continue;
        if (DeviceCallPending(r) || RowStartPending[static_cast<std::size_t>(r)].load()) return false;
    }
    return true;
}

// The program's own work between the Stop's stages so far (reading every
// device up to its end): no device's wait, it moves the Stop's deadline on.
std::uint64_t OwnWorkOfTheStopNs()
{
    const std::uint64_t ended_ns = InputEndedAtNs();
    if (g_timed_action != TimedAction::Stop || ended_ns == 0) return 0;
    const std::uint64_t deadline_ns = StopDeadlineNs();
    return deadline_ns > DeadlineFrom(ended_ns) ? deadline_ns - DeadlineFrom(ended_ns) : 0;
}

// How long the action has waited for its devices, up to `until_ns`, the
// program's own work in it being `own_ns`.
std::uint64_t ActionTookNs(std::uint64_t until_ns, std::uint64_t own_ns)
{
    const std::uint64_t took_ns = until_ns - g_action_began_ns.load();
    return took_ns > own_ns ? took_ns - own_ns : 0;
}

bool ActionHasTaken(std::uint64_t ns)
{
    return g_action_began_ns.load() != 0 && ActionTookNs(util::MonotonicNs(), OwnWorkOfTheStopNs()) >= ns;
}

// A late call's answer: the clocks move on a tenth of a second at a time
// until its delay has passed, each late call of the action moving them in
// turn. Once the action has taken 10.5 s they creep, a millisecond at a
// time, so that waits begun at the deadline see their short grace pass,
// and stand once it has taken 11 s (a program
// that waits on for the call waits until a guard of real time lets them
// move on: it is then over late, which the test tells). Once the action is
// over, the call answers only after the run has told its end.
void AnswerLateWithinTheAction(std::uint32_t ms)
{
    // Only the run's calls are late: a module opened before it answers at once.
    if (run_mode.load() == 0) return;
    std::uint64_t zero = 0;
    for (int wait = 0; wait < 10'000 && !OnlyTheLateCallsUnderWay(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (g_timed_action == TimedAction::Start) {
        // The Start's late calls: the first moves the clocks 10.5 s on at
        // once, then each waits for the Start to be over (or the guard, then
        // letting its whole delay pass), as the modules' streams run on.
        if (g_action_began_ns.compare_exchange_strong(zero, util::MonotonicNs())) {
            const std::scoped_lock clock(g_clock_lock);
            sim::AdvanceClockNs(kCallsHeldFromNs);
        }
        while (g_action_over_ns.load() == 0 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (g_action_over_ns.load() == 0) {
            const std::scoped_lock clock(g_clock_lock);
            sim::AdvanceClockNs(std::uint64_t{ms} * 1'000'000);
        }
    }
    for (std::uint64_t passed = 0; passed < std::uint64_t{ms} * 1'000'000 && g_action_over_ns.load() == 0;) {
        std::uint64_t step = kLateStepNs;
        if (ActionHasTaken(kCallsHeldFromNs) && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ActionHasTaken(kActionWithinNs)) continue;
            step = 1'000'000;
        }
        const std::scoped_lock clock(g_clock_lock);
        sim::AdvanceClockNs(step);
        passed += step;
    }
    if (g_action_over_ns.load() == 0) return;
    for (int wait = 0; wait < 60'000 && !g_run_told.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A device whose end ended its input but whose stop after it misses the
// Stop's deadline: a KMX40 whose stop calls answer 9 s late, having acted
// at once (its end answers within the limit, and its stop after that end
// would pass it), and a board whose stop never answers in time. The Stop's
// waits for its devices are over within the limit (and a second) of the
// press whatever its stages cost (the program's own reading up to the ends
// aside); the late device alone is named, as not answering its stop with
// its record whole, not as one whose record ended early.
struct LateStopAfterEndCase {
    const char* name;
    const char* scenario;
    void (*make_late)();
    const char* model;
    const char* late_serial;
    const char* other;
};

void PrintTo(const LateStopAfterEndCase& c, std::ostream* os) { *os << c.name; }

class LateStopAfterEndTest : public RunEndTest, public ::testing::WithParamInterface<LateStopAfterEndCase> {};

TEST_P(LateStopAfterEndTest, IsOverWithinTheLimitAndToldWithItsRecordWhole)
{
    const LateStopAfterEndCase& c = GetParam();
    if (std::string_view(c.scenario).find("vorax_board") != std::string_view::npos)
        UseScenarioWithTheBoards(c.scenario);
    else
        testing_support::UseScenario(c.scenario);
    g_late_serials = {c.late_serial};
    g_before_stop = c.make_late;
    g_timed_action = TimedAction::Stop;
    g_action_began_ns = 0;
    g_action_over_ns = 0;
    g_run_told = false;
    static std::atomic<std::uint64_t> own_work_ns{0};
    own_work_ns = 0;
    g_when_the_run_has_told = [] {
        g_action_over_ns = util::MonotonicNs();
        own_work_ns = OwnWorkOfTheStopNs();
        g_run_told = true;
        WaitForTheReadsLeftBehind();
    };
    const LateAnswersBy late_answers(AnswerLateWithinTheAction);
    sim::vorax::OnLateAnswer(AnswerLateWithinTheAction);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    sim::vorax::OnLateAnswer(nullptr);
    sim::vorax::SlowStop(0, 0);
    ASSERT_TRUE(g_stop_pressed);
    ASSERT_NE(g_action_began_ns.load(), 0u);
    ASSERT_NE(g_action_over_ns.load(), 0u);
    EXPECT_LE(ActionTookNs(g_action_over_ns.load(), own_work_ns.load()), kActionWithinNs)
        << "the run's end was told " << static_cast<double>(g_action_over_ns.load() - g_action_began_ns.load()) / 1e9
        << " s after Stop, " << static_cast<double>(own_work_ns.load()) / 1e9 << " s of it the program's own work";

    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    char named[512];
    std::snprintf(named, sizeof named, Msg(Adc41String), c.model, c.late_serial, DeviceCallLimitMs / 1000);
    EXPECT_NE(told.find(named), std::string::npos) << told;
    EXPECT_EQ(told.find(std::string(c.other) + ")"), std::string::npos) << told;
    // Its end had ended its input: every record ran to the Stop.
    ExpectRecordedButTold(Run32String);
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, LateStopAfterEndTest,
    ::testing::Values(
        LateStopAfterEndCase{"AKmx40sStopsAnswerLateInTurn", "vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                                             "crate 127.0.0.1 11111 BOX0001 2\n"
                                                             "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX40 40001\n",
                             [] { kmxsim::SlowAnswer("40001", "KMX40_Stop", 9'000); }, "KMX40", "40001", "61001"},
        LateStopAfterEndCase{"ABoardsStopNeverAnswersInTime", "vorax_board 0 U72B 72001\nvorax_board 1 U72 72002\n",
                             [] { sim::vorax::SlowStop(0, 3'600'000); }, "U72B", "72001", "72002"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two modules of a hub whose starts answer 12 s late: the hub's modules
// are started at once, so the Start is over within the limit (and a
// second) of its first call, not after each module's wait in turn; the
// two are named as not answering their starts, and the KMX5 records.
TEST_F(RunEndTest, AHubWhoseModulesStartLateIsStartedWithinTheLimit)
{
    testing_support::UseScenario(kHubOfThree);
    g_crate_sync_mode = 1;
    for (const auto& [serial, call] : {std::pair{"61001", "KMX61_Start"}, std::pair{"7001", "KMX7_Start"}})
        kmxsim::SlowCall(serial, call, 12'000);
    g_late_serials = {"61001", "7001"};
    g_timed_action = TimedAction::Start;
    g_action_began_ns = 0;
    g_action_over_ns = 0;
    g_run_told = false;
    g_when_the_run_has_told = [] {
        g_run_told = true;
        WaitForTheReadsLeftBehind();
    };
    const LateAnswersBy late_answers(AnswerLateWithinTheAction);
    const std::size_t earlier = uitest::Popups().size();
    RecordUntilStop(false, 1);
    ASSERT_TRUE(g_stop_pressed) << [] {
        std::string all;
        for (const auto& p : uitest::Popups()) all += p.text + "\n--\n";
        return all;
    }();
    ASSERT_NE(g_action_began_ns.load(), 0u);
    ASSERT_NE(g_action_over_ns.load(), 0u);
    EXPECT_LE(ActionTookNs(g_action_over_ns.load(), 0), kActionWithinNs)
        << "the Start was over " << static_cast<double>(g_action_over_ns.load() - g_action_began_ns.load()) / 1e9
        << " s after its first call";
    for (const auto& [name, serial] : {std::pair{"KMX61", "61001"}, std::pair{"KMX7", "7001"}}) {
        char given_up[512];
        std::snprintf(given_up, sizeof given_up, Msg(U7021String), name, serial, 10u);
        EXPECT_NE(g_status_at_stop.find(given_up), std::string::npos) << g_status_at_stop;
    }

    ASSERT_EQ(OpenAndReadParFile((dir_ / "test_KMX5_5001.par").c_str()), 0);
    EXPECT_GT(static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6, 1.0)
        << "the KMX5 recorded a second and more";
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), earlier + 3) << popups.back().text;
    const std::string& told = popups.back().text;
    for (const char* late : {"KMX61 (61001)", "KMX7 (7001)"})
        EXPECT_NE(told.find(late + CauseWords(Adc36String)), std::string::npos) << told;
    EXPECT_EQ(told.find("5001)"), std::string::npos) << told;
}

} // namespace
