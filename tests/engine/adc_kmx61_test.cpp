// The engine end to end over two simulated KMX61 modules: a recording into
// data files checked against the simulated signals, a failed start, and the
// one-shot read; and over a KMX40 taking frames, which records for the run
// length.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/device_calls.h"
#include "shared/language.h"
#include "shell/run.h"
#include "shared/var.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "drivers/kmx61.h"
#include "platform/utility/clock_manual.h"
#include "shared/segments_table.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kModules[2] = {"61001", "61002"};
constexpr int kRateCode = 15; // 610 Hz

std::vector<double> ReadValues(const std::string& path) { return testing_support::ReadSamples<double>(path); }

class EngineKmx61 : public EngineTest {
protected:
    int rows_[2] = {-1, -1};

    void SetUp() override
    {
        EngineTest::SetUp();
        DiscoverAndOpen();
        for (int i = 0; i < 2; ++i) {
            rows_[i] = RowOf(kModules[i]);
            ASSERT_GE(rows_[i], 0);
        }
        RecordOnly({rows_[0], rows_[1]});
        for (int row : rows_) FourChannelsAt(row, Kmx61Rates[kRateCode]);
        SingleRunOf(3000.0);
        CheckDeviceTreeVars();
    }

    testing_support::TempDir dir_;
};

TEST_F(EngineKmx61, RecordsThreeSecondsOfTwoModulesIntoVerifiedFiles)
{
    const std::string base = (dir_ / "rec").string();
    std::string list;
    StartRecording(base, &list);
    if (HasFatalFailure()) return;
    EXPECT_EQ(list, base + ".gfl");
    // The simulated modules deliver as their clock advances.
    testing_support::RunBound bound;
    while (complete.load() == 0) {
        bound.Passed();
        AdvanceMs(5);
        HandleCommonStart();
        testing_support::LetTheProgramRun();
    }
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();

    const std::uint64_t frames = DevicesTree[rows_[0]].kadrs_to_input;
    ASSERT_EQ(frames, 1830u); // 3 s at 610 Hz
    for (int i = 0; i < 2; ++i) {
        const DeviceTreeStr& d = DevicesTree[rows_[i]];
        EXPECT_EQ(d.kadrs_inputed, frames) << kModules[i];
        const std::vector<double> values = ReadValues(Memory[rows_[i]].dat_path);
        ASSERT_EQ(values.size(), frames * 4) << kModules[i];
        const std::uint32_t seed = sim::SerialSeed(kModules[i]);
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_NEAR(values[k], sim::SignalValue(seed, static_cast<int>(k % 4), k / 4, Kmx61Rates[kRateCode]), 2e-4)
                << kModules[i] << " value " << k;
        // The module's input was ended, and what it made up to then beyond
        // the run's length stayed out of the record.
        const kmxsim::StreamEnd end = kmxsim::StreamEndOf(kModules[i]);
        EXPECT_NE(end.stop_ns, 0u) << kModules[i] << ": the module's input was ended";
        EXPECT_GE(end.frames, frames) << kModules[i];
    }
}

// Stop about a second into the run, while the modules' clock runs on: each
// record ends where the module's input was ended, with every whole frame it
// made up to then and none made later, each the module's own signal.
TEST_F(EngineKmx61, StopEndsEachRecordWhereTheInputWasEnded)
{
    const std::string base = (dir_ / "rec").string();
    StartRecording(base);
    if (HasFatalFailure()) return;
    // A second of the modules' clock, whatever the thread has read of it,
    // once it reads both.
    testing_support::RunBound bound;
    for (int ms = 0; ms < 1000; ms += 5) {
        AdvanceMs(5);
        HandleCommonStart();
        testing_support::LetTheProgramRun();
    }
    while ((n_pointsArray[rows_[0]].load() == 0 || n_pointsArray[rows_[1]].load() == 0) && complete.load() == 0 &&
           !bound.Passed())
        testing_support::LetTheProgramRun();
    StopEvent = 1;
    // The clock stands until both inputs are ended, then runs on: frames
    // made after the end must not reach the records.
    const auto ended = [] {
        return kmxsim::StreamEndOf(kModules[0]).stop_ns != 0 && kmxsim::StreamEndOf(kModules[1]).stop_ns != 0;
    };
    while (complete.load() == 0 && !ended() && !bound.Passed()) testing_support::LetTheProgramRun();
    while (complete.load() == 0 && !bound.Passed()) {
        AdvanceMs(5);
        testing_support::LetTheProgramRun();
    }
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kModules[i]);
        const kmxsim::StreamEnd end = kmxsim::StreamEndOf(kModules[i]);
        ASSERT_NE(end.stop_ns, 0u) << "the module's input was ended";
        EXPECT_GE(end.frames, 610u) << "the second before Stop";
        EXPECT_EQ(DevicesTree[rows_[i]].kadrs_inputed, end.frames);
        const std::vector<double> values = ReadValues(Memory[rows_[i]].dat_path);
        ASSERT_EQ(values.size(), end.frames * 4) << "every frame made up to the end, no more";
        const std::uint32_t seed = sim::SerialSeed(kModules[i]);
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_NEAR(values[k], sim::SignalValue(seed, static_cast<int>(k % 4), k / 4, Kmx61Rates[kRateCode]), 2e-4)
                << "value " << k;
    }
}

TEST_F(EngineKmx61, AFailedStartStopsWhatWasStartedAndEndsTheThread)
{
    kmxsim::FailCall(kModules[1], "KMX61_Start", -5);
    // The modules' clock off its zero, which a stream's end would not tell
    // from no end.
    AdvanceMs(1);
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, (dir_ / "rec").string().c_str(), text, sizeof text, list), DatFilesOk);
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
    EXPECT_EQ(InputStart(text, sizeof text), 1);
    EXPECT_STREQ(text, "Error starting module KMX61 (61002). Error code -5.");
    EXPECT_EQ(StartFlag.load(), 0);
    EXPECT_FALSE(hThread.joinable());
    EXPECT_EQ(complete.load(), 1);
    // The other module was started beside it, and runs no more.
    EXPECT_NE(kmxsim::StreamEndOf("61001").stop_ns, 0u);
}

// How many calls named `call` the module was made since the log was
// cleared ("<call> <serial> ...").
std::size_t CallsOf(const std::string& call, const std::string& serial)
{
    const std::string head = call + " " + serial;
    std::size_t n = 0;
    for (const std::string& line : sim::CallLog())
        if (line.compare(0, head.size(), head) == 0 && (line.size() == head.size() || line[head.size()] == ' ')) ++n;
    return n;
}

// The late start of the second module: once the first module's frames are
// being read, the run ends by itself (a plug-in's stop request), and the
// start answers after that, noting whether the module's end was asked
// while its start was under way.
std::atomic<bool> g_stop_made_while_starting{false};
std::atomic<int> g_started_row{-1};
void AnswerOnceTheRunHasEnded(std::uint32_t)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (n_pointsArray[g_started_row.load()].load() == 0 && std::chrono::steady_clock::now() < guard) {
        sim::AdvanceClockNs(5'000'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HaltgateEvent = 1;
    while (complete.load() == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(complete.load(), 1) << "the run ended while the start was under way";
    g_stop_made_while_starting = CallsOf("KMX61_Stop", kModules[1]) != 0;
}

// A run that ends by itself while a module's start is still under way
// leaves that module to its start: its end is not asked meanwhile (the
// end would come before the start, leaving it converting), and it is
// stopped once its start has answered.
TEST_F(EngineKmx61, AModuleStillStartingWhenTheRunEndsIsLeftToItsStart)
{
    kmxsim::SlowCall(kModules[1], "KMX61_Start", 100);
    kmxsim::OnLateAnswer(AnswerOnceTheRunHasEnded);
    g_stop_made_while_starting = false;
    g_started_row = rows_[0];
    sim::ClearCallLog();
    StartRecording((dir_ / "rec").string());
    kmxsim::OnLateAnswer(nullptr);
    if (HasFatalFailure()) return;
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();
    EXPECT_FALSE(g_stop_made_while_starting.load());
    for (const char* serial : kModules) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(CallsOf("KMX61_Stop", serial), 1u) << "each module stopped once";
        EXPECT_NE(kmxsim::StreamEndOf(serial).stop_ns, 0u) << "and not left converting";
    }
    EXPECT_EQ(DevicesTree[rows_[1]].kadrs_inputed, 0u) << "nothing read of a module whose start was under way";
}

// Whether a start of another device than the second module is still under
// way: such a start takes microseconds, however long that module's takes.
bool AnotherStartPending()
{
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run && std::string(DevicesTree[r].serial) != kModules[1] &&
            RowStartPending[static_cast<std::size_t>(r)].load())
            return true;
    return false;
}

// The second module's start never answers within the program's limit: once
// the other starts have answered, the program's clock moves past it, and
// the call then waits for the test.
std::atomic<bool> g_release_start{false};
void AnswerOnlyWhenReleased(std::uint32_t)
{
    for (int wait = 0; wait < 60'000 && AnotherStartPending(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    util::AdvanceManualClock((std::uint64_t{DeviceCallLimitMs} + 1000) * 1'000'000);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!g_release_start.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A start that does not answer within the limit is given up: the run goes
// on with the other module, the one not answering is told so and called no
// more (no stop, and the next run refused naming it) until its call
// answers.
TEST_F(EngineKmx61, AStartThatNeverAnswersIsGivenUpAndItsModuleCalledNoMore)
{
    kmxsim::SlowCall(kModules[1], "KMX61_Start", 100);
    kmxsim::OnLateAnswer(AnswerOnlyWhenReleased);
    g_release_start = false;
    sim::ClearCallLog();
    StartRecording((dir_ / "rec").string());
    const bool given_up = DeviceStartUnanswered(rows_[1]) && !DeviceStartUnanswered(rows_[0]);
    StopEvent = 1;
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();
    const DeviceLoss loss = DeviceLossOfRun(rows_[1]);
    const std::size_t stops_while_starting = CallsOf("KMX61_Stop", kModules[1]);
    char text[4096] = {};
    const int next_run = InputPrepare(text, sizeof text, 1);
    g_release_start = true;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (DeviceCallsLeftBehind() > 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(DeviceCallsLeftBehind(), 0);
    kmxsim::OnLateAnswer(nullptr);
    FamilyStop(rows_[1]);

    EXPECT_TRUE(given_up);
    EXPECT_EQ(loss, DeviceLoss::StartUnanswered);
    EXPECT_EQ(DeviceLossOfRun(rows_[0]), DeviceLoss::None);
    EXPECT_EQ(stops_while_starting, 0u);
    EXPECT_EQ(CallsOf("KMX61_Stop", kModules[0]), 1u);
    EXPECT_EQ(next_run, 1);
    EXPECT_STREQ(text, "Module KMX61 (61002) has not yet answered a call of the last input: no input can be made with it.");
}

TEST_F(EngineKmx61, ThePlanFollowsTheRateTheModulesAreFittedTo)
{
    // A module found at first start has no frame period yet, and a requested
    // period is rarely one the module runs: the frames to record must follow
    // the fitted period, not the one asked for.
    AdcSetting.input_time_ms = 100.0;
    DevicesTree[rows_[0]].kadr_period = 0.0;     // fresh: fitted to the fastest rate
    DevicesTree[rows_[1]].kadr_period = 1000.0;  // 1000 Hz asked: 1220 Hz runs
    CheckDeviceTreeVars();
    char text[4096] = {};
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
    EXPECT_EQ(DevicesTree[rows_[0]].kadrs_to_input, static_cast<std::uint64_t>(100.0 * Kmx61Rates[0] / 1000.0));
    EXPECT_EQ(DevicesTree[rows_[1]].kadrs_to_input, static_cast<std::uint64_t>(100.0 * Kmx61Rates[13] / 1000.0));
    EXPECT_GT(DevicesTree[rows_[0]].data_stream, 0.0);
    // The frame rate that goes into the parameter file follows the fit too.
    EXPECT_FLOAT_EQ(DevicesTree[rows_[0]].kadr_rate, static_cast<float>(Kmx61Rates[0] / 1000.0));
    EXPECT_FLOAT_EQ(DevicesTree[rows_[1]].kadr_rate, static_cast<float>(Kmx61Rates[13] / 1000.0));
}

TEST_F(EngineKmx61, APreparationErrorNamesTheModule)
{
    kmxsim::FailCall(kModules[0], "KMX61_SetADC", -7);
    char text[4096] = {};
    EXPECT_EQ(InputPrepare(text, sizeof text, 1), 1);
    EXPECT_STREQ(text, "Error setting parameters at module KMX61 (61001). Error code -7.");
    EXPECT_FALSE(hThread.joinable());
}

TEST_F(EngineKmx61, ALostServerEndsTheRecordingAsAFailureThatNamesTheModuleAndKeepsTheData)
{
    // The crate server goes away about a second into a thirty-second run:
    // every later receive answers a link error.
    AdcSetting.input_time_ms = 30000.0;
    CheckDeviceTreeVars();
    static int watched = -1;
    watched = rows_[0];
    static bool down = false;
    down = false;
    static double clock_ms = 0.0;
    clock_ms = 0.0;
    AdcCalls.process_events = [] {
        // The clock keeps within half a second of what the watched module
        // delivered: on a loaded machine the run's thirty seconds would
        // otherwise pass before its first second has been received.
        const double frames = static_cast<double>(SamplesInputed(DevicesTree[watched])) / 4.0;
        const double per_ms = DevicesTree[watched].kadr_rate; // frames a millisecond
        if (down || per_ms <= 0.0 || clock_ms - frames / per_ms < 500.0) {
            AdvanceMs(5);
            clock_ms += 5.0;
        }
        HandleCommonStart();
        if (!down && SamplesInputed(DevicesTree[watched]) >= 600 * 4) {
            kmxsim::SetServerDown("127.0.0.1", 11111, true);
            down = true;
        }
        // The acquisition thread tells a lost module by the real clock
        // (seconds without data): once the server is down, real time has to
        // pass as well, or a fast loop (or a slow, instrumented thread)
        // reaches the run's planned end first.
        if (down) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // Only the run's files, written by the program's own writer under a
    // fixed name; nothing of the display.
    const RunHooks saved_run_calls = RunCalls;
    RunCalls = RunHooks{};
    RunCalls.make_file_name = [](char* dest, std::size_t size) {
        std::snprintf(dest, size, "rec");
        return 3;
    };
    RunCalls.write_par_file = WriteParFile;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir_.path().c_str());
    char path[1024];
    std::snprintf(path, sizeof path, "%s", (dir_ / "rec").c_str());
    char text[4096] = {};
    const int result = GetAdcToFile(path, text, sizeof text);
    RunCalls = saved_run_calls;
    kmxsim::SetServerDown("127.0.0.1", 11111, false);

    ASSERT_TRUE(down);
    EXPECT_EQ(result, 1) << "a lost server is never a success";
    const int lost = LostDeviceRow.load();
    ASSERT_TRUE(lost == rows_[0] || lost == rows_[1]) << lost;
    // Both modules were behind the server: the first found lost ended the
    // run, and the other is told with it.
    const int other = lost == rows_[0] ? rows_[1] : rows_[0];
    const auto lost_text = [](int row) {
        return "Connection with module KMX61 (" + std::string(DevicesTree[row].serial) +
               ") was lost: data input interrupted. The data received before are kept.";
    };
    // Each line names its module's loss (and may say how much its record
    // lacks, by the program's clock).
    const std::string told = text;
    const std::size_t second = told.find('\n');
    ASSERT_NE(second, std::string::npos) << told;
    EXPECT_EQ(told.rfind(lost_text(lost), 0), 0u) << told;
    EXPECT_EQ(told.compare(second + 1, lost_text(other).size(), lost_text(other)), 0) << told;
    // The loss is how the recording ended, whatever the Stop it raised.
    EXPECT_EQ(LastRunEnd().cause, RunEndLostDevice);
    EXPECT_EQ(LastRunEnd().row, lost);
    // What arrived is a record: its parameter file states the frames on disk.
    for (int row : rows_) {
        const std::string dat = Memory[row].dat_path;
        const std::uint64_t frames = ReadValues(dat).size() / 4;
        if (row == watched) {
            EXPECT_GE(frames, 600u) << dat;
        }
        EXPECT_LT(frames, 18300u) << dat;
        if (frames <= 10) continue; // too little for a record of its own
        std::string par = dat;
        par.replace(par.size() - 4, 4, ".par");
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        EXPECT_EQ(ReadParTemp.kadrs_inputed, frames) << par;
    }
}

std::atomic<std::int64_t> g_read_values{0};
void CountValues(std::int32_t count) { g_read_values += count; }

TEST_F(EngineKmx61, OneShotReadRunsUntilStopped)
{
    g_read_values = 0;
    // Into the block buffer, as the callers read: it holds any receive.
    auto* buffer = reinterpret_cast<double*>(DataAdcTempPointer.get());
    const int row = rows_[1];
    ASSERT_EQ(BoardGetAdcKadrs(1000, buffer, CountValues, row), 0);
    // Running as soon as the call returns, so an immediate stop finds it.
    EXPECT_EQ(ServiceThreadRunning.load(), 1);
    EXPECT_EQ(ServiceFamilyCode.load(), TypeCodeKmx61);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (g_read_values.load() < 4000 && std::chrono::steady_clock::now() < deadline) {
        AdvanceMs(1);
        testing_support::LetTheProgramRun();
    }
    EXPECT_GE(g_read_values.load(), 4000);
    EXPECT_EQ(g_read_values.load() % 4, 0);
    StopIfNotStoppedServiceThread(row);
    EXPECT_EQ(ServiceThreadRunning.load(), 0);
    EXPECT_EQ(complete.load(), 1);
    EXPECT_FALSE(hThread.joinable());
    EXPECT_NE(kmxsim::StreamEndOf("61002").stop_ns, 0u) << "the module runs no more";
}

TEST_F(EngineKmx61, OneShotReadThatCannotStartLeavesNothingRunning)
{
    kmxsim::FailCall(kModules[1], "KMX61_Start", -3);
    auto* buffer = reinterpret_cast<double*>(DataAdcTempPointer.get());
    EXPECT_EQ(BoardGetAdcKadrs(1000, buffer, nullptr, rows_[1]), -3);
    EXPECT_EQ(ServiceThreadRunning.load(), 0);
    EXPECT_FALSE(hThread.joinable());
    StopIfNotStoppedServiceThread(rows_[1]);
    EXPECT_TRUE(Logged("KMX61_Stop").empty());
}

// A KMX40 whose frames the program starts records a frame, then waits for
// the program to start the next: its points never add up to the run length
// at its sampling rate, so it records for the run length. The time it spends
// paused does not count.
class EngineKmx40 : public EngineTest {
protected:
    int row_ = -1;

    void SetUp() override
    {
        EngineTest::SetUp();
        DiscoverAndOpen();
        row_ = RowOf("40001");
        ASSERT_GE(row_, 0);
        RecordOnly({row_});
        DeviceTreeStr& d = DevicesTree[row_];
        d.chan_on[0] = 1;
        d.family_mode[0] = 100;  // points per channel and frame
        d.sync_analog_mode = 0;  // the program starts every frame
        d.kadr_period = 10.0;    // 100 kHz
        NameFileAfterSerial(row_);
        // An hour: the thread's idle passes move the manual clock on by a
        // millisecond each, which must not use the length up by themselves.
        SingleRunOf(3'600'000.0);
        EraseSegments();
        AddOneSegment();
        CheckDeviceTreeVars();
    }

    void TearDown() override
    {
        StopEngine();
        EraseSegments();
        PauseMode = 0;
        ZapuskMode = SingleRun;
        ZapuskPeriodPauseFlag = 0;
        ZapuskPeriodStopFlag = 0;
        EngineTest::TearDown();
    }

    // Opens the data file under the test's directory and starts the run.
    void StartRecording() { EngineTest::StartRecording((dir_ / "rec").string()); }

    // Moves the module's clock on until `done` holds (or a real-time bound).
    template <class Pred>
    static bool RunUntil(Pred done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            AdvanceMs(1);
            testing_support::LetTheProgramRun();
        }
        return true;
    }

    util::ManualClockScope clock_{1'700'000'000'000'000'000};
    testing_support::TempDir dir_;
};

TEST_F(EngineKmx40, FramesRecordForTheRunLengthAndAPauseHoldsItsClock)
{
    StartRecording();
    if (HasFatalFailure()) return;
    const DeviceTreeStr& d = DevicesTree[row_];
    ASSERT_TRUE(RunUntil([&] { return SamplesInputed(d) >= 300; }));

    PauseEvent = 1; // taken with the next frame
    ASSERT_TRUE(RunUntil([] { return PauseMode.load() == 1; }));
    // Paused for ten hours: the run goes on through frames served meanwhile.
    util::AdvanceManualClock(36'000'000'000'000ull);
    const std::int64_t served = n_pointsArray[row_].load();
    ASSERT_TRUE(RunUntil([&] { return n_pointsArray[row_].load() >= served + 200; }));
    EXPECT_EQ(complete.load(), 0) << "the pause counted toward the run length";
    PauseEvent = 1;
    ASSERT_TRUE(RunUntil([] { return PauseMode.load() == 0; }));
    // Recording for more than the rest of the hour ends the run by itself.
    util::AdvanceManualClock(3'600'000'000'000ull);
    ASSERT_TRUE(RunUntil([] { return complete.load() != 0; })) << "the run ends after its length";
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();
    EXPECT_GT(d.kadrs_inputed, 300u);
    EXPECT_LT(d.kadrs_inputed, d.kadrs_to_input) << "frames, not the points of the whole length";
}

// A KMX61 beside the KMX40 whose start is given up holds neither the run's
// length nor its end: the length counts on without it, and once the KMX40
// has recorded for it the run ends by itself, though the KMX61 never
// delivered a frame of its plan.
TEST_F(EngineKmx40, AStartGivenUpHoldsNeitherTheRunLengthNorItsEnd)
{
    const int given_up = RowOf(kModules[1]);
    ASSERT_GE(given_up, 0);
    DevicesTree[given_up].used = 1;
    FourChannelsAt(given_up, Kmx61Rates[kRateCode]);
    CheckDeviceTreeVars();
    kmxsim::SlowCall(kModules[1], "KMX61_Start", 100);
    kmxsim::OnLateAnswer(AnswerOnlyWhenReleased);
    g_release_start = false;
    StartRecording();
    const bool started_without_it = DeviceStartUnanswered(given_up) && !DeviceStartUnanswered(row_);
    // Once the KMX40 records, for more than the hour's length.
    ASSERT_TRUE(RunUntil([&] { return SamplesInputed(DevicesTree[row_]) >= 300; }));
    util::AdvanceManualClock(3'700'000'000'000ull);
    const bool ended = RunUntil([] { return complete.load() != 0; });
    if (!ended) StopEvent = 1;
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();
    g_release_start = true;
    ASSERT_TRUE(RunUntil([] { return DeviceCallsLeftBehind() == 0; }));
    kmxsim::OnLateAnswer(nullptr);
    FamilyStop(given_up);

    EXPECT_TRUE(started_without_it);
    EXPECT_TRUE(ended) << "the run ends after its length";
    EXPECT_GT(DevicesTree[row_].kadrs_inputed, 0u);
    EXPECT_EQ(DevicesTree[given_up].kadrs_inputed, 0u);
}

TEST_F(EngineKmx40, PeriodicSavingEndsEachPeriodAfterItsTime)
{
    // A minute a period: at 100 kHz six million points, which frames of a
    // hundred points with gaps between them would take far longer to gather.
    ZapuskMode = Periodic;
    ZapuskPeriodMinutes = 1.0;
    ZapuskPeriodBlockSizeArray[row_] = 6'000'000;
    ZapuskPeriodSavedArray[row_] = 0;
    ZapuskPeriodPauseFlag = 0;
    ZapuskPeriodStopFlag = 0;
    StartRecording();
    if (HasFatalFailure()) return;
    const DeviceTreeStr& d = DevicesTree[row_];
    ASSERT_TRUE(RunUntil([&] { return SamplesInputed(d) >= 300; }));
    EXPECT_EQ(ZapuskPeriodPauseFlag.load(), 0) << "held before the period's time";

    util::AdvanceManualClock(61'000'000'000ull);
    ASSERT_TRUE(RunUntil([] { return ZapuskPeriodPauseFlag.load() != 0; })) << "the period never ended";
    // Held for ten minutes while the files are switched: not recording time.
    util::AdvanceManualClock(600'000'000'000ull);
    const std::uint64_t held_at = SamplesInputed(d);
    ZapuskPeriodPauseFlag = 0;
    ASSERT_TRUE(RunUntil([&] { return SamplesInputed(d) >= held_at + 300; }));
    EXPECT_EQ(ZapuskPeriodPauseFlag.load(), 0) << "the held time counted toward the next period";
    util::AdvanceManualClock(61'000'000'000ull);
    ASSERT_TRUE(RunUntil([] { return ZapuskPeriodPauseFlag.load() != 0; })) << "the second period never ended";
}

} // namespace
