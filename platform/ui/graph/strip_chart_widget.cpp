/*
 * Draws a strip chart with a QPainter, in the same way for the widget on the screen and for an
 * image. One mapping from point numbers and values to pixels is worked out first and shared by
 * grid, traces and marks, so that they line up. Backgrounds and grid are painted first, then the
 * traces and marks clipped to the plot area, and the frame last, over their ends. The widget owns
 * the chart state; a resize writes the new size into it for the next paint to use.
 */
#include "platform/ui/graph/strip_chart_widget.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "platform/ui/graph/graph_labels.h"
#include "platform/ui/graph/graph_render.h"

namespace ui_graph {
namespace {

struct StripMapping {
  Rect area;
  Range y;
  std::int64_t first = 0;
  double step_px = 1.0;  // pixels between points
  double X(std::int64_t point) const { return area.left + static_cast<double>(point - first) * step_px; }
  // Screen Y grows downwards, so y.max lies at the top: with a range of 0 to 10 on 200 pixels, 7.5
  // is drawn 50 pixels below the top.
  double Y(double v) const { return area.top + (y.max - v) / (y.max - y.min) * area.height; }
};

void RenderStripGrid(const StripChart& s, const StripMapping& m, QPainter& painter) {
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  const QFontMetrics fm = painter.fontMetrics();
  for (const Tick& t : AxisTicks(s.y_axis, m.y, area.height() / 40)) {
    if (!t.major) continue;
    const double y = m.Y(t.value);
    if (s.y_axis.grid) {
      painter.setPen(QPen(ToQColor(s.grid_color), 1, Qt::DotLine));
      painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    if (s.y_axis.labels_visible) {
      painter.setPen(ToQColor(s.label_color));
      painter.drawText(QRectF(0, y - fm.height(), area.left() - 4, fm.height() * 2), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromStdString(t.label));
    }
  }
  if (s.x_axis.labels_visible) {
    // The X labels show the X of the oldest and the newest point on screen.
    painter.setPen(ToQColor(s.label_color));
    const double left = s.x0 + s.dx * static_cast<double>(m.first);
    // This is the X of the last place on the screen, also while the chart is still filling: with
    // x0 0, dx 0.5 and 100 points it is 49.5.
    const double right = left + s.dx * (s.points_per_screen - 1);
    const QRect row(area.left(), area.bottom() + 3, area.width(), fm.height());
    const std::vector<std::string> labels = AxisValueLabels(s.x_axis, {left, right});
    painter.drawText(row, Qt::AlignLeft, QString::fromStdString(labels[0]));
    painter.drawText(row, Qt::AlignRight, QString::fromStdString(labels[1]));
  }
}

}  // namespace

void RenderStripChart(const StripChart& s, QPainter& painter) {
  StripMapping m;
  m.area = StripPlotArea(s);
  m.y = StripYRange(s);
  m.first = StripFirstVisible(s);
  // 100 points have 99 gaps between them, so the first and last place fall on the two edges of the
  // area.
  m.step_px = static_cast<double>(m.area.width) / std::max(1, s.points_per_screen - 1);
  const QRect area(m.area.left, m.area.top, m.area.width, m.area.height);
  painter.fillRect(QRect(0, 0, s.width, s.height), ToQColor(s.frame_color));
  painter.fillRect(area, ToQColor(s.plot_background));
  RenderStripGrid(s, m, painter);
  painter.save();
  painter.setClipRect(area);
  const std::int64_t n = StripVisiblePoints(s);
  for (std::size_t t = 0; t < s.traces.size(); ++t) {
    const StripTrace& trace = s.traces[t];
    if (!trace.visible) continue;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(n));
    // Values far outside a manual range are held at 100000 pixels either way; the clip hides them
    // all the same.
    for (std::int64_t k = 0; k < n; ++k)
      line.append(QPointF(m.X(m.first + k), std::clamp(m.Y(StripValue(s, static_cast<int>(t), k)), -1e5, 1e5)));
    painter.setPen(QPen(ToQColor(trace.color), std::max(1, trace.line_width), ToPenStyle(trace.line_style)));
    painter.drawPolyline(line);
  }
  for (const StripMark& mark : s.marks) {
    const double x = m.X(mark.position);
    painter.setPen(ToQColor(mark.color));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.drawText(QPointF(x + 2, area.top() + painter.fontMetrics().ascent()), QString::fromStdString(mark.text));
  }
  painter.restore();
  painter.setPen(ToQColor(s.label_color));
  painter.drawRect(area);
}

QImage RenderStripChartImage(const StripChart& s) {
  QImage image(std::max(1, s.width), std::max(1, s.height), QImage::Format_RGB32);
  QPainter painter(&image);
  RenderStripChart(s, painter);
  painter.end();
  return image;
}

StripChartWidget::StripChartWidget(QWidget* parent) : QWidget(parent) {
  // Painting starts by filling the widget with the frame colour, so Qt need not erase the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  ConfigureStripChart(chart_, 1, 100);
}

void StripChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  RenderStripChart(chart_, painter);
}

void StripChartWidget::resizeEvent(QResizeEvent* event) {
  chart_.width = width();
  chart_.height = height();
  QWidget::resizeEvent(event);
}

}  // namespace ui_graph
