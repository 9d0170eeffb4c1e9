#include "platform/ui/graph/graph_render.h"
#include "platform/ui/graph/graph_labels.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <cmath>
#include <limits>
#include <vector>

#include "qt_app.h"

namespace ui_graph {
namespace {

constexpr Rgb kPlotColour = 0xFF0000;

bool HasColour(const QImage& image, int x0, int x1, int y0, int y1, QRgb colour) {
  for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

Graph SmallGraph() {
  Graph g;
  g.width = 420;
  g.height = 260;
  g.plot_area_set = true;
  g.plot_area = {60, 10, 340, 220};
  return g;
}

// Ten million zeros with one sample of 1.0: at every zoom the column of that
// sample must show the spike.
TEST(GraphRender, OnePixelSpikeInTenMillionPointsShowsAtEveryZoom) {
  EnsureQtApp();
  constexpr std::size_t kPoints = 10'000'000;
  constexpr std::size_t kSpike = 7'654'321;
  std::vector<double> ys(kPoints, 0.0);
  ys[kSpike] = 1.0;
  Graph g = SmallGraph();
  PlotLook look;
  look.color = kPlotColour;
  ASSERT_GT(PlotWaveform(g, ys, 0.0, 1.0, look), 0);
  ys.clear();
  ys.shrink_to_fit();
  SetAxisScaling(g, AxisId::left_y, false, -0.2, 1.2);
  struct Case {
    double x_min, x_max;
  };
  const Case cases[] = {{0.0, kPoints - 1.0},
                        {kSpike - 3'000'000.0, kSpike + 17.0},
                        {kSpike - 2000.0, kSpike + 1000.0},
                        {kSpike - 20.0, kSpike + 30.0}};  // sparse: drawn as a line
  for (const Case& c : cases) {
    SetAxisScaling(g, AxisId::x, false, c.x_min, c.x_max);
    const QImage image = RenderGraphImage(g);
    const int x = static_cast<int>(XToPixel(g, static_cast<double>(kSpike)));
    const int y_top = static_cast<int>(YToPixel(g, AxisId::left_y, 1.0));
    const int y_zero = static_cast<int>(YToPixel(g, AxisId::left_y, 0.0));
    // The spike reaches its top, and far above the zero line there is plot
    // colour only near the spike's column.
    EXPECT_TRUE(HasColour(image, x - 1, x + 1, y_top - 1, y_top + 1, kPlotColour)) << c.x_min;
    EXPECT_FALSE(HasColour(image, 60, x - 8, y_top - 1, (y_top + y_zero) / 2, kPlotColour)) << c.x_min;
  }
}

// Whatever values a plug-in or a record hands a graph, autoscaled, it is
// drawn in bounded time with a finite range and a bounded set of labels, and
// its ordinary points still show.
TEST(GraphRender, ExtremeValuesAreDrawnOrSkippedWithASaneRange) {
  EnsureQtApp();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> ys;
  };
  const Case cases[] = {{"the largest doubles", {0.0, kMax, -kMax, 0.0}},
                        {"the largest positive", {0.0, kMax, 0.0}},
                        {"infinities and NaN", {0.0, kInf, -kInf, nan, 0.0}},
                        {"a step below the values' resolution", {1e20, 1e20 + 16384.0, 1e20}},
                        {"the smallest subnormals", {0.0, 4.9e-324, -4.9e-324}}};
  for (const Case& c : cases) {
    Graph g = SmallGraph();
    PlotLook look;
    look.color = kPlotColour;
    ASSERT_GT(PlotWaveform(g, c.ys, 0.0, 1.0, look), 0) << c.what;
    const Range y = CurrentRange(g, AxisId::left_y);
    EXPECT_TRUE(std::isfinite(y.min) && std::isfinite(y.max) && std::isfinite(y.max - y.min) && y.min < y.max)
        << c.what << ": " << y.min << " .. " << y.max;
    const std::vector<Tick> ticks = AxisTicks(GetAxis(g, AxisId::left_y), y, 8);
    EXPECT_LE(ticks.size(), 100u) << c.what;
    for (const Tick& t : ticks) EXPECT_LE(t.label.size(), 400u) << c.what;
    EXPECT_TRUE(HasColour(RenderGraphImage(g), 0, g.width, 0, g.height, kPlotColour)) << c.what;
  }
}

TEST(GraphRender, DeletedPlotNoLongerDraws) {
  EnsureQtApp();
  Graph g = SmallGraph();
  const std::vector<double> xs = {0, 1, 2}, ys = {0, 1, 0};
  PlotLook look;
  look.color = kPlotColour;
  const int handle = PlotXY(g, xs, ys, look);
  ASSERT_TRUE(HasColour(RenderGraphImage(g), 0, g.width, 0, g.height, kPlotColour));
  ASSERT_EQ(DeletePlot(g, handle), kOk);
  EXPECT_FALSE(HasColour(RenderGraphImage(g), 0, g.width, 0, g.height, kPlotColour));
}

TEST(GraphRender, AnnotationsAndCursorsDraw) {
  EnsureQtApp();
  Graph g = SmallGraph();
  SetAxisScaling(g, AxisId::x, false, 0.0, 10.0);
  SetAxisScaling(g, AxisId::left_y, false, 0.0, 10.0);
  struct Case {
    Rgb colour;
    double x, y;  // a point the drawing covers
  };
  PlotRectangle(g, 1, 1, 3, 3, 0x00FF00, kTransparent);
  PlotRectangle(g, 6, 6, 8, 8, 0x0000FF, 0x00FFFF);
  PlotPoint(g, 5, 2, kSolidSquare, 0xFF00FF);
  SetCursorCount(g, 1);
  g.cursors[0].color = 0x808000;
  g.cursors[0].cross_hair = kVerticalLine;
  SetCursorPosition(g, 1, 9.0, 9.0);
  const Case cases[] = {{0x00FF00, 1, 2}, {0x00FFFF, 7, 7}, {0xFF00FF, 5, 2}, {0x808000, 9, 0.5}};
  const QImage image = RenderGraphImage(g);
  for (const Case& c : cases) {
    const int x = static_cast<int>(XToPixel(g, c.x)), y = static_cast<int>(YToPixel(g, AxisId::left_y, c.y));
    EXPECT_TRUE(HasColour(image, x - 1, x + 1, y - 1, y + 1, c.colour)) << std::hex << c.colour;
  }
  // The transparent rectangle leaves its inside as it was.
  const int cx = static_cast<int>(XToPixel(g, 2)), cy = static_cast<int>(YToPixel(g, AxisId::left_y, 2));
  EXPECT_EQ(image.pixel(cx, cy) & 0xFFFFFF, 0xFFFFFFu);
}

// A plot area from edge to edge: the first and the last X label are moved
// inwards and show whole instead of half cut off by the control's edges.
TEST(GraphRender, EndLabelsOfTheXAxisStayWholeInsideTheControl) {
  EnsureQtApp();
  Graph g;
  g.width = 420;
  g.height = 100;
  g.plot_area_set = true;
  g.plot_area = {0, 10, 420, 50};
  Axis& x = GetAxis(g, AxisId::x);
  x.format = LabelFormat::relative_time;
  x.time_format = "%H:%M:%S.%f";
  x.divisions = 2;
  SetAxisScaling(g, AxisId::x, false, 0.0, 10.0);
  GetAxis(g, AxisId::left_y).labels_visible = false;
  const QImage image = RenderGraphImage(g);
  // The painter of an image draws in the application's font.
  const int w = QFontMetrics(QFont()).horizontalAdvance("00:00:00.000");
  ASSERT_GT(w, 40);
  const int y0 = 62, y1 = 62 + 20;
  const QRgb ink = 0x000000;
  // Text in the outer half of each end label, which a label centred on the
  // control's edge would lose.
  EXPECT_TRUE(HasColour(image, w * 3 / 4, w - 1, y0, y1, ink)) << "first label";
  EXPECT_TRUE(HasColour(image, g.width - w, g.width - w * 3 / 4, y0, y1, ink)) << "last label";
}

}  // namespace
}  // namespace ui_graph
