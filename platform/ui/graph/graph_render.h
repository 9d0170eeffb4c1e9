// Drawing of a graph model with QPainter: frame, plot area, grids, labels,
// plots (large ones through the per-column min/max envelope), cursors and
// the legend.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <string>
#include <vector>

#include "platform/ui/graph/graph_model.h"

namespace ui_graph {

QColor ToQColor(Rgb rgb);
Qt::PenStyle ToPenStyle(int line_style);

// Draws the whole control (without an outside legend) into control
// coordinates 0 .. g.width, 0 .. g.height.
void RenderGraph(const Graph& g, QPainter& painter);
QImage RenderGraphImage(const Graph& g);

// Draws one plot clipped to the plot area (used by RenderGraph).
void RenderPlot(const Graph& g, const Mapping& m, const Plot& p, QPainter& painter);
void DrawPointStyle(QPainter& painter, QPointF at, int point_style, const QColor& color);

// Every text the graph shows, for a look at what a person can read: its
// extent in control coordinates, its colour, the colour under it and the
// area it is drawn into (the control for the axis texts, the plot area for
// text annotations, which the plot area clips).
struct ShownText {
  QRectF box;
  QColor color;
  QColor background;
  QRectF room;
  std::string text;
};
std::vector<ShownText> ShownTexts(const Graph& g, const QFont& font);
// The extent a text annotation of `text` in `family` (empty: the control's
// own) takes on a control whose font is `font`, as it is drawn.
QSizeF AnnotationSize(const std::string& text, const std::string& family, const QFont& font);

// Legend: one entry per plot shown in it, a sample of its line and its text.
struct LegendEntry {
  int plot_handle = 0;
  QRect text_rect;  // relative to the legend's top left corner
};
std::vector<LegendEntry> LegendLayout(const Graph& g, const QFontMetrics& metrics);
QSize LegendSize(const Graph& g, const QFontMetrics& metrics);
void RenderLegend(const Graph& g, QPainter& painter, QPoint origin);

}  // namespace ui_graph
