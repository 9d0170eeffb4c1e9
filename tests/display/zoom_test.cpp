// The zoom window beside a graph window, driven through the mouse, the keys
// and the border fields of the graph page.
#include "shell/main_start.h"
#include "display/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "platform/ui/ui_test_harness.h"

namespace {

class Zoom : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        InstallProgramCalls();
        // 1000 frames at 1 kHz; channel 0 (window 1) = frame % 100, channel 1 in window 2.
        LoadRecord(0, 2, 1000, 1.0f, 1, [](std::uint64_t f, int c) { return c == 0 ? int(f % 100) : 7; });
        DevicesTree[0].chan_window[1] = 2;
        UpdateGraphChannels();
        WindowSetting.x_units = 2; // seconds
        WindowSetting.spec_window_on = 1;
        WindowSetting.spec_window_kind = SpecKindZoom;
        WindowSelector = 0;
        CreateGraphs(1);
        ASSERT_GT(GraphHandle[1], 0);
        // A fixed view of the graph window: 0..1 s, -100..100.
        SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, VAL_MANUAL, 0.0, 1.0);
        SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -100.0, 100.0);
    }

    // Panel point of a graph position on the graph window.
    static Point At(double x, double y) { return uitest::GraphPointAt(GraphPanel, GraphHandle[0], x, y); }

    void Mouse(int event, double x, double y) { uitest::GraphMouse(GraphPanel, GraphHandle[0], event, At(x, y)); }

    void Drag(double x1, double y1, double x2, double y2)
    {
        Mouse(EVENT_LEFT_CLICK, x1, y1);
        Mouse(EVENT_MOUSE_POINTER_MOVE, x2, y2);
        Mouse(EVENT_LEFT_CLICK_UP, x2, y2);
    }

    static double Field(int slot)
    {
        double v = 0.0;
        GetCtrlVal(GraphPanel, SpektrCtrlHandle[slot], &v);
        return v;
    }

    static std::pair<double, double> ZoomRange(int axis)
    {
        int mode = 0;
        double lo = 0.0, hi = 0.0;
        GetAxisScalingMode(GraphPanel, GraphHandle[1], axis, &mode, &lo, &hi);
        return {lo, hi};
    }
};

constexpr double Px = 0.01; // tolerance of a pixel-placed position

TEST_F(Zoom, DrawnFrameShowsTheSelectedWindowsChannelAtFullResolution)
{
    Drag(0.2, 80.0, 0.4, -50.0);
    const ZoomRectStr& r = ZoomRect();
    ASSERT_NE(r.frame_plot, -1);
    EXPECT_NEAR(Field(2), 0.2, Px); // left
    EXPECT_NEAR(Field(3), 0.4, Px); // right
    EXPECT_NEAR(Field(0), 80.0, 1.0);
    EXPECT_NEAR(Field(1), -50.0, 1.0);
    EXPECT_NEAR(ZoomRange(VAL_XAXIS).first, Field(2), 1e-9);
    EXPECT_NEAR(ZoomRange(VAL_LEFT_YAXIS).second, Field(0), 1e-9);

    const DvStateStr& dv = ZoomPlotter();
    ASSERT_GE(dv.plot[0], 0);
    EXPECT_EQ(dv.plot[1], -1) << "the channel of window 2 is not shown";
    std::vector<double> x, y;
    GetPlotData(GraphPanel, GraphHandle[1], dv.plot[0], &x, &y);
    const auto first = GetIndexFromTimeIndex(Field(2), 0), last = GetIndexFromTimeIndex(Field(3), 0);
    ASSERT_EQ(y.size(), last - first + 1) << "every frame inside the frame";
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], double((first + i) % 100)) << i;

    // Choosing window 2 rebuilds the page: no frame, then the other channel.
    WindowSelector = 1;
    CreateGraphs(1);
    EXPECT_EQ(r.frame_plot, -1);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, VAL_MANUAL, 0.0, 1.0);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -100.0, 100.0);
    Drag(0.5, 50.0, 0.6, 0.0);
    GetPlotData(GraphPanel, GraphHandle[1], ZoomPlotter().plot[0], &x, &y);
    ASSERT_FALSE(y.empty());
    EXPECT_EQ(y.front(), 7.0);
}

// A frame over a million frames shows what the graph window would: each
// pixel column's lowest and highest sample, at their own times, so a lone
// spike and a lone dip stay in sight, and a cursor snapped to them reads
// the record.
TEST_F(Zoom, AWideFrameShowsEachColumnsExtremesAsTheRecordHasThem)
{
    constexpr std::uint64_t Frames = 1'000'000, Spike = 123'457, Dip = 777'777;
    const auto value = [](std::uint64_t f, int) {
        return f == Spike ? 90 : f == Dip ? -90 : static_cast<int>(f % 100) - 50;
    };
    LoadRecord(0, 1, Frames, 1000.0f, 1, value); // 1 MHz: one second
    UpdateGraphChannels();
    CreateGraphs(1);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, VAL_MANUAL, 0.0, 1.0);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -100.0, 100.0);
    Drag(0.0, 100.0, 1.0, -100.0);
    const auto first = GetIndexFromTimeIndex(Field(2), 0), last = GetIndexFromTimeIndex(Field(3), 0);
    ASSERT_LT(first, Spike);
    ASSERT_GT(last, Dip);

    const int plot = ZoomPlotter().plot[0];
    ASSERT_GE(plot, 0);
    std::vector<double> x, y;
    GetPlotData(GraphPanel, GraphHandle[1], plot, &x, &y);
    int width = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_PLOT_AREA_WIDTH, &width);
    ASSERT_GT(width, 0);
    EXPECT_LE(y.size(), 2u * static_cast<std::size_t>(width)) << "two points a pixel column at the most";
    EXPECT_GE(y.size(), static_cast<std::size_t>(width));
    std::size_t spike = y.size(), dip = y.size();
    for (std::size_t i = 0; i < y.size(); ++i) {
        const auto frame = static_cast<std::uint64_t>(std::llround(x[i] * 1e6));
        ASSERT_EQ(y[i], value(frame, 0)) << "point " << i << " is the sample of its own time";
        ASSERT_TRUE(i == 0 || x[i] > x[i - 1]) << "in time order";
        if (frame == Spike) spike = i;
        if (frame == Dip) dip = i;
    }
    ASSERT_LT(spike, y.size()) << "the spike is drawn";
    ASSERT_LT(dip, y.size()) << "the dip is drawn";
    const double column = 1.0 / width; // seconds a pixel column spans
    EXPECT_LT(x.front() - static_cast<double>(first) / 1e6, column) << "from the frame's left border";
    EXPECT_LT(static_cast<double>(Frames - 1) / 1e6 - x.back(), column) << "to the record's end";

    // The measuring cursors on the spike and the dip read the record.
    uitest::GraphMouse(GraphPanel, GraphHandle[1], EVENT_LEFT_CLICK, MakePoint(0, 0));
    ASSERT_EQ(SetGraphCursorIndex(GraphPanel, GraphHandle[1], 1, plot, static_cast<int>(spike)), 0);
    ASSERT_EQ(SetGraphCursorIndex(GraphPanel, GraphHandle[1], 2, plot, static_cast<int>(dip)), 0);
    CursorCallback(GraphPanel, GraphHandle[1], EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(Field(8), 90.0);
    EXPECT_EQ(Field(9), -90.0);
    EXPECT_NEAR(Field(4), static_cast<double>(Dip - Spike) / 1e6, 1e-12);
}

TEST_F(Zoom, ClickWithoutMoveOrDragBackToStartLeavesNoFrame)
{
    Mouse(EVENT_LEFT_CLICK, 0.3, 10.0);
    Mouse(EVENT_LEFT_CLICK_UP, 0.3, 10.0);
    EXPECT_EQ(ZoomRect().frame_plot, -1);
    Drag(0.3, 10.0, 0.3, 10.0);
    EXPECT_EQ(ZoomRect().frame_plot, -1) << "a frame of no size is removed on release";
    EXPECT_EQ(ZoomPlotter().plot[0], -1) << "the zoom graph was never drawn";
}

TEST_F(Zoom, FrameFollowsTheMouseAndStopsAtTheEdges)
{
    Drag(0.2, 50.0, 0.4, 0.0);
    const ZoomRectStr& r = ZoomRect();
    const double w = r.corner_x - r.anchor_x, h = r.anchor_y - r.corner_y;
    // Drag inside the frame: the frame and the zoom graph follow.
    Drag(0.3, 25.0, 0.5, 25.0);
    EXPECT_NEAR(r.anchor_x, 0.4, Px);
    EXPECT_NEAR(ZoomRange(VAL_XAXIS).first, std::min(r.anchor_x, r.corner_x), 1e-9);
    // Far past the right edge and the top: pinned, same size.
    Drag(0.45, 25.0, 0.99, 99.0);
    Mouse(EVENT_LEFT_CLICK, 0.95, 90.0);
    Mouse(EVENT_MOUSE_POINTER_MOVE, 1.5, 300.0); // off the plot area: held at the limits
    Mouse(EVENT_LEFT_CLICK_UP, 1.5, 300.0);
    EXPECT_DOUBLE_EQ(std::max(r.anchor_x, r.corner_x), 1.0);
    EXPECT_DOUBLE_EQ(std::max(r.anchor_y, r.corner_y), 100.0);
    EXPECT_NEAR(std::fabs(r.corner_x - r.anchor_x), w, 1e-9);
    EXPECT_NEAR(std::fabs(r.anchor_y - r.corner_y), h, 1e-9);

    // Keys: ignored while the mouse is off the plot area; then Home and
    // Page Down put the frame against the edges.
    uitest::PressKeyOn(GraphPanel, GraphHandle[0], VAL_HOME_VKEY);
    EXPECT_DOUBLE_EQ(std::max(r.anchor_x, r.corner_x), 1.0);
    Mouse(EVENT_MOUSE_POINTER_MOVE, 0.5, 0.0);
    uitest::PressKeyOn(GraphPanel, GraphHandle[0], VAL_HOME_VKEY);
    uitest::PressKeyOn(GraphPanel, GraphHandle[0], VAL_PAGE_DOWN_VKEY);
    EXPECT_DOUBLE_EQ(std::min(r.anchor_x, r.corner_x), 0.0);
    EXPECT_DOUBLE_EQ(std::min(r.anchor_y, r.corner_y), -100.0);
    EXPECT_NEAR(std::fabs(r.corner_x - r.anchor_x), w, 1e-9);

    // Double click inside: the full Y range. Right click: gone.
    Mouse(EVENT_LEFT_DOUBLE_CLICK, 0.01, -99.0);
    Mouse(EVENT_LEFT_CLICK_UP, 0.01, -99.0);
    EXPECT_DOUBLE_EQ(std::min(r.anchor_y, r.corner_y), -100.0);
    EXPECT_DOUBLE_EQ(std::max(r.anchor_y, r.corner_y), 100.0);
    Mouse(EVENT_RIGHT_CLICK, 0.5, 0.0);
    EXPECT_EQ(r.frame_plot, -1);
}

TEST_F(Zoom, BorderFieldsClampAndRefuseAnInvertedPair)
{
    Drag(0.2, 50.0, 0.4, 0.0);
    const ZoomRectStr& r = ZoomRect();
    const double top = Field(0), bottom = Field(1);
    // Bottom typed above the top: only the field moves, one frame height below the top.
    SetCtrlVal(GraphPanel, SpektrCtrlHandle[1], top + 10.0);
    mf_zyd(GraphPanel, SpektrCtrlHandle[1], EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Field(1), top - (top - bottom));
    EXPECT_DOUBLE_EQ(std::min(r.anchor_y, r.corner_y), bottom);
    // Right typed beyond the view: clamped, taken into the frame and the zoom graph.
    SetCtrlVal(GraphPanel, SpektrCtrlHandle[3], 5.0);
    mf_zyx(GraphPanel, SpektrCtrlHandle[3], EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Field(3), 1.0);
    EXPECT_DOUBLE_EQ(r.corner_x, 1.0);
    EXPECT_DOUBLE_EQ(ZoomRange(VAL_XAXIS).second, 1.0);
}

TEST_F(Zoom, CursorsReadOutTheirPositions)
{
    Drag(0.2, 100.0, 0.4, -100.0);
    ZoomSetting.snap_to_point = 0;
    uitest::GraphMouse(GraphPanel, GraphHandle[1], EVENT_LEFT_CLICK, MakePoint(0, 0));
    EXPECT_EQ(ZoomSetting.zoom_cursors_on, 1);
    SetGraphCursor(GraphPanel, GraphHandle[1], 1, 0.25, 10.0);
    SetGraphCursor(GraphPanel, GraphHandle[1], 2, 0.30, 40.0);
    CursorCallback(GraphPanel, GraphHandle[1], EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_NEAR(Field(4), 0.05, 1e-9);
    EXPECT_NEAR(Field(5), 30.0, 1e-9);
    std::string x1;
    GetCtrlVal(GraphPanel, SpektrCtrlHandle[6], &x1);
    EXPECT_EQ(x1, "0.2500");
    uitest::GraphMouse(GraphPanel, GraphHandle[1], EVENT_RIGHT_CLICK, MakePoint(0, 0));
    EXPECT_EQ(ZoomSetting.zoom_cursors_on, 0);
}

TEST_F(Zoom, NothingHappensWithoutARecord)
{
    DataOn = 0;
    Drag(0.2, 50.0, 0.4, 0.0);
    EXPECT_EQ(ZoomRect().frame_plot, -1);
}

TEST_F(Zoom, TheSettingsDialogOnTheMenuColoursTheCursorsAndTheFrame)
{
    const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
    MenuHandle = LoadMenuBar(panelHandle, uir.c_str(), MAINBAR);
    ASSERT_GT(MenuHandle, 0) << GetLastUILoadError();
    Drag(0.2, 50.0, 0.4, 0.0);
    ASSERT_NE(ZoomRect().frame_plot, -1);

    Language = 1;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ZOOM);
    const int panel = GetActivePanel();
    ASSERT_GT(panel, 0);
    std::string title, label;
    GetPanelAttribute(panel, ATTR_TITLE, &title);
    GetCtrlAttribute(panel, LOOPPNL_CURSOR1, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(title, "Zoom settings");
    EXPECT_EQ(label, "     Cursor 1 color");
    int shown = -1;
    GetCtrlVal(panel, LOOPPNL_CURSOR2, &shown);
    EXPECT_EQ(shown, 0x00FF00);
    uitest::AnswerColor(0x0000FF);
    uitest::PressButton(panel, LOOPPNL_FRAME);
    uitest::AnswerColor(0x00FFFF);
    uitest::PressButton(panel, LOOPPNL_CURSOR1);
    uitest::PressButton(panel, LOOPPNL_OK);
    EXPECT_FALSE(uitest::IsShown(panel));
    EXPECT_EQ(ZoomSetting.frame_color, 0x0000FF);
    EXPECT_EQ(ZoomSetting.cursor1_color, 0x00FFFF);
    EXPECT_EQ(ZoomSetting.cursor2_color, 0x00FF00);
    // The zoom window was built afresh: no frame until one is drawn, then in
    // the new colour; the cursors take theirs.
    EXPECT_EQ(ZoomRect().frame_plot, -1);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, VAL_MANUAL, 0.0, 1.0);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -100.0, 100.0);
    Drag(0.2, 50.0, 0.4, 0.0);
    int colour = 0;
    GetPlotAttribute(GraphPanel, GraphHandle[0], ZoomRect().frame_plot, ATTR_TRACE_COLOR, &colour);
    EXPECT_EQ(colour, 0x0000FF);
    uitest::ClickControl(GraphPanel, GraphHandle[1]);
    GetCursorAttribute(GraphPanel, GraphHandle[1], 1, ATTR_CURSOR_COLOR, &colour);
    EXPECT_EQ(colour, 0x00FFFF);
}

} // namespace
