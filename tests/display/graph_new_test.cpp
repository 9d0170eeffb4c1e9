// The graph panel layout: window heights, plot areas, splitters, side
// windows and the callbacks that change the layout.
#include <gtest/gtest.h>

#include <vector>

#include "shell/main_start.h"
#include "display_fixture.h"
#include "platform/ui/ui_test_harness.h"

namespace {

// Checks how CreateGraphs divides the graph page among the windows, splitters and side windows,
// and how a record read from files is laid out and drawn. The layout tests set the global window
// settings, call CreateGraphs and compare control positions with the same pixel arithmetic,
// truncated to whole pixels. An argument of 0 is used for a fresh layout and 1 for one that may
// keep the side window's controls. Handles of controls that do not exist are 0, which the tests
// rely on. A second fixture writes a data file and its parameter file, loads them and follows the
// samples up to the plotted points.
class Layout : public DisplayTest {
protected:
    // The -1 stands when the attribute can't be read, so a missing control doesn't pass for one of
    // height or position 0.
    static int Attr(int control, int attribute)
    {
        int v = -1;
        GetCtrlAttribute(GraphPanel, control, attribute, &v);
        return v;
    }
    static int PageHeight()
    {
        int h = 0;
        GetPanelAttribute(GraphPanel, ATTR_HEIGHT, &h);
        return h;
    }
    static int PageWidth()
    {
        int w = 0;
        GetPanelAttribute(GraphPanel, ATTR_WIDTH, &w);
        return w;
    }
};

TEST_F(Layout, OneWindowTakesTheWholeHeightWithoutSplitter)
{
    WindowSetting.windows_n = 1;
    WindowSetting.show_legend = 0;
    AxeYLeft = 60;
    ShowTimeMs = 0;
    CreateGraphs(0);
    EXPECT_EQ(NWindow, 1);
    // Five pixels are taken off the page, then one percent, and the result is truncated: a page of
    // 480 gives 475 x 0.99 = 470.25, so 470. The graph itself is 2 pixels shorter.
    const int h1 = static_cast<int>((PageHeight() - 5) * 99.0 / 100.0);
    EXPECT_EQ(OneWindowHeight, h1);
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_HEIGHT), h1 - 2);
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_TOP), 10);
    // The whole page less 5 pixels at either side; no room is left for the
    // channel ring beside the graph, which stays hidden then.
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_WIDTH), PageWidth() - 10);
    // Inside the graph, 60 pixels go to the left axis set above in AxeYLeft and 25 to the right
    // margin.
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_PLOT_AREA_WIDTH), PageWidth() - 10 - 60 - 25);
    EXPECT_EQ(SplitCtrlHandle[0], 0);
    EXPECT_GT(ChanMenuHandle[0], 0);
    EXPECT_EQ(Attr(ChanMenuHandle[0], ATTR_VISIBLE), 0);
    EXPECT_EQ(GraphHandle[1], 0);
}

TEST_F(Layout, RowsUnderThePlotFollowTheNameAndTheUnit)
{
    WindowSetting.windows_n = 1;
    struct Case {
        int name_right, units, rows;
    };
    // Moving the name to the right saves one row under the plot, and unit 6 needs one row more
    // than unit 2.
    const Case cases[] = {{0, 2, 2}, {1, 2, 1}, {0, 6, 3}, {1, 6, 2}};
    for (const Case& c : cases) {
        WindowNameRight = c.name_right;
        WindowSetting.x_units = c.units;
        CreateGraphs(1);
        // A row takes 14 pixels on top of a fixed 22. With the name below and unit 6, three rows
        // make 42 + 22 = 64 pixels less than the window.
        EXPECT_EQ(Attr(GraphHandle[0], ATTR_PLOT_AREA_HEIGHT), OneWindowHeight - 14 * c.rows - 22)
            << "name right " << c.name_right << " unit " << c.units;
    }
    WindowNameRight = 1;
    std::snprintf(WindowSetting.window_name[0], 256, "Pressure");
    CreateGraphs(1);
    std::string label;
    GetCtrlAttribute(GraphPanel, ChanMenuHandle[0], ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, "Pressure") << "the window name moves to the channel ring";
    // Both settings are global, so they are put back for the tests that follow.
    WindowNameRight = 0;
    WindowSetting.x_units = 2;
}

TEST_F(Layout, SplittersKeepEveryWindowAboutEightyPixels)
{
    WindowSetting.windows_n = 3;
    CreateGraphs(0);
    ASSERT_EQ(NWindow, 3);
    ASSERT_GT(SplitCtrlHandle[0], 0);
    ASSERT_GT(SplitCtrlHandle[1], 0);
    EXPECT_EQ(SplitCtrlHandle[2], 0) << "no splitter under the last window";
    const int h1 = OneWindowHeight;
    EXPECT_EQ(Attr(GraphHandle[1], ATTR_TOP), 10 + h1);
    EXPECT_EQ(SplitTopLimit[0], 10 + 80);
    // The first splitter must leave 80 pixels for each of the two windows below it. With h1 = 200
    // its lowest place is 10 + 600 - 160 = 450.
    EXPECT_EQ(SplitBottomLimit[0], 10 + 3 * h1 - 160);

    // Dragged far down: the windows below keep their minimum.
    ASSERT_EQ(uitest::DragSplitter(GraphPanel, SplitCtrlHandle[0], 10 + 3 * h1 - 5), 0);
    EXPECT_EQ(NotEqualWindows, 1);
    const int top0 = Attr(GraphHandle[0], ATTR_TOP), height0 = Attr(GraphHandle[0], ATTR_HEIGHT);
    EXPECT_EQ(top0 + height0, SplitBottomLimit[0] - 2);
    // 80 pixels less the 2 between a graph and the edge of its window, with a little room for
    // rounding.
    EXPECT_GE(Attr(GraphHandle[2], ATTR_HEIGHT), 76);
    double sum = 0.0;
    for (int w = 0; w < 3; ++w) sum += NotEqualK[w];
    // The shares come from whole pixel heights, so their sum may miss 1 slightly.
    EXPECT_NEAR(sum, 1.0, 0.02);

    // Dragged far up: window 0 keeps about 80 pixels.
    uitest::DragSplitter(GraphPanel, SplitCtrlHandle[0], 12);
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_TOP) + Attr(GraphHandle[0], ATTR_HEIGHT), SplitTopLimit[0] - 2);

    // The drag armed the rebuild; its tick lays the windows out again.
    int armed = 0;
    GetCtrlAttribute(panelHandle, MAINPANEL_GRAPHTIMER, ATTR_ENABLED, &armed);
    EXPECT_EQ(armed, 1);
    // Copied before the tick, so the height expected after the rebuild rests on the share the drag
    // left behind.
    const double k0 = NotEqualK[0];
    uitest::TickTimer(panelHandle, MAINPANEL_GRAPHTIMER);
    GetCtrlAttribute(panelHandle, MAINPANEL_GRAPHTIMER, ATTR_ENABLED, &armed);
    EXPECT_EQ(armed, 0);
    // The share applies to the height of all three windows: 0.25 with h1 = 200 gives 150, less 2,
    // so 148.
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_HEIGHT), static_cast<int>(k0 * 3 * h1) - 2);

    uitest::PressButton(panelHandle, MAINPANEL_WINDOWEQUAL);
    EXPECT_EQ(NotEqualWindows, 0);
    // No tick is sent here: the button itself must lay the windows out equally again.
    EXPECT_EQ(Attr(GraphHandle[1], ATTR_HEIGHT), h1 - 2);
}

TEST_F(Layout, TinyHeightSharesKeepEveryLimitOnThePage)
{
    // Shares a file may hold: within 0..1, but so small that the room the
    // windows below need exceeds any pixel count.
    WindowSetting.windows_n = 3;
    // The shares count only while this flag is set; without it the windows get equal heights and
    // the tiny share is never met.
    NotEqualWindows = 1;
    NotEqualK[0] = 1.0;
    NotEqualK[1] = 1e-300;
    NotEqualK[2] = 1.0;
    CreateGraphs(0);
    ASSERT_EQ(NWindow, 3);
    // Three windows have two splitters, so only the first two limits are in use.
    for (int w = 0; w < 2; ++w) {
        EXPECT_GE(SplitBottomLimit[w], WindowsTop) << w;
        EXPECT_LE(SplitBottomLimit[w], WindowsTop + WindowsAllHeight) << w;
    }
}

TEST_F(Layout, SpectrumSideWindowScalesItsColumnWithTheHeight)
{
    // A low page, as on a small screen.
    int tab_height = 0;
    GetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_HEIGHT, &tab_height);
    // The page can't be sized directly, so the tab control around it is shortened by the surplus:
    // with a page of 700 it loses 220 pixels. The check below confirms that the page follows it
    // pixel for pixel.
    SetCtrlAttribute(panelHandle, MAINPANEL_TAB, ATTR_HEIGHT, tab_height - (PageHeight() - 480));
    ASSERT_EQ(PageHeight(), 480);
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindSpektr;
    CreateGraphs(0);
    ASSERT_EQ(NWindow, 2);
    // The side window takes the graph slot after the main window, so its graph is GraphHandle[1].
    ASSERT_EQ(SpecWindow, 1);
    const int h1 = OneWindowHeight;
    // The column shrinks only for window heights up to 400: h1 = 400 gives about 0.95, while 401
    // gives 1. Even at full scale the two rows are 68 - 30 = 38 pixels apart, less than the 40
    // that a field and its caption need.
    const double k = h1 <= 400 ? h1 / 419.0 : 1.0;
    const int base = 5 + h1;
    // Scaled to this low page the rows would run into each other's captions:
    // each keeps its caption's room below the one above, and the column,
    // moved up from where the scale put it, ends on the page.
    ASSERT_LT(static_cast<int>(68 * k) - static_cast<int>(30 * k), 24 + 16);
    EXPECT_LT(Attr(SpektrCtrlHandle[7], ATTR_TOP), static_cast<int>(base - 75 * k));
    // Slots of SpektrCtrlHandle in their order on the page from top to bottom, which is not the
    // order of the slots.
    const int column[] = {7, 8, 0, 1, 2, 4, 5, 3};
    for (std::size_t i = 1; i < std::size(column); ++i) {
        const int above = SpektrCtrlHandle[column[i - 1]], field = SpektrCtrlHandle[column[i]];
        // The gap runs from the bottom edge of the field above to the top of this one, and has to
        // hold a caption of 16 pixels.
        EXPECT_GE(Attr(field, ATTR_TOP) - Attr(above, ATTR_TOP) - Attr(above, ATTR_HEIGHT), 16) << column[i];
    }
    // Too low a page even for that: the harmonics list gives up lines, down
    // to three, and the column starts right under the channel ring.
    EXPECT_EQ(Attr(SpektrCtrlHandle[3], ATTR_HEIGHT), 3 * 16);
    // The caption stands 16 pixels above the first field. The ring ends at 80 + 24, and 6 pixels
    // of space follow, so the caption starts at 110 and the field at 126.
    EXPECT_EQ(Attr(SpektrCtrlHandle[7], ATTR_TOP) - 16, 80 + 24 + 6);
    EXPECT_EQ(RingLabels(GraphPanel, SpektrChannelHandle), std::vector<std::string>{"Пусто"})
        << "an empty channel list";
    std::string name;
    GetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_XNAME, &name);
    EXPECT_EQ(name, "Specter");
    std::string peak;
    GetCtrlAttribute(GraphPanel, SpektrCtrlHandle[2], ATTR_LABEL_TEXT, &peak);
    EXPECT_EQ(peak, "F, Гц");
    Language = 1;
    // Captions are written while the controls are created, so a change of language shows only
    // after a new layout.
    CreateGraphs(0);
    GetCtrlAttribute(GraphPanel, SpektrCtrlHandle[2], ATTR_LABEL_TEXT, &peak);
    EXPECT_EQ(peak, "F, Hz") << "the read-outs' captions follow the language";
    Language = 0;
    CreateGraphs(0);
    int visible = -1;
    GetCtrlAttribute(panelHandle, MAINPANEL_CURSORPOS, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);

    // The zoom hides the cursor position and offers the window selector.
    WindowSetting.spec_window_kind = SpecKindZoom;
    CreateGraphs(1);
    // The argument 1 keeps controls only while the kind of side window stays the same; here it
    // changed, so the spectrum's handle must be back at 0.
    EXPECT_EQ(SpektrChannelHandle, 0) << "controls of the previous side window are gone";
    GetCtrlAttribute(panelHandle, MAINPANEL_CURSORPOS, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    ASSERT_GT(WindowSelectorHandle, 0);
    EXPECT_EQ(RingLabels(GraphPanel, WindowSelectorHandle).size(), 8u);
    EXPECT_EQ(uitest::ShownText(GraphPanel, SpektrCtrlHandle[10]), "Привязка к точке") << "the snap check box speaks Russian";
    Language = 1;
    CreateGraphs(1);
    EXPECT_EQ(uitest::ShownText(GraphPanel, SpektrCtrlHandle[10]), "Snap to point");
    Language = 0;
    CreateGraphs(1);
    // Choosing the item runs the ring's callback, which stores the choice that GetFirstWindowIndex
    // then returns.
    uitest::ChooseItem(GraphPanel, WindowSelectorHandle, 3);
    EXPECT_EQ(WindowSelector, 3);
    EXPECT_EQ(GetFirstWindowIndex(), 3);
    // The selection is global and would carry over into later layouts.
    WindowSelector = 0;
}

TEST_F(Layout, PluginViewLeavesTheMainGraphAtLeast150Pixels)
{
    // Static, because the hooks below take no captures and must still reach it.
    static int heights[2];
    GraphDisplayCalls.test_plugin_index = [](const char*) { return 4; };
    // The view asks for 5000 pixels, more than the page has, so the lower bound for the main graph
    // decides the split.
    GraphDisplayCalls.plugin_view_size = [](int, int* objects, int* panel_height) {
        *objects = 3;
        *panel_height = 5000;
    };
    GraphDisplayCalls.create_plugin_graph_spec_window = [](int main_h, int view_h, int, int) {
        heights[0] = main_h;
        heights[1] = view_h;
    };
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindPlugin;
    CreateGraphs(0);
    EXPECT_EQ(NWindow, 1);
    EXPECT_EQ(SpecWindowPluginDevicesIndex, 4);
    EXPECT_EQ(heights[0], 150);
    // The view gets what is left after the main graph's 150, not the height it asked for.
    EXPECT_EQ(heights[0] + heights[1], WindowsAllHeight);
    EXPECT_EQ(Attr(GraphHandle[0], ATTR_HEIGHT), 148);
    ASSERT_GT(SpecPluginCtrl[1], 0);
    EXPECT_EQ(RingLabels(GraphPanel, SpecPluginCtrl[1]), std::vector<std::string>{"Пусто"});

    // keep = 1 keeps the view's controls.
    const int ring = SpecPluginCtrl[1];
    // Cleared so that another call of the build hook would show up as a height other than 0.
    heights[0] = heights[1] = 0;
    CreateGraphs(1);
    EXPECT_EQ(SpecPluginCtrl[1], ring);
    EXPECT_EQ(heights[0], 0) << "the view is not built again";
}

TEST_F(Layout, TimeUnitRingRelabelsTheHistory)
{
    WindowSetting.windows_n = 1;
    // The scale is counted in tenths of a microsecond: 2000000 is 200 ms, which the history and
    // the scale field must show once the unit is ms.
    ChangeXScale(0, 2000000);
    uitest::ChooseItem(panelHandle, MAINPANEL_XUNITS, 1); // ms
    EXPECT_EQ(WindowSetting.x_units, 1);
    EXPECT_EQ(RingLabels(panelHandle, MAINPANEL_XSCALEHISTORY), std::vector<std::string>{"200.000"});
    double shown = 0.0;
    GetCtrlVal(panelHandle, MAINPANEL_XSCALE, &shown);
    EXPECT_DOUBLE_EQ(shown, 200.0);
    WindowSetting.x_units = 2;
}

TEST_F(Layout, ASideWindowWithoutLegendKeepsItsControlsOnThePage)
{
    WindowSetting.windows_n = 1;
    WindowSetting.show_legend = 0;
    WindowSetting.spec_window_on = 1;
    for (int kind : {SpecKindZoom, SpecKindSpektr, SpecKindGist}) {
        SCOPED_TRACE(kind);
        WindowSetting.spec_window_kind = kind;
        // The graph gets 85 percent of the page width, truncated: a page of 1000 leaves 850 for it
        // and 150 for the column.
        CreateGraphs(0);
        // The graphs leave the legend's share of the page to the side window.
        EXPECT_EQ(Attr(GraphHandle[0], ATTR_WIDTH), static_cast<int>(0.85 * PageWidth()));
        // The column of the side window; the histogram's "Dx" readouts stand
        // beside their means.
        std::vector<int> controls(std::begin(SpektrCtrlHandle), std::end(SpektrCtrlHandle));
        // A zeroed handle is passed over by the loop below, which keeps these two readouts out of
        // the column check.
        if (kind == SpecKindGist) controls[11] = controls[12] = 0;
        // Not each kind of side window has all three selectors; the missing ones are 0 and are
        // skipped too.
        for (int c : {WindowSelectorHandle, SpektrChannelHandle, SpektrChannelHandle1}) controls.push_back(c);
        int placed = 0;
        for (int c : controls) {
            if (c <= 0) continue;
            ++placed;
            EXPECT_LT(Attr(c, ATTR_LEFT), PageWidth()) << c;
            EXPECT_GT(Attr(c, ATTR_LEFT), Attr(GraphHandle[0], ATTR_WIDTH)) << c;
        }
        // Guards against a pass in which the loop skipped nearly all handles and so checked
        // nothing.
        EXPECT_GT(placed, 5);
        if (kind != SpecKindZoom) continue;
        // The zoom's readouts carry their labels at their right.
        for (int slot = 4; slot <= 9; ++slot) {
            const int c = SpektrCtrlHandle[slot];
            // Label positions are on the page, not relative to the field: a field at 900 with a
            // width of 80 has its label at 983.
            EXPECT_EQ(Attr(c, ATTR_LABEL_LEFT), Attr(c, ATTR_LEFT) + Attr(c, ATTR_WIDTH) + 3) << slot;
            EXPECT_EQ(Attr(c, ATTR_LABEL_TOP), Attr(c, ATTR_TOP)) << slot;
        }
    }
}

TEST_F(Layout, AFixedYRangeWithoutRoomIsRefusedWithAMessage)
{
    WindowSetting.windows_n = 2;
    WindowSetting.autoscale[0] = 0;
    WindowSetting.y_min[0] = -1.0;
    WindowSetting.y_max[0] = 1.0;
    WindowSetting.right_axis_on[0] = 1;
    WindowSetting.right_autoscale[0] = 0;
    WindowSetting.right_y_min[0] = 3.0;
    // Window 1 keeps a valid left axis while its right one is reversed. Window 2 has equal ends,
    // which are refused as well, since the minimum must be below the maximum.
    WindowSetting.right_y_max[0] = 1.0;
    WindowSetting.autoscale[1] = 0;
    WindowSetting.y_min[1] = 5.0;
    WindowSetting.y_max[1] = 5.0;
    // The messages open inside CreateGraphs, so one answer for each is prepared before the call.
    uitest::AnswerMessage();
    uitest::AnswerMessage();
    CreateGraphs(0);
    const std::vector<uitest::PopupSeen> popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].text, "Окно 1: минимум оси Y должен быть меньше максимума.");
    EXPECT_EQ(popups[1].text, "Окно 2: минимум оси Y должен быть меньше максимума.");
    // The refused axes scale themselves; the valid range stays fixed.
    EXPECT_EQ(WindowSetting.right_autoscale[0], 1);
    EXPECT_EQ(WindowSetting.autoscale[1], 1);
    EXPECT_EQ(WindowSetting.autoscale[0], 0);
    int mode = -1;
    double min = 0.0, max = 0.0;
    GetAxisScalingMode(GraphPanel, GraphHandle[1], VAL_LEFT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(max, 1.0);
    // Told once: the next layout has nothing to refuse.
    CreateGraphs(1);
    // The refused axes are on autoscale by now, so the same settings raise no further message and
    // the count stays at two.
    EXPECT_EQ(uitest::Popups().size(), 2u);
}

} // namespace

// ---- A record loaded from its files ---------------------------------------------

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

// Tests that go through real files: WriteRecord leaves a pair of files in the temporary directory
// and an empty device table, and the test then loads them. TearDown has to close the loaded files
// and drop the segments, because both are global state.
class LoadedRecord : public DisplayTest {
protected:
    void TearDown() override
    {
        CloseLoadedFiles();
        // The test installs a message hook that refers to a vector in its own body, so the hook
        // must not stay installed after the test.
        RecordFileCalls = RecordFileHooks{};
        EraseSegments();
        DisplayTest::TearDown();
    }

    // Two channels of one board: a sine and a ramp, 5000 frames at 1 kHz,
    // written as a data file and its parameter file.
    std::string WriteRecord()
    {
        DeviceTreeStr& d = DevicesTree[0];
        d = DeviceTreeStr{};
        d.type_index = 1;
        std::strcpy(d.serial, "DEMO1");
        SetHardwareDefault(0);
        d.used = 1;
        d.nch = 2;
        d.nch_max = 32;
        d.chan_on[0] = d.chan_on[1] = 1;
        // The two channels alternate within a frame, channel 0 first, which is the order the
        // samples are written in below.
        d.kadr_chan[0] = 0;
        d.kadr_chan[1] = 1;
        d.chan_kadr_offset[1] = 1;
        d.chan_window[0] = 1;
        d.chan_window[1] = 2;
        d.chan_color[0] = 0xFFFF00;
        d.chan_color[1] = 0x00FFFF;
        // The period is in microseconds and the rate in kHz; 1000 and 1 describe the same 1 ms
        // frame, and the two must agree.
        d.kadr_period = 1000.0;
        d.kadr_rate = 1.0f;
        d.kadrs_inputed = 5000;
        d.data_format = 3;
        d.point_bytes = 2;
        std::strcpy(d.start_time, "05-03-2024 14:07:09");
        DevicesN = 1;
        std::vector<std::int16_t> samples;
        for (int f = 0; f < 5000; ++f) {
            samples.push_back(static_cast<std::int16_t>(6000 * std::sin(f * 0.01)));
            // The ramp climbs by 6 per frame from -3000 to 2994 and starts again after 1000
            // frames.
            samples.push_back(static_cast<std::int16_t>((f % 1000) * 6 - 3000));
        }
        const std::string dat = (dir / "demo.dat").string();
        // The stream is a temporary, so the data file is closed at the end of this statement,
        // before the parameter file is written. 5000 frames of two samples make 20000 bytes.
        std::ofstream(dat, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        const std::string par = (dir / "demo.par").string();
        // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_EQ(WriteParFile(par.c_str(), 0), 0);
        // The row is emptied so that whatever the test finds after loading must have come from the
        // files.
        DevicesTree[0] = DeviceTreeStr{};
        DevicesN = 0;
        return par;
    }

    // Destroyed with the fixture, after TearDown has closed the files inside it.
    testing_support::TempDir dir;
};

TEST_F(LoadedRecord, LoadingARecordLaysOutAndDrawsIt)
{
    InstallProgramCalls();
    DisplayPanel(panelHandle); // start-up shows the main window before the first layout
    std::vector<std::string> messages;
    // Messages are collected so that a failed load can print the first one as its reason.
    RecordFileCalls.message = [&](const std::string& title, const std::string& text) {
        messages.push_back(title + ": " + text);
    };
    WindowSetting.windows_n = 2;
    WindowSetting.show_legend = 1;
    WindowSetting.back_color[0] = WindowSetting.back_color[1] = 0x000000;
    WindowSetting.grid_colors[0] = WindowSetting.grid_colors[1] = 0x404040;
    AxeYLeft = 60;
    ChangeXScale(0, 10000000); // 1 s per division
    const std::string par = WriteRecord();
    ASSERT_EQ(LoadParFile(par.c_str(), 2), 0) << (messages.empty() ? "" : messages.front());
    ASSERT_EQ(DataOn.load(), 1);
    EXPECT_EQ(NWindow, 2);
    // Each channel was assigned a window of its own, so each window has one plot.
    ASSERT_EQ(PlotSetting.plot_count[0], 1);
    ASSERT_EQ(PlotSetting.plot_count[1], 1);
    std::vector<double> x, y;
    GetPlotData(GraphPanel, GraphHandle[1], PlotSetting.plot_handle[1][0], &x, &y);
    int columns = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_PLOT_AREA_WIDTH, &columns);
    ASSERT_EQ(x.size() % 2, 0u);
    ASSERT_NEAR(static_cast<double>(x.size() / 2), columns, 2.0)
        << "4001 frames (one beyond the right edge): each pixel column's lowest and highest sample";
    // The points come in pairs, lowest then highest, so x[1] is where the first column peaks. With
    // 800 columns, 4001 / 800 = 5 frames fall in the first one; the saw rises through frames 0 to
    // 4, so the peak is at 0.004 s.
    EXPECT_DOUBLE_EQ(x[1], static_cast<double>(4001 / (x.size() / 2) - 1) / 1000.0)
        << "the saw's highest sample is the last frame of the first column";
    int mode = 0;
    double xmin = 0.0, xmax = 0.0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &xmin, &xmax);
    EXPECT_DOUBLE_EQ(xmax, 4.0);

    // Fitting stretches the axis from 4 s to the whole record, 5000 frames at 1 kHz.
    uitest::PressButton(panelHandle, MAINPANEL_FITFILE);
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &xmin, &xmax);
    EXPECT_DOUBLE_EQ(xmax, 5.0) << "the whole record";
    GetPlotData(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][0], &x, &y);
    EXPECT_DOUBLE_EQ(x.back(), 4.999) << "the last column ends with the record's last frame";

    // A legend holds the channel's whole UTF-8 label, with the device that
    // tells it from a channel of the same name on another device.
    std::strcpy(DevicesTree[0].chan_name[0], "X\xC0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE");
    WindowSetting.no_serial_in_name = 0;
    // The channel labels are rebuilt from the device row before the redraw, which puts them in the
    // legends.
    UpdateGraphChannels();
    RedrawGraphs();
    std::string legend;
    GetPlotAttribute(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][0], ATTR_PLOT_LG_TEXT, &legend);
    // The name takes 17 bytes in its row but 33 in UTF-8, so a legend cut to the row's byte count
    // would lose letters.
    EXPECT_EQ(legend, "XАбвгдеёжзийклмно (" + std::string(CatalogueOf(DevicesTree[0]).full_name) + ", DEMO1)");

    const std::string picture = (dir / "main.bmp").string();
    ASSERT_EQ(SavePanelDisplayToFile(panelHandle, 0, Rect{0, 0, -1, -1}, -1, -1, picture.c_str()), 0);
    // The size shows that a picture of the window was written, not that its contents are right.
    EXPECT_GT(std::filesystem::file_size(picture), 100000u);
    // The picture lies in the temporary directory; setting this variable to a directory keeps a
    // copy there, replacing an earlier one.
    if (const char* keep = std::getenv("VELMORA_KEEP_PICTURES"))
        std::filesystem::copy_file(picture, std::filesystem::path(keep) / "display_main.bmp",
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace
