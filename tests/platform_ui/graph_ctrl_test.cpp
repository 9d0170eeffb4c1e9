/*
 * Tests the graph and strip chart controls through the public panel calls, with a real panel
 * loaded from a text resource. SetUp writes that text to a temporary directory, loads it and fixes
 * the plot area and axis ranges, so that the tests can work out pixels and values by hand. Most
 * checks set something and read it back. Callback events collect in graphEvents, which tests clear
 * before a step whose events they compare. Pictures and printouts go to files in the same
 * directory, and small header and text readers check those.
 */
#include "platform/ui/ui_gtest.h"
#include "platform/ui/userint.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One call of the control callback. What data1 and data2 hold depends on the event: panel
// coordinates for a click, the key code for a key press.
struct Event {
    int panel, control, event, data1, data2;
};
// Global because the callback is a plain function with no fixture to reach. It outlives a test, so
// SetUp empties it.
std::vector<Event> graphEvents;

// Must have the name that the panel text gives after "callback"; the two are tied together by
// RegisterCtrlCallback in SetUp.
int RecordGraph(int panel, int control, int event, void*, int d1, int d2)
{
    graphEvents.push_back({panel, control, event, d1, d2});
    return 0;
}

// "at" gives top then left, "size" gives width then height. The graph spans rows 20 to 280 and the
// strip chart starts at 290, so the two do not overlap. The strip chart has no callback, so
// graphEvents receives events of the graph alone. Changing these numbers means changing the
// constants below and the expected picture sizes.
const char* kGraphPanels = R"(
panel 7 SCOPE
  title "Graph"
  size 500 360
  control 2 WAVE graph
    label "Channels"
    at 20 10
    size 420 260
    cursors 1
    callback RecordGraph
  end
  control 3 STRIP stripchart
    at 290 10
    size 300 60
    traces 2
    points 50
  end
end
)";

// Panel and control numbers as written in the panel text above.
constexpr int kPanel = 7, kGraph = 2, kStrip = 3;
constexpr int kGraphTop = 20, kGraphLeft = 10;

// Gives the tests a loaded panel with one graph (cursor 1) and one strip chart of two traces. A
// test that changes ranges or attributes affects itself alone, because the panel is loaded afresh
// for the next one.
class GraphCtrlTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // Registered before LoadPanel, since the resource refers to the callback by name.
        RegisterCtrlCallback("RecordGraph", RecordGraph);
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("velmora_graph_ctrl_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "graph.uir") << kGraphPanels;
        panel_ = LoadPanel(0, (dir_ / "graph.uir").c_str(), kPanel);
        ASSERT_GT(panel_, 0) << GetLastUILoadError();
        // A known plot area and ranges, so pixels map to round values.
        SetCtrlAttribute(panel_, kGraph, ATTR_PLOT_AREA_LEFT, 50);
        SetCtrlAttribute(panel_, kGraph, ATTR_PLOT_AREA_TOP, 20);
        SetCtrlAttribute(panel_, kGraph, ATTR_PLOT_AREA_WIDTH, 300);
        SetCtrlAttribute(panel_, kGraph, ATTR_PLOT_AREA_HEIGHT, 200);
        // With 300 x 200 pixels, one X unit is 30 pixels wide and one Y unit is 2 pixels high.
        // Manual scaling also keeps the ranges still when plots are added.
        SetAxisScalingMode(panel_, kGraph, VAL_XAXIS, VAL_MANUAL, 0.0, 10.0);
        SetAxisScalingMode(panel_, kGraph, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 100.0);
        // Cleared last, so that events raised during loading and setup do not count.
        graphEvents.clear();
    }

    void TearDown() override
    {
        // The panel goes before the harness that it was created under is torn down.
        DiscardPanel(panel_);
        std::filesystem::remove_all(dir_);
        UiHarnessTest::TearDown();
    }

    // Adds a rising five-point line and returns its plot handle. The last point, X 20, lies
    // outside the X range 0 to 10 on purpose: the cursor test needs a point that exists but cannot
    // be shown.
    int PlotLine5(int color = 0xFF0000)
    {
        const std::array<double, 5> xs = {1, 3, 5, 7, 20}, ys = {10, 30, 50, 70, 90};
        return PlotXY(panel_, kGraph, xs.data(), ys.data(), 5, VAL_DOUBLE, VAL_DOUBLE, VAL_CONNECTED_POINTS,
                      VAL_SOLID_CIRCLE, VAL_SOLID, 1, color);
    }

    std::filesystem::path dir_;
    int panel_ = 0;
};

// Returns an empty string when the file cannot be opened, which both readers below then reject as
// the wrong format.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a BMP file's header; 0, 0 when it is no BMP.
std::array<int, 2> BmpSize(const std::filesystem::path& file)
{
    const std::string bytes = ReadFile(file);
    // Width sits at bytes 18 to 21 and height at 22 to 25, so 26 bytes are the least that can be
    // read.
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0)
        return {0, 0};
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Starts at the highest byte, because BMP numbers are little-endian: 2C 01 00 00 builds up
        // to 0x12C, which is 300.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return static_cast<std::int32_t>(v);
    };
    // A negative height is legal in a BMP and means that rows are stored from the top down; the
    // size is its absolute value.
    const std::int32_t height = le32(22);
    return {le32(18), height < 0 ? -height : height};
}

// Counts the page objects in a PDF's text, or gives -1 when the file lacks the PDF header.
int PdfPageCount(const std::filesystem::path& file)
{
    const std::string text = ReadFile(file);
    if (text.compare(0, 5, "%PDF-") != 0)
        return -1;
    // The lookahead keeps out "/Type /Pages", the page tree node, which would otherwise add to the
    // count.
    const std::regex page(R"(/Type\s*/Page(?![a-zA-Z]))");
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

TEST_F(GraphCtrlTest, GraphsComeFromTheResourceFileAndFromNewCtrl)
{
    struct Case {
        int control, style;
    };
    for (const Case c : {Case{kGraph, CTRL_GRAPH}, Case{kStrip, CTRL_STRIP_CHART}}) {
        int style = 0;
        EXPECT_EQ(GetCtrlAttribute(panel_, c.control, ATTR_CTRL_STYLE, &style), 0);
        EXPECT_EQ(style, c.style);
    }
    int cursors = 0, traces = 0, points = 0;
    GetCtrlAttribute(panel_, kGraph, ATTR_NUM_CURSORS, &cursors);
    GetCtrlAttribute(panel_, kStrip, ATTR_NUM_TRACES, &traces);
    GetCtrlAttribute(panel_, kStrip, ATTR_POINTS_PER_SCREEN, &points);
    EXPECT_EQ(cursors, 1);
    EXPECT_EQ(traces, 2);
    EXPECT_EQ(points, 50);
    // The "label" line of the resource comes back as the graph's title.
    std::string title;
    GetCtrlAttribute(panel_, kGraph, ATTR_GRAPH_TITLE, &title);
    EXPECT_EQ(title, "Channels");

    for (const int style : {CTRL_GRAPH, CTRL_STRIP_CHART}) {
        const int made = NewCtrl(panel_, style, "", 5, 5);
        // A new control must get a number beyond those in the resource, or it would clash with the
        // strip chart's 3.
        ASSERT_GT(made, kStrip);
        int got = 0;
        GetCtrlAttribute(panel_, made, ATTR_CTRL_STYLE, &got);
        EXPECT_EQ(got, style);
    }
    // Graph calls on a control that is no graph are refused.
    const std::array<double, 2> v = {1, 2};
    // Control 3 exists but is a strip chart, and 99 does not exist; both give the same error.
    EXPECT_EQ(PlotY(panel_, kStrip, v.data(), 2, VAL_DOUBLE, VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0), UIE_BAD_CONTROL);
    EXPECT_EQ(PlotY(panel_, 99, v.data(), 2, VAL_DOUBLE, VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0), UIE_BAD_CONTROL);
}

TEST_F(GraphCtrlTest, PlotsHaveHandlesAttributesAndDataUntilDeleted)
{
    const int a = PlotLine5(0x00FF00);
    const std::array<double, 3> ys = {1, 2, 3};
    // Gain 2.0 and offset 0.5 act on Y, start 4.0 and step 0.25 make X. The second point is
    // therefore X 4.0 + 0.25 = 4.25 and Y 2 * 2.0 + 0.5 = 4.5.
    const int b = PlotWaveform(panel_, kGraph, ys.data(), 3, VAL_DOUBLE, 2.0, 0.5, 4.0, 0.25, VAL_THIN_LINE,
                               VAL_NO_POINT, VAL_DASH, 1, 0x0000FF);
    // Text is a plot like the others: it has a handle and appears in the plot list.
    const int text = PlotText(panel_, kGraph, 2, 50, "mark", VAL_APP_META_FONT, 0, VAL_TRANSPARENT);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_GT(text, 0);
    EXPECT_NE(a, b);

    int colour = 0, points = 0, lineStyle = 0;
    EXPECT_EQ(GetPlotAttribute(panel_, kGraph, a, ATTR_TRACE_COLOR, &colour), 0);
    EXPECT_EQ(colour, 0x00FF00);
    GetPlotAttribute(panel_, kGraph, b, ATTR_NUM_POINTS, &points);
    GetPlotAttribute(panel_, kGraph, b, ATTR_LINE_STYLE, &lineStyle);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(lineStyle, VAL_DASH);
    SetPlotAttribute(panel_, kGraph, a, ATTR_PLOT_LG_TEXT, "U1");
    std::string legend;
    GetPlotAttribute(panel_, kGraph, a, ATTR_PLOT_LG_TEXT, &legend);
    EXPECT_EQ(legend, "U1");

    // A waveform's points: X from its start and step, Y through gain and offset.
    std::vector<double> x, y;
    ASSERT_EQ(GetPlotData(panel_, kGraph, b, &x, &y), 0);
    EXPECT_EQ(x, (std::vector<double>{4.0, 4.25, 4.5}));
    EXPECT_EQ(y, (std::vector<double>{2.5, 4.5, 6.5}));

    // Once deleted, a handle is refused for reading and for a second deletion alike.
    EXPECT_EQ(DeleteGraphPlot(panel_, kGraph, a, VAL_IMMEDIATE_DRAW), 0);
    EXPECT_EQ(GetPlotAttribute(panel_, kGraph, a, ATTR_TRACE_COLOR, &colour), UIE_INVALID_PLOT);
    EXPECT_EQ(DeleteGraphPlot(panel_, kGraph, a, VAL_IMMEDIATE_DRAW), UIE_INVALID_PLOT);
    std::vector<int> handles;
    GetGraphPlots(panel_, kGraph, &handles);
    // The surviving handles are listed in the order in which the plots were made.
    EXPECT_EQ(handles, (std::vector<int>{b, text}));
    // The handle -1 stands for all plots of the graph.
    EXPECT_EQ(DeleteGraphPlot(panel_, kGraph, -1, VAL_DELAYED_DRAW), 0);
    GetGraphPlots(panel_, kGraph, &handles);
    EXPECT_TRUE(handles.empty());

    const std::array<double, 2> v = {1, 2};
    // Two different refusals: X data declared as VAL_INTEGER beside VAL_DOUBLE for Y, then a point
    // count of 0.
    EXPECT_EQ(PlotXY(panel_, kGraph, v.data(), v.data(), 2, VAL_INTEGER, VAL_DOUBLE, VAL_THIN_LINE, VAL_NO_POINT,
                     VAL_SOLID, 1, 0),
              UIE_BAD_VALUE_TYPE);
    EXPECT_EQ(PlotXY(panel_, kGraph, v.data(), v.data(), 0, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, VAL_NO_POINT,
                     VAL_SOLID, 1, 0),
              UIE_BAD_ARGUMENT);
}

// A graph drawn only on request shows a change once RefreshGraph asks for
// it; one that draws by itself shows it at once, unless the change said not
// to draw.
TEST_F(GraphCtrlTest, AChangeShowsWhenTheGraphIsDrawn)
{
    // A graph without plots counts as up to date, which gives the later checks their starting
    // point.
    EXPECT_TRUE(uitest::GraphShowsItsPlots(panel_, kGraph));
    const int a = PlotLine5();
    EXPECT_TRUE(uitest::GraphShowsItsPlots(panel_, kGraph));
    // VAL_NO_DRAW holds the picture back for this one change, although the graph still draws by
    // itself.
    DeleteGraphPlot(panel_, kGraph, a, VAL_NO_DRAW);
    EXPECT_FALSE(uitest::GraphShowsItsPlots(panel_, kGraph));
    RefreshGraph(panel_, kGraph);
    EXPECT_TRUE(uitest::GraphShowsItsPlots(panel_, kGraph));

    // From here the graph draws on request, so PlotLine5 stores its plot but leaves the picture as
    // it was.
    SetCtrlAttribute(panel_, kGraph, ATTR_REFRESH_GRAPH, 0);
    PlotLine5();
    EXPECT_FALSE(uitest::GraphShowsItsPlots(panel_, kGraph));
    RefreshGraph(panel_, kGraph);
    EXPECT_TRUE(uitest::GraphShowsItsPlots(panel_, kGraph));
    EXPECT_FALSE(uitest::GraphShowsItsPlots(panel_, kStrip)) << "no graph";
}

TEST_F(GraphCtrlTest, AxisRangesReadBackPerAxis)
{
    const std::array<double, 3> xs = {2, 4, 6}, ys = {-2, 1, 5};
    // Y runs from -2 to 5, beyond the manual 0 to 100 range at its lower end, so the autoscaled
    // range further down has to differ from the one set here.
    ASSERT_GT(PlotXY(panel_, kGraph, xs.data(), ys.data(), 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, VAL_NO_POINT,
                     VAL_SOLID, 1, 0),
              0);
    int mode = -1;
    double min = 0, max = 0;
    ASSERT_EQ(GetAxisScalingMode(panel_, kGraph, VAL_XAXIS, &mode, &min, &max), 0);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 10.0);

    // Autoscale reads back the range the data need.
    SetAxisScalingMode(panel_, kGraph, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0, 0);
    // The limits are compared as inequalities, since autoscaling may widen the range beyond the
    // data.
    GetAxisScalingMode(panel_, kGraph, VAL_LEFT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
    EXPECT_LE(min, -2.0);
    EXPECT_GE(max, 5.0);

    // Y settings go to the active Y axis only.
    SetCtrlAttribute(panel_, kGraph, ATTR_ACTIVE_YAXIS, VAL_RIGHT_YAXIS);
    // VAL_NO_CHANGE leaves X alone and makes its two zeros meaningless; X still ends at 10 when
    // read below.
    EXPECT_EQ(SetAxisRange(panel_, kGraph, VAL_NO_CHANGE, 0, 0, VAL_MANUAL, 1.0, 1000.0), 0);
    // The range 1 to 1000 has to be in place first, because a logarithmic map is refused on a
    // range that reaches zero.
    EXPECT_EQ(SetCtrlAttribute(panel_, kGraph, ATTR_YMAP_MODE, VAL_LOG), 0);
    GetAxisScalingMode(panel_, kGraph, VAL_RIGHT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(min, 1.0);
    EXPECT_EQ(max, 1000.0);
    GetAxisScalingMode(panel_, kGraph, VAL_XAXIS, &mode, &min, &max);
    EXPECT_EQ(max, 10.0);

    // A logarithmic axis refuses ranges that reach zero; a bad range changes nothing.
    struct Case {
        double lo, hi;
        int expected;
    };
    // The third case is refused for being empty, not for reaching zero. The last, 0.1 to 10, is
    // accepted.
    for (const Case c : {Case{0.0, 10.0, UIE_INVALID_AXIS_RANGE}, Case{-1.0, 10.0, UIE_INVALID_AXIS_RANGE},
                         Case{5.0, 5.0, UIE_INVALID_AXIS_RANGE}, Case{0.1, 10.0, 0}}) {
        EXPECT_EQ(SetAxisScalingMode(panel_, kGraph, VAL_RIGHT_YAXIS, VAL_MANUAL, c.lo, c.hi), c.expected) << c.lo;
        EXPECT_EQ(SetAxisRange(panel_, kGraph, VAL_MANUAL, 0, 20, VAL_MANUAL, c.lo, c.hi), c.expected) << c.lo;
    }
    // The accepted case also carried X 0 to 20, so that range is now in force.
    GetAxisScalingMode(panel_, kGraph, VAL_XAXIS, &mode, &min, &max);
    EXPECT_EQ(max, 20.0);
    // The same rule from the other side: the left axis already holds 0 to 100, so the switch to
    // logarithmic is what gets refused. The axis is made active first because ATTR_YMAP_MODE acts
    // on the active one.
    SetCtrlAttribute(panel_, kGraph, ATTR_ACTIVE_YAXIS, VAL_LEFT_YAXIS);
    SetAxisScalingMode(panel_, kGraph, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 100.0);
    EXPECT_EQ(SetCtrlAttribute(panel_, kGraph, ATTR_YMAP_MODE, VAL_LOG), UIE_INVALID_AXIS_RANGE);
}

TEST_F(GraphCtrlTest, CursorsSnapToTheChosenPlotAndReportThePoint)
{
    // Two plots with identical points, so that the plot handle read back, and not the position,
    // shows which one the cursor sits on.
    const int other = PlotLine5();
    const int plot = PlotLine5(0x00FF00);
    ASSERT_GT(other, 0);
    ASSERT_GT(plot, 0);
    SetCursorAttribute(panel_, kGraph, 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT);

    int onPlot = 0, index = 0;
    // Point indexes start at 0, so 2 is the third point, (5, 50).
    EXPECT_EQ(SetGraphCursorIndex(panel_, kGraph, 1, plot, 2), 0);
    GetGraphCursorIndex(panel_, kGraph, 1, &onPlot, &index);
    EXPECT_EQ(onPlot, plot);
    EXPECT_EQ(index, 2);
    double x = 0, y = 0;
    GetGraphCursor(panel_, kGraph, 1, &x, &y);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 50.0);

    // X 20 lies outside the X range 0 .. 10: the cursor stays.
    EXPECT_EQ(SetGraphCursorIndex(panel_, kGraph, 1, plot, 4), UIE_POINT_OFF_SCREEN);
    // Five points have indexes 0 to 4, so 5 is one too far. Cursor numbers start at 1 and the
    // graph has one cursor, so 2 is refused as well.
    EXPECT_EQ(SetGraphCursorIndex(panel_, kGraph, 1, plot, 5), UIE_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(SetGraphCursorIndex(panel_, kGraph, 2, plot, 1), UIE_INVALID_CURSOR);
    // After three refused calls the cursor is still on point 2.
    GetGraphCursorIndex(panel_, kGraph, 1, &onPlot, &index);
    EXPECT_EQ(index, 2);

    // A snapping cursor put near a point lands on the nearest one.
    SetGraphCursor(panel_, kGraph, 1, 3.3, 31.0);
    // From (3.3, 31) the point (3, 30) is 9 pixels across and 2 down, while (5, 50) is 51 and 38
    // away. Both plots have that point, so the plot handle is not checked here.
    GetGraphCursor(panel_, kGraph, 1, &x, &y);
    GetGraphCursorIndex(panel_, kGraph, 1, &onPlot, &index);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 30.0);
    EXPECT_EQ(index, 1);

    // A free cursor sits on no point.
    SetCursorAttribute(panel_, kGraph, 1, ATTR_CURSOR_MODE, VAL_FREE_FORM);
    SetGraphCursor(panel_, kGraph, 1, 3.3, 31.0);
    GetGraphCursorIndex(panel_, kGraph, 1, &onPlot, &index);
    EXPECT_EQ(onPlot, -1);
    EXPECT_EQ(index, -1);
    int active = 0;
    EXPECT_EQ(GetActiveGraphCursor(panel_, kGraph, &active), 0);
    EXPECT_EQ(active, 1);
}

TEST_F(GraphCtrlTest, PanelPointsConvertToAxisValuesInsideThePlotArea)
{
    // Plot area: left 50, top 20, 300 x 200, in the control at (10, 20) of the panel.
    struct Case {
        // px and py are panel pixels. x and y are compared for inside points alone; the -1 values
        // are fillers.
        int px, py;
        double x, y;
        int inside;
    };
    // These come to left 60 and top 40 on the panel. The bottom row, top + 199, stands for Y 0 and
    // the top row for Y 100, since pixels count downwards. Both outside points, (55, 140) and
    // (210, 270), still lie on the control, so it is the plot area that decides.
    const int left = kGraphLeft + 50, top = kGraphTop + 20;
    for (const Case c : {Case{left, top + 199, 0.0, 0.0, 1}, Case{left + 299, top, 10.0, 100.0, 1},
                         Case{left + 150, top + 100, 5.0, 50.0, 1}, Case{left - 5, top + 100, -1, -1, 0},
                         Case{left + 150, top + 230, -1, -1, 0}}) {
        double x = 0, y = 0;
        EXPECT_EQ(GetGraphCoordsFromPoint(panel_, kGraph, MakePoint(c.px, c.py), &x, &y), c.inside) << c.px << "," << c.py;
        if (c.inside == 1) {
            // One pixel is 10 / 300 = 0.033 in X and 100 / 200 = 0.5 in Y; the tolerances allow
            // slightly more than that.
            EXPECT_NEAR(x, c.x, 0.05);
            EXPECT_NEAR(y, c.y, 0.6);
        }
    }
}

TEST_F(GraphCtrlTest, GraphEventsReachTheControlCallback)
{
    ASSERT_GT(PlotLine5(), 0);
    ASSERT_EQ(uitest::ClickControl(panel_, kGraph, true), 0);
    // Stops the test here if events are missing, since the first two elements are read next.
    ASSERT_GE(graphEvents.size(), 2u);
    // Refers into the vector, so it must not be used after the clear() below.
    const Event& click = graphEvents[0];
    EXPECT_EQ(click.panel, panel_);
    EXPECT_EQ(click.control, kGraph);
    EXPECT_EQ(click.event, EVENT_RIGHT_CLICK);
    // Pointer position on the panel: the middle of the 420 x 260 graph.
    EXPECT_EQ(click.data1, kGraphTop + 130);
    // The vertical coordinate comes first: data1 is 20 + 130 = 150 and data2 is 10 + 210 = 220.
    EXPECT_EQ(click.data2, kGraphLeft + 210);
    EXPECT_EQ(graphEvents[1].event, EVENT_RIGHT_CLICK_DOWN);

    // The arrow key moves the snapping cursor to the next point, then commits.
    SetCursorAttribute(panel_, kGraph, 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT);
    std::vector<int> handles;
    GetGraphPlots(panel_, kGraph, &handles);
    // Point 1 has a next point, (5, 50), inside the ranges, so the arrow key has somewhere to go.
    ASSERT_EQ(SetGraphCursorIndex(panel_, kGraph, 1, handles[0], 1), 0);
    // Drops the click events, and any raised by placing the cursor, so that the list below holds
    // the key press's events alone.
    graphEvents.clear();
    uitest::PressKeyOn(panel_, kGraph, VAL_RIGHT_ARROW_VKEY);
    std::vector<int> seen;
    for (const Event& e : graphEvents)
        seen.push_back(e.event);
    // The order matters too: the key is reported before the change it causes, and the commit comes
    // last.
    EXPECT_EQ(seen, (std::vector<int>{EVENT_KEYPRESS, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(graphEvents[0].data1, VAL_RIGHT_ARROW_VKEY);
    int index = 0;
    GetGraphCursorIndex(panel_, kGraph, 1, nullptr, &index);
    EXPECT_EQ(index, 2);

    // A graph that does not accept input reports nothing.
    graphEvents.clear();
    SetCtrlAttribute(panel_, kGraph, ATTR_ACCEPTS_INPUT, 0);
    uitest::ClickControl(panel_, kGraph);
    EXPECT_TRUE(graphEvents.empty());
}

TEST_F(GraphCtrlTest, PicturesAreBmpFilesOfTheShownSize)
{
    ASSERT_GT(PlotLine5(), 0);
    int width = 0, height = 0;
    // The panel is asked for its size, so the expected picture follows what it reports.
    GetPanelAttribute(panel_, ATTR_WIDTH, &width);
    GetPanelAttribute(panel_, ATTR_HEIGHT, &height);
    ASSERT_GT(width, 0);
    const auto file = dir_ / "panel.bmp";
    // The rectangle is given as top, left, height, width. The two -1 values ask for a picture at
    // natural size.
    EXPECT_EQ(SavePanelDisplayToFile(panel_, 0, MakeRect(0, 0, height, width), -1, -1, file.c_str()), 0);
    EXPECT_EQ(BmpSize(file), (std::array<int, 2>{width, height}));
    // A height and width of -1 reach to the panel's edge, so starting at top 10, left 20 takes 10
    // rows and 20 columns off.
    EXPECT_EQ(SavePanelDisplayToFile(panel_, 0, MakeRect(10, 20, -1, -1), -1, -1, file.c_str()), 0);
    EXPECT_EQ(BmpSize(file), (std::array<int, 2>{width - 20, height - 10}));
    // A target size is given as height then width and scales the picture: 100, 150 makes a BMP 150
    // wide and 100 high.
    EXPECT_EQ(SavePanelDisplayToFile(panel_, 0, MakeRect(0, 0, -1, -1), 100, 150, file.c_str()), 0);
    EXPECT_EQ(BmpSize(file), (std::array<int, 2>{150, 100}));
    // One row more than the panel has is refused, not clipped.
    EXPECT_EQ(SavePanelDisplayToFile(panel_, 0, MakeRect(0, 0, height + 1, width), -1, -1, file.c_str()),
              UIE_BAD_ARGUMENT);

    const auto control = dir_ / "graph.bmp";
    EXPECT_EQ(SaveCtrlDisplayToFile(panel_, kGraph, 0, -1, -1, control.c_str()), 0);
    EXPECT_EQ(BmpSize(control), (std::array<int, 2>{420, 260}));
    // The directory "missing" is not created, so the file cannot be opened for writing.
    EXPECT_EQ(SaveCtrlDisplayToFile(panel_, kGraph, 0, -1, -1, (dir_ / "missing" / "x.bmp").c_str()), UIE_FILE_WRITE);
}

TEST_F(GraphCtrlTest, PrintsToPdfOnOnePage)
{
    ASSERT_GT(PlotLine5(), 0);
    const auto panelPdf = dir_ / "panel.pdf";
    const auto graphPdf = dir_ / "graph.pdf";
    EXPECT_EQ(PrintPanel(panel_, panelPdf.c_str(), VAL_FULL_PANEL, 0, 1), 0);
    EXPECT_EQ(PrintCtrl(panel_, kGraph, graphPdf.c_str(), 0, 1), 0);
    // A file that is no PDF would give -1, so this checks the format as well as the page count.
    EXPECT_EQ(PdfPageCount(panelPdf), 1);
    EXPECT_EQ(PdfPageCount(graphPdf), 1);
}

TEST_F(GraphCtrlTest, StripChartAppendsFromAWorkerNeverWait)
{
    // The worker finishes while this (the interface) thread is blocked in
    // join: an append that waited for the interface would never return.
    std::atomic<int> result{-100};
    // The result starts at -100, so a worker that stored nothing could not pass for success.
    std::thread worker([&] {
        std::array<double, 8> rows = {1, 2, 3, 4, 5, 6, 7, 8};   // 4 points of 2 traces
        int r = 0;
        // Adds up to 400 points, eight screens of 50, and stops at the first error so that its
        // code is the one kept. The count passed is 8 values, not 4 points.
        for (int i = 0; i < 100 && r == 0; ++i)
            r = PlotStripChart(panel_, kStrip, rows.data(), 8, 0, 0, VAL_DOUBLE);
        result = r;
    });
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // The interface thread gets to handle its events here for the first time since the appends,
    // before the chart is cleared.
    ProcessSystemEvents();
    EXPECT_EQ(ClearStripChart(panel_, kStrip), 0);
    // A strip chart accepts the axis calls, although it refuses plot calls such as PlotY.
    EXPECT_EQ(SetAxisScalingMode(panel_, kStrip, VAL_LEFT_YAXIS, VAL_MANUAL, -1.0, 1.0), 0);
    int mode = -1;
    double min = 0, max = 0;
    GetAxisScalingMode(panel_, kStrip, VAL_LEFT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(max, 1.0);
}

} // namespace
