// The live preview of the hardware-setup dialog over the simulated KMX61
// module of the default set: the Show cell starts it and the chart shows
// the module's signal of that channel; every way out stops the read.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <vector>

#include "shared/var.h"
#include "display/calibr_dialog.h"
#include "engine/device_calls.h"
#include "drivers/kmx61.h"
#include "hardware_setup/boardmenu_preview.h"
#include "program_wiring.h"
#include "velmora_uir.h"

namespace {

constexpr const char* kModule = "61001";
constexpr int kRateCode = 14;

// The module's clock runs on while the service thread reads, until the
// chart holds `points` points of the module's `rate_hz`: a millisecond at a
// time, four seconds at most, and never more than a fifth of a second past
// what the chart shows (a reader keeping up is a few hundredths behind), so
// a reader the machine runs late finds what the module made since it
// started, as a module read in time keeps it. Nor does it run past what the
// chart holds (1000 points): a late reader's first block would scroll out
// under the next. A minute of real time at most.
std::vector<double> WaitForPoints(std::size_t points, double rate_hz)
{
    constexpr double kModuleMs = 4000.0;
    constexpr double kAheadOfTheChartMs = 200.0;
    constexpr double kChartPoints = 1000.0;
    const double chart_ms = std::floor(kChartPoints * 1000.0 / rate_hz);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<double> shown;
    for (double ms = 0.0; shown.size() < points && std::chrono::steady_clock::now() < until;) {
        const double drawn_ms = static_cast<double>(shown.size()) * 1000.0 / rate_hz;
        if (ms < kModuleMs && ms < chart_ms && ms < drawn_ms + kAheadOfTheChartMs) {
            sim::AdvanceClockNs(1'000'000);
            ms += 1.0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        shown = uitest::StripChartPoints(HardwarePanel, HwChart);
    }
    return shown;
}

class Preview : public ProgramWiring {
protected:
    void SetUp() override
    {
        ProgramWiring::SetUp();
        OpenModuleRow(kModule, row_);
        DeviceTreeStr& d = DevicesTree[row_];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        d.chan_on[0] = d.chan_on[2] = 1;
        d.kadr_period = 1'000'000.0 / Kmx61Rates[kRateCode];
        CheckDeviceTreeVars();
        ASSERT_EQ(FamilyTestRate(row_), 0);
        AdcSetting.preview_mode = 1;     // volts
        AdcSetting.preview_autoscale = 1;
        Open(kModule);
    }

    static std::string Show(int channel) { return CellText(ChanTabPanel, ChanTable, channel + 1, 6); }
    static int ShowColor(int channel)
    {
        int color = 0;
        GetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(6, channel + 1), ATTR_CELL_BGCOLOR, &color);
        return color;
    }

    // Starts of the module not followed by a stop.
    static bool Streaming() { return Logged("KMX61_Start").size() > Logged("KMX61_Stop").size(); }

    int row_ = -1;
};

TEST_F(Preview, ShowsTheSignalOfTheChosenChannelUntilStopped)
{
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)), 0);
    EXPECT_EQ(PreviewOn, 1);
    EXPECT_EQ(PreviewChan.load(), 2);
    EXPECT_EQ(Show(2), "STOP");
    EXPECT_EQ(ShowColor(2), 0xFFFFFF);
    EXPECT_TRUE(ServiceReadActive());

    const std::vector<double> shown = WaitForPoints(200, 1e6 / DevicesTree[row_].kadr_period);
    ASSERT_GE(shown.size(), 200u) << "blocks drawn: " << PreviewCycle.load();
    // The chart begins with the read's first frame: channel 2, frame 0 on.
    const std::uint32_t seed = sim::SerialSeed(kModule);
    for (std::size_t k = 0; k < 200; ++k)
        ASSERT_NEAR(shown[k], sim::SignalValue(seed, 2, k, Kmx61Rates[kRateCode]), 2e-4) << "point " << k;
    EXPECT_GT(PreviewCycle.load(), 0);

    // A second press on the same cell ends it.
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)), 0);
    EXPECT_EQ(PreviewOn, 0);
    EXPECT_EQ(Show(2), "SHOW");
    EXPECT_FALSE(ServiceReadActive());
    EXPECT_FALSE(Streaming()) << "the module is stopped with the read";
}

TEST_F(Preview, EveryWayOutStopsTheRead)
{
    struct Case {
        const char* what;
        void (*leave)();
        bool idle_cell; // the dialog shows the preview ended
    };
    const Case cases[] = {
        {"Cancel", [] { uitest::PressButton(HardwarePanel, HwExit); }, false},
        {"OK", [] { uitest::PressButton(HardwarePanel, HwExitSave); }, false},
        {"switching the channel off", [] { uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(5, 3)); }, true},
        {"another device chosen", [] { HARDWARE_TREE_F(HardwarePanel, HwTree, EVENT_COMMIT, nullptr, 0, 0); }, true},
        {"a recording starting",
         [] {
             // The run is refused at once (no data directory), but only after
             // the read has gone.
             std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "/nonexistent/velmora");
             uitest::AnswerMessage();
             RunInput();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (HardwarePanel <= 0) Open(kModule);
        DevicesTree[row_].chan_on[2] = 1;
        CheckDeviceTreeVars();
        UpdateChanTab();
        ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)), 0);
        ASSERT_TRUE(ServiceReadActive());
        c.leave();
        EXPECT_FALSE(ServiceReadActive());
        EXPECT_FALSE(Streaming());
        if (c.idle_cell) {
            EXPECT_EQ(PreviewOn, 0);
            EXPECT_EQ(Show(2), "SHOW");
        }
    }
    // While a run is in progress nothing resumes the read: the preview ends.
    ASSERT_GT(HardwarePanel, 0);
    ASSERT_EQ(PreviewOn, 1);
    run_mode = 1;
    EXPECT_EQ(ContinuePrevieMenuAdc(), 1);
    run_mode = 0;
    EXPECT_FALSE(ServiceReadActive());
    EXPECT_EQ(PreviewOn, 0);
    EXPECT_EQ(Show(2), "SHOW");
}

TEST_F(Preview, CalibrationPausesThePreviewAndItsExitResumesItWithTheNewCoefficients)
{
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)), 0);
    ASSERT_TRUE(ServiceReadActive());
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(7, 3)), 0);
    const int calibration = CalibrPanel();
    ASSERT_GT(calibration, 0);
    EXPECT_FALSE(ServiceReadActive()) << "paused while the calibration reads";
    EXPECT_EQ(PreviewOn, 1);
    ASSERT_EQ(uitest::EnterValue(calibration, CALIBR_SCALE, "2.5"), 0);
    ASSERT_EQ(uitest::EnterValue(calibration, CALIBR_OFFSET, "-0.5"), 0);
    ASSERT_EQ(uitest::PressButton(calibration, CALIBR_SAVEEXIT), 0);
    EXPECT_EQ(CalibrPanel(), 0);
    EXPECT_TRUE(ServiceReadActive()) << "resumed";
    double scale = 0.0, offset = 0.0;
    GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(3, 3), &scale);
    GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(4, 3), &offset);
    EXPECT_DOUBLE_EQ(scale, 2.5);
    EXPECT_DOUBLE_EQ(offset, -0.5);
    EXPECT_DOUBLE_EQ(DevicesTree[row_].chan_scale[2], 2.5);
}

TEST_F(Preview, AFailedStartIsToldAndLeavesTheCellIdle)
{
    kmxsim::FailCall(kModule, "KMX61_Start", -5);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 1)), 0);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "ERROR");
    EXPECT_EQ(popups[0].text.rfind("Error while starting data aquisition (error code ", 0), 0u) << popups[0].text;
    EXPECT_EQ(PreviewOn, 0);
    EXPECT_EQ(Show(0), "SHOW");
    EXPECT_FALSE(ServiceReadActive());
    // A later resume does nothing until Show is pressed again.
    EXPECT_EQ(ContinuePrevieMenuAdc(), 0);
    EXPECT_FALSE(ServiceReadActive());
}

TEST_F(Preview, FixedRangeIsTheChannelsFullScaleInTheChosenFormat)
{
    DeviceTreeStr& d = DevicesTree[row_];
    PreviewChan = 0;
    double max = 0.0, min = 0.0;
    GetMinMaxRange(row_, 0, &max, &min);
    ASSERT_LT(min, max);
    struct Case {
        int format;
        double scale, offset;
        double low, high;
    };
    const Case cases[] = {
        {1, 2.0, 1.0, min, max},                   // volts: no user calibration
        {2, 2.0, 1.0, min * 2 + 1, max * 2 + 1},   // calibrated
        {2, -1.0, 0.0, -max, -min},                // a negative scale still gives low < high
    };
    for (const Case& c : cases) {
        d.chan_scale[0] = c.scale;
        d.chan_offset[0] = c.offset;
        ASSERT_EQ(uitest::ChooseItem(HardwarePanel, HwViewFormat, c.format - 1), 0); // no "ADC codes" item
        ASSERT_EQ(AdcSetting.preview_mode, c.format);
        uitest::PressButton(HardwarePanel, HwAutofit);
        if (AdcSetting.preview_autoscale) uitest::PressButton(HardwarePanel, HwAutofit);
        ASSERT_EQ(AdcSetting.preview_autoscale, 0);
        int mode = -1;
        double low = 0.0, high = 0.0;
        GetAxisScalingMode(HardwarePanel, HwChart, VAL_LEFT_YAXIS, &mode, &low, &high);
        EXPECT_EQ(mode, VAL_MANUAL);
        EXPECT_DOUBLE_EQ(low, c.low) << c.format << " " << c.scale;
        EXPECT_DOUBLE_EQ(high, c.high) << c.format << " " << c.scale;
    }
    uitest::PressButton(HardwarePanel, HwAutofit);
    int mode = -1;
    double low = 0.0, high = 0.0;
    GetAxisScalingMode(HardwarePanel, HwChart, VAL_LEFT_YAXIS, &mode, &low, &high);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
}

// ---- Device calls that do not answer --------------------------------------------

// The window's events, as start-up serves them, counted: how often the
// program let the user's window answer while it waited for a call.
std::atomic<int> g_window_served{0};
void (*g_program_events)() = nullptr;
void ServeTheWindowCounted()
{
    g_window_served.fetch_add(1);
    if (g_program_events) g_program_events();
}

// Set once the test has read what it was told; a held call answers then.
std::atomic<bool> g_told{false};
std::atomic<bool> g_window_answered{false};
std::atomic<bool> g_call_held{false};

// The held call's answer: once the window has answered meanwhile, the
// program's clock moves a second past the 10 s a call is promised at most
// (a fixed time, so that a longer limit fails); the call answers once the
// test has read what it was told.
void AnswerOnceTold(std::uint32_t)
{
    g_call_held = true;
    const int served = g_window_served.load();
    for (int wait = 0; wait < 10'000 && g_window_served.load() < served + 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_window_answered = g_window_served.load() >= served + 3;
    util::AdvanceManualClock(11'000'000'000);
    for (int wait = 0; wait < 60'000 && !g_told.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits (a minute at most) until every call left unanswered has answered
// and the calls owed to its device are made.
void WaitForTheCallsLeftBehind()
{
    for (int wait = 0; wait < 60'000 && DeviceCallsLeftBehind() > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The preview with the program's engine hooks (the window served and
// popups shown as start-up installs them) and the module's calls held
// through AnswerOnceTold.
class UnansweredCall : public Preview {
protected:
    void SetUp() override
    {
        Preview::SetUp();
        kept_ = AdcCalls;
        AdcCalls = ProgramEntriesOf(AdcCalls);
        g_program_events = AdcCalls.process_events;
        AdcCalls.process_events = ServeTheWindowCounted;
        g_told = false;
        g_window_answered = false;
        g_call_held = false;
        kmxsim::OnLateAnswer(AnswerOnceTold);
    }
    void TearDown() override
    {
        g_told = true;
        WaitForTheCallsLeftBehind();
        kmxsim::OnLateAnswer(nullptr);
        kmxsim::ClearFaults();
        Preview::TearDown();
        AdcCalls = kept_;
    }

    // Presses Show of the third channel and returns what it told.
    static std::vector<std::string> PressShow()
    {
        const std::size_t before = uitest::Popups().size();
        EXPECT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)), 0);
        std::vector<std::string> told;
        const auto popups = uitest::Popups();
        for (std::size_t i = before; i < popups.size(); ++i) told.push_back(popups[i].text);
        return told;
    }

    // The preview is idle; once the held call has answered (and the calls
    // owed to the module are made), the module is at rest.
    void ExpectIdleThenAtRest() const
    {
        EXPECT_EQ(PreviewOn, 0);
        EXPECT_EQ(Show(2), "SHOW");
        EXPECT_FALSE(ServiceReadActive());
        WaitForTheCallsLeftBehind();
        kmxsim::ClearFaults();
        EXPECT_FALSE(Streaming()) << "the module was left converting";
    }

    AdcHooks kept_;
};

// A preparation or start of the module that does not answer: the preview
// is not started, the module named within the limit, the window answering
// meanwhile; a start is stopped once it answers, so that the module rests.
TEST_F(UnansweredCall, APreparationOrStartThatNeverAnswersIsToldAndStartsNothing)
{
    struct Case {
        const char* call;
        const char* told;
    };
    const Case cases[] = {
        {"KMX61_SetADC", "Module KMX61 (61001) did not answer the setting of its parameters within 10 s: the reading "
                         "was not started."},
        {"KMX61_Start", "Module KMX61 (61001) did not answer its start within 10 s: the reading was not started, "
                        "and the module is stopped once it answers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        g_told = false;
        g_window_answered = false;
        kmxsim::SlowCall(kModule, c.call, 3'600'000);
        uitest::AnswerMessage();
        const std::vector<std::string> told = PressShow();
        const bool held = DeviceCallPending(row_);
        g_told = true;
        EXPECT_TRUE(g_window_answered.load()) << "the window was held while the call was pending";
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_TRUE(held) << "the module was free while its call was pending";
        ExpectIdleThenAtRest();
    }
}

// A read that does not answer when the preview is stopped: the stop comes
// within the limit, the module named, the window answering meanwhile; the
// module takes no call until the read answers (Show refused, naming it),
// then it is stopped, and the next preview shows its signal.
TEST_F(UnansweredCall, AReadHeldAtTheStopIsLeftToItsThreadAndTheModulePutRight)
{
    const double rate_hz = 1e6 / DevicesTree[row_].kadr_period;
    ASSERT_TRUE(PressShow().empty());
    ASSERT_GE(WaitForPoints(50, rate_hz).size(), 50u);
    for (const char* call : {"KMX_Recv", "KMX61_Recv"}) kmxsim::SlowCall(kModule, call, 3'600'000);
    for (int wait = 0; wait < 60'000 && !g_call_held.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_call_held.load()) << "the read was not held";

    uitest::AnswerMessage();
    const std::vector<std::string> told = PressShow();
    uitest::AnswerMessage();
    const std::vector<std::string> refused = PressShow();
    const bool streaming_while_held = Streaming();
    g_told = true;
    EXPECT_TRUE(g_window_answered.load()) << "the window was held while the read was pending";
    EXPECT_EQ(told, std::vector<std::string>{"Module KMX61 (61001) did not answer a read of its data within 10 s: it "
                                             "takes no other call until it answers, and is stopped then."});
    EXPECT_EQ(refused, std::vector<std::string>{"Module KMX61 (61001) has not yet answered a call of the last "
                                                "input: no input can be made with it."});
    EXPECT_TRUE(streaming_while_held) << "the module was called while its read was held";
    ExpectIdleThenAtRest();

    ASSERT_TRUE(PressShow().empty());
    EXPECT_TRUE(ServiceReadActive());
    const std::vector<double> shown = WaitForPoints(50, rate_hz);
    ASSERT_GE(shown.size(), 50u);
    EXPECT_TRUE(PressShow().empty());
    EXPECT_FALSE(Streaming());
}

// What the user does while the module's start is waited for, and whether
// it has been done: a click on the window, which answers meanwhile.
void (*g_click_meanwhile)() = nullptr;
std::atomic<bool> g_clicked{false};
void ClickMeanwhile(void*)
{
    g_click_meanwhile();
    g_clicked = true;
}

// The start answers in time, once the user has clicked meanwhile.
void AnswerOnceClickedMeanwhile(std::uint32_t)
{
    PostDeferredCall(ClickMeanwhile, nullptr);
    for (int wait = 0; wait < 60'000 && !g_clicked.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A click that stops the preview while its start is waited for (Show
// again, Cancel) ends the read being started: once the start answers the
// module is stopped, nothing reads it, and nothing is told.
TEST_F(UnansweredCall, AStopClickedWhileTheStartIsWaitedForEndsTheReadBeingStarted)
{
    struct Case {
        const char* what;
        void (*click)();
    };
    const Case cases[] = {
        {"Show again", [] { uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 3)); }},
        {"Cancel", [] { uitest::PressButton(HardwarePanel, HwExit); }},
    };
    kmxsim::OnLateAnswer(AnswerOnceClickedMeanwhile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (HardwarePanel <= 0) Open(kModule);
        g_click_meanwhile = c.click;
        g_clicked = false;
        kmxsim::SlowCall(kModule, "KMX61_Start", 1);
        EXPECT_TRUE(PressShow().empty());
        kmxsim::ClearFaults();
        EXPECT_TRUE(g_clicked.load());
        EXPECT_EQ(PreviewOn, 0);
        EXPECT_FALSE(ServiceReadActive());
        EXPECT_FALSE(Streaming()) << "the module was left converting";
        EXPECT_EQ(DeviceCallsLeftBehind(), 0);
    }
}

// The bridge modules deliver volts, as their ranges are given: the preview
// of either, on the fixed range of its channel, shows the module's bridge
// output from the read's first frame on, inside that range.
struct BridgeCase {
    const char* serial;
    int rate_row; // a KMX41 row of its frequency table, -1 as the row is
};
class BridgePreview : public ProgramWiring, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgePreview, ShowsTheBridgeOutputInsideTheFixedRangeOfItsChannel)
{
    const BridgeCase& c = GetParam();
    int row = -1;
    OpenModuleRow(c.serial, row);
    if (HasFatalFailure()) return;
    if (c.rate_row >= 0) DevicesTree[row].family_mode[0] = c.rate_row;
    CheckDeviceTreeVars();
    AdcSetting.preview_mode = 1; // volts
    AdcSetting.preview_autoscale = 0;
    Open(c.serial);
    if (HasFatalFailure()) return;
    ASSERT_EQ(uitest::ClickCell(ChanTabPanel, ChanTable, MakePoint(6, 1)), 0);
    const std::vector<double> shown = WaitForPoints(100, 1e6 / DevicesTree[row].kadr_period);
    ASSERT_GE(shown.size(), 100u);
    int mode = -1;
    double low = 0.0, high = 0.0;
    GetAxisScalingMode(HardwarePanel, HwChart, VAL_LEFT_YAXIS, &mode, &low, &high);
    ASSERT_EQ(mode, VAL_MANUAL);
    const double rate = 1e6 / DevicesTree[row].kadr_period;
    for (std::size_t k = 0; k < 100; ++k) {
        ASSERT_NEAR(shown[k], sim::SignalBridgeV(sim::SerialSeed(c.serial), 0, k, rate), 1e-6) << "point " << k;
        ASSERT_GE(shown[k], low) << "point " << k;
        ASSERT_LE(shown[k], high) << "point " << k;
    }
    uitest::PressButton(HardwarePanel, HwExit);
}

INSTANTIATE_TEST_SUITE_P(BothBridgeModules, BridgePreview,
                         ::testing::Values(BridgeCase{"41001", 15}, BridgeCase{"42001", -1}),
                         [](const auto& info) { return std::string("KMX") + std::string(info.param.serial).substr(0, 2); });

} // namespace
