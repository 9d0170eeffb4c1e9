/*
 * Paints a Graph with QPainter and reports where its texts land, reading the graph without
 * changing it. RenderGraph computes one Mapping and hands it to the grid, plot, cursor and axis
 * label steps, so they all agree on the plot area and ranges. Each plot goes to one of three
 * routes: annotations by their kind, dense data as one stroke per pixel column, and the rest point
 * by point. Layout is kept apart from painting: the axis texts that are drawn and those reported
 * by ShownTexts come from the same boxes, as do the legend's size and its drawing.
 */
#include "platform/ui/graph/graph_render.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineF>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "platform/ui/graph/graph_labels.h"

namespace ui_graph {
namespace {

constexpr int kLegendSample = 24;  // pixels of sample line before a legend text
// Margin on all four sides of the legend: LegendLayout leaves it at the left and top, LegendSize
// adds it at the right and bottom.
constexpr int kLegendPad = 4;

// Pixel coordinates far outside the control are pulled in so the painter's
// fixed-point arithmetic never overflows; the clip hides them anyway.
double ClampPixel(double v) { return std::isnan(v) ? v : std::clamp(v, -1.0e5, 1.0e5); }

// Infinite results come out as plus or minus 1e5, but NaN passes through ClampPixel unchanged, so
// a caller can still recognise a point without a position by testing it with Finite.
QPointF ToPixel(const Mapping& m, AxisId axis, double x, double y) {
  return {ClampPixel(m.XToPixel(x)), ClampPixel(m.YToPixel(axis, y))};
}

// After ToPixel only a NaN coordinate fails this test, because infinities have already been
// clamped.
bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QPen PlotPen(const Plot& p) {
  const bool fat = p.look.plot_style == kFatLine || p.look.plot_style == kFatStep;
  // Fat styles are at least 3 pixels wide: a line_width of 1 gives 3, while 5 stays 5. Other
  // styles are at least 1, so a width of 0 or less still shows.
  const int width = fat ? std::max(3, p.look.line_width) : std::max(1, p.look.line_width);
  QPen pen(ToQColor(p.look.color), width, ToPenStyle(p.look.line_style));
  // Lines stop exactly at their end points; Qt's default square cap would lengthen them by half
  // the pen width at either end.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// A point annotation counts whatever its plot_style says. RenderSparse and RenderLegend both ask
// here, so a plot and its legend sample agree on showing the point style.
bool DrawsPoints(const Plot& p) {
  return p.look.plot_style == kConnectedPoints || p.look.plot_style == kScatter || p.kind == PlotKind::point;
}

// Scatter and bar styles are left out: they have no line from one point to the next, so
// RenderEnvelope does not join their columns either.
bool DrawsLine(int style) {
  return style == kThinLine || style == kFatLine || style == kConnectedPoints || style == kThinStep ||
         style == kFatStep;
}

// A dense plot: per pixel column one vertical stroke from its minimum to its
// maximum, joined to the neighbouring columns, so every extreme value shows.
void RenderEnvelope(const Mapping& m, const Plot& p, const Envelope& env, QPainter& painter) {
  const AxisId axis = p.y_axis;
  const int style = p.look.plot_style;
  const bool bars = style == kVerticalBar || style == kBaseZeroVerticalBar;
  // The value the bars stand on: zero, or the lower end of the Y range.
  const double base = style == kBaseZeroVerticalBar ? 0.0 : m.y[static_cast<int>(axis)].min;
  QList<QLineF> lines;
  // A column adds at most a join and a stroke; the spare room takes the join to the point after
  // the range.
  lines.reserve(static_cast<qsizetype>(env.columns.size()) * 2 + 2);
  bool have_prev = false;
  QPointF prev;
  // Starting from the point left of the range makes the first join enter through the left edge of
  // the plot area; the clip cuts off what lies outside.
  if (env.has_before && !bars) {
    prev = ToPixel(m, axis, env.before_x, env.before_y);
    have_prev = Finite(prev);
  }
  const bool joined = DrawsLine(style) || bars;
  for (std::size_t c = 0; c < env.columns.size(); ++c) {
    const ColumnSpan& col = env.columns[c];
    // An empty column leaves prev alone, so the line bridges the gap: with only columns 3 and 7
    // used, column 7 is joined directly to the last value of column 3.
    if (!col.used) continue;
    // The envelope has one column per pixel of the area's width, so c is also a pixel offset; the
    // half puts the stroke in the middle of that pixel.
    const double x = m.area.left + static_cast<double>(c) + 0.5;
    // Bars stretch the stroke to the base. With a base of 0, values from 2 to 5 give a stroke from
    // 0 to 5, and values from -3 to -1 one from -3 to 0.
    const double ylo = ClampPixel(m.YToPixel(axis, bars ? std::min(col.lo, base) : col.lo));
    const double yhi = ClampPixel(m.YToPixel(axis, bars ? std::max(col.hi, base) : col.hi));
    // Joins follow the order of the data, from the last value of the previous used column to the
    // first of this one; joining the extremes instead would draw slopes that are not in the data.
    const QPointF first(x, ClampPixel(m.YToPixel(axis, col.first)));
    if (joined && have_prev && !bars && Finite(first)) lines.append(QLineF(prev, first));
    // Strokes of at least one pixel, so a lone point or a flat run shows.
    const double top = std::min(ylo, yhi), bottom = std::max(ylo, yhi);
    // For a flat run at pixel 100 the stroke goes from 99.5 to 100.5.
    lines.append(QLineF(x, top - 0.5, x, std::max(bottom, top) + 0.5));
    prev = QPointF(x, ClampPixel(m.YToPixel(axis, col.last)));
    have_prev = Finite(prev);
  }
  if (env.has_after && have_prev && joined && !bars) {
    const QPointF after = ToPixel(m, axis, env.after_x, env.after_y);
    if (Finite(after)) lines.append(QLineF(prev, after));
  }
  QPen pen = PlotPen(p);
  pen.setStyle(Qt::SolidLine);  // dash patterns mean nothing on one-pixel strokes
  painter.setPen(pen);
  painter.drawLines(lines);
}

// The points a sparse plot draws: the visible ones and their neighbours.
QPolygonF VisiblePoints(const Mapping& m, const Plot& p) {
  // The full range is the fallback: points whose X is not in order cannot be narrowed to an index
  // range, so all are converted and the clip hides the rest.
  std::size_t first = 0, last = PointCount(p);
  const bool ordered = p.kind == PlotKind::waveform || p.x_sorted;
  if (ordered) {
    VisibleIndexRange(p, m.x.min, m.x.max, first, last);
    // With a negative step X falls as the index rises, which breaks the precondition of
    // VisibleIndexRange, so the whole waveform is taken instead.
    if (p.kind == PlotKind::waveform && p.dx < 0.0) {
      first = 0;
      last = PointCount(p);
    }
    // One extra point on either side lets lines run on to the edges of the area. Of 20 points with
    // 5 to 8 visible, the range [5, 9) becomes [4, 10).
    if (first > 0) --first;
    if (last < PointCount(p)) ++last;
  }
  QPolygonF pts;
  pts.reserve(static_cast<qsizetype>(last - first));
  for (std::size_t i = first; i < last; ++i) pts.append(ToPixel(m, p.y_axis, PointX(p, i), p.ys[i]));
  return pts;
}

// Draws the points as separate polylines, broken wherever a point is not finite, so such a point
// leaves a gap. A run of a single point draws nothing.
void DrawPolylineRuns(QPainter& painter, const QPolygonF& pts, bool steps) {
  QPolygonF run;
  auto flush = [&] {
    if (run.size() > 1) painter.drawPolyline(run);
    run.clear();
  };
  for (const QPointF& q : pts) {
    if (!Finite(q)) {
      flush();
      continue;
    }
    // A step holds the old Y up to the new X and then jumps: between (0, 10) and (5, 20) the
    // corner (5, 10) is inserted.
    if (steps && !run.isEmpty()) run.append(QPointF(q.x(), run.back().y()));
    run.append(q);
  }
  // The last run has no non-finite point after it to end it, so it is drawn here.
  flush();
}

void RenderSparse(const Mapping& m, const Plot& p, QPainter& painter) {
  const QPolygonF pts = VisiblePoints(m, p);
  const int style = p.look.plot_style;
  painter.setPen(PlotPen(p));
  if (style == kThinStep || style == kFatStep) {
    DrawPolylineRuns(painter, pts, true);
  } else if (DrawsLine(style)) {
    DrawPolylineRuns(painter, pts, false);
  } else if (style == kVerticalBar || style == kBaseZeroVerticalBar) {
    // The base is a pixel position here, whereas RenderEnvelope keeps it as an axis value until
    // the stroke is converted.
    const double base = m.YToPixel(p.y_axis, style == kBaseZeroVerticalBar ? 0.0 : m.y[static_cast<int>(p.y_axis)].min);
    // Bars take 80 % of the average room per point, but at least one pixel: 10 points spanning 100
    // pixels get bars 8 wide. A lone point has no spacing to measure and gets 3.
    const double w = pts.size() > 1 ? std::max(1.0, 0.8 * std::fabs(pts.back().x() - pts.front().x()) / pts.size()) : 3.0;
    for (const QPointF& q : pts)
      if (Finite(q)) painter.fillRect(QRectF(q.x() - w / 2, std::min(q.y(), base), w, std::fabs(base - q.y())), ToQColor(p.look.color));
  } else if (style == kHorizontalBar || style == kBaseZeroHorizontalBar) {
    const double base = style == kBaseZeroHorizontalBar ? m.XToPixel(0.0) : m.area.left;
    for (const QPointF& q : pts)
      if (Finite(q)) painter.drawLine(QPointF(ClampPixel(base), q.y()), q);
  }
  if (DrawsPoints(p)) {
    // A frequency of 0 would keep the loop below from ever advancing, so anything under 1 means
    // every point.
    const int every = std::max(1, p.look.point_frequency);
    for (qsizetype i = 0; i < pts.size(); i += every)
      if (Finite(pts[i])) DrawPointStyle(painter, pts[i], p.look.point_style, ToQColor(p.look.color));
  }
}

// An empty family or a size of 0 keeps what the passed font has. RenderAnnotation, ShownTexts and
// AnnotationSize all take the font from here, so measured and drawn texts match.
QFont AnnotationFont(const Plot& p, QFont font) {
  if (!p.font.empty()) font.setFamily(QString::fromStdString(p.font));
  if (p.font_size > 0) font.setPointSize(p.font_size);
  return font;
}

// The 1 by 1 rectangle is only an anchor: the result is the text's own extent, starting at the
// given point and growing to the right and down.
QRectF AnnotationBox(const Plot& p, QPointF at, const QFontMetricsF& fm) {
  return fm.boundingRect(QRectF(at, QSizeF(1, 1)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(p.text));
}

void RenderAnnotation(const Mapping& m, const Plot& p, QPainter& painter) {
  const QColor color = ToQColor(p.look.color);
  // The plot must hold at least one point, and two for a line or rectangle; the indices are not
  // checked here.
  const QPointF a = ToPixel(m, p.y_axis, p.xs[0], p.ys[0]);
  switch (p.kind) {
    case PlotKind::line:
      painter.setPen(PlotPen(p));
      painter.drawLine(a, ToPixel(m, p.y_axis, p.xs[1], p.ys[1]));
      break;
    case PlotKind::rectangle: {
      // The corners may come in any order, and pixel Y runs opposite to axis Y, so the width or
      // height can be negative before normalized().
      const QRectF r = QRectF(a, ToPixel(m, p.y_axis, p.xs[1], p.ys[1])).normalized();
      // The fill goes first so that it does not cover the outline.
      if (p.fill_color != kTransparent) painter.fillRect(r, ToQColor(p.fill_color));
      painter.setPen(PlotPen(p));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r);
      break;
    }
    case PlotKind::point:
      DrawPointStyle(painter, a, p.look.point_style, color);
      break;
    case PlotKind::text: {
      painter.setFont(AnnotationFont(p, painter.font()));
      const QString text = QString::fromStdString(p.text);
      const QRectF box = AnnotationBox(p, a, QFontMetricsF(painter.font()));
      if (p.text_background != kTransparent) painter.fillRect(box, ToQColor(p.text_background));
      painter.setPen(color);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
      break;
    }
    // RenderPlot keeps data plots away from this function; the cases only complete the switch.
    case PlotKind::xy:
    case PlotKind::waveform:
      break;
  }
}

QColor Blend(QColor a, QColor b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

void RenderGrid(const Graph& g, const Mapping& m, QPainter& painter) {
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  const QColor major = ToQColor(g.grid_color);
  // Fine grid lines are halfway between grid and background: 0xC0C0C0 on white gives 0xDFDFDF.
  const QColor minor = Blend(major, ToQColor(g.plot_background));
  auto draw = [&](AxisId id, bool vertical) {
    const Axis& axis = GetAxis(g, id);
    if (!axis.grid && !axis.fine_grid) return;
    // Asks for about one division per 90 pixels across or 40 down, so 450 pixels of width ask for
    // 5. AxisTextLayout and RenderAxisLabels use the same divisors; changing them in one place
    // only would put grid lines, tick marks and labels at different values.
    const int target = vertical ? area.width() / 90 : area.height() / 40;
    const Range range = vertical ? m.x : m.y[static_cast<int>(id)];
    for (const Tick& t : AxisTicks(axis, range, target)) {
      // The two switches are independent: an axis with only fine_grid set shows its minor lines
      // without the major ones.
      if ((t.major && !axis.grid) || (!t.major && !axis.fine_grid)) continue;
      painter.setPen(QPen(t.major ? major : minor, 1, t.major ? Qt::SolidLine : Qt::DotLine));
      if (vertical) {
        const double x = m.XToPixel(t.value);
        // QRect::bottom() is the last pixel row inside the area, so one is added to reach its
        // lower edge; right() needs the same below.
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom() + 1));
      } else {
        const double y = m.YToPixel(id, t.value);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right() + 1, y));
      }
    }
  };
  draw(AxisId::x, true);
  draw(AxisId::left_y, false);
  if (g.right_axis_visible) draw(AxisId::right_y, false);
}

// Where the texts around the plot area go: the title, the X labels centred
// under their ticks but moved inwards where they would pass the control's
// edge, the X name under them, the Y labels beside their ticks and the Y
// names turned along the control's edges.
struct AxisText {
  QRectF box;       // the text's own extent
  QString text;
  int flags = Qt::AlignLeft | Qt::AlignTop;
  int turn = 0;     // degrees: -90 up the left edge, 90 down the right one
};

// Only measures and places, without painting. The metrics must belong to the font the texts are
// shown in, otherwise the boxes do not fit them.
std::vector<AxisText> AxisTextLayout(const Graph& g, const Mapping& m, const QFontMetrics& fm) {
  std::vector<AxisText> texts;
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  const double line = fm.height();
  if (!g.title.empty()) {
    const QString title = QString::fromStdString(g.title);
    const double w = fm.horizontalAdvance(title);
    texts.push_back({QRectF((g.width - w) / 2.0, 2, w, line), title});
  }
  const Axis& xa = GetAxis(g, AxisId::x);
  int label_rows = 1;
  if (xa.labels_visible) {
    for (const Tick& t : AxisTicks(xa, m.x, area.width() / 90)) {
      if (!t.major) continue;
      const QString text = QString::fromStdString(t.label);
      const QStringList lines = text.split('\n');
      // The tallest label decides how far down the X name moves, as labels can have several lines.
      label_rows = std::max<int>(label_rows, static_cast<int>(lines.size()));
      double width = 0.0;
      for (const QString& l : lines) width = std::max<double>(width, fm.horizontalAdvance(l));
      // A 60 pixel label for a tick at 390 in a 400 pixel control would start at 360 and is moved
      // to 340. The inner max keeps the upper bound from dropping below 0 when a label is wider
      // than the control, since std::clamp requires ordered bounds.
      const double left = std::clamp(m.XToPixel(t.value) - width / 2.0, 0.0, std::max(0.0, g.width - width));
      texts.push_back({QRectF(left, area.bottom() + 2 + kTickLength, width, line * lines.size()), text,
                       Qt::AlignHCenter | Qt::AlignTop});
    }
  }
  if (!xa.name.empty()) {
    const QString name = QString::fromStdString(xa.name);
    const double w = fm.horizontalAdvance(name);
    // With the area's bottom at 250, a line height of 14 and two-line labels the name starts at
    // 250 + 4 + 4 + 28 = 286; hidden labels take no room.
    const double top = area.bottom() + 4 + kTickLength + (xa.labels_visible ? line * label_rows : 0);
    texts.push_back({QRectF(area.left() + (area.width() - w) / 2.0, top, w, line), name});
  }
  auto y_texts = [&](AxisId id, bool right) {
    const Axis& ya = GetAxis(g, id);
    if (ya.labels_visible) {
      const double edge = right ? area.right() + 1 : area.left();
      for (const Tick& t : AxisTicks(ya, m.y[static_cast<int>(id)], area.height() / 40)) {
        if (!t.major) continue;
        const QString text = QString::fromStdString(t.label);
        const double w = fm.horizontalAdvance(text);
        // Left labels end 2 pixels before the tick mark, whatever their width: an edge at 60 and a
        // text 30 wide give 60 - 4 - 2 - 30 = 24.
        const double left = right ? edge + kTickLength + 2 : edge - kTickLength - 2 - w;
        texts.push_back({QRectF(left, m.YToPixel(id, t.value) - line / 2.0, w, line), text});
      }
    }
    if (!ya.name.empty()) {
      const QString name = QString::fromStdString(ya.name);
      const double w = fm.horizontalAdvance(name);
      const double left = right ? g.width - line : 0.0;
      // The box is the extent on the screen after turning, so it is one line wide and as tall as
      // the text is long.
      texts.push_back({QRectF(left, area.center().y() - w / 2.0, line, w), name, Qt::AlignLeft | Qt::AlignTop,
                       right ? 90 : -90});
    }
  };
  y_texts(AxisId::left_y, false);
  if (g.right_axis_visible) y_texts(AxisId::right_y, true);
  return texts;
}

// Draws the tick marks itself and takes the texts from AxisTextLayout, measured with the painter's
// current font. It must run without the plot area's clip, as all of this lies outside the area.
void RenderAxisLabels(const Graph& g, const Mapping& m, QPainter& painter) {
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  painter.setPen(ToQColor(g.label_color));
  const Axis& xa = GetAxis(g, AxisId::x);
  if (xa.labels_visible)
    for (const Tick& t : AxisTicks(xa, m.x, area.width() / 90)) {
      if (!t.major) continue;
      const double x = m.XToPixel(t.value);
      painter.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 1 + kTickLength));
    }
  for (const AxisId id : {AxisId::left_y, AxisId::right_y}) {
    const bool right = id == AxisId::right_y;
    if ((right && !g.right_axis_visible) || !GetAxis(g, id).labels_visible) continue;
    const double edge = right ? area.right() + 1 : area.left();
    for (const Tick& t : AxisTicks(GetAxis(g, id), m.y[static_cast<int>(id)], area.height() / 40)) {
      if (!t.major) continue;
      const double y = m.YToPixel(id, t.value);
      painter.drawLine(QPointF(edge, y), QPointF(edge + (right ? kTickLength : -kTickLength), y));
    }
  }
  for (const AxisText& t : AxisTextLayout(g, m, painter.fontMetrics())) {
    if (t.turn == 0) {
      painter.drawText(t.box, t.flags | Qt::TextDontClip, t.text);
      continue;
    }
    painter.save();
    // Turning about the box's centre needs the origin there first. The rectangle then has width
    // and height swapped: a box 14 wide and 80 high is drawn as 80 by 14 from (-40, -7), and the
    // rotation brings it back onto the box.
    painter.translate(t.box.center());
    painter.rotate(t.turn);
    painter.drawText(QRectF(-t.box.height() / 2.0, -t.box.width() / 2.0, t.box.height(), t.box.width()),
                     Qt::AlignCenter | Qt::TextDontClip, t.text);
    painter.restore();
  }
}

void RenderCursors(const Graph& g, const Mapping& m, QPainter& painter) {
  const QRectF area(m.area.left, m.area.top, m.area.width, m.area.height);
  for (const Cursor& c : g.cursors) {
    const Plot* on = c.plot_handle != -1 ? FindPlot(g, c.plot_handle) : nullptr;
    // A cursor on a plot has its y in the units of that plot's Y axis; a free cursor, or one whose
    // plot is not found, is read against the left axis.
    const AxisId axis = on != nullptr ? on->y_axis : AxisId::left_y;
    const QPointF at = ToPixel(m, axis, c.x, c.y);
    if (!Finite(at)) continue;
    const QColor color = c.enabled ? ToQColor(c.color) : QColor(Qt::gray);
    painter.setPen(QPen(color, 1));
    const bool vertical = c.cross_hair == kLongCross || c.cross_hair == kVerticalLine;
    const bool horizontal = c.cross_hair == kLongCross || c.cross_hair == kHorizontalLine;
    if (vertical) painter.drawLine(QPointF(at.x(), area.top()), QPointF(at.x(), area.bottom()));
    if (horizontal) painter.drawLine(QPointF(area.left(), at.y()), QPointF(area.right(), at.y()));
    if (c.cross_hair == kShortCross) {
      painter.drawLine(at - QPointF(10, 0), at + QPointF(10, 0));
      painter.drawLine(at - QPointF(0, 10), at + QPointF(0, 10));
    }
    DrawPointStyle(painter, at, c.point_style, color);
  }
}

}  // namespace

// The masks drop the bit that marks kTransparent, which would therefore come out as black; fill
// and text background colours are compared with kTransparent before they are converted.
QColor ToQColor(Rgb rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

Qt::PenStyle ToPenStyle(int line_style) {
  switch (line_style) {
    case kDash: return Qt::DashLine;
    case kDot: return Qt::DotLine;
    case kDashDot: return Qt::DashDotLine;
    case kDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// Leaves the painter with a pen of its own and no brush, so callers set their pen again before
// drawing anything else.
void DrawPointStyle(QPainter& painter, QPointF at, int style, const QColor& color) {
  constexpr double r = 3.0;
  const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
  QPen pen(color, 1);
  const bool dotted = style == kDottedEmptySquare || style == kDottedSolidSquare || style == kDottedSolidCircle ||
                      style == kDottedEmptyCircle;
  if (dotted) pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  auto cross = [&](double s) {
    painter.drawLine(at - QPointF(s, 0), at + QPointF(s, 0));
    painter.drawLine(at - QPointF(0, s), at + QPointF(0, s));
  };
  auto ex = [&](double s) {
    painter.drawLine(at - QPointF(s, s), at + QPointF(s, s));
    painter.drawLine(at + QPointF(-s, s), at + QPointF(s, -s));
  };
  // The tips lie 4 pixels from the centre, one more than the half side of the squares.
  QPolygonF diamond({at + QPointF(0, -r - 1), at + QPointF(r + 1, 0), at + QPointF(0, r + 1), at + QPointF(-r - 1, 0)});
  QPolygonF triangle({at + QPointF(0, -r - 1), at + QPointF(r + 1, r), at + QPointF(-r - 1, r)});
  switch (style) {
    case kEmptySquare: case kDottedEmptySquare: painter.drawRect(box); break;
    case kSolidSquare: case kDottedSolidSquare: painter.fillRect(box, color); painter.drawRect(box); break;
    // The diagonal arms are shortened to 2.1 pixels each way, about 3 along the diagonal, to match
    // the straight ones.
    case kAsterisk: cross(r); ex(r * 0.7); break;
    case kSolidDiamond: painter.setBrush(color); painter.drawPolygon(diamond); break;
    case kEmptyDiamond: painter.drawPolygon(diamond); break;
    case kEmptySquareWithX: painter.drawRect(box); ex(r); break;
    case kEmptySquareWithCross: painter.drawRect(box); cross(r); break;
    case kBoldX: painter.setPen(QPen(color, 2)); ex(r); break;
    case kSmallSolidSquare: painter.fillRect(QRectF(at.x() - 1.5, at.y() - 1.5, 3, 3), color); break;
    case kSimpleDot: painter.fillRect(QRectF(at.x() - 0.5, at.y() - 0.5, 1, 1), color); break;
    case kEmptyCircle: case kDottedEmptyCircle: painter.drawEllipse(at, r, r); break;
    case kSolidCircle: case kDottedSolidCircle: painter.setBrush(color); painter.drawEllipse(at, r, r); break;
    case kBoldCross: painter.setPen(QPen(color, 2)); cross(r); break;
    case kCross: cross(r); break;
    case kSmallCross: cross(r / 2); break;
    case kX: ex(r); break;
    case kSmallX: ex(r / 2); break;
    case kEmptyTriangle: painter.drawPolygon(triangle); break;
    case kSolidTriangle: painter.setBrush(color); painter.drawPolygon(triangle); break;
    default: break;  // kNoPoint and unknown codes draw nothing
  }
  // Solid styles set a brush; without this reset the next outline drawn would be filled as well.
  painter.setBrush(Qt::NoBrush);
}

void RenderPlot(const Graph& g, const Mapping& m, const Plot& p, QPainter& painter) {
  (void)g;
  if (p.kind != PlotKind::xy && p.kind != PlotKind::waveform) {
    RenderAnnotation(m, p, painter);
    return;
  }
  const std::size_t n = PointCount(p);
  // A 400 pixel wide area needs more than 800 visible points for the envelope. A plot of 5000
  // points zoomed in to 300 is still reduced to be counted, then drawn by RenderSparse. At least
  // one column is kept for an area without width.
  const int columns = std::max(1, m.area.width);
  // Cheap test first: only a plot with more points than twice the columns
  // can profit from the envelope; its visible count decides.
  if (n > static_cast<std::size_t>(2 * columns)) {
    Envelope env;
    ReduceToColumns(p, m.x.min, m.x.max, m.x_log, columns, env);
    if (env.visible_points > static_cast<std::size_t>(2 * columns)) {
      RenderEnvelope(m, p, env, painter);
      return;
    }
  }
  RenderSparse(m, p, painter);
}

// Paints from back to front: frame, background, grid, plots in the order of g.plots, then cursors
// on top of them. Later plots cover earlier ones.
void RenderGraph(const Graph& g, QPainter& painter) {
  const Mapping m = MakeMapping(g);
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  painter.fillRect(QRect(0, 0, g.width, g.height), ToQColor(g.frame_color));
  painter.fillRect(area, ToQColor(g.plot_background));
  RenderGrid(g, m, painter);
  painter.save();
  // Only plots and cursors are clipped; the restore below lifts the clip again, because tick marks
  // and labels lie outside the area.
  painter.setClipRect(area);
  for (const Plot& p : g.plots) RenderPlot(g, m, p, painter);
  RenderCursors(g, m, painter);
  painter.restore();
  painter.setPen(ToQColor(g.label_color));
  // The border is drawn over the finished plots, so a brush would fill the area and hide them.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  RenderAxisLabels(g, m, painter);
}

QImage RenderGraphImage(const Graph& g) {
  // A QImage without width or height is null and cannot be painted on, so both are at least 1.
  QImage image(std::max(1, g.width), std::max(1, g.height), QImage::Format_RGB32);
  QPainter painter(&image);
  RenderGraph(g, painter);
  // Ends painting before the image is handed out, as the painter still refers to it.
  painter.end();
  return image;
}

// Lists the texts with their box, text colour, the colour beneath them and the rectangle that
// bounds them: the whole control for axis texts, the plot area for annotations. The legend is not
// included.
std::vector<ShownText> ShownTexts(const Graph& g, const QFont& font) {
  std::vector<ShownText> shown;
  const Mapping m = MakeMapping(g);
  const QRectF area(m.area.left, m.area.top, m.area.width, m.area.height);
  const QRectF control(0, 0, g.width, g.height);
  for (const AxisText& t : AxisTextLayout(g, m, QFontMetrics(font)))
    shown.push_back({t.box, ToQColor(g.label_color), ToQColor(g.frame_color), control, t.text.toStdString()});
  for (const Plot& p : g.plots) {
    if (p.kind != PlotKind::text) continue;
    const QPointF at = ToPixel(m, p.y_axis, p.xs[0], p.ys[0]);
    // Only the anchor decides: a text that starts inside the area and runs past its edge is still
    // listed, with its full box.
    if (!Finite(at) || !area.contains(at)) continue;   // not on the plot area: not shown at all
    const QColor under = ToQColor(p.text_background != kTransparent ? p.text_background : g.plot_background);
    shown.push_back({AnnotationBox(p, at, QFontMetricsF(AnnotationFont(p, font))), ToQColor(p.look.color), under,
                     area, p.text});
  }
  return shown;
}

// Measures through a temporary Plot so that the result comes from the same code as the drawn box.
// Its font_size stays 0, so the size is that of the passed font.
QSizeF AnnotationSize(const std::string& text, const std::string& family, const QFont& font) {
  Plot p;
  p.text = text;
  p.font = family;
  return AnnotationBox(p, QPointF(0, 0), QFontMetricsF(AnnotationFont(p, font))).size();
}

// Positions are relative to the legend's own corner, and plots with in_legend off take no row.
// With a line height of 14 the rows start at 4, 20 and 36, and texts start at x = 4 + 24 + 4 = 32.
std::vector<LegendEntry> LegendLayout(const Graph& g, const QFontMetrics& metrics) {
  std::vector<LegendEntry> entries;
  int y = kLegendPad;
  for (const Plot& p : g.plots) {
    if (!p.look.in_legend) continue;
    // The minimum of 40 leaves a usable text box even for an empty legend text.
    const int w = std::max(40, metrics.horizontalAdvance(QString::fromStdString(p.look.legend_text)) + 4);
    entries.push_back({p.handle, QRect(kLegendPad + kLegendSample + 4, y, w, metrics.height())});
    y += metrics.height() + 2;
  }
  return entries;
}

QSize LegendSize(const Graph& g, const QFontMetrics& metrics) {
  int w = 0, h = kLegendPad;
  for (const LegendEntry& e : LegendLayout(g, metrics)) {
    // QRect's right() and bottom() name the last pixel inside, hence the added 1. One entry 40
    // wide and 14 high gives 76 by 22; without entries 4 by 8 remains.
    w = std::max(w, e.text_rect.right() + 1);
    h = e.text_rect.bottom() + 1;
  }
  return {w + kLegendPad, h + kLegendPad};
}

void RenderLegend(const Graph& g, QPainter& painter, QPoint origin) {
  const QFontMetrics fm = painter.fontMetrics();
  const QSize size = LegendSize(g, fm);
  painter.save();
  painter.translate(origin);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setPen(Qt::darkGray);
  // drawRect paints its right and bottom lines one pixel beyond the given size, so the rectangle
  // is shrunk to keep the border on the white ground.
  painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
  for (const LegendEntry& e : LegendLayout(g, fm)) {
    // The handles were just taken from g.plots by LegendLayout, so the result is used without a
    // null test.
    const Plot* p = FindPlot(g, e.plot_handle);
    // The integer centre is moved to the middle of its pixel row, so the sample line and point
    // style line up with the text.
    const double y = e.text_rect.center().y() + 0.5;
    painter.setPen(PlotPen(*p));
    if (p->kind != PlotKind::point && p->kind != PlotKind::text && p->look.plot_style != kScatter)
      painter.drawLine(QPointF(kLegendPad, y), QPointF(kLegendPad + kLegendSample, y));
    if (DrawsPoints(*p))
      DrawPointStyle(painter, QPointF(kLegendPad + kLegendSample / 2.0, y), p->look.point_style, ToQColor(p->look.color));
    // The samples have left the plot's colour in the pen, so it is set again for the text.
    painter.setPen(Qt::black);
    painter.drawText(e.text_rect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(p->look.legend_text));
  }
  painter.restore();
}

}  // namespace ui_graph
