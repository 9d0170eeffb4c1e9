/*
 * Keeps the numbers behind a scrolling chart: a ring with the newest screenful of rows, a count of
 * the points appended, and the marks. An append writes a row at its point number modulo the screen
 * width, and reading finds it the same way from the oldest visible point, so no data moves when
 * the chart scrolls. The drawing side asks here for visible points, values, Y range and plot area.
 * Trace count and points per screen fix the ring's size, so changing them empties the chart.
 */
#include "platform/ui/graph/strip_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui_graph {
namespace {

std::size_t TraceCount(const StripChart& s) { return std::max<std::size_t>(1, s.traces.size()); }

// On a screen of 100, point 250 lies in row 50, where point 150 lay before it.
std::size_t RowOf(const StripChart& s, std::int64_t point) {
  return static_cast<std::size_t>(point % s.points_per_screen);
}

void DropScrolledMarks(StripChart& s) {
  const std::int64_t first = StripFirstVisible(s);
  std::erase_if(s.marks, [first](const StripMark& m) { return m.position < first; });
}

}  // namespace

void ConfigureStripChart(StripChart& s, int traces, int points_per_screen) {
  s.traces.resize(static_cast<std::size_t>(std::max(1, traces)));
  s.points_per_screen = std::max(2, points_per_screen);
  ClearStripChart(s);
}

void ClearStripChart(StripChart& s) {
  s.ring.assign(TraceCount(s) * static_cast<std::size_t>(s.points_per_screen), 0.0);
  s.total_points = 0;
  s.marks.clear();
}

int AppendStripPoints(StripChart& s, std::span<const double> values) {
  const std::size_t traces = TraceCount(s);
  if (values.size() % traces != 0) return kInvalidArgument;
  // The ring stops matching when the traces or the screen width were changed directly in the
  // struct; the chart then starts empty.
  if (s.ring.size() != traces * static_cast<std::size_t>(s.points_per_screen)) ClearStripChart(s);
  std::size_t n = values.size() / traces;
  // Only the last screenful of a long append can show.
  const auto screen = static_cast<std::size_t>(s.points_per_screen);
  if (n > screen) {
    // An append of 250 rows to an empty chart of 100 counts 150 unseen points first, then writes
    // points 150 to 249 into rows 50 to 99 and 0 to 49.
    s.total_points += static_cast<std::int64_t>(n - screen);
    values = values.subspan((n - screen) * traces);
    n = screen;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = RowOf(s, s.total_points);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(i * traces), traces,
                s.ring.begin() + static_cast<std::ptrdiff_t>(row * traces));
    ++s.total_points;
  }
  DropScrolledMarks(s);
  return kOk;
}

void AddStripMark(StripChart& s, std::string_view text, Rgb color) {
  AddStripMarkAt(s, s.total_points, text, color);
}

void AddStripMarkAt(StripChart& s, std::int64_t position, std::string_view text, Rgb color) {
  s.marks.push_back({position, std::string(text), color});
}

std::int64_t StripVisiblePoints(const StripChart& s) {
  return std::min<std::int64_t>(s.total_points, s.points_per_screen);
}

std::int64_t StripFirstVisible(const StripChart& s) { return s.total_points - StripVisiblePoints(s); }

double StripValue(const StripChart& s, int trace, std::int64_t k) {
  const std::size_t row = RowOf(s, StripFirstVisible(s) + k);
  return s.ring[row * TraceCount(s) + static_cast<std::size_t>(trace)];
}

Range StripYRange(const StripChart& s) {
  Range r{s.y_axis.manual_min, s.y_axis.manual_max};
  if (s.y_axis.autoscale && s.total_points > 0) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const std::int64_t n = StripVisiblePoints(s);
    for (std::size_t t = 0; t < s.traces.size(); ++t) {
      if (!s.traces[t].visible) continue;
      for (std::int64_t k = 0; k < n; ++k) {
        const double v = StripValue(s, static_cast<int>(t), k);
        if (std::isfinite(v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
    }
    // Without a finite value on a visible trace lo stays above hi, and the manual range stands. A
    // flat trace at 5 gives {5, 5}, widened below to 4 to 6.
    if (lo <= hi) r = {lo, hi};
  }
  if (!(r.min < r.max)) r = {r.min - 1.0, r.min + 1.0};
  return r;
}

Rect StripPlotArea(const StripChart& s) {
  const int left = 60, right = 15, top = 10, bottom = 26;
  return {left, top, std::max(1, s.width - left - right), std::max(1, s.height - top - bottom)};
}

}  // namespace ui_graph
