// Time units, the X scale and its history, navigation, the redraw of the
// graph windows and the time texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "display_fixture.h"
#include "platform/ui/graph/graph_labels.h"
#include "record_files/file_samples.h"
#include "tests/support/temp_dir.h"

namespace {

// ---- Time units ------------------------------------------------------------

TEST(TimeUnits, ConversionsByUnitAndTheirIntegerEdges)
{
    // The native value counts ticks of 100 ns: 2.0 in unit 1 (ms) gives 20000, so a millisecond is
    // 10000 ticks and a second 10000000.
    struct Case {
        double value;
        int unit;
        std::uint64_t native;
    };
    // The rows fix the factor of each unit, and units 5 and 6 share the seconds factor of unit 2.
    // The cast to an integer drops the fraction, so 0.99 * 10 = 9.9 gives 9, and -1.0 * 10 = -10
    // wraps to 2^64 - 10.
    const Case cases[] = {
        {1.5, 0, 15},
        {2.0, 1, 20000},
        {0.2, 2, 2000000},
        {1.0, 3, 600000000},
        {1.0, 4, 36000000000},
        {3.0, 5, 30000000},
        {3.0, 6, 30000000},
        {0.99, 0, 9},                                        // truncated
        {-1.0, 0, static_cast<std::uint64_t>(-10)}, // two's complement
    };
    for (const Case& c : cases) EXPECT_EQ(DivToNativeMan(c.value, c.unit), c.native) << c.value << " unit " << c.unit;
    // A product between 2^63 and 2^64 comes back unsigned.
    EXPECT_EQ(DivToNativeMan(1.0e15, 1), 10000000000000000000ull);
    // A negative int64 reads as a large unsigned value.
    EXPECT_DOUBLE_EQ(NativeToDivMan(static_cast<std::uint64_t>(-10), 0), 18446744073709551606.0 / 10);
    EXPECT_DOUBLE_EQ(NativeToDivMan(25000000, 2), 2.5);

    // The forms without a unit argument take it from this global, so 3.0 is read as 3 ms, which is
    // 30000 ticks, and goes back the same way.
    WindowSetting.x_units = 1;
    EXPECT_EQ(DivToNative(3.0), 30000u);
    EXPECT_DOUBLE_EQ(NativeToDiv(30000), 3.0);
    // This test has no fixture, so it sets the unit to seconds by hand for the tests that run
    // after it in the same process.
    WindowSetting.x_units = 2;
}

// The plain functions use the rate of the open record, and those ending in Index use the rate of a
// device row. The two rates differ on purpose: 1000 frames last 0.5 s at 2 kHz but 2 s at 0.5 kHz,
// so a mix-up of the sources shows in the result.
TEST(TimeUnits, FrameIndexesFollowTheRecordOrTheRowRate)
{
    // The record's parameters are global and are put back at the end. The checks here are all
    // EXPECT, which does not leave the function, so a failed one still lets the restoring lines
    // run.
    const OldVelmoraParsStr kept = OldVelmoraPars;
    OldVelmoraPars.par_frame_rate_khz = 2.0f; // 2000 frames per second
    DevicesTree[2] = DeviceTreeStr{};
    DevicesTree[2].kadr_rate = 0.5f;
    WindowSetting.x_units = 1; // ms

    // Both rates are already set here, so the zeros come from the missing record alone.
    DataOn = 0;
    EXPECT_EQ(GetTime(1000), 0.0) << "no record: no time";
    EXPECT_EQ(GetTimeManIndex(1000, 2, 2), 0.0);
    DataOn = 1;
    EXPECT_DOUBLE_EQ(GetTime(1000), 500.0);
    EXPECT_DOUBLE_EQ(GetTimeMan(1000, 2), 0.5);
    EXPECT_DOUBLE_EQ(GetTimeManIndex(1000, 2, 2), 2.0);
    EXPECT_EQ(GetIndexFromTime(500.0), 1000u);
    EXPECT_EQ(GetIndexFromTimeIndex(2000.0, 2), 1000u);
    EXPECT_EQ(GetIndexFromTime10(10000000), 2000u); // 1 s
    EXPECT_EQ(GetIndexFromTime10Index(10000000, 2), 500u);
    EXPECT_EQ(GetTime10FromIndex(2000), 10000000u);
    EXPECT_EQ(GetTime10FromIndexIndex(500, 2), 10000000u);

    // Frame over rate would divide by zero here, and the result has to be 0 instead of infinity.
    DevicesTree[2].kadr_rate = 0.0f;
    EXPECT_EQ(GetTimeManIndex(1000, 2, 2), 0.0) << "a row without a rate has no time";
    DataOn = 0;
    WindowSetting.x_units = 2;
    DevicesTree[2] = DeviceTreeStr{};
    OldVelmoraPars = kept;
}

// ---- X scale -----------------------------------------------------------------

using XScale = DisplayTest;

// Spans from 0 to 9 are raised to 10 ticks, while a negative span keeps the current one and only
// rewrites the list and its selection.
TEST_F(XScale, SpansBelowTenAndNegativeSpans)
{
    ChangeXScale(0, 0);
    EXPECT_EQ(GraphSetting.time_per_div, 10);
    ChangeXScale(0, 9);
    EXPECT_EQ(GraphSetting.time_per_div, 10);
    EXPECT_EQ(GraphSetting.history_n, 1) << "10 is recorded once";

    ChangeXScale(0, 20000000);
    WindowSetting.x_units = 1; // the unit changed: the list is relabelled in ms
    ChangeXScale(0, -1);
    EXPECT_EQ(GraphSetting.time_per_div, 20000000);
    EXPECT_EQ(GraphSetting.history_n, 2);
    // The texts are the stored ticks over 10000 for milliseconds: 20000000 gives 2000.000 and 10
    // gives 0.001. The stored spans themselves do not depend on the unit.
    EXPECT_EQ(RingLabels(panelHandle, MAINPANEL_XSCALEHISTORY), (std::vector<std::string>{"2000.000", "0.001"}));
    int index = -1;
    GetCtrlIndex(panelHandle, MAINPANEL_XSCALEHISTORY, &index);
    EXPECT_EQ(index, 0);
}

TEST_F(XScale, HistoryKeepsSixteenDistinctSpansNewestFirst)
{
    // Seventeen distinct spans for sixteen places: 17000 ends in front, 2000 in the last place,
    // and 1000, the first one entered, falls out. The left edge goes in with its span, here 17 *
    // 100 = 1700.
    for (int i = 1; i <= 17; ++i) ChangeXScale(i * 100, i * 1000);
    EXPECT_EQ(GraphSetting.history_n, 16);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 17000);
    EXPECT_EQ(GraphSetting.x_left_history[0], 1700);
    EXPECT_EQ(GraphSetting.time_per_div_history[15], 2000) << "the oldest span is dropped";
    EXPECT_EQ(RingLabels(panelHandle, MAINPANEL_XSCALEHISTORY).size(), 16u);

    // A span already listed is selected and moves nowhere.
    ChangeXScale(0, 15000);
    EXPECT_EQ(GraphSetting.time_per_div, 15000);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 17000);
    int index = -1;
    GetCtrlIndex(panelHandle, MAINPANEL_XSCALEHISTORY, &index);
    // The list runs 17000, 16000, 15000, so the repeated span sits at index 2.
    EXPECT_EQ(index, 2);
}

TEST_F(XScale, HistoryLabels)
{
    // The label is in seconds: 1000 ticks are 0.0001 s, which three decimals would show as 0.000,
    // so the exponent form takes over. The 0.001 of the test above still prints plainly.
    EXPECT_EQ(XScaleLabel(1000), "1.000E-04");
    EXPECT_EQ(XScaleLabel(20000000), "2.000");
}

TEST_F(XScale, HalvingAndDoublingCommands)
{
    struct Case {
        std::int64_t span;
        int control;
        std::int64_t expected;
    };
    // Halving is an integer division and is refused when the result falls below 10: 19 / 2 = 9
    // leaves 19, while 20 / 2 = 10 is still accepted.
    const Case cases[] = {
        {19, MAINPANEL_DIVXMINUS, 19}, // 9 is below 10: nothing happens
        {20, MAINPANEL_DIVXMINUS, 10},
        {500, MAINPANEL_DIVXPLUS, 1000},
    };
    for (const Case& c : cases) {
        // A fresh setting for each case keeps the span and the history of the case before out of
        // this one.
        GraphSetting = GraphSettingStr{};
        GraphSetting.time_per_div = c.span;
        ASSERT_EQ(uitest::PressButton(panelHandle, c.control), 0);
        EXPECT_EQ(GraphSetting.time_per_div, c.expected) << c.span;
    }
    // The control still shows the last case of the loop, 1000 ticks, as 0.0001 s.
    double shown = 0.0;
    GetCtrlVal(panelHandle, MAINPANEL_XSCALE, &shown);
    EXPECT_DOUBLE_EQ(shown, 1000 / 1e7);
}

TEST_F(XScale, TypedValueAndHistoryChoice)
{
    // The typed number is read in the current unit, so 5 means 5 ms, or 5 * 10000 ticks. The typed
    // number itself is kept in x_scale_value.
    WindowSetting.x_units = 1;
    ASSERT_EQ(uitest::EnterValue(panelHandle, MAINPANEL_XSCALE, "5"), 0);
    EXPECT_EQ(GraphSetting.time_per_div, 50000);
    EXPECT_DOUBLE_EQ(WindowSetting.x_scale_value, 5.0);
    ChangeXScale(0, 70000);
    // Item indexes start at 0. The later span 70000 stands in front, so index 1 is the typed
    // 50000.
    ASSERT_EQ(uitest::ChooseItem(panelHandle, MAINPANEL_XSCALEHISTORY, 1), 0);
    EXPECT_EQ(GraphSetting.time_per_div, 50000);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 70000) << "choosing from the history reorders nothing";
}

TEST_F(XScale, DuringARunTheMinimumPointsCorrectionApplies)
{
    // This hook replaces whatever span it is given by 4000 and reports a change with 1, so its
    // effect cannot be confused with a plain doubling.
    GraphDisplayCalls.correct_min_points = [](std::int64_t* span) {
        *span = 4000;
        return 1;
    };
    // Doubling 1000 gives 2000, and the hook turns that into 4000 while run_mode is 1. After the
    // run the same button gives 4000 * 2 = 8000; had the hook still been applied, the span would
    // have stayed at 4000.
    GraphSetting.time_per_div = 1000;
    run_mode = 1;
    uitest::PressButton(panelHandle, MAINPANEL_DIVXPLUS);
    EXPECT_EQ(GraphSetting.time_per_div, 4000);
    run_mode = 0;
    uitest::PressButton(panelHandle, MAINPANEL_DIVXPLUS);
    EXPECT_EQ(GraphSetting.time_per_div, 8000);
}

TEST_F(XScale, FitFileAndOnePointPerPixel)
{
    uitest::PressButton(panelHandle, MAINPANEL_FITFILE);
    EXPECT_EQ(GraphSetting.time_per_div, 0) << "no record: nothing happens";
    uitest::PressButton(panelHandle, MAINPANEL_ONEPOINT);
    EXPECT_EQ(GraphSetting.time_per_div, 10) << "no data: the minimum span";

    LoadRecord(0, 1, 1000, 1.0f, 1, [](auto, int) { return 0; });  // 1 s
    LoadRecord(1, 1, 3000, 2.0f, 1, [](auto, int) { return 0; });  // 1.5 s
    // A left edge other than 0 shows that the fit also moves the view back to the start of the
    // record.
    GraphSetting.x_left = 777;
    uitest::PressButton(panelHandle, MAINPANEL_FITFILE);
    EXPECT_EQ(GraphSetting.x_left, 0);
    // The window has 4 divisions and a kilohertz frame lasts 10000 ticks: 3000 frames at 2 kHz are
    // 15000000 ticks, or 3750000 a division. The record with more time decides, not the row that
    // comes first.
    EXPECT_EQ(GraphSetting.time_per_div, 3000 * 10000 / (2 * 4)) << "the longer record fits whole";
    uitest::PressButton(panelHandle, MAINPANEL_ONEPOINT);
    // Here 1000 frames at 2 kHz take 5000000 ticks, which is 1250000 a division.
    EXPECT_EQ(GraphSetting.time_per_div, 1000 * (10000 / (2 * 4))) << "the faster device's 1000 frames";
}

// ---- Navigation ----------------------------------------------------------------

// The record in memory of row 0 goes to the data file `path`, which the row
// then reads, as a record loaded from disk.
void MoveRecordToFile(const std::filesystem::path& path)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // OpenDatFile opens the same path below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Memory[0].sample_buffer.get()), Memory[0].sample_buffer_size);
    // With the buffer gone and its size 0, later draws have only the file to take samples from.
    Memory[0].sample_buffer.reset();
    Memory[0].sample_buffer_size = 0;
    // A failed ASSERT leaves only this helper, with DiskOn not set; the calling test goes on.
    // Callers close the file and clear DiskOn themselves when they are done.
    ASSERT_EQ(OpenDatFile(0, path.string(), 1), 0);
    DiskOn = 1;
}

using Navigation = DisplayTest;

TEST_F(Navigation, SliderRangeFollowsTheRecord)
{
    double maximum = 0.0;
    ConfigSlaider();
    GetCtrlAttribute(panelHandle, MAINPANEL_SLIDER, ATTR_MAX_VALUE, &maximum);
    EXPECT_DOUBLE_EQ(maximum, 1.0) << "no record";

    LoadRecord(0, 1, 10000, 1.0f, 1, [](auto, int) { return 0; }); // 10 s
    GraphSetting.time_per_div = 10000000;                           // 4 s window
    ConfigSlaider();
    GetCtrlAttribute(panelHandle, MAINPANEL_SLIDER, ATTR_MAX_VALUE, &maximum);
    // The window is 4 * 1 s, so the limit is 10 - 4 / 2 = 8 s.
    EXPECT_DOUBLE_EQ(maximum, 8.0) << "the left edge runs to half a window before the end";

    // The slider reports a move when it is let go.
    SetCtrlVal(panelHandle, MAINPANEL_SLIDER, 3.0);
    // The callback is called directly with the event of a finished move. It turns the slider's 3.0
    // s into 30000000 ticks for the left edge.
    SLAIDER_F(panelHandle, MAINPANEL_SLIDER, EVENT_VAL_CHANGED, nullptr, 0, 0);
    EXPECT_EQ(GraphSetting.x_left, 30000000);
}

TEST_F(Navigation, ScreenCommandsStayInsideTheRecord)
{
    LoadRecord(0, 1, 10000, 1.0f, 1, [](auto, int) { return 0; }); // 10 s = 100000000
    GraphSetting.time_per_div = 5000000;                            // 2 s window
    struct Case {
        std::int64_t left;
        int control;
        std::int64_t expected;
    };
    // The window is 4 * 5000000 = 20000000 ticks and each screen command moves by one window. From
    // 75000000 a step right would reach 95000000, so it stops at 100000000 - 20000000 = 80000000.
    // These buttons stop at the last full window, unlike the slider, whose range goes on to half a
    // window before the end.
    const Case cases[] = {
        {30000000, MAINPANEL_SCREENLEFT, 10000000},
        {20000000, MAINPANEL_SCREENLEFT, 0}, // at most one window: to 0
        {50000000, MAINPANEL_SCREENRIGHT, 70000000},
        {75000000, MAINPANEL_SCREENRIGHT, 80000000}, // the last full window
        {10000000, MAINPANEL_TOEND, 80000000},
        {50000000, MAINPANEL_TOBEGIN, 0},
    };
    for (const Case& c : cases) {
        GraphSetting.x_left = c.left;
        uitest::PressButton(panelHandle, c.control);
        EXPECT_EQ(GraphSetting.x_left, c.expected) << c.left << " control " << c.control;
    }
    // The window is now 200000000 ticks, twice the record. End minus window would be negative, so
    // both commands have to settle on 0.
    GraphSetting.time_per_div = 50000000; // a record shorter than a window
    GraphSetting.x_left = 10;
    uitest::PressButton(panelHandle, MAINPANEL_TOEND);
    EXPECT_EQ(GraphSetting.x_left, 0);
    GraphSetting.x_left = 10;
    uitest::PressButton(panelHandle, MAINPANEL_SCREENRIGHT);
    EXPECT_EQ(GraphSetting.x_left, 0);
}

// Stepping along a record on file, each screen shows its own samples and the
// read cache holds that screen's bytes: no whole cache of read-ahead copied
// for every step.
TEST_F(Navigation, StepsAlongARecordOnFileReadTheScreenAndShowItsSamples)
{
    constexpr std::uint64_t Frames = 3'000'000; // 12 MB of two int16 channels: more than the cache
    // The values run from -10000 to 10010 and so fit an int16. Within a channel they repeat only
    // after 20011 frames, and the two channels of a frame differ, so samples from a wrong place or
    // channel are noticed.
    const auto value = [](std::uint64_t f, int c) { return static_cast<int>((f * 7 + static_cast<std::uint64_t>(c)) % 20011) - 10000; };
    LoadRecord(0, 2, Frames, 1.0f, 1, value); // 1 kHz
    testing_support::TempDir dir;
    MoveRecordToFile(dir / "nav.dat");
    WindowSetting.windows_n = 1;
    GraphSetting.time_per_div = 1'000'000; // 0.1 s a division: 1000 frames a screen, none left out
    CreateGraphs(0);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        uitest::PressButton(panelHandle, MAINPANEL_SCREENRIGHT);
        std::vector<double> x, y;
        // The handles are looked up again after each step, because a redraw may replace the plots.
        // Index 1 is the second channel, the harder one to pick out of interleaved data.
        GetPlotData(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][1], &x, &y);
        ASSERT_FALSE(x.empty());
        // The time in seconds times 1000 frames a second gives the frame. Rounding is needed
        // because the product may fall just under a whole number, and a plain cast would then give
        // the frame before.
        const auto first = static_cast<std::uint64_t>(std::llround(x.front() * 1000.0));
        for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], value(first + i, 1)) << i;
        // The cache limits are byte offsets with the end exclusive, and a frame takes 4 bytes: two
        // channels of int16.
        EXPECT_EQ(FileCasheStartArray[0], first * 4);
        EXPECT_EQ(FileCasheEndArray[0], (first + x.size()) * 4) << "the screen's bytes, no more";
    }
    // The record is closed while its directory still exists, and DiskOn is cleared so that what
    // follows does not look for a file.
    CloseLoadedFiles();
    DiskOn = 0;
}

// ---- Redraw ----------------------------------------------------------------------

class Redraw : public DisplayTest {
protected:
    // Reads back what the graph really holds, through the handles in PlotSetting, so the graphs
    // must have been drawn first. Here j is the place of the plot in its window, not a channel
    // number, and the returned copy stays valid after a redraw.
    std::vector<double> PlotX(int window, int j)
    {
        std::vector<double> x, y;
        GetPlotData(GraphPanel, GraphHandle[window], PlotSetting.plot_handle[window][j], &x, &y);
        return x;
    }
    std::vector<double> PlotY(int window, int j)
    {
        std::vector<double> x, y;
        GetPlotData(GraphPanel, GraphHandle[window], PlotSetting.plot_handle[window][j], &x, &y);
        return y;
    }
};

TEST_F(Redraw, AShortRecordGivesOnePointPerFrame)
{
    LoadRecord(0, 2, 500, 1.0f, 1, [](std::uint64_t f, int c) { return static_cast<int>(f) * (c + 1); });
    WindowSetting.windows_n = 1;
    GraphSetting.time_per_div = 1250000; // 4 windows of 0.125 s = the whole 0.5 s
    CreateGraphs(0);
    // An ASSERT, because the lines below index plot 1 of this window.
    ASSERT_EQ(PlotSetting.plot_count[0], 2);
    EXPECT_EQ(PlotSetting.plot_channel[0][1], 1);
    EXPECT_EQ(PlotSetting.plot_row[0][1], 0);
    const std::vector<double> x = PlotX(0, 1), y = PlotY(0, 1);
    ASSERT_EQ(x.size(), 500u);
    EXPECT_DOUBLE_EQ(x[499], 0.499);
    // The second channel holds twice the frame number, so the last frame gives 499 * 2 = 998, at
    // 499 / 1000 s.
    EXPECT_DOUBLE_EQ(y[499], 998.0);
}

// A record longer than the screen is wide shows each pixel column's lowest
// and highest sample, in the order the record holds them, each at its own
// frame: spikes one frame wide show at any span, from memory and from file.
TEST_F(Redraw, ALongRecordShowsEveryColumnsLowestAndHighestSample)
{
    constexpr std::uint64_t Frames = 1'000'000; // 10 s at 100 kHz
    struct Spike {
        std::uint64_t frame;
        int value;
    };
    // Two spikes go up and two down, well outside the saw's range of -50 to 49. The last one sits
    // on the final frame, so a last column that ends too early would lose it.
    static constexpr Spike Spikes[] = {{123'457, 1000}, {500'001, -1000}, {777'777, 900}, {999'999, -800}};
    const auto value = [](std::uint64_t f, int) {
        for (const Spike& s : Spikes)
            if (s.frame == f) return s.value;
        return static_cast<int>(f % 100) - 50; // a saw of 1 ms under the spikes
    };
    // The same checks run for both sources, and loading the record again in each pass gives back
    // the memory buffer that the file pass then removes.
    for (const bool on_file : {false, true}) {
        SCOPED_TRACE(on_file ? "on file" : "in memory");
        LoadRecord(0, 1, Frames, 100.0f, 1, value);
        testing_support::TempDir dir;
        if (on_file) MoveRecordToFile(dir / "long.dat");
        WindowSetting.windows_n = 1;
        WindowSetting.x_units = 2; // seconds
        GraphSetting.time_per_div = 25000000; // the whole 10 s
        CreateGraphs(0);
        int columns = 0;
        GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_PLOT_AREA_WIDTH, &columns);
        ASSERT_GT(columns, 100);
        const std::vector<double> x = PlotX(0, 0), y = PlotY(0, 0);
        // Two points a column (the plot area may settle a pixel after the draw).
        ASSERT_EQ(x.size() % 2, 0u);
        ASSERT_NEAR(static_cast<double>(x.size() / 2), columns, 2.0);
        // From here on the count is the one really drawn, since the width read after the draw may
        // differ slightly from it.
        columns = static_cast<int>(x.size() / 2);
        std::vector<std::uint64_t> frames;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // At 100 kHz a second holds 100000 frames, so this turns each point's time back into
            // its frame. Comparing with value(f) then proves that sample and time belong together.
            const auto f = static_cast<std::uint64_t>(std::llround(x[i] * 100000.0));
            ASSERT_EQ(y[i], value(f, 0)) << "point " << i << " is the record's sample at its own time";
            // Equal neighbouring times are accepted, but a step back would mean that the lowest
            // and highest of a column were put out of record order.
            ASSERT_TRUE(i == 0 || x[i] >= x[i - 1]) << i;
            frames.push_back(f);
        }
        for (const Spike& s : Spikes)
            EXPECT_NE(std::find(frames.begin(), frames.end(), s.frame), frames.end()) << "spike at " << s.frame;
        // Away from the spikes every column spans a whole saw tooth: its bottom and top.
        EXPECT_EQ(std::count(y.begin(), y.end(), -50.0) + 2, static_cast<std::ptrdiff_t>(columns));
        if (on_file) {
            // A file replaced under the record, as a block erase replaces it,
            // is drawn from what it holds now.
            std::vector<std::int16_t> flat(Frames, 0);
            flat[654'321] = 2000;
            std::ofstream(dir / "new.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(flat.data()), static_cast<std::streamsize>(Frames * sizeof(std::int16_t)));
            // The rename puts the finished file under the old name in one step. The record is then
            // opened again before the redraw.
            std::filesystem::rename(dir / "new.dat", dir / "long.dat");
            ASSERT_EQ(OpenDatFile(0, (dir / "long.dat").string(), 1), 0);
            RedrawGraphs();
            const std::vector<double> x2 = PlotX(0, 0), y2 = PlotY(0, 0);
            const auto top = std::max_element(y2.begin(), y2.end());
            EXPECT_EQ(*top, 2000.0);
            EXPECT_EQ(std::llround(x2[static_cast<std::size_t>(top - y2.begin())] * 100000.0), 654'321);
            // A lowest value of 0 shows that neither the old saw nor its downward spikes remain.
            EXPECT_EQ(*std::min_element(y2.begin(), y2.end()), 0.0);
            CloseLoadedFiles();
            DiskOn = 0;
        }
    }
}

TEST_F(Redraw, EdgesAddOneFrameOutsideTheWindow)
{
    LoadRecord(0, 1, 100, 1.0f, 1, [](std::uint64_t f, int) { return static_cast<int>(f); });
    WindowSetting.windows_n = 1;
    WindowSetting.x_units = 1; // ms
    // The window runs from 10.5 ms to 10.5 + 4 * 5 = 30.5 ms with a frame each millisecond, so
    // frames 11 to 30 lie inside. Frames 10 and 31 are added so that the line reaches both edges
    // of the graph.
    GraphSetting.x_left = 105000;   // 10.5 ms
    GraphSetting.time_per_div = 50000; // to 30.5 ms
    CreateGraphs(0);
    std::vector<double> x = PlotX(0, 0);
    ASSERT_FALSE(x.empty());
    EXPECT_DOUBLE_EQ(x.front(), 10.0);
    EXPECT_DOUBLE_EQ(x.back(), 31.0);

    // The window covers 95 to 115 ms, but the record ends with frame 99, so there is no outer
    // frame to add on the right.
    GraphSetting.x_left = 950000; // to the end: no frame after the last
    RedrawGraphs();
    x = PlotX(0, 0);
    EXPECT_DOUBLE_EQ(x.back(), 99.0);

    // At 200 ms the left edge is past the whole 100 ms record, and the fill has to report no
    // points instead of reading beyond the samples.
    GraphSetting.x_left = 2000000; // beyond the record
    EXPECT_EQ(FillScreenBufferNewKadr(0), 0u);
}

TEST_F(Redraw, TwoRatesShareTheTimeAxisAndWindowsSplitTheChannels)
{
    // The fifth argument is the graph window, counted from 1, while the PlotSetting indexes count
    // from 0. Row 0 goes to window 2, and row 1 to window 1 until its second channel is moved
    // below.
    LoadRecord(0, 1, 100, 1.0f, 2, [](auto, int) { return 1; });
    LoadRecord(1, 2, 200, 2.0f, 1, [](auto, int c) { return 10 + c; });
    DevicesTree[1].chan_window[1] = 2;
    WindowSetting.windows_n = 2;
    GraphSetting.time_per_div = 250000; // 0.1 s
    CreateGraphs(0);
    ASSERT_EQ(PlotSetting.plot_count[0], 1);
    ASSERT_EQ(PlotSetting.plot_count[1], 2);
    EXPECT_EQ(PlotSetting.plot_row[1][0], 0) << "rows ascending, then channels";
    EXPECT_EQ(PlotSetting.plot_row[1][1], 1);
    // The same point index stands for different times: 10 frames are 10 ms at 1 kHz and 5 ms at 2
    // kHz.
    EXPECT_DOUBLE_EQ(PlotX(1, 0)[10], 0.010);
    EXPECT_DOUBLE_EQ(PlotX(1, 1)[10], 0.005);
}

TEST_F(Redraw, DisplayModeConvertsWithTheChannelCoefficients)
{
    LoadRecord(0, 1, 10, 1.0f, 1, [](auto, int) { return 8000; });
    DevicesTree[0].chan_format[0] = 2;
    DevicesTree[0].chan_scale[0] = 2.0;
    DevicesTree[0].chan_offset[0] = 1.0;
    DevicesTree[0].range[0] = 1;
    WindowSetting.windows_n = 1;
    GraphSetting.time_per_div = 2500;
    CreateGraphs(0);
    // The board of catalogue row 1 gives 10 V / (8000 * 4) per code on range 1.
    EXPECT_DOUBLE_EQ(PlotY(0, 0)[0], 8000 * (10.0 / 32000) * 2.0 + 1.0);
}

TEST_F(Redraw, SpectrumWindowShowsOnlyItsChannel)
{
    LoadRecord(0, 3, 10, 1.0f, 1, [](auto, int c) { return c; });
    // The list of graph channels ties each entry to a device row and a channel. All three belong
    // to window 1, so a single plot there can only come from the spectrum's choice.
    GraphChannels.graph_chan_n = 3;
    for (int i = 0; i < 3; ++i) {
        GraphChannels.graph_chan_device[i] = 0;
        GraphChannels.graph_chan_channel[i] = i;
    }
    SpektrSetting.spektr_channel = 2;
    // Static storage lets the lambda below count without a capture. The initializer runs only
    // once, so the assignment after it resets the count when the test is repeated in one process.
    static int drawn = 0;
    drawn = 0;
    GraphDisplayCalls.draw_spektr = [] { ++drawn; };
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindSpektr;
    GraphSetting.time_per_div = 2500;
    CreateGraphs(0);
    ASSERT_EQ(PlotSetting.plot_count[0], 1);
    EXPECT_EQ(PlotSetting.plot_channel[0][0], 2);
    EXPECT_EQ(drawn, 1);
    SpektrSetting.spektr_channel = 0;
}

TEST_F(Redraw, DuringARunOnlyTheFlagIsSet)
{
    LoadRecord(0, 1, 10, 1.0f, 1, [](auto, int) { return 0; });
    WindowSetting.windows_n = 1;
    GraphSetting.time_per_div = 2500;
    CreateGraphs(0);
    // The handle from before the run is kept to show that the redraw request neither deletes this
    // plot nor replaces it.
    const int plot = PlotSetting.plot_handle[0][0];
    run_mode = 1;
    RedrawGraphs();
    EXPECT_EQ(XScaleChangeFlag, 1);
    EXPECT_EQ(PlotSetting.plot_handle[0][0], plot);
    std::vector<int> plots;
    // The list must hold exactly the old plot: a second entry would mean that something was drawn
    // during the run.
    GetGraphPlots(GraphPanel, GraphHandle[0], &plots);
    EXPECT_EQ(plots, std::vector<int>{plot});
}

// ---- Time texts ----------------------------------------------------------------

TEST(TimeTexts, StartTimeTexts)
{
    const double march5 = ui_graph::DateTimeValue(2012, 3, 5, 14, 20, 7);
    struct Case {
        const char* text;
        double expected;
    };
    // Two layouts are read: day-month-year with the time, and year, weekday, month name, day and
    // time. An unknown month name, an empty text or a time without a date gives 0.0.
    const Case cases[] = {
        {"05-03-2012 14:20:07", march5},
        {"  05-03-2012 14:20:07", march5},
        {"2012 Mon march 5 14:20:07", march5},
        {"2012 пн мар 5 14:20:07", march5},
        {"2012 Mon Mrz 5 14:20:07", 0.0},
        {"2012 Mon Mar 5 14:20:07", 0.0}, // English names match whole
        {"", 0.0},
        {"14:20:07", 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ConvertTimeStringToSeconds(c.text), c.expected) << c.text;
}

using CursorTime = DisplayTest;

TEST_F(CursorTime, ClockTextsFromTheSegments)
{
    char text[64];
    WindowSetting.x_units = 2;
    MakeTextTimeFromCursor(1.5, text);
    EXPECT_STREQ(text, "1.5000");

    DevicesTree[0] = DeviceTreeStr{};
    DevicesTree[0].kadr_period = 1000.0; // 1 kHz
    // The segments are global, so they are emptied first; the next check depends on there being
    // none.
    EraseSegments();
    SegmentIndex = 0;
    WindowSetting.x_units = 5;
    MakeTextTimeFromCursor(3725.25, text);
    EXPECT_STREQ(text, "3725.2500") << "no segments: the plain number";

    // ASSERT is needed here, because the lines below follow the pointers that these two calls
    // create.
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    // At 1 kHz the first segment covers 0 to 1 s and the second starts at 1.0 s, which is the
    // second taken off the later positions.
    SegmentsNew[0][0]->seg_first_frame = 0;
    SegmentsNew[0][0]->seg_length = 1000;
    SegmentsNew[1][0]->seg_first_frame = 1000;
    SegmentsNew[1][0]->seg_length = 1000;
    struct Case {
        int units, ms;
        double x;
        const char* expected;
    };
    // The clock counts from the start of the segment: 3726.25 - 1 = 3725.25 s is 1 h 2 min 5.25 s.
    // Hours do not wrap at a day, as 90001 - 1 = 90000 s gives 25:00:00, and without milliseconds
    // the half second is not rounded up.
    const Case cases[] = {
        {5, 1, 3726.25, "01:02:05.250"}, // beyond the last segment: from its start
        {5, 0, 90001.0, "25:00:00"},
        {5, 0, 0.5, "00:00:00"},
    };
    for (const Case& c : cases) {
        WindowSetting.x_units = c.units;
        ShowTimeMs = c.ms;
        MakeTextTimeFromCursor(c.x, text);
        EXPECT_STREQ(text, c.expected) << c.x;
    }

    // Absolute time: the wall-clock time of the segment start plus the offset.
    std::tm start{};
    // The tm fields count years from 1900 and months from 0, so this is March 2012. With tm_isdst
    // at -1, mktime itself works out whether summer time applies.
    start.tm_year = 112;
    start.tm_mon = 2;
    start.tm_mday = 5;
    start.tm_hour = 14;
    start.tm_min = 20;
    start.tm_sec = 7;
    start.tm_isdst = -1;
    SegmentsNew[1][0]->seg_start_time = static_cast<std::int32_t>(std::mktime(&start));
    WindowSetting.x_units = 6;
    ShowTimeMs = 1;
    // The position lies 62.5 s into the second segment, which started at 14:20:07, and this gives
    // 14:21:09.500.
    MakeTextTimeFromCursor(1.0 + 62.5, text);
    EXPECT_STREQ(text, "14:21:09.500");
    ShowTimeMs = 0;
    WindowSetting.x_units = 2;
    EraseSegments();
    DevicesTree[0] = DeviceTreeStr{};
}

TEST_F(CursorTime, AbsoluteAxisGetsOneClockLabelPerDivision)
{
    LoadRecord(0, 1, 10, 1.0f, 1, [](auto, int) { return 0; });
    WindowSetting.windows_n = 1;
    WindowSetting.x_units = 6;
    ShowTimeMs = 0;
    // This is the clock time that stands at 0 on the axis.
    SecondsOffset = ui_graph::DateTimeValue(2012, 3, 5, 14, 20, 0);
    GraphSetting.time_per_div = 10000000; // 1 s
    CreateGraphs(0);
    int use_labels = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_XUSE_LABEL_STRINGS, &use_labels);
    EXPECT_EQ(use_labels, 1);
    std::string format;
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_XTIME_FORMAT, &format);
    EXPECT_EQ(format, "%H:%M:%S\n%d-%m-%Y");
    // The labels are the record's clock times, one per division edge.
    int mode = 0;
    double xmin = 0.0, xmax = 0.0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &xmin, &xmax);
    // Four divisions of 1 s, which is also the range given to AbsoluteTimeLabels below. Four
    // divisions have five edges, hence five labels, each a text with its position.
    EXPECT_DOUBLE_EQ(xmax - xmin, 4.0);
    const auto labels = AbsoluteTimeLabels(0.0, 4.0, 4);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels.front().first, "14:20:00\n05-03-2012");
    EXPECT_EQ(labels.back().first, "14:20:04\n05-03-2012");
    EXPECT_DOUBLE_EQ(labels.back().second, 4.0);
    SecondsOffset = 0.0;
    WindowSetting.x_units = 2;
}

} // namespace
