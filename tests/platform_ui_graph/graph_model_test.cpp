/*
 * Exercises the graph model without drawing: mapping between pixels and values, axis ranges,
 * cursors, plot handles and the reduction of long plots to one span per pixel column. The tests
 * share the way the model is driven: free functions change a Graph and answer with a status or a
 * handle, and the result is read back from the Graph. Cursors refer to plots by handle, so
 * deleting a plot has to reach them too. The reduction is compared with a slow, plain loop over
 * the same points.
 */
#include "platform/ui/graph/graph_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ui_graph {
namespace {

// A 400 x 300 graph with the plot area at (50, 20), 300 x 200 pixels, and
// manual ranges X 0..100, left Y -1..1, right Y 10..1000 (logarithmic).
Graph FixedGraph() {
  Graph g;
  g.width = 400;
  g.height = 300;
  g.plot_area_set = true;
  g.plot_area = {50, 20, 300, 200};
  // These checks do not stop the calling test, because a fatal assertion of GoogleTest can only be
  // used in a function returning void.
  EXPECT_EQ(SetAxisScaling(g, AxisId::x, false, 0.0, 100.0), kOk);
  EXPECT_EQ(SetAxisScaling(g, AxisId::left_y, false, -1.0, 1.0), kOk);
  SetAxisLog(g, AxisId::right_y, true);
  EXPECT_EQ(SetAxisScaling(g, AxisId::right_y, false, 10.0, 1000.0), kOk);
  return g;
}

TEST(GraphCoordinates, PlotAreaCornersAndOutside) {
  const Graph g = FixedGraph();
  struct Case {
    double px, py;
    AxisId axis;
    double x, y;
    bool inside;
  };
  // A pixel is 100 / 300 wide on X and 2 / 200 = 0.01 high on the left Y, and pixel rows grow
  // downwards, so row 19 is 1.01. All four edges count as inside. On the right axis the middle row
  // is the geometric mean of 10 and 1000, which is 100.
  const Case cases[] = {
      {50, 20, AxisId::left_y, 0.0, 1.0, true},      // top left
      {350, 20, AxisId::left_y, 100.0, 1.0, true},   // top right
      {50, 220, AxisId::left_y, 0.0, -1.0, true},    // bottom left
      {350, 220, AxisId::left_y, 100.0, -1.0, true}, // bottom right
      {200, 120, AxisId::left_y, 50.0, 0.0, true},   // centre
      {49, 120, AxisId::left_y, 100.0 / 300 * -1, 0.0, false},
      {351, 120, AxisId::left_y, 100.0 + 100.0 / 300, 0.0, false},
      {200, 19, AxisId::left_y, 50.0, 1.01, false},
      {200, 221, AxisId::left_y, 50.0, -1.01, false},
      {200, 120, AxisId::right_y, 50.0, 100.0, true}, // logarithmic middle
      {50, 220, AxisId::right_y, 0.0, 10.0, true},
  };
  for (const Case& c : cases) {
    double x = 0, y = 0;
    // The coordinates are filled in for a point outside the plot area too, and only the return
    // value tells the difference.
    EXPECT_EQ(PointToCoords(g, c.px, c.py, c.axis, x, y), c.inside) << c.px << "," << c.py;
    EXPECT_NEAR(x, c.x, 1e-9) << c.px << "," << c.py;
    EXPECT_NEAR(y, c.y, 1e-9) << c.px << "," << c.py;
    // And back to the same pixel.
    EXPECT_NEAR(XToPixel(g, x), c.px, 1e-9);
    EXPECT_NEAR(YToPixel(g, c.axis, y), c.py, 1e-9);
  }
}

TEST(GraphAxes, LogarithmicAxisRefusesRangesReachingZero) {
  struct Case {
    bool log;
    double min, max;
    int status;
  };
  // A logarithm needs min above zero, and either kind of axis needs min below max with both ends
  // finite.
  const Case cases[] = {
      {true, 0.0, 10.0, kInvalidRange},  {true, -5.0, 10.0, kInvalidRange},
      {true, 0.001, 10.0, kOk},          {false, 0.0, 10.0, kOk},
      {false, 5.0, 5.0, kInvalidRange},  {false, 6.0, 5.0, kInvalidRange},
      {false, 0.0, INFINITY, kInvalidRange},
  };
  for (const Case& c : cases) {
    Graph g;
    SetAxisLog(g, AxisId::left_y, c.log);
    EXPECT_EQ(SetAxisScaling(g, AxisId::left_y, false, c.min, c.max), c.status) << c.min << ".." << c.max;
    const Range r = CurrentRange(g, AxisId::left_y);
    // A refused range leaves the axis as it was (autoscaled with no data).
    if (c.status != kOk) {
      EXPECT_TRUE(GetAxis(g, AxisId::left_y).autoscale);
    } else {
      EXPECT_EQ(r.min, c.min);
    }
  }
}

TEST(GraphAxes, AutoscaleFollowsDataOfItsAxisAndIgnoresAnnotations) {
  Graph g;
  const std::vector<double> ys = {3.0, -2.0, 7.0};
  // Three samples from X = 10 in steps of 0.5 end at 11, so the X range of 0..100 below can only
  // come from the second plot.
  ASSERT_GT(PlotWaveform(g, ys, 10.0, 0.5, {}), 0);
  // The axis active at the time of plotting is the one the plot belongs to. Switching it
  // afterwards does not move the plot.
  g.active_y = AxisId::right_y;
  const std::vector<double> xs = {0.0, 100.0}, ys2 = {50.0, 60.0};
  ASSERT_GT(PlotXY(g, xs, ys2, {}), 0);
  g.active_y = AxisId::left_y;
  // The line goes to the left axis and reaches far beyond the data, so counting it would show in
  // both the X and the left range.
  ASSERT_GT(PlotLine(g, -1000.0, -1000.0, 1000.0, 1000.0, 0), 0);
  const Range x = CurrentRange(g, AxisId::x), left = CurrentRange(g, AxisId::left_y),
              right = CurrentRange(g, AxisId::right_y);
  EXPECT_EQ(x.min, 0.0);
  EXPECT_EQ(x.max, 100.0);
  EXPECT_EQ(left.min, -2.0);
  EXPECT_EQ(left.max, 7.0);
  EXPECT_EQ(right.min, 50.0);
  EXPECT_EQ(right.max, 60.0);
  // Logarithmic autoscale skips values at or below zero.
  SetAxisLog(g, AxisId::left_y, true);
  EXPECT_EQ(CurrentRange(g, AxisId::left_y).min, 3.0);
}

class GraphCursors : public ::testing::Test {
 protected:
  void SetUp() override {
    g = FixedGraph();
    // Two level plots share their X values, so the Y of a position decides the plot and its X
    // decides the point.
    const std::vector<double> xs = {10, 20, 30, 40, 50}, a = {0.5, 0.5, 0.5, 0.5, 0.5}, b = {-0.5, -0.5, -0.5, -0.5, -0.5};
    plot_a = PlotXY(g, xs, a, {});
    plot_b = PlotXY(g, xs, b, {});
    SetCursorCount(g, 2);
    // Cursors are numbered from 1 in calls but stored from 0, so this is cursor 1. Cursor 2 keeps
    // the default mode, which does not snap.
    g.cursors[0].mode = CursorMode::snap;
  }
  Graph g;
  int plot_a = 0, plot_b = 0;
};

TEST_F(GraphCursors, SnappingCursorLandsOnNearestPointAndReportsIt) {
  struct Case {
    double x, y;
    int plot;  // 0: plot a, 1: plot b
    int index;
  };
  // In the second case X = 26 is 4 away from point 2 and 6 from point 1, while Y = -0.2 is 0.3
  // from plot b and 0.7 from plot a. The third lies left of the visible range and still lands on
  // the first point.
  const Case cases[] = {{21.0, 0.4, 0, 1}, {26.0, -0.2, 1, 2}, {-50.0, -0.9, 1, 0}, {48.0, 0.9, 0, 4}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetCursorPosition(g, 1, c.x, c.y), kOk);
    const Cursor& cur = g.cursors[0];
    EXPECT_EQ(cur.plot_handle, c.plot == 0 ? plot_a : plot_b) << c.x;
    EXPECT_EQ(cur.point_index, c.index) << c.x;
    EXPECT_EQ(cur.x, 10.0 * (c.index + 1));
    EXPECT_EQ(cur.y, c.plot == 0 ? 0.5 : -0.5);
  }
  // A free cursor stays where it is put and sits on no point.
  ASSERT_EQ(SetCursorPosition(g, 2, 21.0, 0.4), kOk);
  EXPECT_EQ(g.cursors[1].x, 21.0);
  EXPECT_EQ(g.cursors[1].plot_handle, -1);
  EXPECT_EQ(g.cursors[1].point_index, -1);
}

TEST_F(GraphCursors, CursorToPointFailsOffScreenAndOnBadArguments) {
  EXPECT_EQ(SetCursorToPoint(g, 2, plot_b, 3), kOk);
  EXPECT_EQ(g.cursors[1].x, 40.0);
  EXPECT_EQ(g.cursors[1].point_index, 3);
  EXPECT_EQ(g.cursors[1].plot_handle, plot_b);
  // Point 3 lies at X = 40 and is now out of view, while point 2 at 30 stays visible. The stepping
  // below relies on the same range.
  SetAxisScaling(g, AxisId::x, false, 0.0, 35.0);
  EXPECT_EQ(SetCursorToPoint(g, 2, plot_b, 3), kPointOffScreen);
  EXPECT_EQ(g.cursors[1].point_index, 3);  // unchanged
  // Five points have indices 0 to 4, so 5 is the first invalid one.
  EXPECT_EQ(SetCursorToPoint(g, 2, plot_b, 5), kInvalidIndex);
  EXPECT_EQ(SetCursorToPoint(g, 3, plot_b, 0), kInvalidCursor);
  EXPECT_EQ(SetCursorToPoint(g, 1, 999, 0), kInvalidPlot);
  // Stepping a snapped cursor walks its plot and stops at the screen edge.
  ASSERT_EQ(SetCursorToPoint(g, 1, plot_a, 1), kOk);
  EXPECT_EQ(StepCursor(g, 1, 1, 0.01), kOk);
  EXPECT_EQ(g.cursors[0].point_index, 2);
  EXPECT_EQ(StepCursor(g, 1, 1, 0.01), kPointOffScreen);
  EXPECT_EQ(g.cursors[0].point_index, 2);
}

TEST_F(GraphCursors, DeletedPlotHandleIsInvalidAndFreesItsCursor) {
  ASSERT_EQ(SetCursorToPoint(g, 1, plot_a, 2), kOk);
  EXPECT_EQ(DeletePlot(g, plot_a), kOk);
  EXPECT_EQ(FindPlot(g, plot_a), nullptr);
  EXPECT_EQ(DeletePlot(g, plot_a), kInvalidPlot);
  EXPECT_EQ(SetCursorToPoint(g, 1, plot_a, 0), kInvalidPlot);
  // Deleting the plot must clear both fields, or the cursor would go on naming a plot that no
  // longer exists.
  EXPECT_EQ(g.cursors[0].plot_handle, -1);
  EXPECT_EQ(g.cursors[0].point_index, -1);
  EXPECT_EQ(g.cursors[0].x, 30.0);  // stays where it stood
  // Handles are not reused after deleting everything.
  EXPECT_EQ(DeletePlot(g, -1), kOk);
  EXPECT_TRUE(g.plots.empty());
  const std::vector<double> ys = {1.0};
  // Handles only grow, so one kept from a deleted plot cannot come to mean a new one.
  EXPECT_GT(PlotWaveform(g, ys, 0, 1, {}), plot_b);
}

TEST(GraphPlots, RefusesMismatchedOrEmptyData) {
  Graph g;
  const std::vector<double> two = {1, 2}, three = {1, 2, 3};
  // The same int carries either a handle or a status. Handles are above zero, which is what the
  // successful calls in the other tests check.
  EXPECT_EQ(PlotXY(g, two, three, {}), kInvalidArgument);
  EXPECT_EQ(PlotXY(g, {}, {}, {}), kInvalidArgument);
  EXPECT_EQ(PlotWaveform(g, three, 0.0, 0.0, {}), kInvalidArgument);
  EXPECT_TRUE(g.plots.empty());
}

// The envelope must agree with a plain look at every point, for ordered and
// unordered data, linear and logarithmic X, whole and partial ranges.
TEST(GraphEnvelope, MatchesBruteForceMinMaxPerColumn) {
  // A fixed seed gives the same points on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::vector<double> sorted_x(5000), random_x(5000), ys(5000);
  for (std::size_t i = 0; i < ys.size(); ++i) {
    ys[i] = value(rng);
    // The result lies between 1 and 1001, which keeps X above zero for the logarithmic cases.
    random_x[i] = 1.0 + std::fabs(value(rng)) * 10.0;
  }
  sorted_x = random_x;
  std::sort(sorted_x.begin(), sorted_x.end());
  Graph g;
  const int sorted = PlotXY(g, sorted_x, ys, {});
  const int scattered = PlotXY(g, random_x, ys, {});
  // The last sample is at 1 + 4999 x 0.2 = 1000.8, the upper end of the whole-range case. The
  // partial range 100.3..200.7 starts and ends between samples.
  const int wave = PlotWaveform(g, ys, 1.0, 0.2, {});
  struct Case {
    int plot;
    double x_min, x_max;
    bool log;
    int columns;
  };
  const Case cases[] = {{sorted, 1.0, 1001.0, false, 97}, {scattered, 1.0, 1001.0, false, 97},
                        {wave, 1.0, 1000.8, false, 300},  {wave, 100.3, 200.7, false, 64},
                        {sorted, 2.0, 700.0, true, 50},   {scattered, 2.0, 700.0, true, 50}};
  for (const Case& c : cases) {
    const Plot& p = *FindPlot(g, c.plot);
    Envelope env;
    ReduceToColumns(p, c.x_min, c.x_max, c.log, c.columns, env);
    // A column that meets no point keeps its infinite start values, which is how the comparison
    // below knows it must be unused.
    std::vector<double> lo(static_cast<std::size_t>(c.columns), INFINITY), hi(lo.size(), -INFINITY);
    std::size_t visible = 0;
    for (std::size_t i = 0; i < PointCount(p); ++i) {
      const double x = PointX(p, i);
      if (x < c.x_min || x > c.x_max) continue;
      const double f = c.log ? std::log10(x / c.x_min) / std::log10(c.x_max / c.x_min) : (x - c.x_min) / (c.x_max - c.x_min);
      // A point exactly at x_max gives f = 1 and would fall one past the end. With 97 columns it
      // is held at index 96.
      const auto col = static_cast<std::size_t>(std::min(f * c.columns, c.columns - 1.0));
      lo[col] = std::min(lo[col], p.ys[i]);
      hi[col] = std::max(hi[col], p.ys[i]);
      ++visible;
    }
    EXPECT_EQ(env.visible_points, visible);
    for (std::size_t col = 0; col < lo.size(); ++col) {
      ASSERT_EQ(env.columns[col].used, std::isfinite(lo[col])) << "column " << col;
      if (!env.columns[col].used) continue;
      // Exact equality is right here, since both sides pick a stored sample and compute nothing
      // from it.
      EXPECT_EQ(env.columns[col].lo, lo[col]) << "column " << col;
      EXPECT_EQ(env.columns[col].hi, hi[col]) << "column " << col;
    }
  }
}

// A NaN is never a column's minimum or maximum, wherever it falls in the run
// (vector lanes or the tail), and a column of NaN only is not drawn.
TEST(GraphEnvelope, SkipsNaNAtEveryPositionOfARun) {
  for (std::size_t n = 1; n <= 19; ++n) {
    for (std::size_t nan_at = 0; nan_at < n; ++nan_at) {
      std::vector<double> ys(n);
      // The first eleven values are -5, 2, -2, 5, 1, -3, 4, 0, -4, 3, -1, so the extremes sit
      // inside the run and can be hit by the NaN. With four points and the NaN at 0, the minimum
      // has to become -2.
      for (std::size_t i = 0; i < n; ++i) ys[i] = static_cast<double>((i * 7) % 11) - 5.0;
      ys[nan_at] = NAN;
      Graph g;
      const Plot& p = *FindPlot(g, PlotWaveform(g, ys, 0.0, 1.0, {}));
      Envelope env;
      // One column over 0..n takes in all n samples, so the whole run is reduced in one piece.
      ReduceToColumns(p, 0.0, static_cast<double>(n), false, 1, env);
      double lo = INFINITY, hi = -INFINITY;
      for (const double y : ys) {
        if (std::isnan(y)) continue;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
      }
      const ColumnSpan& col = env.columns[0];
      // A single point that is NaN leaves nothing to draw. Any longer run still has at least one
      // number.
      ASSERT_EQ(col.used, n > 1) << n << " points, NaN at " << nan_at;
      if (!col.used) continue;
      EXPECT_EQ(col.lo, lo) << n << " points, NaN at " << nan_at;
      EXPECT_EQ(col.hi, hi) << n << " points, NaN at " << nan_at;
    }
  }
  Graph g;
  const std::vector<double> all_nan(21, NAN);
  const Plot& p = *FindPlot(g, PlotWaveform(g, all_nan, 0.0, 1.0, {}));
  Envelope env;
  // Each of the three columns receives seven of the 21 samples, so they are unused because of the
  // NaN and not for want of points.
  ReduceToColumns(p, 0.0, 21.0, false, 3, env);
  for (const ColumnSpan& col : env.columns) EXPECT_FALSE(col.used);
}

}  // namespace
}  // namespace ui_graph
