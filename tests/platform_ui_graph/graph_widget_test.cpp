/*
 * Drives a real GraphWidget, placed on a parent panel, with synthetic Qt mouse and key events,
 * then checks both the model they change and the events the widget reports. The fixture builds a
 * fresh panel, graph and plot for each test, and its handler logs what the widget reports in
 * `events`. A test usually sets up the model directly, turns data values into widget positions
 * with Pixel, sends input, and reads the log back. The last tests cover legend editing, saving as
 * a picture, printing, and the merging of repaints.
 */
#include "platform/ui/graph/graph_widget.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/graph/picture_print.h"
#include "qt_app.h"
#include "tests/support/temp_dir.h"

namespace ui_graph {
namespace {

constexpr int kGraphLeft = 20, kGraphTop = 30;  // position of the graph on its panel

class GraphWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    panel = std::make_unique<QWidget>();
    panel->resize(640, 400);
    graph = new GraphWidget(panel.get());  // owned by the panel
    graph->setGeometry(kGraphLeft, kGraphTop, 420, 260);
    Graph& g = graph->model();
    g.plot_area_set = true;
    // The plot area is set by hand, so data values map to known places inside the widget through
    // XToPixel and YToPixel.
    g.plot_area = {60, 10, 340, 220};
    // Both axes run from 0 to 10; the zoom test expects exactly these limits on an axis that must
    // not change.
    SetAxisScaling(g, AxisId::x, false, 0.0, 10.0);
    SetAxisScaling(g, AxisId::left_y, false, 0.0, 10.0);
    // Point k lies at x = 2k + 1 and all points share y = 5, so which point is nearest to a
    // position depends on its x alone.
    const std::vector<double> xs = {1, 3, 5, 7, 9}, ys = {5, 5, 5, 5, 5};
    plot = PlotXY(g, xs, ys, {});
    // An event is logged before the answer is chosen, so a swallowed one still appears in
    // `events`. Answering 1 makes the widget skip its own reaction to that event.
    graph->SetEventHandler([this](const GraphEvent& e) {
      events.push_back(e);
      return e.event == swallow ? 1 : 0;
    });
    panel->show();
  }

  // Gives a position in the graph's own coordinates, using the X and left Y ranges as they are
  // now. Work it out before sending input that may rescale an axis.
  QPointF Pixel(double x, double y) const {
    return {XToPixel(graph->model(), x), YToPixel(graph->model(), AxisId::left_y, y)};
  }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt reports the buttons still held after the event, so a release no longer includes the
    // button that was let go.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, graph->mapToGlobal(at), button, held, mods);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and `events` is up to date when this returns.
    QApplication::sendEvent(graph, &e);
  }

  void Key(int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(graph, &e);
  }

  std::vector<int> EventNumbers() const {
    std::vector<int> n;
    for (const GraphEvent& e : events) n.push_back(e.event);
    return n;
  }

  std::unique_ptr<QWidget> panel;
  GraphWidget* graph = nullptr;
  // Handle returned by PlotXY; cursors and legend events refer to the plot by it.
  int plot = 0;
  // Number of the event the handler answers with 1; a test sets it before sending the input.
  int swallow = -1;
  std::vector<GraphEvent> events;
};

// The press at x = 3.2 is nearest to point 1 (x = 3) and the move to 6.8 is nearest to point 3 (x
// = 7). Both positions lie off the plot's y = 5, yet the cursor still lands on a point.
TEST_F(GraphWidgetTest, DraggingASnappingCursorReportsMovesAndCommit) {
  SetCursorCount(graph->model(), 1);
  graph->model().cursors[0].mode = CursorMode::snap;
  const QPointF press = Pixel(3.2, 6.0), release = Pixel(6.8, 4.0);
  Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
  Mouse(QEvent::MouseMove, release, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, release, Qt::LeftButton);
  // The mouse event comes before the value change it causes, and the commit follows the button
  // release, once per drag.
  EXPECT_EQ(EventNumbers(), (std::vector<int>{kEventLeftClick, kEventValueChanged, kEventMouseMove, kEventValueChanged,
                                              kEventLeftButtonUp, kEventCommit}));
  // Mouse events carry the panel position: data1 vertical, data2 horizontal.
  EXPECT_EQ(events[0].data1, press.toPoint().y() + kGraphTop);
  EXPECT_EQ(events[0].data2, press.toPoint().x() + kGraphLeft);
  const Cursor& c = graph->model().cursors[0];
  EXPECT_EQ(c.plot_handle, plot);
  EXPECT_EQ(c.point_index, 3);
  // The cursor takes the point's own x, not the 6.8 of the mouse, so the comparison can be exact.
  EXPECT_EQ(c.x, 7.0);
}

// Each event carries the modifiers held at its own moment: Shift alone at the press, Shift and
// Ctrl at the release. The double click is sent without a press before it and gives a single
// event.
TEST_F(GraphWidgetTest, ModifiersAndRightButtonEvents) {
  Mouse(QEvent::MouseButtonPress, Pixel(5, 5), Qt::RightButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, Pixel(5, 5), Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
  Mouse(QEvent::MouseButtonDblClick, Pixel(5, 5), Qt::LeftButton);
  ASSERT_EQ(EventNumbers(), (std::vector<int>{kEventRightClick, kEventRightButtonUp, kEventLeftDoubleClick}));
  EXPECT_TRUE(events[0].shift);
  EXPECT_FALSE(events[0].ctrl);
  EXPECT_TRUE(events[1].shift && events[1].ctrl);
}

TEST_F(GraphWidgetTest, SwallowedClickLeavesCursorAlone) {
  SetCursorCount(graph->model(), 1);
  // Cursor numbers in calls count from 1 while the `cursors` vector counts from 0, so cursor 1 is
  // cursors[0].
  SetCursorPosition(graph->model(), 1, 2.0, 2.0);
  swallow = kEventLeftClick;
  Mouse(QEvent::MouseButtonPress, Pixel(8, 8), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, Pixel(8, 8), Qt::LeftButton);
  EXPECT_EQ(graph->model().cursors[0].x, 2.0);
  // With the press swallowed no drag begins: the release is still reported, but no value change or
  // commit comes with it.
  EXPECT_EQ(EventNumbers(), (std::vector<int>{kEventLeftClick, kEventLeftButtonUp}));
}

TEST_F(GraphWidgetTest, ZoomStylesSetTheChosenAxes) {
  struct Case {
    ZoomStyle style;
    bool x_changes, y_changes;
  };
  const Case cases[] = {{ZoomStyle::rectangle, true, true}, {ZoomStyle::x_only, true, false}, {ZoomStyle::y_only, false, true}};
  for (const Case& c : cases) {
    Graph& g = graph->model();
    // The case before has left its zoom on the axes, so both ranges go back to 0 to 10 before
    // Pixel uses them.
    SetAxisScaling(g, AxisId::x, false, 0.0, 10.0);
    SetAxisScaling(g, AxisId::left_y, false, 0.0, 10.0);
    g.zoom_enabled = true;
    g.zoom_style = c.style;
    events.clear();
    // Both corners are computed before the drag, while the old ranges still hold. They span x 2 to
    // 4 and y 6 to 8; the style decides which of the two spans is applied.
    const QPointF from = Pixel(2, 8), to = Pixel(4, 6);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::ControlModifier);
    const Range x = CurrentRange(g, AxisId::x), y = CurrentRange(g, AxisId::left_y);
    EXPECT_NEAR(x.min, c.x_changes ? 2.0 : 0.0, 1e-9);
    EXPECT_NEAR(x.max, c.x_changes ? 4.0 : 10.0, 1e-9);
    EXPECT_NEAR(y.min, c.y_changes ? 6.0 : 0.0, 1e-9);
    EXPECT_NEAR(y.max, c.y_changes ? 8.0 : 10.0, 1e-9);
    // The zoom is reported last, after the button events of the drag.
    EXPECT_EQ(EventNumbers().back(), kEventZoom);
  }
}

TEST_F(GraphWidgetTest, ArrowKeysMoveTheActiveCursor) {
  Graph& g = graph->model();
  SetCursorCount(g, 2);
  g.cursors[1].mode = CursorMode::snap;
  ASSERT_EQ(SetCursorToPoint(g, 2, plot, 1), kOk);
  // The active cursor is also numbered from 1, so the keys now move cursors[1], which stands on
  // point 1.
  g.active_cursor = 2;
  Key(Qt::Key_Right);
  EXPECT_EQ(g.cursors[1].point_index, 2);
  // A key step is complete in itself: the commit follows the value change without waiting for the
  // key to be released.
  EXPECT_EQ(EventNumbers(), (std::vector<int>{kEventKeyPress, kEventValueChanged, kEventCommit}));
  EXPECT_EQ(events[0].data1, kKeyRight);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  // Two steps to the left take the cursor from point 2 to point 0.
  EXPECT_EQ(g.cursors[1].point_index, 0);
  // A free cursor moves by a step of the X range.
  g.active_cursor = 1;
  SetCursorPosition(g, 1, 5.0, 5.0);
  Key(Qt::Key_Right);
  // With X running from 0 to 10 one key press moves the cursor by 0.1.
  EXPECT_NEAR(g.cursors[0].x, 5.1, 1e-9);
}

TEST_F(GraphWidgetTest, LegendEditRenamesThePlotAndReportsIt) {
  Graph& g = graph->model();
  g.plots[0].look.legend_text = "old";
  g.legend.visible = true;
  g.legend.left = 430;  // beside the graph, on the panel
  g.legend.top = 0;
  // The legend fields were written straight into the model, so the widget has to be told before it
  // shows a legend view.
  graph->ModelChanged(DrawMode::immediate);
  const QList<LegendView*> legends = panel->findChildren<LegendView*>();
  ASSERT_EQ(legends.size(), 1);
  LegendView* legend = legends.front();
  // The legend's place in the model is relative to the graph, while the view sits on the panel: 20
  // + 430 across and 30 + 0 down.
  EXPECT_EQ(legend->pos(), QPoint(kGraphLeft + 430, kGraphTop));
  // There is one plot, so the middle of the legend falls on its entry.
  const QPointF entry = legend->rect().center();
  QMouseEvent click(QEvent::MouseButtonDblClick, entry, legend->mapToGlobal(entry), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(legend, &click);
  QLineEdit* editor = legend->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("renamed");
  // The editor is used again after its first signal, so the legend must not delete it directly
  // while handling that signal.
  emit editor->editingFinished();
  emit editor->editingFinished();  // Return then focus loss: reported once
  EXPECT_EQ(g.plots[0].look.legend_text, "renamed");
  ASSERT_EQ(EventNumbers(), (std::vector<int>{kEventLegendChange}));
  EXPECT_EQ(events[0].data1, plot);
  EXPECT_EQ(events[0].data2, kLegendTextEdited);
}

TEST_F(GraphWidgetTest, PictureOfControlAndPanelSavesAsBmpOfTheirSize) {
  const testing_support::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  struct Case {
    QWidget* widget;
    const char* name;
  };
  const Case cases[] = {{graph, "graph.bmp"}, {panel.get(), "panel.bmp"}};
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / c.name;
    ASSERT_EQ(SaveWidgetBmp(*c.widget, file), kPictureOk);
    QFile raw(QString::fromStdString(file.string()));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // QImage can read several formats, so the first two bytes are checked to show that the file
    // really is a BMP.
    EXPECT_EQ(raw.read(2), QByteArray("BM"));
    const QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.widget->size());
  }
  // A missing directory is not created; the save fails with a write error.
  EXPECT_EQ(SaveWidgetBmp(*graph, dir / "missing" / "x.bmp"), kPictureWriteError);
}

TEST_F(GraphWidgetTest, PrintToPdfGivesOnePage) {
  const testing_support::TempDir temp;
  const std::filesystem::path file = temp / "velmora_graph_print_test.pdf";
  ASSERT_EQ(PrintWidget(*graph, PrintRequest{false, file}), kPictureOk);
  QFile pdf(QString::fromStdString(file.string()));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Page objects are "/Type /Page"; the page tree is "/Type /Pages".
  int pages = 0;
  // The search text is 11 characters long, so the byte at `at + 11` tells a page from the page
  // tree. This relies on the page objects standing uncompressed in the file.
  for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
    if (bytes.mid(at + 11, 1) != "s") ++pages;
  EXPECT_EQ(pages, 1);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the widget, so counting does not suppress the paint.
    return false;
  }
};

// A display refreshes a graph once per device row: sixteen refreshes before
// the next draw must cost one paint, and that paint shows the last model.
TEST_F(GraphWidgetTest, RefreshesBeforeTheNextDrawBecomeOnePaint) {
  QCoreApplication::processEvents();  // the paint of showing the panel
  PaintCounter counter;
  graph->installEventFilter(&counter);
  for (int row = 0; row < 16; ++row) {
    const std::vector<double> ys = {1.0 + row * 0.5, 2.0};
    PlotWaveform(graph->model(), ys, 0.0, 1.0, {});
    graph->Refresh();
  }
  // Refresh may only schedule a paint; painting directly would already have counted 16 here.
  EXPECT_EQ(counter.paints, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  graph->removeEventFilter(&counter);
}

}  // namespace
}  // namespace ui_graph
