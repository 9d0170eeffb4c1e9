/*
 * Keeps a graph model on screen and turns mouse and key input into changes of that model. Input
 * goes to the event handler first; presses and keys it does not swallow then move a cursor, zoom
 * or pan, and the result is reported as a further event. A press sets the drag state, moves act on
 * it, and the release clears it. Zooming and panning both work by choosing a pixel box and making
 * the axis values at its corners the new ranges. The legend is a separate widget, so each change
 * of model, size, position or visibility has to place it again.
 */
#include "platform/ui/graph/graph_widget.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/graph/graph_render.h"

namespace ui_graph {
namespace {

constexpr double kCursorGrabDistance = 8.0;  // pixels
constexpr double kKeyStep = 0.01;            // free cursor step, fraction of the range
constexpr double kMinZoomBox = 4.0;          // pixels; smaller boxes count as clicks

int KeyCodeOf(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_PageDown: return kKeyPageDown;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_End: return kKeyEnd;
    // The window's own keys (a new segment, the demo switch) must reach it
    // while a graph has the focus.
    case Qt::Key_Backspace: return kKeyBackspace;
    case Qt::Key_Tab: return kKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyEnter;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    default: break;
  }
  // Function keys lie 256 apart: F1 gives kKeyF1 and F3 gives kKeyF1 + 512.
  if (e.key() >= Qt::Key_F1 && e.key() <= Qt::Key_F12) return kKeyF1 + ((e.key() - Qt::Key_F1) << 8);
  // A key without text, such as Shift alone, gives 0; otherwise the first UTF-16 unit is the code.
  const QString text = e.text();
  return text.isEmpty() ? 0 : static_cast<int>(text.at(0).unicode());
}

bool InsideArea(const Graph& g, QPointF at) {
  double x = 0, y = 0;
  return PointToCoords(g, at.x(), at.y(), AxisId::left_y, x, y);
}

// The data plot after (or before) a given one, for moving a snapped cursor
// from curve to curve with the up and down keys.
int NeighbourPlot(const Graph& g, int handle, int direction) {
  // Steps with wrap-around, skipping plots that are not curves. Adding n keeps the remainder from
  // going negative: with 3 plots, going back from index 0 gives (0 - 1 + 3) % 3 = 2. The last of
  // the n steps returns to the start, so a lone curve is its own neighbour.
  const int n = static_cast<int>(g.plots.size());
  int i = PlotOrdinal(g, handle);
  for (int k = 0; k < n && i >= 0; ++k) {
    i = (i + direction + n) % n;
    const Plot& p = g.plots[static_cast<std::size_t>(i)];
    if (p.kind == PlotKind::xy || p.kind == PlotKind::waveform) return p.handle;
  }
  return -1;
}

}  // namespace

Qt::CursorShape PointerShapeFromCode(int code) {
  switch (code) {
    case 1: return Qt::WaitCursor;
    case 2: return Qt::IBeamCursor;
    case 12: return Qt::CrossCursor;
    case 13: return Qt::SizeVerCursor;
    case 14: return Qt::SizeFDiagCursor;
    case 15: return Qt::SizeAllCursor;
    case 16: return Qt::PointingHandCursor;
    case 19: return Qt::SizeHorCursor;
    case 28: return Qt::OpenHandCursor;
    default: return Qt::ArrowCursor;
  }
}

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt reports moves only while a button is held, and the handler would miss
  // plain pointer movement.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background before a paint, so RenderGraph has to cover the whole
  // control.
  setAttribute(Qt::WA_OpaquePaintEvent);
  graph_.width = width();
  graph_.height = height();
  MeasureLabelsInFont();
}

// The plot area makes room for the Y labels in the font they are drawn in.
void GraphWidget::MeasureLabelsInFont() {
  const QFontMetricsF metrics(font());
  // The metrics are captured by value because the model keeps this function after the method
  // returns. They do not follow the font, which is why changeEvent measures again.
  graph_.text_width = [metrics](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  graph_.text_height = static_cast<int>(std::ceil(metrics.height()));
}

void GraphWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) MeasureLabelsInFont();
  QWidget::changeEvent(event);
}

GraphWidget::~GraphWidget() {
  // A legend beside the graph belongs to the panel; it goes with the graph.
  if (legend_ != nullptr && legend_->parent() != this) delete legend_.data();
}

void GraphWidget::ModelChanged(DrawMode mode) {
  // The legend is placed even when nothing is to be drawn, so its size and position follow the
  // model at once.
  PlaceLegend();
  if (!auto_refresh_ || mode == DrawMode::none) {
    unshown_change_ = true;
    return;
  }
  unshown_change_ = false;
  if (mode == DrawMode::immediate) {
    repaint();
    if (legend_ != nullptr) legend_->repaint();
  } else {
    update();
    if (legend_ != nullptr) legend_->update();
  }
}

// A display draws a graph row by row and refreshes after each row: the
// paint is scheduled, not done now, so all the refreshes of one redraw
// become one paint when the user-interface thread next draws.
void GraphWidget::Refresh() {
  unshown_change_ = false;
  PlaceLegend();
  update();
  if (legend_ != nullptr) legend_->update();
}

void GraphWidget::SetPointerShape(int code) { setCursor(PointerShapeFromCode(code)); }

QPoint GraphWidget::PanelPosition(QPoint local) const {
  return parentWidget() != nullptr ? mapToParent(local) : local;
}

int GraphWidget::Emit(int event, int data1, int data2, Qt::KeyboardModifiers modifiers) {
  // Without a handler the answer is 0, not swallowed, so the control's own handling goes on.
  if (!handler_) return 0;
  return handler_(GraphEvent{event, data1, data2, (modifiers & Qt::ShiftModifier) != 0,
                             (modifiers & Qt::ControlModifier) != 0});
}

int GraphWidget::MouseEvent(int event, QMouseEvent* e) {
  const QPoint at = PanelPosition(e->position().toPoint());
  // The vertical position goes first: a pointer at x 5, y 7 in a graph at x 100, y 50 on its panel
  // gives data1 57 and data2 105.
  return Emit(event, at.y(), at.x(), e->modifiers());
}

void GraphWidget::paintEvent(QPaintEvent*) {
  // Any paint shows the current model, even one Qt asks for while auto refresh is off, so nothing
  // is left waiting.
  unshown_change_ = false;
  QPainter painter(this);
  RenderGraph(graph_, painter);
  // The zoom box is not part of the model; the next paint without a zoom drag removes it.
  if (drag_ == Drag::zoom_box) {
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(drag_start_, drag_last_).normalized());
  }
}

void GraphWidget::resizeEvent(QResizeEvent* event) {
  // The model's size must be set before PlaceLegend, whose default position is worked out from the
  // plot area.
  graph_.width = width();
  graph_.height = height();
  PlaceLegend();
  QWidget::resizeEvent(event);
}

void GraphWidget::moveEvent(QMoveEvent* event) {
  // A legend on the panel does not move along with the graph by itself.
  PlaceLegend();
  QWidget::moveEvent(event);
}

void GraphWidget::showEvent(QShowEvent* event) {
  PlaceLegend();
  QWidget::showEvent(event);
}

void GraphWidget::hideEvent(QHideEvent* event) {
  // Hiding the graph does not hide a sibling; showEvent brings the legend back through
  // PlaceLegend.
  if (legend_ != nullptr) legend_->hide();
  QWidget::hideEvent(event);
}

void GraphWidget::PlaceLegend() {
  if (!graph_.legend.visible) {
    if (legend_ != nullptr) legend_->hide();
    return;
  }
  QWidget* host = parentWidget() != nullptr ? parentWidget() : this;
  // A graph that has been given another parent needs a new legend on the new host.
  if (legend_ == nullptr || legend_->parentWidget() != host) {
    if (legend_ != nullptr) delete legend_.data();
    legend_ = new LegendView(this, host);  // owned by its parent widget
  }
  legend_->Relayout();
  // A legend on the panel must not appear while its graph is hidden. One that is a child can be
  // shown at any time, as it is seen only with its parent.
  if (isVisible() || host == this) legend_->show();
}

void GraphWidget::LegendTextEdited(int plot_handle, const QString& text) {
  // The plot is looked up by handle because it may have gone while the editor was open; the edit
  // is then dropped without an event.
  Plot* p = FindPlot(graph_, plot_handle);
  if (p == nullptr) return;
  p->look.legend_text = text.toStdString();
  ModelChanged();
  Emit(kEventLegendChange, plot_handle, kLegendTextEdited, Qt::NoModifier);
}

void GraphWidget::GrabCursor(QPointF at) {
  // The nearest enabled cursor within reach becomes active; otherwise the
  // active cursor jumps to the pointer.
  const Mapping m = MakeMapping(graph_);
  // The limit doubles as the best distance so far, so a cursor exactly 8 pixels away is out of
  // reach and the first of two equally near cursors wins.
  double best = kCursorGrabDistance;
  for (std::size_t i = 0; i < graph_.cursors.size(); ++i) {
    const Cursor& c = graph_.cursors[i];
    if (!c.enabled) continue;
    const Plot* on = c.plot_handle != -1 ? FindPlot(graph_, c.plot_handle) : nullptr;
    const double dx = std::fabs(m.XToPixel(c.x) - at.x());
    // A cursor tied to a plot is measured on that plot's own Y axis, any other on the left one.
    const double dy = std::fabs(m.YToPixel(on != nullptr ? on->y_axis : AxisId::left_y, c.y) - at.y());
    const double d = c.cross_hair == kHorizontalLine ? dy : c.cross_hair == kVerticalLine || c.cross_hair == kLongCross ? std::min(dx, dy) : std::hypot(dx, dy);
    if (d < best) {
      best = d;
      // Cursor numbers start at 1, so index 0 becomes cursor 1.
      graph_.active_cursor = static_cast<int>(i) + 1;
    }
  }
  drag_ = Drag::cursor;
  MoveActiveCursor(at);
}

void GraphWidget::MoveActiveCursor(QPointF at) {
  Cursor* c = FindCursor(graph_, graph_.active_cursor);
  if (c == nullptr || !c->enabled) return;
  double x = 0, y = 0;
  PointToCoords(graph_, at.x(), at.y(), AxisId::left_y, x, y);
  const Range xr = CurrentRange(graph_, AxisId::x), yr = CurrentRange(graph_, AxisId::left_y);
  // Clamping holds the cursor within the current ranges: on an x axis from 0 to 10, a computed 12
  // becomes 10. std::clamp requires that min is not above max.
  SetCursorPosition(graph_, graph_.active_cursor, std::clamp(x, xr.min, xr.max), std::clamp(y, yr.min, yr.max));
  update();
}

// The box may reach beyond the plot area, as it does when zooming out or panning, so the
// conversion is needed for outside points too and its result is not tested. The zoom style limits
// panning as well: with x_only both Y axes keep their ranges.
void GraphWidget::SetRangesFromPixels(QRectF box) {
  const ZoomStyle style = graph_.zoom_style;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (style != ZoomStyle::y_only) {
    PointToCoords(graph_, box.left(), box.top(), AxisId::left_y, x1, y1);
    PointToCoords(graph_, box.right(), box.bottom(), AxisId::left_y, x2, y2);
    SetAxisScaling(graph_, AxisId::x, false, std::min(x1, x2), std::max(x1, x2));
  }
  if (style != ZoomStyle::x_only) {
    for (AxisId id : {AxisId::left_y, AxisId::right_y}) {
      PointToCoords(graph_, box.left(), box.top(), id, x1, y1);
      PointToCoords(graph_, box.right(), box.bottom(), id, x2, y2);
      // Pixel rows grow downwards, so the top edge often has the larger value; min and max put the
      // pair in order.
      SetAxisScaling(graph_, id, false, std::min(y1, y2), std::max(y1, y2));
    }
  }
}

void GraphWidget::ApplyZoomBox(QRectF box) {
  SetRangesFromPixels(box.normalized());
  update();
  Emit(kEventZoom, 0, 0, Qt::NoModifier);
}

// Scales the distance from the point to each edge of the plot area, which keeps the value under
// the pointer in place. With the area from 100 to 300, the pointer at 150 and factor 2, the box
// runs from 50 to 450: twice the range, with the pointer still a quarter of the way across.
void GraphWidget::ZoomAround(QPointF at, double factor) {
  const Rect a = PlotArea(graph_);
  const double left = at.x() - (at.x() - a.left) * factor;
  const double right = at.x() + (a.left + a.width - at.x()) * factor;
  const double top = at.y() - (at.y() - a.top) * factor;
  const double bottom = at.y() + (a.top + a.height - at.y()) * factor;
  ApplyZoomBox(QRectF(QPointF(left, top), QPointF(right, bottom)));
}

void GraphWidget::PanBy(QPointF delta) {
  const Rect a = PlotArea(graph_);
  // The box moves against the pointer so that the curves follow it: a drag 10 pixels to the right
  // takes the ranges from a box 10 pixels further left.
  SetRangesFromPixels(QRectF(a.left - delta.x(), a.top - delta.y(), a.width, a.height));
  update();
}

void GraphWidget::mousePressEvent(QMouseEvent* e) {
  const QPointF at = e->position();
  const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
  if (e->button() == Qt::LeftButton) {
    // A swallowed press leaves drag_ at none, so the moves and the release that follow are only
    // reported.
    if (MouseEvent(kEventLeftClick, e) != 0) return;
    if (ctrl && graph_.zoom_enabled && InsideArea(graph_, at)) {
      drag_ = shift ? Drag::pan : Drag::zoom_box;
      drag_start_ = drag_last_ = at;
    } else if (!graph_.cursors.empty() && InsideArea(graph_, at)) {
      GrabCursor(at);
      Emit(kEventValueChanged, 0, 0, e->modifiers());
    }
  } else if (e->button() == Qt::RightButton) {
    if (MouseEvent(kEventRightClick, e) != 0) return;
    if (ctrl && graph_.zoom_enabled && InsideArea(graph_, at)) ZoomAround(at, 2.0);
  }
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPointF at = e->position();
  // The handler's answer is ignored here and on release; a drag under way cannot be swallowed.
  MouseEvent(kEventMouseMove, e);
  switch (drag_) {
    case Drag::cursor:
      MoveActiveCursor(at);
      Emit(kEventValueChanged, 0, 0, e->modifiers());
      break;
    case Drag::zoom_box:
      drag_last_ = at;
      update();
      break;
    case Drag::pan:
      // The ranges have already moved by the earlier steps, so only the distance since the last
      // move counts.
      PanBy(at - drag_last_);
      drag_last_ = at;
      break;
    case Drag::none:
      break;
  }
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    MouseEvent(kEventRightButtonUp, e);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  MouseEvent(kEventLeftButtonUp, e);
  // The drag ends before any further event goes out, and the next paint no longer draws the zoom
  // box.
  const Drag was = std::exchange(drag_, Drag::none);
  if (was == Drag::cursor) {
    Emit(kEventCommit, 0, 0, e->modifiers());
  } else if (was == Drag::pan) {
    Emit(kEventZoom, 0, 0, e->modifiers());
  } else if (was == Drag::zoom_box) {
    const QRectF box = QRectF(drag_start_, e->position()).normalized();
    // One side of 4 pixels is enough, so a wide, flat box still works for a zoom along x only.
    if (box.width() >= kMinZoomBox || box.height() >= kMinZoomBox) {
      ApplyZoomBox(box);
    } else if (graph_.zoom_style == ZoomStyle::around_point) {
      // A click without a real box halves the ranges around the point pressed.
      ZoomAround(drag_start_, 0.5);
    } else {
      update();
    }
  }
}

void GraphWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  // The base class would treat this as another press; leaving it out keeps a double click from
  // starting a second drag.
  if (e->button() == Qt::LeftButton) MouseEvent(kEventLeftDoubleClick, e);
}

void GraphWidget::keyPressEvent(QKeyEvent* e) {
  const int code = KeyCodeOf(*e);
  if (Emit(kEventKeyPress, code, 0, e->modifiers()) != 0) return;
  const int cursor = graph_.active_cursor;
  // Looked up after the handler has run, since the handler may have changed the cursors.
  Cursor* c = FindCursor(graph_, cursor);
  if (c == nullptr || !c->enabled) {
    // The base class ignores the key, which lets Qt pass it on to the parent.
    QWidget::keyPressEvent(e);
    return;
  }
  int status = kInvalidArgument;
  if (code == kKeyLeft || code == kKeyRight) {
    status = StepCursor(graph_, cursor, code == kKeyRight ? 1 : -1, kKeyStep);
  } else if (code == kKeyUp || code == kKeyDown) {
    const int direction = code == kKeyUp ? -1 : 1;
    if (c->mode == CursorMode::snap && c->plot_handle != -1) {
      // The point index is kept, so the cursor goes to the point of the same number on the
      // neighbouring curve.
      status = SetCursorToPoint(graph_, cursor, NeighbourPlot(graph_, c->plot_handle, direction), c->point_index);
    } else {
      const Range yr = CurrentRange(graph_, AxisId::left_y);
      // Up has direction -1, and the minus sign turns that into a rise: on a range of 0 to 200, up
      // from 50 gives 52.
      status = SetCursorPosition(graph_, cursor, c->x, std::clamp(c->y - direction * kKeyStep * (yr.max - yr.min), yr.min, yr.max));
    }
  } else {
    QWidget::keyPressEvent(e);
    return;
  }
  if (status == kOk) {
    update();
    Emit(kEventValueChanged, 0, 0, e->modifiers());
    // A key step is a complete move, so it commits at once, whereas a drag commits on release.
    Emit(kEventCommit, 0, 0, e->modifiers());
  }
}

LegendView::LegendView(GraphWidget* graph, QWidget* parent) : QWidget(parent), graph_(graph) {}

void LegendView::Relayout() {
  const Graph& g = graph_->model();
  const QSize size = LegendSize(g, fontMetrics());
  QPoint origin;
  // Both coordinates must be non-negative to count; otherwise the legend sits 4 pixels inside the
  // top right corner of the plot area.
  if (g.legend.left >= 0 && g.legend.top >= 0) {
    origin = QPoint(g.legend.left, g.legend.top);
  } else {
    const Rect a = PlotArea(g);
    origin = QPoint(a.left + a.width - size.width() - 4, a.top + 4);
  }
  // The origin so far is relative to the graph, while a sibling is placed in panel coordinates.
  if (parentWidget() != graph_) origin += graph_->pos();
  setGeometry(QRect(origin, size));
  raise();
}

void LegendView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  RenderLegend(graph_->model(), painter, QPoint(0, 0));
}

void LegendView::mouseDoubleClickEvent(QMouseEvent* e) {
  const Graph& g = graph_->model();
  if (!g.legend.editable) return;
  for (const LegendEntry& entry : LegendLayout(g, fontMetrics())) {
    if (!entry.text_rect.contains(e->position().toPoint())) continue;
    const Plot* p = FindPlot(g, entry.plot_handle);
    auto* editor = new QLineEdit(QString::fromStdString(p->look.legend_text), this);  // owned by the legend
    editor->setGeometry(entry.text_rect.adjusted(0, -2, 80, 2));
    // The edit finishes later, so the handle is kept rather than the plot pointer, which may no
    // longer be valid by then.
    const int handle = entry.plot_handle;
    QObject::connect(editor, &QLineEdit::editingFinished, this, [this, editor, handle] {
      // Return and the loss of focus both finish an edit; take the first.
      if (editor->isHidden()) return;
      // Hiding takes the focus away and can raise the signal again; that nested call stops at the
      // test above.
      editor->hide();
      const QString text = editor->text();
      // The editor is still sending its signal, so it must not be deleted on the spot.
      editor->deleteLater();
      graph_->LegendTextEdited(handle, text);
    });
    editor->show();
    editor->setFocus();
    return;
  }
}

}  // namespace ui_graph
