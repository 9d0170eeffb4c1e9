/*
 * Checks the strip chart's model and, at the end, its drawing. Points are appended interleaved,
 * one value per trace; the model keeps the last screenful of them, and a running total numbers
 * each point. Marks are tied to those numbers, so they leave the screen together with their
 * points.
 */
#include "platform/ui/graph/strip_chart.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/graph/strip_chart_widget.h"
#include "qt_app.h"

namespace ui_graph {
namespace {

// Collects the visible part of one trace; index 0 is the oldest point still on screen.
std::vector<double> Trace(const StripChart& s, int trace) {
  std::vector<double> v;
  for (std::int64_t k = 0; k < StripVisiblePoints(s); ++k) v.push_back(StripValue(s, trace, k));
  return v;
}

TEST(StripChart, KeepsTheLastScreenOfEveryTrace) {
  StripChart s;
  ConfigureStripChart(s, 2, 4);
  const std::vector<double> first = {1, 10, 2, 20, 3, 30};  // 3 points of 2 traces
  ASSERT_EQ(AppendStripPoints(s, first), kOk);
  EXPECT_EQ(Trace(s, 0), (std::vector<double>{1, 2, 3}));
  const std::vector<double> more = {4, 40, 5, 50};
  AppendStripPoints(s, more);
  EXPECT_EQ(Trace(s, 0), (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(Trace(s, 1), (std::vector<double>{20, 30, 40, 50}));
  // An append longer than a screen keeps its last screenful and the count.
  std::vector<double> many;
  // Ten more points bring the total to 15, of which the four-point screen keeps 12 to 15.
  for (int i = 6; i <= 15; ++i) many.insert(many.end(), {double(i), 10.0 * i});
  AppendStripPoints(s, many);
  EXPECT_EQ(s.total_points, 15);
  EXPECT_EQ(Trace(s, 0), (std::vector<double>{12, 13, 14, 15}));
  // Three values do not divide into points of two traces, so the whole append is refused and the
  // total stays as it was.
  const std::vector<double> odd = {1, 2, 3};
  EXPECT_EQ(AppendStripPoints(s, odd), kInvalidArgument);
  EXPECT_EQ(s.total_points, 15);
}

TEST(StripChart, MarksScrollOffAndClearEmpties) {
  StripChart s;
  ConfigureStripChart(s, 1, 3);
  const std::vector<double> two = {1, 2};
  AppendStripPoints(s, two);
  AddStripMark(s, "start", 0x0000FF);  // at point 2, the next to come
  EXPECT_EQ(s.marks.front().position, 2);
  AppendStripPoints(s, two);  // points 2, 3: shown 1..3
  EXPECT_EQ(s.marks.size(), 1u);
  const std::vector<double> three = {5, 6, 7};
  AppendStripPoints(s, three);  // shown 4..6
  EXPECT_TRUE(s.marks.empty());
  // This mark belongs to point 7, which has not come yet; clearing must drop such a mark too.
  AddStripMark(s, "again", 0);
  ClearStripChart(s);
  EXPECT_EQ(StripVisiblePoints(s), 0);
  EXPECT_TRUE(s.marks.empty());
}

TEST(StripChart, YRangeManualOrAutoscaledOverVisiblePoints) {
  StripChart s;
  ConfigureStripChart(s, 2, 3);
  s.y_axis.autoscale = false;
  s.y_axis.manual_min = -5;
  s.y_axis.manual_max = 5;
  // The three points left on screen give trace 0 the values 2, 4, 0 and trace 1 the values -3, 1,
  // 7. Together they span -3 to 7; with trace 1 hidden, 0 to 4.
  const std::vector<double> v = {100, -1, 2, -3, 4, 1, 0, 7};
  AppendStripPoints(s, v);  // the point (100, -1) has scrolled off
  EXPECT_EQ(StripYRange(s).min, -5);
  s.y_axis.autoscale = true;
  EXPECT_EQ(StripYRange(s).min, -3);
  EXPECT_EQ(StripYRange(s).max, 7);
  s.traces[1].visible = false;
  EXPECT_EQ(StripYRange(s).min, 0);
  EXPECT_EQ(StripYRange(s).max, 4);
}

TEST(StripChart, RendersTracesAndMarks) {
  // Qt needs its application object before text can be drawn, even into an image.
  EnsureQtApp();
  StripChart s;
  ConfigureStripChart(s, 1, 50);
  s.width = 300;
  s.height = 150;
  s.traces[0].color = 0x00FF00;
  std::vector<double> v(50, 1.0);
  AppendStripPoints(s, v);
  AddStripMarkAt(s, 25, "mark", 0xFF00FF);
  const QImage image = RenderStripChartImage(s);
  bool trace = false, mark = false;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y) {
      // The mask drops the alpha byte. Both colours stay the same with red and blue swapped, so
      // the match holds for either byte order.
      trace |= (image.pixel(x, y) & 0xFFFFFF) == 0x00FF00;
      mark |= (image.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
    }
  EXPECT_TRUE(trace);
  EXPECT_TRUE(mark);
}

}  // namespace
}  // namespace ui_graph
