// The graph control on the screen: shows a Graph, moves cursors with the
// mouse and the arrow keys, zooms and pans, lets the user rename plots in the
// legend, and reports everything through one plain callback with the event
// numbers of graph_model.h.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/ui/graph/graph_model.h"

namespace ui_graph {

struct GraphEvent {
  int event = 0;
  int data1 = 0;  // mouse events: vertical pointer position on the panel
  int data2 = 0;  // mouse events: horizontal pointer position on the panel
  bool shift = false;
  bool ctrl = false;
};
// Returns non-zero to swallow the event: the control then skips its own
// handling of it (moving a cursor, zooming, key moves).
using GraphEventHandler = std::function<int(const GraphEvent&)>;

enum class DrawMode { immediate, delayed, none };

class LegendView;

// Pointer shapes by the codes the program uses; unknown codes give the arrow.
Qt::CursorShape PointerShapeFromCode(int code);

class GraphWidget : public QWidget {
  Q_OBJECT

 public:
  explicit GraphWidget(QWidget* parent = nullptr);
  ~GraphWidget() override;

  Graph& model() { return graph_; }
  const Graph& model() const { return graph_; }
  void SetEventHandler(GraphEventHandler handler) { handler_ = std::move(handler); }

  // Call after changing the model: redraws now, at the next paint, or not
  // at all (the layer's refresh then draws). With auto refresh off only
  // Refresh() draws; it schedules one paint, however often it is called
  // before the user-interface thread next draws.
  void ModelChanged(DrawMode mode = DrawMode::delayed);
  void Refresh();
  void SetAutoRefresh(bool on) { auto_refresh_ = on; }
  bool AutoRefresh() const { return auto_refresh_; }
  // False while a change of the model waits for Refresh(): what the screen
  // shows is older than the model.
  bool ShowsModel() const { return !unshown_change_; }
  void SetPointerShape(int code);

  // Delivers an event to the handler as the user's action would.
  int Emit(int event, int data1, int data2, Qt::KeyboardModifiers modifiers);
  QPoint PanelPosition(QPoint local) const;
  void LegendTextEdited(int plot_handle, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum class Drag { none, cursor, zoom_box, pan };
  int MouseEvent(int event, QMouseEvent* e);
  void GrabCursor(QPointF at);
  void MoveActiveCursor(QPointF at);
  void ApplyZoomBox(QRectF box);
  void ZoomAround(QPointF at, double factor);
  void PanBy(QPointF delta);
  void SetRangesFromPixels(QRectF box);
  void PlaceLegend();
  void MeasureLabelsInFont();

  Graph graph_;
  GraphEventHandler handler_;
  bool auto_refresh_ = true;
  bool unshown_change_ = false;
  Drag drag_ = Drag::none;
  QPointF drag_start_;
  QPointF drag_last_;
  QPointer<LegendView> legend_;
};

// Shows a graph's legend; a sibling of the graph on its panel so that it can
// stand beside the graph, or a child of the graph when it has no parent.
class LegendView : public QWidget {
  Q_OBJECT

 public:
  explicit LegendView(GraphWidget* graph, QWidget* parent);
  void Relayout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  GraphWidget* graph_;
};

}  // namespace ui_graph
