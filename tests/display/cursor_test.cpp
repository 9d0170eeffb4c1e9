// The graph cursors and the mouse on the graph windows, through the graph
// controls of the layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/segments.h"
#include "shell/main_start.h"
#include "analysis/block.h"
#include "display/cursor.h"
#include "platform/utility/text_cp1251.h"
#include "display/window.h"
#include "display_fixture.h"
#include "platform/ui/ui_test_harness.h"

namespace {

// Drives the cursors, block markers, zoom and legend edits of graph window 0 by sending mouse
// events to the graph control, then reads the result back from the control and from the global
// settings. SetUp puts the settings and a record in memory in place before CreateGraphs, because
// the layout is built from them. The record runs at 1 kHz with the axis in milliseconds, so frame
// f lies at x = f and the expected values can be read off the axis. Settings are globals shared
// with other tests, so a test that changes more than SetUp resets has to clean up after itself.
class Cursors : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR); // panels load by name
        WindowRegisterCallbacks();
        InstallProgramCalls();
        // The counter is a static member, so the hook needs no capture to reach it. It also
        // outlives a single test, which is why it is zeroed below.
        GraphDisplayCalls.update_block_info = [] { ++block_info_calls; };
        block_info_calls = 0;
        WindowSetting.windows_n = 1;
        WindowSetting.x_units = 1; // ms
        WindowSetting.x_div_n = 10;
        WindowSetting.spec_window_on = 0;
        WindowSetting.cursors_on = 1;
        WindowSetting.cursor_type = 1;
        WindowSetting.autoscale[0] = 1;
        ZoomType = 0;
        BlockSettingNew = {};
        BlockPlotSetting = NoBlockPlots();
        BlockStartReady = BlockEndReady = 0;
        // 1 kHz, 1000 frames: channel 0 counts the frame, channel 1 is 2 x frame.
        LoadRecord(0, 2, 1000, 1.0f, 1, [](std::uint64_t f, int c) { return static_cast<int>(f) * (c + 1); });
        DevicesTree[0].chan_precision[0] = 0;
        DevicesTree[0].chan_precision[1] = 2;
        GraphSetting.x_left = 0;
        GraphSetting.time_per_div = 100'000; // 10 ms per division: 100 ms in the window
        CreateGraphs(0);
    }
    void TearDown() override
    {
        // Cursors are a global setting, so they are switched off here or the next fixture would
        // lay out its graphs with them.
        WindowSetting.cursors_on = 0;
        DisplayTest::TearDown();
    }

    static std::string Legend(int plot)
    {
        std::string text;
        GetPlotAttribute(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][plot], ATTR_PLOT_LG_TEXT, &text);
        return text;
    }
    static Point PointAtX(double x) { return testing_support::GraphPointAtX(x); }
    // Gives the axis position of a whole pixel. Expectations go through it because a pixel rarely
    // falls exactly on the x that was asked for.
    static double XAt(Point p)
    {
        double x = 0, y = 0;
        GetGraphCoordsFromPoint(GraphPanel, GraphHandle[0], p, &x, &y);
        return x;
    }
    static int Mouse(int event, Point p, bool shift = false, bool ctrl = false)
    {
        return uitest::GraphMouse(GraphPanel, GraphHandle[0], event, p, shift, ctrl);
    }
    static inline int block_info_calls = 0;
};

TEST_F(Cursors, EnablingCentresTheFirstCursorAndFillsEveryLegend)
{
    int n = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_NUM_CURSORS, &n);
    // One cursor for each of the two plots.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(CursorGraphHandle, GraphHandle[0]);
    EXPECT_NEAR(CursorXPosition, 50.0, 0.5); // middle of 0..100 ms
    int style = -1;
    GetCursorAttribute(GraphPanel, GraphHandle[0], 1, ATTR_CURSOR_POINT_STYLE, &style);
    EXPECT_EQ(style, CursorPointStyles[1]);
    // The cursor snaps to the frame at the middle; precision 0 prints no decimals.
    EXPECT_EQ(Legend(0), "50 ch0");
    // Channel 1 holds 2 x frame, so frame 50 reads 100, printed with its precision of 2.
    EXPECT_EQ(Legend(1), "100.00 ch1");
    std::string pos;
    GetCtrlVal(panelHandle, MAINPANEL_CURSORPOS, &pos);
    EXPECT_FALSE(pos.empty());
}

TEST_F(Cursors, AMovedCursorCarriesTheOthersAndTheLegends)
{
    SetActiveGraphCursor(GraphPanel, GraphHandle[0], 2);
    // Point 20 of the second plot is frame 20, at 20 ms. Setting the index only moves cursor 2;
    // the commit event that follows has to bring cursor 1 and both legends along.
    SetGraphCursorIndex(GraphPanel, GraphHandle[0], 2, PlotSetting.plot_handle[0][1], 20);
    Mouse(EVENT_COMMIT, MakePoint(0, 0));
    double x = 0, y = 0;
    GetGraphCursor(GraphPanel, GraphHandle[0], 1, &x, &y);
    EXPECT_NEAR(CursorXPosition, 20.0, 1e-9);
    EXPECT_NEAR(x, 20.0, 1e-9); // cursor 1 snapped to the same point of its own plot
    EXPECT_NEAR(y, 20.0, 1e-9);
    EXPECT_EQ(Legend(0), "20 ch0");
    EXPECT_EQ(Legend(1), "40.00 ch1");
}

TEST_F(Cursors, WithTheCursorsOffOrBesideTheZoomTheMainGraphHasNone)
{
    // Pass 0 has the cursors on and no side window, and expects one cursor per channel. Pass 1
    // turns the cursors off and the side window on, and expects none.
    for (int zoom : {0, 1}) {
        WindowSetting.cursors_on = !zoom;
        WindowSetting.spec_window_on = zoom;
        WindowSetting.spec_window_kind = 0;
        CreateGraphs(0);
        int n = -1;
        GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_NUM_CURSORS, &n);
        EXPECT_EQ(n, zoom ? 0 : 2) << zoom;
    }
}

TEST_F(Cursors, TheLegendFormatTakesOneDigitOfPrecision)
{
    char text[64];
    CursorLegendText(1.23456, 0, "a", text, sizeof text);
    EXPECT_STREQ(text, "1 a");
    // The value is rounded, not cut: 1.23456 with 4 decimals gives 1.2346.
    CursorLegendText(1.23456, 4, "a", text, sizeof text);
    EXPECT_STREQ(text, "1.2346 a");
    CursorLegendText(1.5, 12, "a", text, sizeof text); // held to 9
    EXPECT_STREQ(text, "1.500000000 a");
}

TEST_F(Cursors, ShiftRightClickNearTheLeftEdgeStartsTheBlockAtTheAxisMinimum)
{
    // 1 ms is close enough to the axis minimum of 0 for the start to snap to it; the end takes the
    // pointer's own position.
    const Point p = PointAtX(1.0);
    Mouse(EVENT_RIGHT_CLICK, p, true);
    EXPECT_EQ(BlockSettingNew.show, 1);
    EXPECT_EQ(BlockSettingNew.start, 0);
    EXPECT_EQ(BlockSettingNew.end, static_cast<std::int64_t>(DivToNative(XAt(p))));
    EXPECT_EQ(BlockPlotSetting.drag_end, 1);
    EXPECT_EQ(BlockStartReady, 1);
    // The end follows the pointer until the button goes up.
    const Point q = PointAtX(60.0);
    Mouse(EVENT_MOUSE_POINTER_MOVE, q);
    Mouse(EVENT_RIGHT_CLICK_UP, q);
    EXPECT_EQ(BlockPlotSetting.dragging, 0);
    EXPECT_EQ(BlockSettingNew.end, static_cast<std::int64_t>(DivToNative(XAt(q))));
    // Press, move and release were sent, which accounts for at least three updates.
    EXPECT_GE(block_info_calls, 3);
}

TEST_F(Cursors, RightClickOnTwoMarkersMovesTheStartWhenTheyAreEquallyNear)
{
    const Point p = PointAtX(50.0);
    const auto at = static_cast<std::int64_t>(DivToNative(XAt(p)));
    BlockSettingNew.show = 1;
    // Both markers sit on the position of the same pixel, so neither is nearer to the pointer.
    BlockSettingNew.start = BlockSettingNew.end = at;
    BlockStartReady = BlockEndReady = 1;
    // The move comes before the click to mark both ends as near; the click then has to choose one,
    // and the start wins the tie.
    Mouse(EVENT_MOUSE_POINTER_MOVE, p);
    EXPECT_EQ(BlockPlotSetting.near_start, 1);
    EXPECT_EQ(BlockPlotSetting.near_end, 1);
    Mouse(EVENT_RIGHT_CLICK, p);
    EXPECT_EQ(BlockPlotSetting.drag_start, 1);
    EXPECT_EQ(BlockPlotSetting.drag_end, 0);
    const Point q = PointAtX(70.0);
    // No move is sent to q, so the release itself must place the start there.
    Mouse(EVENT_RIGHT_CLICK_UP, q);
    EXPECT_EQ(BlockSettingNew.start, static_cast<std::int64_t>(DivToNative(XAt(q))));
    EXPECT_EQ(BlockSettingNew.end, at);
}

TEST_F(Cursors, CtrlRightClickDoesNothingAndAPlainOneOpensTheWindowDialog)
{
    Mouse(EVENT_RIGHT_CLICK, PointAtX(50.0), false, true);
    EXPECT_EQ(SettingsPanel, 0);
    Mouse(EVENT_RIGHT_CLICK, PointAtX(50.0));
    EXPECT_GT(SettingsPanel, 0);
    // The dialog stays open after the click. It is closed and its handle zeroed, since a later
    // test may take 0 to mean that no dialog is open.
    RemovePopup(1);
    DiscardPanel(SettingsPanel);
    SettingsPanel = 0;
}

TEST_F(Cursors, ZoomTypesChangeTheXScaleOrTheYRangeOnly)
{
    struct Case {
        int type;
        bool x_changes;
        bool y_changes;
    };
    // Type 2 zooms x alone, type 3 y alone, and type 0 both.
    for (const Case c : {Case{2, true, false}, Case{3, false, true}, Case{0, true, true}}) {
        ZoomType = c.type;
        // The pass before may have changed the scale and switched autoscale off, so each pass
        // starts from the same state.
        WindowSetting.autoscale[0] = 1;
        GraphSetting.x_left = 0;
        GraphSetting.time_per_div = 100'000;
        // One millisecond is 10'000 scale units. A left edge of 10 ms is therefore 100'000, and 20
        // ms over 10 divisions is 2 ms each, or 20'000.
        SetAxisRange(GraphPanel, GraphHandle[0], VAL_MANUAL, 10.0, 30.0, VAL_MANUAL, -5.0, 5.0);
        Mouse(EVENT_ZOOM, MakePoint(0, 0));
        EXPECT_EQ(GraphSetting.x_left, c.x_changes ? 100'000 : 0) << c.type;
        EXPECT_EQ(GraphSetting.time_per_div, c.x_changes ? 20'000 : 100'000) << c.type;
        // A zoom in y turns autoscale off and stores the shown range as the fixed one.
        EXPECT_EQ(WindowSetting.autoscale[0], c.y_changes ? 0 : 1) << c.type;
        if (c.y_changes) {
            EXPECT_DOUBLE_EQ(WindowSetting.y_min[0], -5.0);
            EXPECT_DOUBLE_EQ(WindowSetting.y_max[0], 5.0);
        }
    }
}

TEST_F(Cursors, ALegendRenameKeepsTwentyThreeCharactersAndOtherEditsKeepTheLook)
{
    const int plot = PlotSetting.plot_handle[0][1];
    SetPlotAttribute(GraphPanel, GraphHandle[0], plot, ATTR_PLOT_LG_TEXT, "abcdefghijklmnopqrstuvwxyz1234");
    // The point carries no position for this event: x is the kind of edit and y the plot handle,
    // the same two values that end the direct LegendCallback calls below.
    Mouse(EVENT_LEGEND_CHANGE, MakePoint(VAL_LEGEND_TEXT_EDITED, plot));
    EXPECT_STREQ(DevicesTree[0].chan_name[1], "abcdefghijklmnopqrstuvw");
    // Cyrillic letters are one byte each in the row (code page 1251): 23 of
    // them fit, the rest is cut after the 23rd.
    const int renamed = PlotSetting.plot_handle[0][1];
    SetPlotAttribute(GraphPanel, GraphHandle[0], renamed, ATTR_PLOT_LG_TEXT, "Входной ток канала номер 7");
    Mouse(EVENT_LEGEND_CHANGE, MakePoint(VAL_LEGEND_TEXT_EDITED, renamed));
    // The kept name has 20 letters and 3 spaces: 23 bytes in code page 1251, but 43 in UTF-8.
    // Cutting before the conversion would therefore keep far less.
    EXPECT_STREQ(DevicesTree[0].chan_name[1], text::Utf8ToCp1251("Входной ток канала номе").c_str());
    // Shown again in UTF-8 behind the cursor's value.
    EXPECT_NE(Legend(1).find(" Входной ток канала номе"), std::string::npos) << Legend(1);
    ASSERT_EQ(GraphChannels.graph_chan_n, 2);
    SetPlotAttribute(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][1], ATTR_TRACE_COLOR, 0x123456);
    EXPECT_EQ(LegendCallback(GraphPanel, GraphHandle[0], EVENT_LEGEND_CHANGE, nullptr,
                             PlotSetting.plot_handle[0][1], VAL_LEGEND_ATTRIBUTE_CHANGED),
              0);
    // The colour set on the plot is copied back to the channel's row.
    EXPECT_EQ(DevicesTree[0].chan_color[1], 0x123456);
    // An unknown plot handle returns 1, and so does an unknown graph control.
    EXPECT_EQ(LegendCallback(GraphPanel, GraphHandle[0], EVENT_LEGEND_CHANGE, nullptr, 9999, 0), 1);
    EXPECT_EQ(LegendCallback(GraphPanel, 12345, EVENT_LEGEND_CHANGE, nullptr, plot, 0), 1);
}

TEST_F(Cursors, ACursorInTheLastSegmentSelectsItInTheRing)
{
    EraseSegments();
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(AddOneSegment(), AddSegmentOk);
        SegmentsNew[s][0]->seg_length = 30; // frames 0..29 and 30..59
    }
    CheckSegments();
    CreatePanelSegments(0);
    // The ring starts at 0, so index 1 can only come from UpdateCursorInfo: 45 ms is frame 45,
    // inside 30..59.
    SetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, 0);
    CursorXPosition = 45.0;
    UpdateCursorInfo(2);
    int index = -1;
    GetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, &index);
    EXPECT_EQ(index, 1);
    CursorXPosition = 80.0; // beyond every segment
    SetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, 0);
    UpdateCursorInfo(2);
    GetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, &index);
    // Frame 80 belongs to no segment, so the selection stays as it was set.
    EXPECT_EQ(index, 0);
    // The segment table is global and would otherwise reach the next test.
    EraseSegments();
}

} // namespace
