/*
 * Keeps a graph's plots, axes and cursors, converts between data values and pixels, and thins long
 * curves to one span per column. New plots pass through AddPlot, which finds the bounds and X
 * order of data plots once; CurrentRange later autoscales from these bounds without visiting the
 * points. Code that changes a stored plot's points must therefore renew both. PlotArea and
 * CurrentRange feed MakeMapping, whose result the cursor search uses to measure distances on
 * screen.
 */
#include "platform/ui/graph/graph_model.h"

#include "platform/ui/graph/graph_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui_graph {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Only these kinds get bounds, take part in autoscaling and can hold a snapped cursor; plots made
// through Annotation do not.
bool IsDataPlot(const Plot& p) { return p.kind == PlotKind::xy || p.kind == PlotKind::waveform; }

// Bounds of the data, found once when a plot is made so that autoscaling a
// graph of many millions of points costs nothing per redraw.
void FindBounds(Plot& p) {
  const std::size_t n = PointCount(p);
  // The bounds start inverted, so an axis without a finite value ends with its low above its high
  // and has_bounds becomes false.
  double xlo = kInf, xhi = -kInf, ylo = kInf, yhi = -kInf, xpos = kInf, ypos = kInf;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = p.ys[i];
    if (std::isfinite(y)) {
      ylo = std::min(ylo, y);
      yhi = std::max(yhi, y);
      if (y > 0.0) ypos = std::min(ypos, y);
    }
  }
  if (p.kind == PlotKind::waveform) {
    if (n > 0) {
      const double a = p.x0, b = p.x0 + p.dx * static_cast<double>(n - 1);
      xlo = std::min(a, b);
      xhi = std::max(a, b);
      if (xlo > 0.0) {
        xpos = xlo;
      } else if (xhi > 0.0 && p.dx != 0.0) {
        // The first point right of zero in an evenly spaced run.
        const double step = std::fabs(p.dx);
        // With xlo = -2.5 and step 1 this gives -2.5 + (2 + 1) = 0.5. With xlo = -2 it gives 1,
        // not 0: a point exactly on zero is passed over, because a logarithmic axis cannot show
        // it.
        xpos = xlo + step * (std::floor(-xlo / step) + 1.0);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const double x = p.xs[i];
      if (!std::isfinite(x)) continue;
      xlo = std::min(xlo, x);
      xhi = std::max(xhi, x);
      if (x > 0.0) xpos = std::min(xpos, x);
    }
  }
  p.has_bounds = xlo <= xhi && ylo <= yhi;
  p.x_lo = xlo;
  p.x_hi = xhi;
  p.y_lo = ylo;
  p.y_hi = yhi;
  // Zero stands for "no positive value"; CurrentRange leaves such a plot out on a logarithmic
  // axis.
  p.x_lo_positive = std::isfinite(xpos) ? xpos : 0.0;
  p.y_lo_positive = std::isfinite(ypos) ? ypos : 0.0;
}

// The plot is tied to the Y axis active at this moment; changing active_y later does not move it.
// The handle comes from a running counter, so deleting a plot does not free its handle for the
// next one.
int AddPlot(Graph& g, Plot p) {
  p.handle = g.next_handle++;
  p.y_axis = g.active_y;
  if (IsDataPlot(p)) {
    // VisibleIndexRange searches xs by bisection and relies on this flag being right. Equal
    // neighbours still count as sorted.
    if (p.kind == PlotKind::xy) p.x_sorted = std::is_sorted(p.xs.begin(), p.xs.end());
    FindBounds(p);
  }
  g.plots.push_back(std::move(p));
  return g.plots.back().handle;
}

Plot Annotation(PlotKind kind, std::vector<double> xs, std::vector<double> ys, Rgb color) {
  Plot p;
  p.kind = kind;
  p.xs = std::move(xs);
  p.ys = std::move(ys);
  p.look.color = color;
  return p;
}

// Position of a value along an axis as a fraction of its range (0 at min).
double Fraction(double v, Range r, bool log) {
  if (log) {
    const double a = std::log10(r.min), b = std::log10(r.max);
    // On a range of 1 to 1000 the value 10 lies at 1/3. Zero and negative values have no logarithm
    // and go to minus infinity, below every position on the axis.
    return v > 0.0 ? (std::log10(v) - a) / (b - a) : -kInf;
  }
  return (v - r.min) / (r.max - r.min);
}

// The inverse of Fraction: halfway along 1 to 100 is 50.5 on a linear axis and 10 on a logarithmic
// one.
double FromFraction(double f, Range r, bool log) {
  if (log) {
    const double a = std::log10(r.min), b = std::log10(r.max);
    return std::pow(10.0, a + f * (b - a));
  }
  return r.min + f * (r.max - r.min);
}

// A range an axis can draw: min < max, and min > 0 on a logarithmic axis.
Range Drawable(Range r, bool log) {
  // Ends beyond the doubles fall back to the range of an empty axis; ends
  // so far apart that their span overflows are drawn as far as a span can
  // reach, so that every step between them stays a number.
  if (!std::isfinite(r.min) || !std::isfinite(r.max)) r = {0.0, 0.0};
  // Two ends held within a quarter of the largest double are at most half of it apart, so the span
  // stays finite.
  constexpr double kWidest = std::numeric_limits<double>::max() / 4.0;
  if (!std::isfinite(r.max - r.min)) r = {std::max(r.min, -kWidest), std::min(r.max, kWidest)};
  // Catches an empty or inverted range and opens it around its lower end: 5 becomes 4.5 to 5.5, 0
  // becomes -1 to 1, and on a logarithmic axis 10 becomes 1 to 100. The zero range set above for
  // ends that are not finite is opened here too.
  if (!(r.min < r.max)) {
    const double v = r.min;
    if (log) {
      r = v > 0.0 ? Range{v / 10.0, v * 10.0} : Range{1.0, 10.0};
    } else {
      const double d = v == 0.0 ? 1.0 : std::fabs(v) * 0.1;
      r = {v - d, v + d};
    }
  }
  // A logarithmic axis with a lower end at or below zero shows the three decades under its upper
  // end: -5 to 100 becomes 0.1 to 100.
  if (log && r.min <= 0.0) r = r.max > 0.0 ? Range{r.max / 1000.0, r.max} : Range{1.0, 10.0};
  return r;
}

bool InsideRange(double v, Range r) { return v >= r.min && v <= r.max; }

// One comparison rule for every lane and the tail: a value replaces the
// running minimum only when it is strictly smaller (the maximum likewise), so
// NaN never enters and, of equal values, the one already held stays.
// SSE2's minpd/maxpd return their second operand unless the first compares
// smaller (larger), which is that rule exactly.
void ReduceRun(const double* ys, std::size_t a, std::size_t e, ColumnSpan& col) {
  std::size_t i = a;
#if defined(__SSE2__)
  // Four pairs of independent accumulators keep the loop at memory speed.
  __m128d lo0 = _mm_set1_pd(kInf), lo1 = lo0, lo2 = lo0, lo3 = lo0;
  __m128d hi0 = _mm_set1_pd(-kInf), hi1 = hi0, hi2 = hi0, hi3 = hi0;
  // Each pass takes eight values, two to a register; the up to seven left over go through the
  // scalar loop below.
  for (; i + 8 <= e; i += 8) {
    // Unaligned loads, because a column's run may begin at any index.
    const __m128d v0 = _mm_loadu_pd(ys + i), v1 = _mm_loadu_pd(ys + i + 2);
    const __m128d v2 = _mm_loadu_pd(ys + i + 4), v3 = _mm_loadu_pd(ys + i + 6);
    // The new value must be the first operand: the other way round, a NaN in the data would
    // replace the accumulator.
    lo0 = _mm_min_pd(v0, lo0);
    lo1 = _mm_min_pd(v1, lo1);
    lo2 = _mm_min_pd(v2, lo2);
    lo3 = _mm_min_pd(v3, lo3);
    hi0 = _mm_max_pd(v0, hi0);
    hi1 = _mm_max_pd(v1, hi1);
    hi2 = _mm_max_pd(v2, hi2);
    hi3 = _mm_max_pd(v3, hi3);
  }
  // The lanes hold no NaN, so the order of folding them changes nothing but
  // which of two equal zeros of opposite sign is kept.
  alignas(16) double lo[8], hi[8];
  _mm_store_pd(lo, lo0);
  _mm_store_pd(lo + 2, lo1);
  _mm_store_pd(lo + 4, lo2);
  _mm_store_pd(lo + 6, lo3);
  _mm_store_pd(hi, hi0);
  _mm_store_pd(hi + 2, hi1);
  _mm_store_pd(hi + 4, hi2);
  _mm_store_pd(hi + 6, hi3);
  double low = lo[0], high = hi[0];
  for (int k = 1; k < 8; ++k) {
    low = lo[k] < low ? lo[k] : low;
    high = hi[k] > high ? hi[k] : high;
  }
#else
  double low = kInf, high = -kInf;
#endif
  for (; i < e; ++i) {
    low = ys[i] < low ? ys[i] : low;
    high = ys[i] > high ? ys[i] : high;
  }
  col.lo = low;
  col.hi = high;
  col.used = col.lo <= col.hi;  // false when every value was NaN
  // Needs at least one point in the run, which ReduceToColumns checks before calling. These two
  // are the raw end values and may be NaN even when lo and hi are numbers.
  col.first = ys[a];
  col.last = ys[e - 1];
}

// Reduction for plots whose points are not in X order: one look per point.
void ReduceScattered(const Plot& p, Range xr, bool log_x, int columns, Envelope& out) {
  const std::size_t n = PointCount(p);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = PointX(p, i), y = p.ys[i];
    // A NaN X already fails the range test, so only Y needs its own check.
    if (!InsideRange(x, xr) || std::isnan(y)) continue;
    int c = static_cast<int>(Fraction(x, xr, log_x) * columns);
    // A point exactly at the upper end has fraction 1 and would fall in column `columns`; it
    // belongs to the last one, so with 100 columns 100 becomes 99.
    c = std::clamp(c, 0, columns - 1);
    ColumnSpan& col = out.columns[static_cast<std::size_t>(c)];
    if (!col.used) {
      col = {y, y, y, y, true};
    } else {
      // Here first and last follow the stored order of the points, not their X: first stays the
      // earliest one met and last is overwritten each time.
      col.lo = std::min(col.lo, y);
      col.hi = std::max(col.hi, y);
      col.last = y;
    }
    ++out.visible_points;
  }
}

}  // namespace

std::size_t PointCount(const Plot& p) { return p.ys.size(); }

// A waveform's X is computed from the index, not by repeated adding, so rounding errors do not
// build up: x0 = 2 and dx = 0.5 put point 3 at 3.5.
double PointX(const Plot& p, std::size_t i) {
  return p.kind == PlotKind::waveform ? p.x0 + p.dx * static_cast<double>(i) : p.xs[i];
}

int PlotXY(Graph& g, std::span<const double> xs, std::span<const double> ys, const PlotLook& look) {
  if (xs.size() != ys.size() || xs.empty()) return kInvalidArgument;
  Plot p;
  p.kind = PlotKind::xy;
  p.look = look;
  p.xs.assign(xs.begin(), xs.end());
  p.ys.assign(ys.begin(), ys.end());
  return AddPlot(g, std::move(p));
}

int PlotWaveform(Graph& g, std::span<const double> ys, double x0, double dx, const PlotLook& look) {
  // A zero dx is refused because VisibleIndexRange divides by it. A negative one is allowed and
  // runs from right to left.
  if (ys.empty() || !std::isfinite(dx) || dx == 0.0) return kInvalidArgument;
  Plot p;
  p.kind = PlotKind::waveform;
  p.look = look;
  p.ys.assign(ys.begin(), ys.end());
  p.x0 = x0;
  p.dx = dx;
  return AddPlot(g, std::move(p));
}

int PlotLine(Graph& g, double x1, double y1, double x2, double y2, Rgb color) {
  return AddPlot(g, Annotation(PlotKind::line, {x1, x2}, {y1, y2}, color));
}

int PlotRectangle(Graph& g, double x1, double y1, double x2, double y2, Rgb color, Rgb fill_color) {
  Plot p = Annotation(PlotKind::rectangle, {x1, x2}, {y1, y2}, color);
  p.fill_color = fill_color;
  return AddPlot(g, std::move(p));
}

int PlotPoint(Graph& g, double x, double y, int point_style, Rgb color) {
  Plot p = Annotation(PlotKind::point, {x}, {y}, color);
  p.look.point_style = point_style;
  p.look.plot_style = kScatter;
  return AddPlot(g, std::move(p));
}

int PlotText(Graph& g, double x, double y, std::string_view text, std::string_view font, int font_size,
             Rgb color, Rgb background) {
  Plot p = Annotation(PlotKind::text, {x}, {y}, color);
  p.text = text;
  p.font = font;
  p.font_size = font_size;
  p.text_background = background;
  return AddPlot(g, std::move(p));
}

// Handle -1 deletes all plots and succeeds on an empty graph as well. Cursors attached to a
// deleted plot are released first but keep their position, so none is left naming a plot that is
// gone.
int DeletePlot(Graph& g, int handle) {
  if (handle != -1 && FindPlot(g, handle) == nullptr) return kInvalidPlot;
  for (Cursor& c : g.cursors) {
    if (c.plot_handle != -1 && (handle == -1 || c.plot_handle == handle)) {
      c.plot_handle = -1;
      c.point_index = -1;
    }
  }
  if (handle == -1) {
    g.plots.clear();
  } else {
    std::erase_if(g.plots, [handle](const Plot& p) { return p.handle == handle; });
  }
  return kOk;
}

// The pointer leads into the graph's own list, so do not keep it across a call that adds or
// deletes plots.
Plot* FindPlot(Graph& g, int handle) {
  for (Plot& p : g.plots)
    if (p.handle == handle) return &p;
  return nullptr;
}

const Plot* FindPlot(const Graph& g, int handle) { return FindPlot(const_cast<Graph&>(g), handle); }

// The ordinal is the current place in the list and shifts when an earlier plot is deleted, unlike
// the handle.
int PlotOrdinal(const Graph& g, int handle) {
  for (std::size_t i = 0; i < g.plots.size(); ++i)
    if (g.plots[i].handle == handle) return static_cast<int>(i);
  return -1;
}

// The enumerator's value is the index, so the order of AxisId must match that of the axes array.
Axis& GetAxis(Graph& g, AxisId id) { return g.axes[static_cast<int>(id)]; }
const Axis& GetAxis(const Graph& g, AxisId id) { return g.axes[static_cast<int>(id)]; }

// With autoscale on, min and max are ignored and the earlier manual range is kept, since
// CurrentRange falls back on it when no plot has usable bounds. A refused range leaves the axis
// unchanged.
int SetAxisScaling(Graph& g, AxisId id, bool autoscale, double min, double max) {
  Axis& a = GetAxis(g, id);
  if (!autoscale) {
    if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return kInvalidRange;
    if (a.log && min <= 0.0) return kInvalidRange;
    a.manual_min = min;
    a.manual_max = max;
  }
  a.autoscale = autoscale;
  return kOk;
}

// The manual range needs no check here: Drawable adjusts a lower end at or below zero on each use,
// and the stored values come back when the logarithm is switched off.
int SetAxisLog(Graph& g, AxisId id, bool log) {
  GetAxis(g, id).log = log;
  return kOk;
}

Range CurrentRange(const Graph& g, AxisId id) {
  const Axis& a = GetAxis(g, id);
  Range r{a.manual_min, a.manual_max};
  if (a.autoscale) {
    double lo = kInf, hi = -kInf;
    for (const Plot& p : g.plots) {
      if (!IsDataPlot(p) || !p.has_bounds) continue;
      // The X axis is shared by all data plots; a Y axis looks only at the plots assigned to it.
      if (id != AxisId::x && p.y_axis != id) continue;
      const bool is_x = id == AxisId::x;
      double plo = is_x ? p.x_lo : p.y_lo;
      const double phi = is_x ? p.x_hi : p.y_hi;
      if (a.log) {
        plo = is_x ? p.x_lo_positive : p.y_lo_positive;
        // For Y values -3, 0.5 and 40 a logarithmic axis spans 0.5 to 40. A plot without a
        // positive value adds nothing.
        if (plo <= 0.0) continue;
      }
      lo = std::min(lo, plo);
      hi = std::max(hi, phi);
    }
    if (lo <= hi) r = {lo, hi};
  }
  return Drawable(r, a.log);
}

// Takes the height as a parameter because PlotArea calls this while still working out the area;
// asking PlotArea for it here would recurse without end. Without a text measuring function it
// returns 0 and the margins stay as they are.
int YLabelRoom(const Graph& g, AxisId id, int area_height) {
  if (!g.text_width) return 0;
  const Axis& axis = GetAxis(g, id);
  double widest = 0.0;
  if (axis.labels_visible)
    for (const Tick& t : AxisTicks(axis, CurrentRange(g, id), area_height / 40))
      if (t.major) widest = std::max(widest, g.text_width(t.label));
  // The labels end beside the tick, with a gap; the name stands in a row of
  // its own at the control's edge.
  const int labels = widest > 0.0 ? static_cast<int>(std::ceil(widest)) + kTickLength + 3 : 0;
  return labels + (axis.name.empty() ? 0 : g.text_height + 2);
}

// The height must be settled before the widths: it decides how many Y ticks there are, and so how
// wide their labels get.
Rect PlotArea(const Graph& g) {
  Rect a;
  if (g.plot_area_set) {
    a = g.plot_area;
  } else {
    const bool two_rows = GetAxis(g, AxisId::x).format == LabelFormat::absolute_time;
    const int left = 60;
    const int right = g.right_axis_visible ? 60 : 20;
    const int top = g.title.empty() ? 10 : 26;
    int bottom = (two_rows ? 40 : 26) + (GetAxis(g, AxisId::x).name.empty() ? 0 : 14);
    // In a large font the label rows and the name need more than that: the
    // name sits a line under the labels and must end inside the control.
    if (g.text_height > 0) {
      const int rows = (two_rows ? 2 : 1) + (GetAxis(g, AxisId::x).name.empty() ? 0 : 1);
      bottom = std::max(bottom, 5 + kTickLength + rows * g.text_height + 1);
    }
    a = {left, top, std::max(1, g.width - left - right), std::max(1, g.height - top - bottom)};
  }
  const int left_room = YLabelRoom(g, AxisId::left_y, a.height);
  // The left edge moves in and the right edge stays: left 60, width 500 and a room of 75 give left
  // 75, width 485, both ending at 560.
  if (left_room > a.left) {
    a.width -= left_room - a.left;
    a.left = left_room;
  }
  if (g.right_axis_visible) {
    const int right_room = YLabelRoom(g, AxisId::right_y, a.height);
    // Uses the left edge as already moved, so this step has to follow the one for the left labels.
    if (a.left + a.width + right_room > g.width) a.width = g.width - right_room - a.left;
  }
  // PointToCoords divides by the width, so it must not reach zero however wide the labels are.
  a.width = std::max(1, a.width);
  return a;
}

// Fills x and y even for a pixel outside the area and reports that by returning false. Pixel rows
// grow downwards, hence 1 - fy: with top 10 and height 200, row 60 is a quarter down and lies at
// 0.75 of the Y range.
bool PointToCoords(const Graph& g, double px, double py, AxisId y_axis, double& x, double& y) {
  const Rect a = PlotArea(g);
  const double fx = (px - a.left) / a.width;
  const double fy = (py - a.top) / a.height;
  x = FromFraction(fx, CurrentRange(g, AxisId::x), GetAxis(g, AxisId::x).log);
  y = FromFraction(1.0 - fy, CurrentRange(g, y_axis), GetAxis(g, y_axis).log);
  return fx >= 0.0 && fx <= 1.0 && fy >= 0.0 && fy <= 1.0;
}

// The mapping is a snapshot of the area and ranges. It spares a loop over many points from working
// them out each time, but must be made anew after a change to plots, axes or size.
Mapping MakeMapping(const Graph& g) {
  Mapping m;
  m.area = PlotArea(g);
  m.x = CurrentRange(g, AxisId::x);
  m.x_log = GetAxis(g, AxisId::x).log;
  for (AxisId id : {AxisId::left_y, AxisId::right_y}) {
    m.y[static_cast<int>(id)] = CurrentRange(g, id);
    m.y_log[static_cast<int>(id)] = GetAxis(g, id).log;
  }
  return m;
}

double Mapping::XToPixel(double v) const { return area.left + Fraction(v, x, x_log) * area.width; }

// On a logarithmic axis a value at or below zero gives an infinite pixel position, which callers
// must expect.
double Mapping::YToPixel(AxisId axis, double v) const {
  const int i = static_cast<int>(axis);
  return area.top + (1.0 - Fraction(v, y[i], y_log[i])) * area.height;
}

// Builds a whole mapping for one value; a loop should call MakeMapping once instead.
double XToPixel(const Graph& g, double x) { return MakeMapping(g).XToPixel(x); }

double YToPixel(const Graph& g, AxisId y_axis, double y) { return MakeMapping(g).YToPixel(y_axis, y); }

// Cursors are numbered from 1. Going from three to two with the third active makes the second
// active; with no cursors the active number is still 1, so FindCursor can return null for it.
void SetCursorCount(Graph& g, int count) {
  g.cursors.resize(static_cast<std::size_t>(std::max(0, count)));
  g.active_cursor = std::clamp(g.active_cursor, 1, std::max(1, count));
}

Cursor* FindCursor(Graph& g, int cursor) {
  if (cursor < 1 || cursor > static_cast<int>(g.cursors.size())) return nullptr;
  return &g.cursors[static_cast<std::size_t>(cursor - 1)];
}

// Distance is measured in pixels, so closeness is judged as on screen, whatever the units of the
// axes. Points in X order are first cut to the visible range; scattered ones are all examined.
NearestPoint FindNearestPoint(const Graph& g, double px, double py) {
  NearestPoint best;
  best.distance_px = kInf;
  const Mapping m = MakeMapping(g);
  for (const Plot& p : g.plots) {
    if (!IsDataPlot(p)) continue;
    std::size_t first = 0, last = PointCount(p);
    if (p.kind == PlotKind::waveform || p.x_sorted) VisibleIndexRange(p, m.x.min, m.x.max, first, last);
    for (std::size_t i = first; i < last; ++i) {
      const double dx = m.XToPixel(PointX(p, i)) - px;
      const double dy = m.YToPixel(p.y_axis, p.ys[i]) - py;
      const double d = std::hypot(dx, dy);
      // A NaN or infinite distance never passes this test, and of equally near points the first
      // one met is kept.
      if (d < best.distance_px) best = {p.handle, static_cast<int>(i), d};
    }
  }
  return best;
}

int SetCursorPosition(Graph& g, int cursor, double x, double y) {
  Cursor* c = FindCursor(g, cursor);
  if (c == nullptr) return kInvalidCursor;
  c->x = x;
  c->y = y;
  c->plot_handle = -1;
  c->point_index = -1;
  // The free position is already stored, so a snapping cursor that finds no point simply stays
  // where it was put.
  if (c->mode == CursorMode::snap) {
    const NearestPoint n = FindNearestPoint(g, XToPixel(g, x), YToPixel(g, AxisId::left_y, y));
    if (n.plot_handle != -1) {
      const Plot& p = *FindPlot(g, n.plot_handle);
      c->x = PointX(p, static_cast<std::size_t>(n.index));
      c->y = p.ys[static_cast<std::size_t>(n.index)];
      c->plot_handle = n.plot_handle;
      c->point_index = n.index;
    }
  }
  return kOk;
}

int SetCursorToPoint(Graph& g, int cursor, int plot_handle, int index) {
  Cursor* c = FindCursor(g, cursor);
  if (c == nullptr) return kInvalidCursor;
  const Plot* p = FindPlot(g, plot_handle);
  if (p == nullptr || !IsDataPlot(*p)) return kInvalidPlot;
  if (index < 0 || static_cast<std::size_t>(index) >= PointCount(*p)) return kInvalidIndex;
  const double x = PointX(*p, static_cast<std::size_t>(index));
  const double y = p->ys[static_cast<std::size_t>(index)];
  // A point out of view is refused before the cursor is touched. A NaN Y fails the range test and
  // is refused as well.
  if (!InsideRange(x, CurrentRange(g, AxisId::x)) || !InsideRange(y, CurrentRange(g, p->y_axis)))
    return kPointOffScreen;
  *c = Cursor{x, y, c->mode, plot_handle, index, c->color, c->cross_hair, c->point_style, c->enabled};
  return kOk;
}

int StepCursor(Graph& g, int cursor, int direction, double step_fraction) {
  Cursor* c = FindCursor(g, cursor);
  if (c == nullptr) return kInvalidCursor;
  // An attached cursor moves by `direction` points and ignores step_fraction; past either end
  // SetCursorToPoint returns kInvalidIndex and the cursor stays.
  if (c->mode == CursorMode::snap && c->plot_handle != -1)
    return SetCursorToPoint(g, cursor, c->plot_handle, c->point_index + direction);
  const Range xr = CurrentRange(g, AxisId::x);
  // On a range of 0 to 200 a fraction of 0.05 and direction -1 move the cursor from 50 to 40; at
  // the ends it stops.
  const double x = std::clamp(c->x + direction * step_fraction * (xr.max - xr.min), xr.min, xr.max);
  return SetCursorPosition(g, cursor, x, c->y);
}

// The result is half open, first up to but not including last, and covers points lying exactly on
// either limit. An xy plot must have its X values sorted.
void VisibleIndexRange(const Plot& p, double x_min, double x_max, std::size_t& first, std::size_t& last) {
  const std::size_t n = PointCount(p);
  if (p.kind == PlotKind::waveform) {
    // Evenly spaced: the indexes follow from the X values directly.
    const double a = (x_min - p.x0) / p.dx, b = (x_max - p.x0) / p.dx;
    // With x0 = 0, dx = 0.5 and limits 1.2 and 3, a is 2.4 and b is 6, giving first 3 and last 7.
    // Taking min and max makes a negative dx work too.
    const double lo = std::ceil(std::min(a, b)), hi = std::floor(std::max(a, b)) + 1.0;
    // Clamped while still a double, because converting a negative or too large double to size_t is
    // undefined.
    first = static_cast<std::size_t>(std::clamp(lo, 0.0, static_cast<double>(n)));
    last = static_cast<std::size_t>(std::clamp(hi, 0.0, static_cast<double>(n)));
  } else {
    first = static_cast<std::size_t>(std::lower_bound(p.xs.begin(), p.xs.end(), x_min) - p.xs.begin());
    last = static_cast<std::size_t>(std::upper_bound(p.xs.begin(), p.xs.end(), x_max) - p.xs.begin());
  }
  // Keeps last - first from wrapping below zero when x_min lies above x_max.
  last = std::max(first, last);
}

void ReduceToColumns(const Plot& p, double x_min, double x_max, bool log_x, int columns, Envelope& out) {
  out = Envelope{};
  columns = std::max(columns, 1);
  out.columns.assign(static_cast<std::size_t>(columns), ColumnSpan{});
  const Range xr{x_min, x_max};
  // The column walk needs X to rise with the index, so a waveform with negative dx takes the
  // scattered path.
  const bool ordered = (p.kind == PlotKind::waveform && p.dx > 0.0) || (p.kind == PlotKind::xy && p.x_sorted);
  if (!ordered) {
    ReduceScattered(p, xr, log_x, columns, out);
    return;
  }
  std::size_t first = 0, last = 0;
  VisibleIndexRange(p, x_min, x_max, first, last);
  const std::size_t n = PointCount(p);
  // The nearest points outside the view are passed along so that a line can be continued to the
  // edges. The scattered path leaves them unset.
  if (first > 0) {
    out.has_before = true;
    out.before_x = PointX(p, first - 1);
    out.before_y = p.ys[first - 1];
  }
  if (last < n) {
    out.has_after = true;
    out.after_x = PointX(p, last);
    out.after_y = p.ys[last];
  }
  // Counts points with a NaN Y too, while the scattered path leaves them out.
  out.visible_points = last - first;
  // Column c holds the points from the boundary of c up to that of c + 1.
  std::size_t begin = first;
  for (int c = 0; c < columns; ++c) {
    std::size_t end = last;
    if (c + 1 < columns) {
      // For 0 to 100 in four columns the first boundary is 25; a point exactly there goes to the
      // second column, since the search finds the first X not below it.
      const double bx = FromFraction(static_cast<double>(c + 1) / columns, xr, log_x);
      std::size_t ignored = 0;
      VisibleIndexRange(p, bx, x_max, end, ignored);
      // Rounding of a boundary can neither move end behind begin nor past last, so each visible
      // point lands in exactly one column.
      end = std::clamp(end, begin, last);
    }
    if (end > begin) ReduceRun(p.ys.data(), begin, end, out.columns[static_cast<std::size_t>(c)]);
    begin = end;
  }
}

}  // namespace ui_graph
