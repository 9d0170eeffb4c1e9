// The strip chart control's state, without any toolkit: traces that scroll
// from right to left as points are appended, a Y range or autoscale, and
// marks (a vertical line with a text) at point positions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/graph/graph_model.h"

namespace ui_graph {

struct StripTrace {
  std::string name;
  Rgb color = 0xFF0000;
  int line_style = kSolid;
  int line_width = 1;
  bool visible = true;
};

struct StripMark {
  std::int64_t position = 0;  // index of the point the mark stands at
  std::string text;
  Rgb color = 0x000000;
};

struct StripChart {
  int width = 400;
  int height = 200;
  int points_per_screen = 100;
  std::vector<StripTrace> traces;
  Axis y_axis;  // range, autoscale, grid and labels of the Y axis
  double x0 = 0.0;  // X of point 0 and the X step, for the X labels
  double dx = 1.0;
  Axis x_axis;
  Rgb plot_background = 0x000000;
  Rgb frame_color = 0xD4D0C8;
  Rgb grid_color = 0x808080;
  Rgb label_color = 0x000000;
  std::vector<StripMark> marks;
  // The last points_per_screen points of every trace, as a ring of rows of
  // one value per trace.
  std::vector<double> ring;
  std::int64_t total_points = 0;  // points appended since the last clear
};

// Changes the number of traces or the points per screen; clears the chart.
void ConfigureStripChart(StripChart& s, int traces, int points_per_screen);
// Appends n points to every trace: values holds n rows of one value per
// trace (point 0 of every trace first). The cost is proportional to n.
int AppendStripPoints(StripChart& s, std::span<const double> values);
void ClearStripChart(StripChart& s);
// A mark at the point that the next append will add, or at a given index.
void AddStripMark(StripChart& s, std::string_view text, Rgb color);
void AddStripMarkAt(StripChart& s, std::int64_t position, std::string_view text, Rgb color);

// Points on the screen now, and value k (0 = the oldest shown) of a trace.
std::int64_t StripVisiblePoints(const StripChart& s);
std::int64_t StripFirstVisible(const StripChart& s);
double StripValue(const StripChart& s, int trace, std::int64_t k);
Range StripYRange(const StripChart& s);
Rect StripPlotArea(const StripChart& s);

}  // namespace ui_graph
