// The strip chart control on the screen.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/ui/graph/strip_chart.h"

namespace ui_graph {

void RenderStripChart(const StripChart& s, QPainter& painter);
QImage RenderStripChartImage(const StripChart& s);

class StripChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StripChartWidget(QWidget* parent = nullptr);
  StripChart& model() { return chart_; }
  const StripChart& model() const { return chart_; }
  // Call after changing the model; the chart redraws at the next paint.
  void ModelChanged() { update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  StripChart chart_;
};

}  // namespace ui_graph
