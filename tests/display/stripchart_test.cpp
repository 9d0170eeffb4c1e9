// Drawing during a run: decimation, the minimum-points correction, batches
// joined into continuous strips, the ring hand-over and the marks.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "platform/ui/ui_gtest.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

namespace {

// With one channel of doubles a frame is a single sample, so this is also the number of elements
// in the ring. Acquire() wraps at it, and a test has to draw before 4096 undrawn frames pile up,
// or new samples overwrite the oldest ones.
constexpr int kRingFrames = 4096;

// Acquire() stores doubles, so the device under test needs a module with that data format. The
// search starts at row 1 and gives -1 without a match, which is why SetUp() can demand a result
// above 0.
int VoltsCatalogueRow()
{
    for (int i = 1; i < CatalogueSize; ++i)
        if (Hardware[i].kind == KindCrateModule && Hardware[i].data_format == FormatDouble) return i;
    return -1;
}

// Fixture with one 1 kHz device and two windows. A test plays the acquisition side with Acquire(),
// calls ChartThread(1) for the first step of a run or ChartThread(0) for a later one, and then
// reads the result back from the graph controls and the shared index arrays.
class StripChart : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // Panels are loaded by name from the program directory.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        WindowRegisterCallbacks();
        GraphPanel = NewPanel(0, "graphs", 0, 0, 600, 900);
        // These settings are globals shared by the tests of the program, so they are rebuilt from
        // empty values here instead of relying on what an earlier test left.
        WindowSetting = WindowSettingStr{};
        WindowSetting.windows_n = 2;
        WindowSetting.x_div_n = 10;
        WindowSetting.x_units = 2; // seconds
        for (int w = 0; w < MaxGraphWindows; ++w) {
            WindowSetting.y_min[w] = -10.0;
            WindowSetting.y_max[w] = 10.0;
        }
        GraphSetting = GraphSettingStr{};
        GraphSetting.time_per_div = 10'000'000; // 1 s per division: 10 s on screen
        SpecWindow = 0;
        NotEqualWindows = 0;
        ShowErrorMessageRescale = 1;
        StripChartCalls = StripChartHooks{};
        StripTextEvent = 0;

        DevicesN = 1;
        DeviceTreeStr& d = DevicesTree[0];
        d = DeviceTreeStr{};
        d.type_index = VoltsCatalogueRow();
        ASSERT_GT(d.type_index, 0);
        d.in_run = 1;
        d.nch = 1;
        d.nch_max = 1;
        d.single_ended = 1;
        d.chan_on[0] = 1;
        // Window numbers of a channel count from 1, so this one draws into GraphHandle[0]; 0 would
        // leave the channel undrawn.
        d.chan_window[0] = 1;
        d.chan_format[0] = 1;
        d.chan_color[0] = 0xFF0000;
        d.kadr_period = 1000.0; // 1 kHz: 10000 frames on screen
        Memory[0].display_ring = std::make_unique<std::byte[]>(kRingFrames * sizeof(double));
        Memory[0].display_ring_size = kRingFrames * sizeof(double);
        Memory[0].display_ring_len = kRingFrames;
        DataRealTimeIndexArray[0] = 0;
        // Comes last because the charts take their number and axis ranges from the settings filled
        // in above.
        CreateCharts();
    }

    void TearDown() override
    {
        // The graphs are controls of this panel and go with it, so their handles are zeroed next
        // to keep a later test from using dead ones.
        DiscardPanel(GraphPanel);
        for (auto& g : GraphHandle) g = 0;
        // Some tests add a second device. Clearing both rows here also covers a test that an
        // assertion ended early; assigning an empty Memory entry releases its ring.
        for (int row : {0, 1}) {
            Memory[row] = DeviceMemoryStr{};
            DevicesTree[row] = DeviceTreeStr{};
        }
        DevicesN = 0;
        UiHarnessTest::TearDown();
    }

    // The acquisition thread's part: `frames` new frames whose sample equals
    // its absolute frame index.
    void Acquire(int frames)
    {
        auto* ring = reinterpret_cast<double*>(Memory[0].display_ring.get());
        std::int64_t w = DataRealTimeIndexArray[0].load();
        for (int i = 0; i < frames; ++i) {
            // The position wraps but the value does not: frame 4096 lands in element 0 with the
            // value 4096.0. A test can therefore tell from a sample alone which frame was drawn.
            ring[w] = static_cast<double>(taken_++);
            w = (w + 1) % kRingFrames;
        }
        // The new write position is stored once, after the samples, so the index does not run
        // ahead of the data it announces.
        DataRealTimeIndexArray[0] = w;
    }

    // The window is counted from 0 here, unlike in chan_window. The tests use the order of the
    // returned list: plots[0] is the older strip and plots[1] the one drawn after it.
    static std::vector<int> Plots(int window)
    {
        std::vector<int> plots;
        GetGraphPlots(GraphPanel, GraphHandle[window], &plots);
        return plots;
    }

    static void PlotPoints(int window, int plot, std::vector<double>* x, std::vector<double>* y)
    {
        GetPlotData(GraphPanel, GraphHandle[window], plot, x, y);
    }

    // Absolute number of the next frame. It grows over the whole test, and the ring restart test
    // moves it so that samples and restart index agree.
    std::int64_t taken_ = 0;
};

TEST_F(StripChart, ChartsAreBuiltPerWindowWithTheirRanges)
{
    EXPECT_EQ(NWindow, 2);
    int page_width = 0;
    GetPanelAttribute(GraphPanel, ATTR_WIDTH, &page_width);
    for (int w = 0; w < 2; ++w) {
        ASSERT_GT(GraphHandle[w], 0);
        // Whole inside the page, so that the last time label is read whole.
        int left = 0, width = 0;
        GetCtrlAttribute(GraphPanel, GraphHandle[w], ATTR_LEFT, &left);
        GetCtrlAttribute(GraphPanel, GraphHandle[w], ATTR_WIDTH, &width);
        EXPECT_LE(left + width, page_width - 5) << "window " << w;
        int mode = -1;
        double lo = 0, hi = 0;
        GetAxisScalingMode(GraphPanel, GraphHandle[w], VAL_XAXIS, &mode, &lo, &hi);
        EXPECT_EQ(mode, VAL_MANUAL);
        // 10 divisions of 1 s each.
        EXPECT_DOUBLE_EQ(hi, 10.0);
        GetAxisScalingMode(GraphPanel, GraphHandle[w], VAL_LEFT_YAXIS, &mode, &lo, &hi);
        EXPECT_DOUBLE_EQ(lo, -10.0);
        EXPECT_DOUBLE_EQ(hi, 10.0);
    }
    // With windows_n at 2 the third handle stays 0.
    EXPECT_EQ(GraphHandle[2], 0);
}

// The step depends on span divided by frame period. A period of 100 us puts 100000 frames on a 10
// s screen, and a step of 100 leaves 1000 points; 10001 frames are just past the limit and already
// give a step of 10.
TEST_F(StripChart, DecimationStepFollowsTheFramesOnScreen)
{
    struct Case {
        double kadr_period_us;
        std::int64_t step;
    };
    // 10 s on screen: 10000 frames draw every frame, more thin to ~1000 points.
    const Case cases[] = {{1000.0, 1}, {1e7 / 10001.0, 10}, {100.0, 100}, {10.0, 1000}};
    for (const Case& c : cases) {
        DevicesTree[0].kadr_period = c.kadr_period_us;
        // The step is worked out anew in a first step, so a changed frame period needs
        // ChartThread(1).
        ChartThread(1);
        EXPECT_EQ(StripStepArray[0], c.step) << c.kadr_period_us;
        EXPECT_EQ(StripStepSamplesArray[0], c.step * DevicesTree[0].nch);
    }
}

TEST_F(StripChart, TooFewFramesOnScreenEnlargeTheScaleAndWarnOnce)
{
    // time_per_div counts units of 100 ns: 44'000 is 4.4 ms per division, 44 ms over 10 divisions,
    // hence 44 frames at 1 kHz. The 49'000 case shows that the correction's target of 50 frames is
    // not its trigger.
    struct Case {
        std::int64_t time_per_div;
        std::int64_t expected;
        bool warned;
    };
    // 1 kHz and 10 divisions: 44 frames fire the correction to 50 frames; 45 do not.
    const Case cases[] = {{44'000, 50'000, true}, {45'000, 45'000, false}, {49'000, 49'000, false}};
    for (const Case& c : cases) {
        GraphSetting.time_per_div = c.time_per_div;
        // A warning becomes the active panel when it opens, so comparing the active panel before
        // and after the step tells whether one appeared.
        const int before = GetActivePanel();
        ChartThread(1);
        EXPECT_EQ(GraphSetting.time_per_div, c.expected) << c.time_per_div;
        const int warning = GetActivePanel();
        if (!c.warned) {
            EXPECT_EQ(warning, before);
            continue;
        }
        ASSERT_NE(warning, before);
        // Clicking the box does not close the warning; OK with it ticked silences it.
        uitest::PressButton(warning, WARNING_NOMORE);
        EXPECT_TRUE(uitest::IsShown(warning));
        uitest::PressButton(warning, WARNING_OK);
        EXPECT_EQ(ShowErrorMessageRescale, 0);
        // The correction has raised the scale, so the short one is put back to fire it again, this
        // time with the warning silenced.
        GraphSetting.time_per_div = c.time_per_div;
        ChartThread(1);
        EXPECT_EQ(GetActivePanel(), before) << "a silenced warning is not shown again";
    }
}

// Two first steps, as a scheduled run makes them: the correction leaves a
// scale that passes, and the warning comes with a scale that changed, so
// at most once. A second row beside the 1 kHz one sets the case.
TEST_F(StripChart, TheCorrectionLeavesAPassingScaleAndWarnsAtMostOnce)
{
    struct Case {
        const char* what;
        double second_period_us;
        std::int64_t time_per_div;
        std::int64_t expected;
        int warnings;
    };
    // In the second case the row without a period must not influence the scale: the 1 kHz row has
    // its 10000 frames and nothing changes. In the third the needed span exceeds the limit, so the
    // scale stops at MaxTimePerDiv.
    const Case cases[] = {
        {"44 frames of the 1 kHz row", 1000.0, 44'000, 50'000, 1},
        {"a row without a frame period", 0.0, 10'000'000, 10'000'000, 0},
        {"a row that needs more than the largest span", 1e14, 10'000'000, MaxTimePerDiv, 1},
    };
    DevicesN = 2;
    for (const Case& c : cases) {
        // Row 1 gets no ring of its own, which is enough here because the test makes first steps
        // without any new frames.
        DevicesTree[1] = DevicesTree[0];
        DevicesTree[1].kadr_period = c.second_period_us;
        GraphSetting = GraphSettingStr{};
        GraphSetting.time_per_div = c.time_per_div;
        ShowErrorMessageRescale = 1;
        int warnings = 0;
        // The second pass starts from the scale that the first one corrected; a correction that
        // fell short would warn again and raise the count to 2.
        for (int step = 0; step < 2; ++step) {
            const int before = GetActivePanel();
            ChartThread(1);
            const int warning = GetActivePanel();
            if (warning == before) continue;
            ++warnings;
            // OK with the box unticked closes the warning and leaves ShowErrorMessageRescale at 1,
            // so a repeated warning would still be seen.
            uitest::PressButton(warning, WARNING_OK);
        }
        EXPECT_EQ(GraphSetting.time_per_div, c.expected) << c.what;
        EXPECT_EQ(warnings, c.warnings) << c.what;
        EXPECT_EQ(ShowErrorMessageRescale, 1) << c.what;
        // A frame every 1e14 us cannot reach the minimum even at the largest span, so that case is
        // exempt from the final check.
        if (c.second_period_us < 1e13) {
            EXPECT_EQ(TestForMinPoints(), 0) << c.what;
        }
    }
    DevicesTree[1] = DeviceTreeStr{};
    DevicesN = 1;
}

// During a recording the warning must not hold back the main window's
// Stop: it stands beside the graphs instead of above them.
TEST_F(StripChart, AWarningDuringARunLeavesTheOtherWindowsWithinReach)
{
    struct Case {
        int run;
        bool others_reachable;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        run_mode = c.run;
        // Set again for each case, since the correction of the previous one left 50'000, which no
        // longer fires.
        GraphSetting.time_per_div = 44'000;
        const int before = GetActivePanel();
        ChartThread(1);
        const int warning = GetActivePanel();
        ASSERT_NE(warning, before) << c.run;
        EXPECT_TRUE(uitest::IsShown(warning));
        EXPECT_EQ(uitest::Reachable(GraphPanel), c.others_reachable) << c.run;
        uitest::PressButton(warning, WARNING_OK);
        EXPECT_FALSE(uitest::IsShown(warning));
        EXPECT_TRUE(uitest::Reachable(GraphPanel));
    }
    // TearDown() does not touch run_mode, so the test puts it back itself.
    run_mode = 0;
}

TEST_F(StripChart, ChannelTablesKeepFramePositionsOfHiddenChannels)
{
    DeviceTreeStr& d = DevicesTree[0];
    d.nch_max = 4;
    d.nch = 3;
    // Channels 0, 1 and 3 are switched on and make up the frame of 3 samples. Channel 1 has window
    // 0, so it takes a place in the frame without being drawn, while channel 2 takes no place at
    // all.
    const std::uint8_t on[4] = {1, 1, 0, 1};
    const int window[4] = {1, 0, 1, 2};
    for (int c = 0; c < 4; ++c) {
        d.chan_on[c] = on[c];
        d.chan_window[c] = window[c];
        d.chan_format[c] = 1;
    }
    ChartThread(1);
    EXPECT_EQ(d.chart_chan_n, 2);
    EXPECT_EQ(ChannelNForWindows[0][0], 1);
    EXPECT_EQ(ChannelIndexForWindows[0][0][0], 0);
    EXPECT_EQ(ChannelOffsetForWindows[0][0][0], 0);
    EXPECT_EQ(ChannelNForWindows[0][1], 1);
    // The index is the channel's number on the board, the offset its place in the frame. Channel 3
    // comes after channels 0 and 1, hence index 3 with offset 2; mixing up the two would read
    // another channel's samples.
    EXPECT_EQ(ChannelIndexForWindows[0][1][0], 3);
    EXPECT_EQ(ChannelOffsetForWindows[0][1][0], 2) << "channel 1 is in the frame though not drawn";

    // A differential board draws only its first half.
    d.single_ended = 0;
    d.nch_max = 32;
    for (int c = 0; c < 32; ++c) {
        d.chan_on[c] = 1;
        d.chan_window[c] = 1;
    }
    ChartThread(1);
    EXPECT_EQ(d.chart_chan_n, 16);
}

TEST_F(StripChart, BatchesJoinIntoOneContinuousStrip)
{
    ChartThread(1);
    Acquire(100);
    ChartThread(0);
    auto plots = Plots(0);
    ASSERT_EQ(plots.size(), 1u);
    std::vector<double> x, y;
    PlotPoints(0, plots[0], &x, &y);
    // 100 frames plus one leading point, the place where a later strip repeats the end of its
    // predecessor. Frame 0 is therefore at position 1 and frame 99 at position 100, at 99 * 1 ms =
    // 0.099 s.
    ASSERT_EQ(x.size(), 101u);
    EXPECT_DOUBLE_EQ(x[1], 0.0);
    EXPECT_DOUBLE_EQ(x[100], 0.099);
    EXPECT_DOUBLE_EQ(y[100], 99.0);
    // The read position has caught up with the write position: the batch is consumed completely.
    EXPECT_EQ(RealTimeIndexArray[0].load(), 100);
    EXPECT_TRUE(Plots(1).empty()) << "no channel of window 2";

    Acquire(50);
    ChartThread(0);
    plots = Plots(0);
    ASSERT_EQ(plots.size(), 2u);
    PlotPoints(0, plots[1], &x, &y);
    ASSERT_EQ(x.size(), 51u);
    EXPECT_DOUBLE_EQ(x[0], 0.099) << "the new plot starts at the last point of the previous one";
    EXPECT_DOUBLE_EQ(y[0], 99.0);
    EXPECT_DOUBLE_EQ(x[1], 0.1);
    EXPECT_DOUBLE_EQ(y[50], 149.0);
}

// Two devices at 1 kHz, every frame on a 10 s screen, batches of two frames
// as a busy drawing step may find them: one plot record a batch would fill
// the plot ring at half the screen. Every frame taken in is drawn, the
// newest one included, whatever the screen holds.
TEST_F(StripChart, LongSpansNeverFreezeTheStrips)
{
    DevicesN = 2;
    DevicesTree[1] = DevicesTree[0];
    DevicesTree[1].chan_window[0] = 2;
    Memory[1].display_ring = std::make_unique<std::byte[]>(kRingFrames * sizeof(double));
    Memory[1].display_ring_size = kRingFrames * sizeof(double);
    Memory[1].display_ring_len = kRingFrames;
    DataRealTimeIndexArray[1] = 0;
    ChartThread(1);
    // 15000 frames, one and a half screens. With a record per batch, two devices would use 5000
    // records in 2500 batches, that is after 5 s, and the plot ring holds 4999.
    constexpr int Batches = 7500; // 15 s
    auto* second_ring = reinterpret_cast<double*>(Memory[1].display_ring.get());
    for (int i = 0; i < Batches; ++i) {
        const std::int64_t w = DataRealTimeIndexArray[1].load();
        // Has to run before Acquire(2), which advances taken_: both devices then carry the same
        // frame numbers. The negative sign tells the second device's samples from those of the
        // first.
        for (int f = 0; f < 2; ++f) second_ring[(w + f) % kRingFrames] = -static_cast<double>(taken_ + f);
        DataRealTimeIndexArray[1] = (w + 2) % kRingFrames;
        Acquire(2);
        ChartThread(0);
    }
    for (const int window : {0, 1}) {
        SCOPED_TRACE(window);
        const double sign = window == 0 ? 1.0 : -1.0;
        int mode = 0;
        double lo = 0, hi = 0;
        GetAxisScalingMode(GraphPanel, GraphHandle[window], VAL_XAXIS, &mode, &lo, &hi);
        EXPECT_NEAR(hi, 14.999, 0.002) << "the screen follows the newest frame";
        std::vector<bool> drawn(static_cast<std::size_t>(Batches * 2), false);
        for (const int plot : Plots(window)) {
            std::vector<double> x, y;
            PlotPoints(window, plot, &x, &y);
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Times are rounded because frame / 1000.0 * 1000.0 may miss the whole number
                // slightly. A negative time turns into a huge index and is dropped by the bounds
                // check below.
                const auto frame = static_cast<std::size_t>(std::llround(x[i] * 1000.0));
                // A frame counts as drawn when both its time and its sample fit. Joints repeated
                // by neighbouring strips merely set the same flag twice.
                if (frame < drawn.size() && y[i] == sign * static_cast<double>(frame)) drawn[frame] = true;
            }
        }
        // Rounded up, so that a frame just left of the screen edge is not demanded.
        const auto first_shown = static_cast<std::size_t>(std::ceil(lo * 1000.0));
        for (std::size_t f = first_shown; f < drawn.size(); ++f) ASSERT_TRUE(drawn[f]) << "frame " << f;
    }
}

TEST_F(StripChart, TooFewNewFramesStayInTheRing)
{
    DevicesTree[0].kadr_period = 100.0; // step 100
    ChartThread(1);
    Acquire(1);
    ChartThread(0);
    EXPECT_EQ(RealTimeIndexArray[0].load(), 0);
    Acquire(98);
    ChartThread(0);
    EXPECT_EQ(RealTimeIndexArray[0].load(), 0) << "99 frames are less than one step of 100";
    // 99 waiting frames and 101 new ones make 200, exactly two steps, and they go into a single
    // plot.
    Acquire(101);
    ChartThread(0);
    EXPECT_EQ(RealTimeIndexArray[0].load(), 200);
    EXPECT_EQ(Plots(0).size(), 1u);
}

TEST_F(StripChart, StripsScrollAndOldPlotsAreDeleted)
{
    ChartThread(1);
    // Each batch is 1 s of data and is drawn at once, so the ring of 4096 frames does not overflow
    // although 30000 pass through it.
    for (int i = 0; i < 30; ++i) {
        Acquire(1000);
        ChartThread(0);
    }
    // 30 s taken in, 10 s shown: the screen ends at the newest frame.
    int mode = 0;
    double lo = 0, hi = 0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &lo, &hi);
    EXPECT_NEAR(hi, 30.0, 0.002);
    EXPECT_NEAR(hi - lo, 10.0, 1e-9);
    GetAxisScalingMode(GraphPanel, GraphHandle[1], VAL_XAXIS, &mode, &lo, &hi);
    EXPECT_NEAR(hi, 30.0, 0.002) << "every drawn window scrolls";
    const auto plots = Plots(0);
    // One plot per 1 s batch gives 10 on the screen, with room for two that touch its edges.
    EXPECT_LE(plots.size(), 12u) << "plots left of the screen are gone";
    EXPECT_GE(plots.size(), 10u);
}

TEST_F(StripChart, RingRestartContinuesAtTheRestartIndexAfterAGap)
{
    ChartThread(1);
    Acquire(100);
    ChartThread(0);
    // The acquisition thread froze the ring after an overrun.
    RealTimeOveflowFlagArray[0] = 1;
    RealTimeFirstIndexArray[0] = 5000;
    ChartThread(0);
    EXPECT_EQ(RealTimeOveflowFlagArray[0].load(), 0) << "the flag lets the thread restart the ring";
    // The strip's position jumps to the index at which acquisition will resume, although no new
    // sample has been drawn yet.
    EXPECT_EQ(StripSampleIndexArray[0], 5000);

    // It restarted at position 0 with the samples taken in before.
    DataRealTimeIndexArray[0] = 0;
    RealTimeIndexArray[0] = 0;
    RealTimeFirstIndexArray[0] = 6000;
    // Makes the next step take its position from RealTimeFirstIndexArray instead of counting on
    // from 5000.
    UpdateStripFirstFlag[0] = 1;
    taken_ = 6000;
    Acquire(100);
    ChartThread(0);
    const auto plots = Plots(0);
    // One strip from before the stop and one from after it; the step that handled the overrun
    // added none.
    ASSERT_EQ(plots.size(), 2u);
    std::vector<double> x, y;
    PlotPoints(0, plots[1], &x, &y);
    ASSERT_GE(x.size(), 2u);
    EXPECT_DOUBLE_EQ(x[1], 6.0);
    EXPECT_DOUBLE_EQ(y[1], 6000.0);
}

TEST_F(StripChart, MarksAndWindowChangesApplyAtTheNextStep)
{
    ChartThread(1);
    // Position of the mark on the time axis, set before the event flag that makes the next step
    // draw it.
    StripTextLastX = 0.5;
    StripTextEvent = 1;
    WindowSetting.y_min[1] = -1.0;
    WindowSetting.y_max[1] = 1.0;
    WindowSetting.back_color[1] = 0x123456;
    WindowChangeFlag = 1;
    // Counted from 0, so this is window 2, the one whose range and colour were changed above.
    WindowChangeIndex = 1;
    ChartThread(0);
    EXPECT_EQ(StripTextEvent.load(), 0);
    EXPECT_EQ(WindowChangeFlag, 0);
    EXPECT_EQ(Plots(0).size(), 2u) << "text and line in window 1";
    EXPECT_EQ(Plots(1).size(), 1u) << "only the line in window 2";
    int mode = 0, colour = 0;
    double lo = 0, hi = 0;
    GetAxisScalingMode(GraphPanel, GraphHandle[1], VAL_LEFT_YAXIS, &mode, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, -1.0);
    EXPECT_DOUBLE_EQ(hi, 1.0);
    GetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_PLOT_BGCOLOR, &colour);
    EXPECT_EQ(colour, 0x123456);
}

TEST(StripPlotRing, FreeRecordsKeepOneRecordUnused)
{
    struct Case {
        int begin, end, free;
    };
    // Equal indices mean an empty ring, so a full one must keep a record unused to look different.
    // With begin 4998 and end 2 the records 4998, 4999, 0 and 1 are taken, and 5000 - 4 - 1 = 4995
    // are free.
    const Case cases[] = {{0, 0, 4999}, {0, 10, 4989}, {4998, 2, 4995}, {10, 9, 0}, {0, 4999, 0}};
    for (const Case& c : cases) {
        PlotRealTimeBegin = c.begin;
        PlotRealTimeEnd = c.end;
        EXPECT_EQ(GetPlotRealArrayFree(), c.free) << c.begin << ".." << c.end;
    }
    PlotRealTimeBegin = PlotRealTimeEnd = 0;
}

} // namespace
