// A plug-in that asks its source board's outputs (the TTL word, a DAC
// value, the TTL inputs) in a recording, through the program's wiring over
// a simulated board whose output calls never answer: the run records every
// device whole, the board is told as not answering its outputs with the
// requests not made, and the window's thread never waits for the call. Once
// the call answers, the next run makes the plug-in's requests again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "engine/device_calls.h"
#include "engine/device_outputs.h"
#include "engine/u70.h"
#include "shared/language.h"
#include "shell/main_start.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/utility/clock_manual.h"
#include "plugin_host_fixture.h"
#include "sim/sim_core.h"
#include "tests/support/board_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kBoard = "2007"; // a P12 in slot 0
constexpr int kSlot = 0;
constexpr std::uint32_t kNeverMs = 3'600'000;

// Set once the board's output call may answer at last; the late calls that
// have begun.
std::atomic<bool> g_may_answer{true};
std::atomic<int> g_late_calls{0};

// The board's output call waits, as a device that does not answer, until
// the test lets it answer (or a minute has passed, so that a program that
// waits for it fails the test instead of hanging it).
void AnswerOnlyWhenLetGo(std::uint32_t)
{
    g_late_calls.fetch_add(1);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!g_may_answer.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the plug-in asks and what the board did with it.
struct OutputsCase {
    const char* what;
    int asks; // WaywardPlugin::AskedOutput values
    int command; // the board request that carries it out
    bool counted_exactly; // each block call asks once: the requests not made are known
};
const OutputsCase kCases[] = {
    {"the TTL word", WaywardPlugin::AsksTtlWord, VORAX_IO_TTL_OUT, true},
    {"a DAC value", WaywardPlugin::AsksDac, VORAX_IO_DAC_OUT, true},
    {"the TTL inputs", WaywardPlugin::ReadsTtlInputs, VORAX_IO_TTL_IN, false},
};

long BoardRequests(int command)
{
    const std::vector<sim::vorax::Call> calls = sim::vorax::Calls();
    return std::count_if(calls.begin(), calls.end(), [command](const sim::vorax::Call& c) {
        return c.name == "IoAsync" && c.slot == kSlot && c.io().command == command;
    });
}

class PluginOutputsBase : public EngineTest {
protected:
    std::string Scenario() const override { return "vorax_board 0 P12 2007\n"; }

    void SetUp() override
    {
        EngineTest::SetUp();
        WireProgramForEngineRun();
        // The program's clock moves with the board's, and only then.
        clock_.emplace(1'700'000'000LL * 1'000'000'000LL);
        util::HoldManualClockInSleeps(true);
        sim::OnClockAdvanced(util::AdvanceManualClock);
        board_driver_.emplace();
        buffer_ms_ = VoraxBufferSizeMs;
        VoraxBufferSizeMs = 20;
        DiscoverAndOpen();
        src_ = RowOf(kBoard);
        ASSERT_GE(src_, 0);
        ASSERT_EQ(DevicesTree[src_].opened, 1);
        DeviceTreeStr& d = DevicesTree[src_];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        d.chan_on[0] = 1;
        d.kadr_period = 1000.0;
        TestAndCorrectRate1(src_);
        NameFileAfterSerial(src_);
    }

    void TearDown() override
    {
        // A failed case leaves no call of the board behind.
        g_may_answer = true;
        testing_support::RunBound bound;
        while (DeviceCallsLeftBehind() > 0 && !bound.Passed()) testing_support::LetTheProgramRun();
        sim::vorax::SlowIo(kSlot, 0);
        sim::vorax::OnLateAnswer(nullptr);
        StopEngine();
        if (row_ >= 0) PluginClose(row_);
        PluginN = 0;
        AdcCalls = AdcHooks{};
        uitest::StopScript();
        EngineTest::TearDown();
        VoraxBufferSizeMs = buffer_ms_;
        board_driver_.reset();
        sim::OnClockAdvanced(nullptr);
        util::HoldManualClockInSleeps(false);
        clock_.reset();
    }

    void AddPlugin(const WaywardPlugin& wayward)
    {
        auto record = std::make_unique<PluginStr>();
        std::string error;
        ASSERT_EQ(ReadDllPlugin(wayward.Path().c_str(), *record, error), 0) << error;
        uitest::AnswerMessage(); // "... is succefully added to the devices list."
        ASSERT_EQ(AddPluginToDevices(*record, error, &row_), 0) << error;
        ASSERT_EQ(DevicesTree[row_].parent_row, src_);
        ASSERT_EQ(DeviceOpen(row_), 0) << PluginInitError();
        CheckDeviceTreeVars();
    }

    // Records `ms` of the board, its clock moving on as the acquisition
    // takes what it delivered, until the user presses Stop when `stop`,
    // looked at on each step, says so. The run's report of the plug-ins
    // and the devices' outputs.
    std::string Record(double ms, const std::function<bool()>& stop = nullptr)
    {
        SingleRunOf(ms);
        CheckDeviceTreeVars();
        // The engine's start leaves the count of the samples taken as the
        // last run left it (the window's run clears it): this run's are
        // counted from there, or a second run's clock would race ahead of
        // its input and pass the call limit under any call then under way.
        const std::int64_t taken_before = n_pointsArray[src_].load();
        StartRecording((dir_ / ("run" + std::to_string(++runs_))).string());
        if (HasFatalFailure()) return {};
        testing_support::RunBound bound;
        for (std::int64_t step = 1; complete.load() == 0; ++step) {
            AdvanceMs(10);
            // One sample a millisecond; the driver hands them over 64 at a
            // time.
            while (complete.load() == 0 && n_pointsArray[src_].load() - taken_before < step * 10 - 200 &&
                   !bound.Passed())
                testing_support::LetTheProgramRun();
            if (stop && stop()) StopEvent = 1;
        }
        InputWaitForEnd(0, 1);
        StopInput();
        CloseDatFiles();
        std::string losses, stopped_by;
        TakePluginRunReport(losses, stopped_by);
        return losses;
    }

    // The board's data file holds every frame it took, `frames` when
    // given, and the plug-in was handed each and recorded its channel of
    // each.
    void ExpectEveryRecordWhole(const WaywardPlugin& wayward, std::uint64_t frames = 0)
    {
        const std::uint64_t taken = DevicesTree[src_].kadrs_inputed;
        EXPECT_GT(taken, 0u);
        if (frames != 0) {
            EXPECT_EQ(taken, frames) << "the board's record";
        }
        EXPECT_EQ(testing_support::ReadSamples<std::int16_t>(Memory[src_].dat_path).size(), taken);
        EXPECT_EQ(DevicesTree[row_].kadrs_inputed, taken) << "the plug-in device's record";
        EXPECT_EQ(static_cast<std::uint64_t>(wayward.Frames()), taken) << "the frames the plug-in was handed";
    }

    std::string BoardLine(const char* const (&message)[2], unsigned not_made)
    {
        char text[512];
        std::snprintf(text, sizeof text, Msg(message), "P12", kBoard, 10u, not_made);
        return text;
    }

    int src_ = -1;
    int row_ = -1;
    int runs_ = 0;
    std::int32_t buffer_ms_ = 0;
    std::optional<util::ManualClockScope> clock_;
    std::optional<testing_support::BoardDriver> board_driver_;
    testing_support::TempDir dir_;
};

class PluginOutputs : public PluginOutputsBase, public ::testing::WithParamInterface<int> {};

TEST_P(PluginOutputs, ABoardWhoseOutputsNeverAnswerHoldsNothingAndIsToldWithTheRequestsNotMade)
{
    const OutputsCase& c = kCases[GetParam()];
    SCOPED_TRACE(c.what);
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Behaves);
    wayward.FramesPerCall(50);
    wayward.AskOutputs(c.asks);
    AddPlugin(wayward);
    if (HasFatalFailure()) return;

    // Every output call of the board waits from the run's first on.
    g_may_answer = false;
    g_late_calls = 0;
    sim::vorax::OnLateAnswer(AnswerOnlyWhenLetGo);
    sim::vorax::SlowIo(kSlot, kNeverMs);
    sim::vorax::ClearCalls();
    // The user presses Stop a second after the status line has told the
    // board as not answering.
    std::string status;
    int steps_since_told = 0;
    const std::string losses = Record(60'000.0, [&] {
        if (status.empty()) {
            const std::string text = InputStatusText(InputReferenceRow(), 0, 1);
            if (text.find(BoardLine(U7027String, 0).substr(0, 60)) != std::string::npos) status = text;
            return false;
        }
        return ++steps_since_told == 100;
    });
    const bool held_after_the_run = DeviceCallsLeftBehind() > 0 && !g_may_answer.load();
    const long made = BoardRequests(c.command);
    const int calls = wayward.Calls();

    ExpectEveryRecordWhole(wayward);
    EXPECT_GT(DevicesTree[src_].kadrs_inputed, 10'000u) << "the run went on past the limit";
    EXPECT_EQ(g_late_calls.load(), 1) << "one call waited for the board; nothing more was asked of it meanwhile";
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(held_after_the_run) << "the board's call, unanswered at the run's end, does not hold its row";
    EXPECT_NE(status, "") << "the status line never told the board as not answering";
    if (c.counted_exactly) {
        // Each block call asked once, and the stop call; the first request
        // is the call held.
        ASSERT_GT(calls, 100);
        EXPECT_EQ(losses, BoardLine(U7028String, static_cast<unsigned>(calls)));
    } else {
        const std::string head = BoardLine(U7028String, 0);
        ASSERT_EQ(losses.rfind(head.substr(0, head.size() - 2), 0), 0u) << losses;
        EXPECT_GT(std::stoul(losses.substr(head.size() - 2)), 0u) << losses;
    }

    // The call answers late: the board is stopped then, and the next run
    // makes every request.
    g_may_answer = true;
    testing_support::RunBound bound;
    while (DeviceCallsLeftBehind() > 0 && !bound.Passed()) testing_support::LetTheProgramRun();
    sim::vorax::SlowIo(kSlot, 0);
    sim::vorax::ClearCalls();
    const int calls_before = wayward.Calls();
    const std::string later = Record(1'000.0);
    ExpectEveryRecordWhole(wayward, DevicesTree[src_].kadrs_to_input);
    EXPECT_EQ(later, "");
    EXPECT_GT(BoardRequests(c.command), 0);
    if (c.counted_exactly) {
        EXPECT_EQ(BoardRequests(c.command), wayward.Calls() - calls_before + 1);
    }
    // The stop call's request came last.
    if (c.asks == WaywardPlugin::AsksTtlWord) {
        EXPECT_EQ(sim::vorax::TtlOut(kSlot), WaywardPlugin::StopTtlWord);
        EXPECT_EQ(AdcSetting.ttl_out, static_cast<std::int32_t>(WaywardPlugin::StopTtlWord))
            << "the word the digital-I/O panel shows next";
    }
    if (c.asks == WaywardPlugin::AsksDac) {
        EXPECT_EQ(sim::vorax::DacCode(kSlot, 0), DacCodeOfVolts(src_, WaywardPlugin::StopDacVolts));
    }
}

INSTANTIATE_TEST_SUITE_P(EachOutput, PluginOutputs, ::testing::Range(0, static_cast<int>(std::size(kCases))));

// The late call moves the program's clock a second past the limit (a fixed
// time, so that a longer limit fails), then waits as AnswerOnlyWhenLetGo.
void AnswerPastTheLimitWhenLetGo(std::uint32_t ms)
{
    util::AdvanceManualClock(11'000'000'000);
    AnswerOnlyWhenLetGo(ms);
}

// Outside a run (a recalculation's start call) the window's thread makes a
// plug-in's requests apart from it: a board that does not answer is told
// within the limit with the request not made; once it has answered, the
// next request is made and its word shown by the digital-I/O panel.
TEST_F(PluginOutputsBase, OutsideARunABoardThatDoesNotAnswerIsToldWithinTheLimit)
{
    PluginDataStr data{};
    data.ttl_out_submit = 1;
    data.ttl_out = 0x55;
    data.dac_submit[1] = 1;
    data.dac_value[1] = 0.5;
    g_may_answer = false;
    g_late_calls = 0;
    sim::vorax::OnLateAnswer(AnswerPastTheLimitWhenLetGo);
    sim::vorax::SlowIo(kSlot, kNeverMs);
    const std::size_t before = uitest::Popups().size();
    uitest::AnswerMessage();
    HandlePluginTtlAndDac(data, src_, 0);
    const bool returned_while_held = !g_may_answer.load() && DeviceCallsLeftBehind() > 0;
    const int late_calls = g_late_calls.load();
    g_may_answer = true;
    testing_support::RunBound bound;
    while (DeviceCallsLeftBehind() > 0 && !bound.Passed()) testing_support::LetTheProgramRun();
    sim::vorax::SlowIo(kSlot, 0);
    EXPECT_TRUE(returned_while_held) << "the window's thread waited for the board";
    EXPECT_EQ(late_calls, 1);
    const std::vector<uitest::PopupSeen> popups = uitest::Popups();
    ASSERT_EQ(popups.size(), before + 1);
    EXPECT_EQ(popups.back().text, BoardLine(U7028String, 1));

    data.ttl_out = 0x66;
    HandlePluginTtlAndDac(data, src_, 0);
    EXPECT_EQ(uitest::Popups().size(), before + 1) << "nothing told of a board that answers";
    EXPECT_EQ(sim::vorax::TtlOut(kSlot), 0x66u);
    EXPECT_EQ(AdcSetting.ttl_out, 0x66);
    EXPECT_EQ(sim::vorax::DacCode(kSlot, 1), DacCodeOfVolts(src_, 0.5));
}

} // namespace
