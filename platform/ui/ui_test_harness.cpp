// The harness's user actions: each takes the path a real action takes.
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/graph/graph_render.h"
#include "platform/ui/graph/graph_widget.h"
#include "platform/ui/graph/strip_chart_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWindow>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <QStyleOptionComboBox>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

using namespace ui_detail;

namespace uitest {
namespace {

// The common gate of the actions on a control. It gives 0 with *c set, or a code that callers
// recognise by being below zero. The control is looked up after the system events have run,
// because such an event may remove it; a pointer fetched earlier could be stale. When nothing is
// found, a second lookup tells a missing panel from a missing control on a panel that exists.
int Check(int panel, int control, Control** c)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    if (!OnUiThread())
        return UIE_WRONG_THREAD;
    ProcessSystemEvents();   // calls posted before the action have landed
    *c = FindControl(panel, control);
    if (*c == nullptr)
        return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
    return 0;
}

// Turns a key code into Qt's key. A virtual key wins over a character: the masked part is tried
// first, and only a code matching none of them is read as a character.
Qt::Key QtKey(int keyCode)
{
    const int vkey = keyCode & VAL_VKEY_MASK;
    // Function keys lie 256 apart in the key code and one apart in Qt, hence the shift by 8. A
    // code 0x200 above VAL_F1_VKEY gives Qt::Key_F1 + 2, which is F3.
    if (vkey >= VAL_F1_VKEY && vkey <= VAL_F12_VKEY)
        return static_cast<Qt::Key>(Qt::Key_F1 + ((vkey - VAL_F1_VKEY) >> 8));
    switch (vkey) {
    case VAL_INSERT_VKEY: return Qt::Key_Insert;
    case VAL_DELETE_VKEY: return Qt::Key_Delete;
    case VAL_ENTER_VKEY: return Qt::Key_Return;
    case VAL_ESC_VKEY: return Qt::Key_Escape;
    case VAL_UP_ARROW_VKEY: return Qt::Key_Up;
    case VAL_DOWN_ARROW_VKEY: return Qt::Key_Down;
    case VAL_LEFT_ARROW_VKEY: return Qt::Key_Left;
    case VAL_RIGHT_ARROW_VKEY: return Qt::Key_Right;
    case VAL_HOME_VKEY: return Qt::Key_Home;
    case VAL_END_VKEY: return Qt::Key_End;
    case VAL_PAGE_UP_VKEY: return Qt::Key_PageUp;
    case VAL_PAGE_DOWN_VKEY: return Qt::Key_PageDown;
    case VAL_TAB_VKEY: return Qt::Key_Tab;
    case VAL_BACKSPACE_VKEY: return Qt::Key_Backspace;
    default: break;
    }
    // Qt names a letter key by its capital, so 'a' and 'A' both give Qt::Key_A. Which of the two
    // was typed is told by the event's text in SendKey, not by the key.
    const int ch = keyCode & VAL_ASCII_KEY_MASK;
    return static_cast<Qt::Key>(QChar(ch).toUpper().unicode());
}

// Delivers one key press, with no release after it, straight to the target: the widget gets it
// whether or not it has the focus. sendEvent runs the handlers before it returns, so their effects
// are there when the caller goes on. The result is 0 whatever the widget did with the key.
int SendKey(QWidget* target, int keyCode)
{
    Qt::KeyboardModifiers mods;
    if (keyCode & VAL_SHIFT_MODIFIER)
        mods |= Qt::ShiftModifier;
    if (keyCode & VAL_MENUKEY_MODIFIER)
        mods |= Qt::ControlModifier;
    if (keyCode & VAL_ALT_MODIFIER)
        mods |= Qt::AltModifier;
    // A virtual key carries no text, or an entry field could take its code for a typed character.
    // For 'a' the press has the key Qt::Key_A and the text "a"; for an arrow key the text is
    // empty.
    const bool hasChar = (keyCode & VAL_VKEY_MASK) == 0;
    QKeyEvent press(QEvent::KeyPress, QtKey(keyCode), mods, hasChar ? QString(QChar(keyCode & 0xFF)) : QString());
    QCoreApplication::sendEvent(target, &press);
    return 0;
}

} // namespace

// Works on a control whose widget is a QAbstractButton, whatever its style; any other gives
// UIE_BAD_CONTROL. click() emits the button's signals before it returns, so directly connected
// handlers have run by then.
int PressButton(int panel, int control)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data())) {
        if (!b->isEnabled())
            return 0;   // a dimmed button ignores the user
        b->click();
        return 0;
    }
    return UIE_BAD_CONTROL;
}

// Hands the whole text over at once instead of sending a key press per character, so nothing here
// depends on the focus or the cursor. The text is not checked as a number, even for the numeric
// styles.
int EnterValue(int panel, int control, const std::string& text)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_NUMERIC && c->style != CTRL_STRING && c->style != CTRL_NUMERIC_INDICATOR)
        return UIE_BAD_CONTROL;
    UserTypedText(panel, control, Q(text));
    return 0;
}

// The index counts from 0: with three items 0 to 2 are taken, and 3 or -1 gives
// UIE_INDEX_OUT_OF_RANGE. The control's style is not asked; one without items refuses every index.
int ChooseItem(int panel, int control, int index)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (index < 0 || index >= static_cast<int>(c->items.size()))
        return UIE_INDEX_OUT_OF_RANGE;
    UserChoseItem(panel, control, index);
    return 0;
}

int ToggleMark(int panel, int control, int index, bool checked)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    // A tree's valid indices are counted by TreeIndexCount, those of the other styles by the item
    // list. Using the list for a tree would test the index against the wrong count.
    const int count = c->style == CTRL_TREE ? TreeIndexCount(*c) : static_cast<int>(c->items.size());
    if (index < 0 || index >= count)
        return UIE_INDEX_OUT_OF_RANGE;
    UserCheckedItem(panel, control, index, checked);
    return 0;
}

// The style is tested before the index because TreeIndexCount is meant for trees. On any other
// style the answer is UIE_BAD_CONTROL, even when the index is out of range too.
int SelectTreeItem(int panel, int control, int index)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_TREE)
        return UIE_BAD_CONTROL;
    if (index < 0 || index >= TreeIndexCount(*c))
        return UIE_INDEX_OUT_OF_RANGE;
    UserSelectedTreeItem(panel, control, index);
    return 0;
}

// The cell is given as the panel's program counts it, x for the column and y for the row, both
// from 1. UserEditedCell takes the row first and counts from 0, so the cell x = 2, y = 5 becomes
// row 4, column 1.
int EditCell(int panel, int control, Point cell, const std::string& text)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_TABLE)
        return UIE_BAD_CONTROL;
    UserEditedCell(panel, control, cell.y - 1, cell.x - 1, Q(text));
    return 0;
}

int ClickCell(int panel, int control, Point cell)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_TABLE)
        return UIE_BAD_CONTROL;
    // The same turn as in EditCell: row before column, each less one. Swapping the two would still
    // compile, as both are plain integers.
    UserClickedCell(panel, control, cell.y - 1, cell.x - 1);
    return 0;
}

// Pages count from 0. Qt signals a page change only when the index really changes, so choosing the
// page already in front has no effect on the program.
int ChoosePage(int panel, int control, int page)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_TAB)
        return UIE_BAD_CONTROL;
    if (page < 0 || page >= static_cast<int>(c->pages.size()))
        return UIE_INDEX_OUT_OF_RANGE;
    // Relies on each control of style CTRL_TAB having a QTabWidget as its widget; the cast's
    // result is used untested.
    qobject_cast<QTabWidget*>(c->widget.data())->setCurrentIndex(page);
    return 0;
}

// Menu items are not controls, so this does its own checks instead of calling Check. The entry is
// looked up after the events have run, since they may change the menu. A disabled item gives 0 and
// does nothing, just as a dimmed button does in PressButton.
int ChooseMenuItem(int menuBar, int item)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    ProcessSystemEvents();
    MenuEntry* entry = FindEntry(menuBar, item);
    QAction* action = entry != nullptr ? ActionOf(*entry) : nullptr;
    if (action == nullptr)
        return UIE_BAD_MENU;
    if (action->isEnabled())
        action->trigger();
    return 0;
}

std::vector<MenuEntrySeen> MenuEntries(int menuBar)
{
    std::vector<MenuEntrySeen> seen;
    if (!EnsureApplication())
        return seen;
    if (const MenuBarRec* bar = FindBar(menuBar); bar != nullptr)
        for (const auto& [number, e] : bar->entries)
        {
            // A submenu's text is the title of its menu, a plain item's that of its action; an
            // entry with neither is listed with an empty text. The access-key mark goes, so
            // "&Open" is reported as "Open".
            QString text = e.isMenu && e.menu ? e.menu->title() : e.action ? e.action->text() : QString();
            text.remove(QLatin1Char('&'));
            seen.push_back(MenuEntrySeen{number, e.isMenu, e.callback != nullptr, text.toStdString()});
        }
    return seen;
}

// Sends the press, or the double click, to the middle of the widget, with no release after it.
// What a widget does on release therefore does not happen; PressButton is the way to work a
// button.
int ClickControl(int panel, int control, bool rightButton, bool doubleClick)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    QWidget* w = c->widget;
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    // A double click is sent as its own event alone, without the single press that comes before it
    // when a person clicks twice. A test that needs both calls this twice, first with doubleClick
    // false.
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, w->mapToGlobal(at),
                      button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    return 0;
}

int GraphMouse(int panel, int control, int event, Point at, bool shift, bool ctrl)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    auto* w = qobject_cast<ui_graph::GraphWidget*>(c->widget.data());
    if (w == nullptr)
        return UIE_BAD_CONTROL;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    if (shift)
        mods |= Qt::ShiftModifier;
    if (ctrl)
        mods |= Qt::ControlModifier;
    // Calls the graph directly instead of sending it a Qt mouse event, so the caller chooses the
    // event code and the position. Emit takes the vertical coordinate first, hence at.y before
    // at.x.
    w->Emit(event, at.y, at.x, mods);
    return 0;
}

// The way from a value on the axes to a point to hand to a mouse action. The model's pixel is
// rounded to the nearest whole one and moved by the widget's place in its parent: pixel 120.6 in a
// widget at x = 10 gives 131. The y value is read on the left axis. (-1, -1) means there is no
// such graph.
Point GraphPointAt(int panel, int control, double x, double y)
{
    Control* c = nullptr;
    if (Check(panel, control, &c) < 0)
        return MakePoint(-1, -1);
    auto* w = qobject_cast<ui_graph::GraphWidget*>(c->widget.data());
    if (w == nullptr)
        return MakePoint(-1, -1);
    const ui_graph::Graph& g = w->model();
    return MakePoint(w->x() + static_cast<int>(std::lround(ui_graph::XToPixel(g, x))),
                     w->y() + static_cast<int>(std::lround(ui_graph::YToPixel(g, ui_graph::AxisId::left_y, y))));
}

// The key goes to the panel's window itself, not to the control that has the focus; PressKeyOn
// reaches a control.
int PressKey(int panel, int keyCode)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr)
        return UIE_BAD_PANEL;
    return SendKey(p->window, keyCode);
}

int PressKeyOn(int panel, int control, int keyCode)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    return SendKey(c->widget, keyCode);
}

// A panel that is a page of a tab control has no window of its own to close and is refused. Only
// the close handler runs: unlike QWidget::close(), sending the event does not hide the window by
// itself, so the panel stays unless the handler takes it away.
int RequestClose(int panel)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->tabOwner != 0)
        return UIE_BAD_PANEL;
    QCloseEvent e;
    QCoreApplication::sendEvent(p->window, &e);
    return 0;
}

int ResizePanel(int panel, int width, int height)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->tabOwner != 0)
        return UIE_BAD_PANEL;
    // The window holds a title band above the panel, so the window must be taller than the panel
    // by that much. With a band of 24 a panel height of 300 makes a window of 324. Where the
    // attribute is not filled in, the band stays 0.
    int band = 0;
    GetPanelAttribute(panel, ATTR_TITLEBAR_THICKNESS, &band);
    // As a user drags the window frame: the window changes, the panel hears of it.
    p->window->resize(width, height + band);
    // Qt puts off the resize event of a window that is not visible until it is shown, so one is
    // sent by hand for the panel to hear of its size now. Old and new size are the same in it: a
    // handler must read the size, not the difference.
    QResizeEvent e(p->window->size(), p->window->size());
    QCoreApplication::sendEvent(p->window, &e);
    return 0;
}

// Ticks once and at once, whatever the timer's interval. A timer that is switched off or dimmed
// gives 0 without a tick, as it would stay silent for a user, so a test has to check the effect
// and not the result.
int TickTimer(int panel, int control)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_TIMER)
        return UIE_BAD_CONTROL;
    if (c->timerEnabled && !c->dimmed)
        DispatchCtrl(panel, control, EVENT_TIMER_TICK, 0, 0);
    return 0;
}

int DragSplitter(int panel, int control, int position)
{
    Control* c = nullptr;
    if (const int r = Check(panel, control, &c); r < 0)
        return r;
    if (c->style != CTRL_HORIZONTAL_SPLITTER && c->style != CTRL_VERTICAL_SPLITTER)
        return UIE_BAD_CONTROL;
    // The first call is the bar on its way, the second the bar let go at the same place. The order
    // matters: the call with true ends the drag.
    UserMovedSplitter(panel, control, position, false);
    UserMovedSplitter(panel, control, position, true);
    return 0;
}

// False also when the control or its panel does not exist, so false alone does not prove that the
// control is there without a callback.
bool HasCallback(int panel, int control)
{
    Control* c = nullptr;
    return Check(panel, control, &c) == 0 && c->callback != nullptr;
}

// Counts the panels in the table, hidden ones, child panels and tab pages included; ShownWindows
// is the narrower question.
int LivePanelCount()
{
    ProcessSystemEvents();
    return static_cast<int>(S().panels.size());
}

// Asks without calling EnsureApplication, so that LoadedWindowsAndMenuBars and ClearUserEvents can
// return early in a process that has no application yet.
bool InterfaceStarted() { return QCoreApplication::instance() != nullptr; }

std::vector<LoadedItem> LoadedWindowsAndMenuBars()
{
    std::vector<LoadedItem> loaded;
    if (!InterfaceStarted() || !OnUiThread())
        return loaded;
    ProcessSystemEvents();
    for (const auto& [handle, p] : S().panels) {
        // A child panel or a tab page belongs to another panel and is left out, so what the caller
        // loaded as one window is listed once. Hidden windows stay in the list, with shown false.
        if (p.parent != 0 || p.tabOwner != 0)
            continue;
        const bool shown = p.window && p.window->isVisible();
        loaded.push_back({handle, false, shown, "panel " + std::to_string(handle) + " " + p.name + " \"" + p.title + "\""});
    }
    for (const auto& [handle, bar] : S().menuBars)
        loaded.push_back({handle, true, false, "menu bar " + std::to_string(handle) + " (resource " +
                                                   std::to_string(bar.resourceNumber) + ")"});
    return loaded;
}

void ClearUserEvents()
{
    if (InterfaceStarted() && OnUiThread())
        S().userEvents.clear();
}

void DeleteDiscardedWindows()
{
    // Outside an event loop Qt keeps deferred deletions until a loop runs;
    // asking for them by their event type is the one way to run them here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WaitForResourceReadAhead() { ui_detail::WaitForReadAhead(); }

bool IsShown(int panel)
{
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr)
        return false;
    // A tab page counts as shown when it is the page in front of its tab control; whether the
    // window around that control is visible is not asked here. A tab page whose tab control cannot
    // be found counts as not shown.
    if (p->tabOwner != 0) {
        Control* tab = FindControl(p->tabOwner, p->tabControl);
        auto* tw = tab != nullptr ? qobject_cast<QTabWidget*>(tab->widget.data()) : nullptr;
        return tw != nullptr && tw->currentWidget() == p->window;
    }
    return p->window && p->window->isVisible();
}

bool Reachable(int panel)
{
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr || !p->window)
        return false;
    // window() climbs to the top-level widget, so a child panel or a tab page is judged by the
    // window it lies in. With no modal window up, any panel that has a window can be reached.
    QWidget* own = p->window->window();
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == own || modal->isAncestorOf(own);
}

bool GraphShowsItsPlots(int panel, int control)
{
    Control* c = nullptr;
    if (Check(panel, control, &c) < 0)
        return false;
    const auto* w = qobject_cast<const ui_graph::GraphWidget*>(c->widget.data());
    return w != nullptr && w->ShowsModel();
}

// Asks the platform windows, not the widgets: the window system keeps a window in front of its
// transient parent. windowHandle() is null until a window has been created on the platform, so a
// panel never shown gives false.
bool KeptInFrontOf(int panel, int owner)
{
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    Panel* o = FindPanel(owner);
    if (p == nullptr || o == nullptr || !p->window || !o->window)
        return false;
    const QWindow* front = p->window->window()->windowHandle();
    const QWindow* back = o->window->window()->windowHandle();
    return front != nullptr && back != nullptr && front->transientParent() == back;
}

// Gives the points the chart shows now, not those it has ever received; StripChartTotalPoints
// counts the latter. An empty result means either no such chart or a chart without points yet.
std::vector<double> StripChartPoints(int panel, int control, int trace)
{
    Control* c = nullptr;
    if (Check(panel, control, &c) < 0)
        return {};
    auto* w = qobject_cast<ui_graph::StripChartWidget*>(c->widget.data());
    if (w == nullptr)
        return {};
    std::vector<double> points;
    const std::int64_t n = ui_graph::StripVisiblePoints(w->model());
    for (std::int64_t k = 0; k < n; ++k)
        points.push_back(ui_graph::StripValue(w->model(), trace, k));
    return points;
}

// -1 stands for no such chart, so that 0 can mean a chart that has had no points.
long long StripChartTotalPoints(int panel, int control)
{
    Control* c = nullptr;
    if (Check(panel, control, &c) < 0)
        return -1;
    auto* w = qobject_cast<ui_graph::StripChartWidget*>(c->widget.data());
    return w != nullptr ? w->model().total_points : -1;
}

// Counts the pixels that carry the hue of `colour`, also where smoothing has mixed it with grey.
// For red 0xFF0000 the differences are (255, 0). A pink pixel 0xFF8080 has (127, 0), which is a =
// 0.5, and counts; an orange 0xFF8000 has (127, 128), the same a but 128 off in the second
// difference, and does not.
int ShownPixels::Tinted(int colour) const
{
    // A blend a * colour + (1 - a) * grey keeps the differences between the
    // colour's components, scaled by a.
    const auto differences = [](int rgb) {
        const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return std::array<double, 2>{double(r - g), double(g - b)};
    };
    const std::array<double, 2> hue = differences(colour);
    const double norm = hue[0] * hue[0] + hue[1] * hue[1];
    if (norm == 0.0)
        return 0;   // a grey has no hue of its own
    const auto tinted = [&](int pixel) {
        const std::array<double, 2> d = differences(pixel);
        // The share of the colour in the pixel, found by projecting the pixel's differences on the
        // colour's. A grey pixel has (0, 0) and gives 0, the colour itself gives 1, and an
        // opposite hue gives a negative share.
        const double a = (d[0] * hue[0] + d[1] * hue[1]) / norm;
        // A pixel must hold at least three tenths of the colour, and what the projection leaves
        // over may be at most 16 of 255 levels in each difference, which leaves room for rounding
        // but not for another hue.
        constexpr double Clearly = 0.3, Off = 16.0;
        return a >= Clearly && std::fabs(d[0] - a * hue[0]) <= Off && std::fabs(d[1] - a * hue[1]) <= Off;
    };
    return static_cast<int>(std::count_if(rgb.begin(), rgb.end(), tinted));
}

// Reads what stands on the screen rather than asking the widget to draw itself, so a paint that
// went wrong or never came shows up. The result is empty when the control, its window or its
// screen is not there, or the window is not exposed.
ShownPixels ShownOnScreen(int panel, int control)
{
    ShownPixels shown;
    Control* c = nullptr;
    if (Check(panel, control, &c) < 0 || c->widget == nullptr || !c->widget->isVisible())
        return shown;
    // Paints that are due land on the screen first; nothing else is drawn.
    ProcessDrawEvents();
    QWidget* w = c->widget;
    QWindow* window = w->window()->windowHandle();
    if (window == nullptr || !window->isExposed() || window->screen() == nullptr)
        return shown;
    // grabWindow takes the area relative to the window, while a widget's own position is relative
    // to its parent, which may lie deeper.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    const QImage image = window->screen()
                             ->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // The size is that of the image, not of the widget: on a scaled screen the grab has more
    // pixels than the widget has units.
    shown.width = image.width();
    shown.height = image.height();
    shown.rgb.reserve(static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height));
    // Row by row from the top, so the pixel (x, y) is at y * width + x. The mask drops the alpha
    // byte, which pixel() returns as 0xFF for this format, and leaves 0xRRGGBB, the form Tinted
    // takes apart.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            shown.rgb.push_back(static_cast<int>(image.pixel(x, y) & 0xFFFFFF));
    return shown;
}

// ---- Popups ----------------------------------------------------------------
// The scripted mode: the harness intercepts every popup of the layer and
// answers it from the queue, recording what each popup showed.

namespace {

struct ScriptedAnswer {
    PopupKind kind;
    // Its meaning depends on the kind: the yes or no of a confirm popup, the chosen colour, the
    // button of a generic one, and -1 for a prompt that is cancelled.
    int result = 0;
    std::string text;
    std::function<void()> look; // run while the popup stands, before the answer
};

// The user-interface thread records, tests read after their actions (same
// thread); the mutex covers queuedAnswers queued from a test while a worker's
// popup is recorded.
std::mutex scriptMutex;
// Read and written under scriptMutex, unlike the two atomic flags below.
bool scripted = false;
// Set by the first StartScript: from then on the harness sees every popup.
// Read on the user-interface thread, written by the test's thread.
std::atomic<bool> intercepting{false};
// While a script runs, timers tick only when a test says so.
std::atomic<bool> driving{false};
QRect pretendScreen; // user-interface thread only; empty: the real screen
// A strict queue: a popup is compared with the front answer only, so answers must be queued in the
// order the popups come. Guarded by scriptMutex, as are the next two.
std::deque<ScriptedAnswer> queuedAnswers;
std::vector<PopupSeen> popupsSeen;
std::function<void(const std::string&)> unansweredHandler;

// The scripted (or headless) answer; Cancelled when the popup found no
// fitting answer, which goes to the handler.
PopupRoute TakeAnswer(PopupKind kind, const std::string& title, const std::string& text, bool modal, PopupAnswer* a)
{
    // The handler and the look are taken out under the lock and called after it is released. Both
    // may call back into the harness, for example Popups or AnswerMessage, and those lock the same
    // mutex, which a thread must not lock twice.
    std::function<void(const std::string&)> handler;
    std::function<void()> look;
    std::string complaint;
    bool ok = false;
    {
        std::lock_guard lock(scriptMutex);
        // Only an answer of the popup's own kind is used up. If a message popup comes while a
        // confirm answer is in front, that answer stays queued, `a` is left as it was, and the
        // complaint ends with "(next answer is for a confirm)".
        if (!queuedAnswers.empty() && queuedAnswers.front().kind == kind) {
            a->result = queuedAnswers.front().result;
            a->text = queuedAnswers.front().text;
            look = std::move(queuedAnswers.front().look);
            queuedAnswers.pop_front();
            ok = true;
        } else {
            complaint = std::string("popup without a scripted answer: ") + PopupKindName(kind) + " \"" + title +
                        "\": \"" + text + "\"";
            if (!queuedAnswers.empty())
                complaint += std::string(" (next answer is for a ") + PopupKindName(queuedAnswers.front().kind) + ")";
        }
        // Recorded before the look runs, so a look that reads Popups finds this popup as the last
        // one.
        popupsSeen.push_back(PopupSeen{kind, title, text, ok, modal});
        if (!ok)
            handler = unansweredHandler;
    }
    if (look)
        look();
    if (ok)
        return PopupRoute::Answered;
    if (handler)
        handler(complaint);
    return PopupRoute::Cancelled;
}

// ShowMessageWindows: message popups make their windows, noted as they show.
std::atomic<bool> messageWindows{false};
std::vector<MessageWindowSeen> messageWindowsSeen; // user-interface thread only

// The panel whose window is `window`; 0 for none.
int PanelOfWindow(const QWidget* window)
{
    for (const auto& [handle, p] : S().panels)
        if (window != nullptr && p.window.data() == window) return handle;
    return 0;
}

// The text a message popup's window shows: a message box's, or the
// scrolled text area's of a long message.
std::optional<std::string> MessageTextOf(QWidget* window)
{
    // A message box is recognised by its class. Any other dialog counts as a message only if it
    // holds a text area that cannot be edited, which keeps dialogs with an entry area out. For
    // other windows there is no text, and the watch ignores them.
    if (const auto* box = qobject_cast<QMessageBox*>(window)) return box->text().toStdString();
    if (qobject_cast<QDialog*>(window) == nullptr) return std::nullopt;
    if (const auto* view = window->findChild<QPlainTextEdit*>(); view != nullptr && view->isReadOnly())
        return view->toPlainText().toStdString();
    return std::nullopt;
}

// A message window noted and not yet looked at again.
struct MessageWindowOpen {
    // An index and not a pointer, because messageWindowsSeen grows while boxes are open and may
    // move its records.
    std::size_t seen;
    // Becomes null when the box is deleted, which is how LookAgainAndClose learns that it is gone.
    QPointer<QWidget> box;
};
std::vector<MessageWindowOpen> messageWindowsOpen; // user-interface thread only

// Notes where the box stands now, and closes it.
void LookAgainAndClose(const MessageWindowOpen& open)
{
    MessageWindowSeen& seen = messageWindowsSeen[open.seen];
    // The owner is the window around the box's parent. A box without a parent, or one already
    // deleted, has none, and its owner is then recorded as 0.
    QWidget* owner = open.box && open.box->parentWidget() != nullptr ? open.box->parentWidget()->window() : nullptr;
    seen.owner = PanelOfWindow(owner);
    seen.owner_shown = owner != nullptr && owner->isVisible();
    // False when the box was closed or deleted between being shown and this second look.
    seen.stayed = open.box && open.box->isVisible();
    if (open.box) {
        const QRect frame = open.box->frameGeometry();
        seen.left = frame.left();
        seen.top = frame.top();
        seen.width = frame.width();
        seen.height = frame.height();
    }
    // Ends the dialog with the result 0, which also returns from exec() for a caller waiting in
    // it. For a box that is gone the cast gives null and nothing is done.
    if (auto* dialog = qobject_cast<QDialog*>(open.box.data())) dialog->done(0);
}

// Notes each message window as it is shown. A modal one is looked at again
// and closed once the events due then have run (its caller waits for it); a
// message nobody waits for when the test asks what was seen.
class MessageWindowWatch : public QObject {
protected:
    // Installed on the application, so it sees the events of the other objects as well: the cheap
    // tests come first, and the flag turns it off without removing it. It returns false on each
    // path because it only watches; true would keep the event from its window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || window == nullptr || !window->isWindow() || !messageWindows.load())
            return false;
        const std::optional<std::string> text = MessageTextOf(window);
        // A box moved to another owner is shown again: it was noted already.
        const auto noted = [window](const MessageWindowOpen& open) { return open.box.data() == window; };
        if (!text || std::any_of(messageWindowsOpen.begin(), messageWindowsOpen.end(), noted)) return false;
        messageWindowsSeen.push_back(
            MessageWindowSeen{window->windowTitle().toStdString(), *text, window->isModal(), 0, false, false});
        // The index of the record just added: with three records it is 2. The open entry is copied
        // into the queued call, so it does not depend on this function's variables.
        const MessageWindowOpen open{messageWindowsSeen.size() - 1, window};
        // A modal box is closed by the queued call alone and never enters messageWindowsOpen.
        // Closing it right here would end it while Qt is still showing it; queued, the call runs
        // in the event loop the box's caller waits in.
        if (window->isModal())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [open] { LookAgainAndClose(open); },
                                      Qt::QueuedConnection);
        else
            messageWindowsOpen.push_back(open);
        return false;
    }
};

// Chooses who deals with a popup. Message popups make real windows while ShowMessageWindows is on;
// during a script, or on the offscreen platform, the queue answers; otherwise the real dialog
// comes up. Whichever way it goes, the popup is recorded in popupsSeen.
PopupRoute Intercept(PopupKind kind, const std::string& title, const std::string& text, bool modal, PopupAnswer* a)
{
    // Comes before the queue, so while message windows are on, a message popup uses up no queued
    // answer and is recorded as answered; MessageWindowWatch closes its window.
    if (kind == PopupKind::Message && messageWindows.load()) {
        std::lock_guard lock(scriptMutex);
        popupsSeen.push_back(PopupSeen{kind, title, text, true, modal});
        return PopupRoute::ShowDialog;
    }
    // The flag is copied inside a block of its own, so that the lock is free again when TakeAnswer
    // takes it.
    bool script = false;
    {
        std::lock_guard lock(scriptMutex);
        script = scripted;
    }
    // On the offscreen platform nobody could close a dialog, so the queue is asked even without a
    // script. After StopScript the queue and the handler are empty there, and a popup is cancelled
    // without a word.
    if (script || OffscreenPlatform())
        return TakeAnswer(kind, title, text, modal, a);
    std::lock_guard lock(scriptMutex);
    popupsSeen.push_back(PopupSeen{kind, title, text, true, modal});
    return PopupRoute::ShowDialog;
}

void Queue(PopupKind kind, int result, const std::string& text)
{
    std::lock_guard lock(scriptMutex);
    queuedAnswers.push_back(ScriptedAnswer{kind, result, text, {}});
}

} // namespace

// Starts with an empty queue and an empty record, so answers must be queued after this call. A
// handler set earlier by OnUnansweredPopup is kept. The two flags are set last, when the script's
// state is ready for the first popup.
void StartScript()
{
    {
        std::lock_guard lock(scriptMutex);
        scripted = true;
        queuedAnswers.clear();
        popupsSeen.clear();
    }
    intercepting.store(true);
    driving.store(true);
}

// The record of popups is kept, so a test can still read Popups afterwards; the next StartScript
// clears it. `intercepting` stays set too, which means that popups after the script still go
// through Intercept and are recorded.
void StopScript()
{
    {
        std::lock_guard lock(scriptMutex);
        scripted = false;
        queuedAnswers.clear();
        unansweredHandler = nullptr;
    }
    messageWindows.store(false);
    driving.store(false);
}

// Replaces any earlier handler; StopScript drops it. It is given the complaint TakeAnswer puts
// together, and runs before the popup returns as cancelled.
void OnUnansweredPopup(std::function<void(const std::string& what)> handler)
{
    std::lock_guard lock(scriptMutex);
    unansweredHandler = std::move(handler);
}

void ShowMessageWindows(bool on)
{
    if (!EnsureApplication()) return;
    // One watch serves the whole run, made at the first call whatever `on` is. A second filter on
    // the application would see each window's show event again.
    static MessageWindowWatch* watch = nullptr;
    if (watch == nullptr) {
        watch = new MessageWindowWatch;
        watch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
    }
    // Turning it on starts a new record. Turning it off keeps the old one, so MessageWindowsSeen
    // can be called after that.
    if (on) {
        messageWindowsSeen.clear();
        messageWindowsOpen.clear();
    }
    messageWindows.store(on);
}

// Gives the message windows seen since ShowMessageWindows was turned on, and closes those still
// open. Events run first so that boxes about to appear are noted, and once more at the end so that
// what the closing sets off has happened before the caller goes on.
std::vector<MessageWindowSeen> MessageWindowsSeen()
{
    ProcessSystemEvents();
    // Boxes the program has discarded must really be deleted before the second look, or they would
    // still be taken for open ones.
    DeleteDiscardedWindows();
    for (const MessageWindowOpen& open : messageWindowsOpen) LookAgainAndClose(open);
    messageWindowsOpen.clear();
    ProcessSystemEvents();
    return messageWindowsSeen;
}

void AnswerMessage() { Queue(PopupKind::Message, 0, ""); }
void AnswerMessageAfter(std::function<void()> look)
{
    std::lock_guard lock(scriptMutex);
    queuedAnswers.push_back(ScriptedAnswer{PopupKind::Message, 0, "", std::move(look)});
}
void AnswerConfirm(int yes) { Queue(PopupKind::Confirm, yes, ""); }
void AnswerPrompt(const std::string& text) { Queue(PopupKind::Prompt, 0, text); }
// A cancelled prompt is still an answered popup: -1 in the result tells the cancel, where
// AnswerPrompt gives 0. It is not the same as PopupRoute::Cancelled, which means that no fitting
// answer was queued.
void AnswerPromptCancel() { Queue(PopupKind::Prompt, -1, ""); }
void AnswerFile(const std::string& path) { Queue(PopupKind::FileSelect, 0, path); }
void AnswerDirectory(const std::string& path) { Queue(PopupKind::DirSelect, 0, path); }
void AnswerColor(int colour) { Queue(PopupKind::Color, colour, ""); }
void AnswerGeneric(int button) { Queue(PopupKind::Generic, button, ""); }

// Not 0 at the end of a test when fewer popups came than were scripted, or when one of another
// kind came in between and left the queue standing.
int PendingAnswers()
{
    std::lock_guard lock(scriptMutex);
    return static_cast<int>(queuedAnswers.size());
}

std::vector<PopupSeen> Popups()
{
    std::lock_guard lock(scriptMutex);
    return popupsSeen;
}

// Builds the dialog as a prompt popup would but never shows it, so it needs neither a person nor a
// script. The button texts are given without their access-key marks.
DialogLook PromptLook(const char* title, const char* text)
{
    DialogLook look;
    if (!EnsureApplication())
        return look;
    QDialog dialog;
    BuildPromptDialog(dialog, title != nullptr ? title : "", text != nullptr ? text : "", -1);
    look.title = U(dialog.windowTitle());
    // Relies on BuildPromptDialog having put a button box in the dialog; the pointer is not
    // tested.
    for (const QAbstractButton* b : dialog.findChild<QDialogButtonBox*>()->buttons()) {
        QString shown = b->text();
        shown.remove(QLatin1Char('&'));
        look.buttons.push_back(U(shown));
    }
    return look;
}

FileDialogLook FileDialogLookOf(PopupKind kind, const char* title, const char* filter)
{
    FileDialogLook look;
    if (!EnsureApplication())
        return look;
    const std::unique_ptr<QFileDialog> dialog = NewFileDialog(kind, title != nullptr ? title : "", "", "",
                                                              filter != nullptr ? filter : "", VAL_LOAD_BUTTON,
                                                              nullptr);
    look.title = U(dialog->windowTitle());
    for (const QString& kindText : dialog->nameFilters())
        look.kinds.push_back(U(kindText));
    // Controls without a text, such as buttons with only an icon, are left out, so `texts` holds
    // the words a user could read and nothing else.
    const auto add = [&look](QString shown) {
        shown.remove(QLatin1Char('&'));
        if (!shown.isEmpty()) look.texts.push_back(U(shown));
    };
    for (const QLabel* label : dialog->findChildren<QLabel*>()) add(label->text());
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) add(button->text());
    return look;
}

// Opens a save dialog on `existing` and accepts it, which makes Qt ask whether to replace the
// file. The file must therefore exist, or no question comes and the look stays empty. The file is
// not written, since the question is answered with No.
TitleLook ReplaceQuestionLook(const char* title, const std::string& existing)
{
    TitleLook look;
    if (!EnsureApplication())
        return look;
    const std::filesystem::path path(existing);
    // The path is split for the dialog: "run/a.dat" gives the directory "run", the pattern "*.dat"
    // and the file name "a.dat" selected below.
    const std::unique_ptr<QFileDialog> dialog =
        NewFileDialog(PopupKind::FileSelect, title != nullptr ? title : "", path.parent_path().string(),
                      "*" + path.extension().string(), "", VAL_SAVE_BUTTON, nullptr);
    dialog->show();
    dialog->selectFile(Q(path.filename().string()));
    // The question holds the dialog in its own loop until it is answered.
    QTimer::singleShot(0, dialog.get(), [&look] {
        // Runs from the question's own event loop, so the timer must be started before accept(),
        // which does not return while the question stands. If another modal window or none is up,
        // nothing is recorded.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        look.title = U(box->windowTitle());
        // Whether the box is at least as wide as its title bar needs to show the title uncut.
        look.whole = box->width() >= TitleBarWidth(box->windowTitle());
        box->done(QMessageBox::No);
    });
    // As the dialog's Save button does.
    static_cast<QDialog*>(dialog.get())->accept();
    // Answering No leaves the file dialog open, so it is closed here before it is destroyed.
    dialog->reject();
    return look;
}

const char* PopupKindName(PopupKind kind)
{
    // There is no default, so a compiler that warns about unhandled enum values points here when a
    // kind is added. The names end up in the complaint about an unanswered popup.
    switch (kind) {
    case PopupKind::Message: return "message";
    case PopupKind::Confirm: return "confirm";
    case PopupKind::Prompt: return "prompt";
    case PopupKind::FileSelect: return "file select";
    case PopupKind::DirSelect: return "directory select";
    case PopupKind::Color: return "colour";
    case PopupKind::Generic: return "generic";
    }
    return "?";
}

namespace {

// One rectangle of the layout check. A control gives a piece for its widget and, when it shows a
// caption, a second one with `label` set; both carry the control's number, so a caption can be
// told from a stranger's.
struct Piece {
    std::string what;
    QRect rect;
    int control = 0;
    int style = 0;
    bool label = false;
};

// Names a control for a report, by its number when it has no name: `GAIN label "Gain"`, or `12
// control` when there is no text.
std::string Describe(const Control& c, const char* part, const std::string& text)
{
    std::string name = c.name.empty() ? std::to_string(c.id) : c.name;
    return name + " " + part + (text.empty() ? "" : " \"" + text + "\"");
}

// The visible pieces of a panel in its canvas coordinates.
std::vector<Piece> PiecesOf(const Panel& p)
{
    std::vector<Piece> pieces;
    for (const auto& [id, c] : p.controls) {
        // isHidden() asks about the control's own state, where isVisible() would also be false
        // while the window is off the screen. A panel can so be checked without being on the
        // screen.
        if (!c.visible || !c.widget || c.widget->isHidden()) continue;
        pieces.push_back({Describe(c, "control", c.style == CTRL_COMMAND_BUTTON ? c.labelText : ""),
                          c.widget->geometry(), id, c.style, false});
        if (c.label && !c.label->isHidden() && !c.labelText.empty())
            pieces.push_back({Describe(c, "label", c.labelText), c.label->geometry(), id, c.style, true});
    }
    return pieces;
}

std::string Box(const QRect& r)
{
    // Four numbers of at most 11 characters with 5 signs between them come to 49 and the closing
    // zero, so 64 is enough for any rectangle.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "(%d,%d %dx%d)", r.x(), r.y(), r.width(), r.height());
    return text.data();
}

// A shared strip one pixel wide or high is let pass. Two boxes 50 wide at x = 0 and x = 49 share
// one column and are fine; at x = 48 they share two and overlap. One lying wholly in the other
// does not count, because frames and tab controls hold other controls.
bool Overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.width() > 1 && both.height() > 1 && !a.contains(b) && !b.contains(a);
}

// A frame or a tab control holds other controls, and a caption may stand
// inside it; a caption inside a field that shows a value is drawn over the
// value the field shows.
bool ShowsAValue(int style)
{
    switch (style) {
    case CTRL_NUMERIC:
    case CTRL_NUMERIC_INDICATOR:
    case CTRL_STRING:
    case CTRL_TEXT_BOX:
    case CTRL_RING:
    case CTRL_LIST_BOX:
    case CTRL_TABLE:
    case CTRL_TREE: return true;
    default: return false;
    }
}

// Whether `caption` lies wholly on another control's field.
bool CaptionOnAField(const Piece& caption, const Piece& field)
{
    // Catches what Overlap lets pass, a caption wholly inside a field. A control's own caption may
    // lie in its own field, hence the test on the control numbers.
    return caption.label && !field.label && caption.control != field.control && ShowsAValue(field.style) &&
           field.rect.contains(caption.rect);
}

// The area a panel's controls may use.
QRect AreaOf(const Panel& p) { return QRect(QPoint(0, 0), CanvasSize(p)); }

// How far apart two colours are for an eye reading text: the ratio of their
// relative luminances, 1 for the same colour, 21 for black on white.
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the screen's gamma, since luminances must be added as amounts of light. A channel
        // of 0.5 becomes about 0.21, so a middle grey on white has a contrast of about 1.05 /
        // 0.26, which is 4.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter one is always divided by the darker, so the order of the arguments does not
    // matter.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Below this a text melts into what lies under it (dark blue on black is 1.3).
constexpr double kLeastContrast = 1.5;

std::string ColourText(const QColor& c) { return c.name().toStdString(); }

// The colour a widget's text lies on: its own when it fills its background,
// else that of the nearest parent that does, the window's at last.
QColor BackgroundUnder(const QWidget& w, QPalette::ColorRole own)
{
    // A control with the Base role, an entry field for instance, paints its own ground, so its
    // parents do not matter.
    if (own == QPalette::Base) return w.palette().color(QPalette::Base);
    for (const QWidget* p = &w; p != nullptr; p = p->parentWidget())
        if (p->autoFillBackground() || p->isWindow()) return p->palette().color(p->backgroundRole());
    return w.palette().color(QPalette::Window);
}

// What is wrong with the texts of one control: a text message longer than
// its place, a table cell wider than its column, a text or caption whose
// colour melts into its background, and on a graph a label or annotation
// cut by its edges or melting into what it is drawn on.
std::vector<std::string> TextProblems(const Control& c)
{
    std::vector<std::string> problems;
    QWidget* w = c.widget;
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && c.style == CTRL_TEXT_MSG && !l->text().isEmpty()) {
        // Measures the text in the label's width and a height without a practical limit. With
        // wrapping on, too much text therefore shows as height: three lines of 16 need 48 and are
        // reported in a label 40 high. Without wrapping it shows as width.
        const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 100000),
                                                         c.wrap ? int(Qt::TextWordWrap) : 0, l->text());
        if (need.width() > l->width() || need.height() > l->height())
            problems.push_back(Describe(c, "text", U(l->text())) + " is wider than its control " +
                               Box(need) + " in " + Box(l->rect()));
    }
    if (auto* t = qobject_cast<QTableWidget*>(w)) {
        // The room the item view's style keeps free on both sides of a cell's text: with a focus
        // margin of 2 it is 2 * (2 + 1) = 6 pixels.
        const int margins = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
        for (int column = 0; column < t->columnCount(); ++column) {
            if (t->isColumnHidden(column)) continue;
            for (int row = 0; row < t->rowCount(); ++row) {
                const QTableWidgetItem* item = t->item(row, column);
                if (item == nullptr || item->text().isEmpty()) continue;
                // Shown by its two ends, whole on hover: nothing is lost.
                if (t->textElideMode() == Qt::ElideMiddle && item->toolTip() == item->text()) continue;
                // A cell without a font of its own is drawn in the table's. item->font() would
                // give a default font for it and lead to a wrong width.
                const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : t->font();
                const QRect need = QFontMetrics(font).boundingRect(QRect(0, 0, 100000, 100000), 0, item->text());
                if (need.width() + margins <= t->columnWidth(column) && need.height() <= t->rowHeight(row)) continue;
                problems.push_back(Describe(c, "cell", U(item->text())) + " is larger than its column " +
                                   std::to_string(column + 1) + " " + Box(need));
                break;   // one cell tells of the column
            }
        }
    }
    const bool textField = c.style == CTRL_NUMERIC || c.style == CTRL_NUMERIC_INDICATOR || c.style == CTRL_STRING ||
                           c.style == CTRL_TEXT_BOX || c.style == CTRL_TEXT_MSG;
    // A colour below zero is not judged. The ground differs by style: a text message lies on what
    // its parents paint, the other fields on their own Base colour.
    if (textField && c.textColor >= 0) {
        const QPalette::ColorRole ground = c.style == CTRL_TEXT_MSG ? QPalette::Window : QPalette::Base;
        const QColor under = BackgroundUnder(*w, ground);
        if (Contrast(ToQColor(c.textColor), under) < kLeastContrast)
            problems.push_back(Describe(c, "text", "") + " in " + ColourText(ToQColor(c.textColor)) + " on " +
                               ColourText(under) + " cannot be read");
    }
    if (c.label && !c.label->isHidden() && c.labelColor >= 0) {
        const QColor under = BackgroundUnder(*c.label, QPalette::Window);
        if (Contrast(ToQColor(c.labelColor), under) < kLeastContrast)
            problems.push_back(Describe(c, "label", c.labelText) + " in " + ColourText(ToQColor(c.labelColor)) +
                               " on " + ColourText(under) + " cannot be read");
    }
    if (auto* g = qobject_cast<ui_graph::GraphWidget*>(w)) {
        for (const ui_graph::ShownText& t : ui_graph::ShownTexts(g->model(), g->font())) {
            // Half a pixel of rounding is forgiven on each side: with the room starting at 10, a
            // text starting at 9.6 passes and one at 9.4 is reported as cut.
            if (!t.room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
                problems.push_back(Describe(c, "text", t.text) + " is cut by the graph's edges " +
                                   Box(t.box.toAlignedRect()) + " in " + Box(t.room.toAlignedRect()));
            if (Contrast(t.color, t.background) < kLeastContrast)
                problems.push_back(Describe(c, "text", t.text) + " in " + ColourText(t.color) + " on " +
                                   ColourText(t.background) + " cannot be read");
        }
    }
    return problems;
}

// Above by at most 64 pixels, and sharing some width. QRect's bottom() is the last row inside, so
// a heading at y = 10 and 20 high ends at 29: a field at 93 is just below it, one at 94 is not.
bool JustAbove(const QRect& above, const QRect& below)
{
    return above.bottom() < below.top() && below.top() - above.bottom() <= 64 && above.left() <= below.right() &&
           above.right() >= below.left();
}

// A field the user types into says what it takes: by its label, by the tip
// it shows under the pointer, or by a text on the panel to its left on its
// row or just above it (a row or a column of fields under one heading).
// Whether a ring's field beside its arrow has room for its chosen item.
bool ShowsItemWhole(QComboBox& ring)
{
    if (ring.currentText().isEmpty()) return true;
    // The option is filled by hand because a combo box's own function for it is protected. The
    // style needs these values to place the edit field, as its size depends on the frame and on
    // whether the text can be edited.
    QStyleOptionComboBox option;
    option.initFrom(&ring);
    option.editable = ring.isEditable();
    option.frame = ring.hasFrame();
    option.currentText = ring.currentText();
    const QRect field = ring.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &ring);
    return ring.fontMetrics().horizontalAdvance(ring.currentText()) <= field.width();
}

// Fields of other styles, and indicators, need no caption and pass at once. A field may also
// borrow the caption of one of its style just above it: the third in a column asks the second, the
// second the first, and that finds the heading. Each step goes strictly upwards, so the recursion
// ends. The field must have a widget; callers see to that.
bool HasCaption(const Panel& p, const Control& field)
{
    if (field.style != CTRL_NUMERIC && field.style != CTRL_STRING) return true;
    if (field.indicator || !field.labelText.empty() || (field.tooltipEnabled && !field.tooltip.empty())) return true;
    const QRect f = field.widget->geometry();
    for (const auto& [id, c] : p.controls) {
        if (!c.visible || !c.widget || c.widget->isHidden()) continue;
        std::vector<QRect> texts;
        if (auto* l = qobject_cast<QLabel*>(c.widget.data()); l != nullptr && !l->text().isEmpty())
            texts.push_back(l->geometry());
        if (c.label && !c.label->isHidden() && !c.labelText.empty()) texts.push_back(c.label->geometry());
        for (const QRect& t : texts) {
            // To the left and on the same row means that the text ends before the field starts and
            // their heights share at least one line of pixels, so a caption set a little higher or
            // lower still counts.
            const bool leftOnRow = t.right() < f.left() && t.top() <= f.bottom() && t.bottom() >= f.top();
            if (leftOnRow || JustAbove(t, f)) return true;
        }
        // A field under a captioned field of its column shares its heading.
        if (&c != &field && c.style == field.style && JustAbove(c.widget->geometry(), f) && HasCaption(p, c))
            return true;
    }
    return false;
}

} // namespace

// Gathers what a user would see go wrong on a panel, one line per problem, and nothing when the
// layout is fine. It looks at the panel's own controls only: the panels inside it, which TabPages
// and ChildPanels list, need a call each. An unknown panel gives a problem too, so it cannot pass
// for a good layout.
std::vector<std::string> LayoutProblems(int panel)
{
    ProcessSystemEvents();
    std::vector<std::string> problems;
    Panel* p = FindPanel(panel);
    if (p == nullptr || !p->canvas) return {"no such panel"};
    const QString title = p->window ? p->window->windowTitle() : QString();
    const std::string where = "panel " + std::to_string(p->resourceNumber) + " \"" + title.toStdString() + "\": ";
    const std::vector<Piece> pieces = PiecesOf(*p);
    const QRect area = AreaOf(*p);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!area.contains(pieces[i].rect))
            problems.push_back(where + pieces[i].what + " reaches past the panel " + Box(pieces[i].rect) + " in " +
                               Box(area));
        // Starts at i + 1, so each pair is tested once. Overlap gives the same answer both ways
        // round, CaptionOnAField does not and is asked twice.
        for (std::size_t k = i + 1; k < pieces.size(); ++k)
            if (Overlap(pieces[i].rect, pieces[k].rect) || CaptionOnAField(pieces[i], pieces[k]) ||
                CaptionOnAField(pieces[k], pieces[i]))
                problems.push_back(where + pieces[i].what + " overlaps " + pieces[k].what + " " + Box(pieces[i].rect) +
                                   " " + Box(pieces[k].rect));
    }
    for (const auto& [id, c] : p->controls) {
        if (!c.visible || !c.widget || c.widget->isHidden()) continue;
        auto* button = qobject_cast<QAbstractButton*>(c.widget.data());
        if (button != nullptr && !button->text().isEmpty() && WidthForText(*button) > button->width())
            problems.push_back(where + Describe(c, "text", button->text().toStdString()) + " is wider than its control");
        if (auto* ring = qobject_cast<QComboBox*>(c.widget.data()); ring != nullptr && !ShowsItemWhole(*ring))
            problems.push_back(where + Describe(c, "item", ring->currentText().toStdString()) +
                               " is wider than its field");
    }
    for (const auto& [id, c] : p->controls) {
        if (!c.visible || !c.widget || c.widget->isHidden()) continue;
        for (std::string& problem : TextProblems(c)) problems.push_back(where + problem);
        if (!HasCaption(*p, c)) problems.push_back(where + Describe(c, "field", "") + " has no caption");
    }
    // A column header narrower than its text shows only the middle of it.
    for (const auto& [id, c] : p->controls) {
        auto* table = qobject_cast<QTableWidget*>(c.widget.data());
        if (table == nullptr || !c.visible || table->isHidden()) continue;
        const QHeaderView* header = table->horizontalHeader();
        // The header's style keeps a margin on both sides of a title; without it a title that just
        // fills its column would pass although it is cut.
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->horizontalHeaderItem(column);
            if (item == nullptr || header->isSectionHidden(column)) continue;
            if (header->fontMetrics().horizontalAdvance(item->text()) + margins > header->sectionSize(column))
                problems.push_back(where + Describe(c, "column", item->text().toStdString()) +
                                   " is wider than its column");
        }
    }
    return problems;
}

// The panels that are pages of tab controls on this one, in the order of the controls and then of
// their pages. A caller that wants a whole window checked goes on with them.
std::vector<int> TabPages(int panel)
{
    ProcessSystemEvents();
    std::vector<int> pages;
    if (const Panel* p = FindPanel(panel))
        for (const auto& [id, c] : p->controls)
            if (c.style == CTRL_TAB) pages.insert(pages.end(), c.pages.begin(), c.pages.end());
    return pages;
}

std::vector<int> ChildPanels(int panel)
{
    ProcessSystemEvents();
    const Panel* p = FindPanel(panel);
    return p != nullptr ? p->children : std::vector<int>{};
}

std::vector<TextSeen> VisibleTexts(int panel)
{
    ProcessSystemEvents();
    std::vector<TextSeen> texts;
    Panel* p = FindPanel(panel);
    if (p == nullptr) return texts;
    // Only a window of its own has a title to show; it is listed under the number 0, as it belongs
    // to no control.
    if (p->window && p->parent == 0)
        texts.push_back({0, p->name, "title", p->window->windowTitle().toStdString()});
    for (const auto& [control_id, c] : p->controls) {
        if (!c.visible) continue;
        const int id = control_id; // a lambda may not capture a structured binding
        const std::string name = c.name.empty() ? std::to_string(id) : c.name;
        // Drops empty texts, so each entry in the result is something that can be read. `where`
        // tells the several texts of one control apart.
        const auto add = [&](std::string where, std::string text) {
            if (!text.empty()) texts.push_back({id, name, std::move(where), std::move(text)});
        };
        add("label", c.labelText);
        if (c.style == CTRL_BINARY_SWITCH) {
            add("on text", c.onText);
            add("off text", c.offText);
        }
        for (std::size_t i = 0; i < c.items.size(); ++i) add("item " + std::to_string(i), c.items[i].label);
        if (c.style == CTRL_TEXT_MSG && c.value.type == VAL_STRING) add("value", c.value.s);
        if (c.tooltipEnabled) add("tool tip", c.tooltip);
        if (auto* table = qobject_cast<QTableWidget*>(c.widget.data())) {
            for (int col = 0; col < table->columnCount(); ++col)
                if (const QTableWidgetItem* h = table->horizontalHeaderItem(col))
                    add("column " + std::to_string(col + 1), h->text().toStdString());
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(c.widget.data())) {
            // Hidden pages are left out but still counted: with page 1 hidden, the entries are
            // "page 0" and "page 2".
            for (int page = 0; page < tabs->count(); ++page)
                if (tabs->isTabVisible(page)) add("page " + std::to_string(page), tabs->tabText(page).toStdString());
        }
    }
    return texts;
}

// Finds captions left standing on the panel when their control no longer holds them. isVisible()
// needs the window on the screen, so a hidden panel gives an empty list.
std::vector<std::string> CaptionsOfNoControl(int panel)
{
    std::vector<std::string> left;
    Panel* p = FindPanel(panel);
    if (p == nullptr || !p->canvas) return left;
    std::set<const QWidget*> owned;
    for (const auto& [id, c] : p->controls) {
        // The widget goes in beside the caption because a text message's widget is itself a
        // QLabel, which would otherwise be reported.
        owned.insert(c.label.data());
        owned.insert(c.widget.data());
    }
    for (const QLabel* l : p->canvas->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->isVisible() && !owned.contains(l) && !l->text().isEmpty()) left.push_back(l->text().toStdString());
    return left;
}

std::vector<std::string> GraphTexts(int panel, int control)
{
    ProcessSystemEvents();
    std::vector<std::string> texts;
    const Control* c = FindControl(panel, control);
    if (auto* g = c != nullptr ? qobject_cast<ui_graph::GraphWidget*>(c->widget.data()) : nullptr)
        for (const ui_graph::ShownText& t : ui_graph::ShownTexts(g->model(), g->font())) texts.push_back(t.text);
    return texts;
}

std::vector<std::string> GraphTextsCovered(int panel, int control)
{
    ProcessSystemEvents();
    std::vector<std::string> covered;
    const Control* c = FindControl(panel, control);
    auto* g = c != nullptr ? qobject_cast<ui_graph::GraphWidget*>(c->widget.data()) : nullptr;
    if (g == nullptr) return covered;
    const std::vector<ui_graph::ShownText> texts = ui_graph::ShownTexts(g->model(), g->font());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t k = i + 1; k < texts.size(); ++k) {
            // Lines of one column touch at their edges; that hides nothing.
            const QRectF common = texts[i].box.intersected(texts[k].box);
            // Two texts of the same room count as covered when they share more than half the
            // height of the lower one: with heights of 14 and 10, more than 5 pixels. The later
            // one in the list is named as the one that covers.
            const double line = std::min(texts[i].box.height(), texts[k].box.height());
            if (texts[i].room == texts[k].room && common.width() > 0 && common.height() > line / 2)
                covered.push_back(texts[k].text + " covers " + texts[i].text);
        }
    }
    return covered;
}

NumberSeen NumberShown(int panel, int control)
{
    ProcessSystemEvents();
    NumberSeen seen;
    const Control* c = FindControl(panel, control);
    const auto* box = c != nullptr ? qobject_cast<const QLineEdit*>(c->widget.data()) : nullptr;
    if (box == nullptr) return seen;
    seen.text = U(box->text());
    seen.whole = ui_detail::LineEditShowsWhole(*box, box->text());
    return seen;
}

CellSeen TableCellSeen(int panel, int control, Point cell)
{
    ProcessSystemEvents();
    CellSeen seen;
    const Control* c = FindControl(panel, control);
    auto* table = c != nullptr ? qobject_cast<QTableWidget*>(c->widget.data()) : nullptr;
    if (table == nullptr) return seen;
    const QTableWidgetItem* item = table->item(cell.y - 1, cell.x - 1);
    if (item == nullptr) return seen;
    // The room the item view's style leaves the text inside its cell.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table->font();
    seen.shown = U(QFontMetrics(font).elidedText(item->text(), table->textElideMode(),
                                                 table->columnWidth(cell.x - 1) - margins));
    seen.tool_tip = U(item->toolTip());
    return seen;
}

// Whether the columns can be seen without scrolling sideways. A table 300 wide with a frame of 1
// has 298; a row header of 20 leaves 278, and an upright scroll bar of 17, counted only when the
// rows are higher than their room, leaves 261. A control that is no table gives true.
bool TableColumnsFit(int panel, int control)
{
    ProcessSystemEvents();
    const Control* c = FindControl(panel, control);
    auto* table = c != nullptr ? qobject_cast<QTableWidget*>(c->widget.data()) : nullptr;
    if (table == nullptr) return true;
    const QHeaderView* header = table->horizontalHeader();
    int room = table->width() - 2 * table->frameWidth();
    if (!table->verticalHeader()->isHidden()) room -= table->verticalHeader()->sizeHint().width();
    int rows_height = 0;
    for (int row = 0; row < table->rowCount(); ++row) rows_height += table->rowHeight(row);
    const int rows_room = table->height() - 2 * table->frameWidth() - header->sizeHint().height();
    if (rows_height > rows_room) room -= table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    int columns_width = 0;
    for (int column = 0; column < table->columnCount(); ++column)
        if (!header->isSectionHidden(column)) columns_width += header->sectionSize(column);
    return columns_width <= room;
}

bool RingShowsItemWhole(int panel, int control)
{
    ProcessSystemEvents();
    const Control* c = FindControl(panel, control);
    auto* ring = c != nullptr ? qobject_cast<QComboBox*>(c->widget.data()) : nullptr;
    return ring == nullptr || ShowsItemWhole(*ring);
}

// A button's text as the user reads it; for another control that has a caption, the caption.
std::string ShownText(int panel, int control)
{
    ProcessSystemEvents();
    Control* c = FindControl(panel, control);
    if (c == nullptr || !c->widget) return {};
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data())) {
        text = b->text();
        // A doubled ampersand is one that is shown, a single one marks the access key. The doubled
        // ones are put aside as a control character while the single ones are removed, so "Save &&
        // E&xit" becomes "Save & Exit".
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    } else if (c->label) {
        text = c->label->text();
    }
    return text.toStdString();
}

DialDigitsSeen DialDigits(int panel, int control)
{
    ProcessSystemEvents();
    DialDigitsSeen seen;
    const Control* c = FindControl(panel, control);
    const auto* dial = c != nullptr ? dynamic_cast<const DialWidget*>(c->widget.data()) : nullptr;
    if (dial == nullptr) return seen;
    for (const QString& text : dial->scale) seen.scale.push_back(U(text));
    seen.value = U(dial->reading);
    seen.shown = !seen.scale.empty() || !seen.value.empty();
    return seen;
}

Rect ScreenRect(int panel)
{
    ProcessSystemEvents();
    Panel* p = FindPanel(panel);
    if (p == nullptr || !p->window) return {};
    // The frame geometry takes in the title bar and the borders, in screen coordinates. Rect is
    // filled as top, left, height, width, not in Qt's order.
    const QRect r = p->window->frameGeometry();
    return Rect{r.y(), r.x(), r.height(), r.width()};
}

MessageLook MessagePopupLook(const std::string& title, const std::string& text)
{
    MessageLook look;
    if (!EnsureApplication()) return look;
    // Shown with show(), which does not wait for an answer, so the dialog can be measured and put
    // away here without anyone pressing its button.
    const std::unique_ptr<QDialog> dialog = NewMessageDialog(title, text, QApplication::activeWindow());
    dialog->show();
    ProcessSystemEvents();
    const QRect frame = dialog->frameGeometry();
    look.window = Rect{frame.y(), frame.x(), frame.height(), frame.width()};
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        // Only a button that can be seen is measured. If several are, the last one found is
        // reported.
        if (!b->isVisible()) continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        look.ok = Rect{r.y(), r.x(), r.height(), r.width()};
    }
    if (auto* view = dialog->findChild<QPlainTextEdit*>())
        look.text = view->toPlainText().toStdString();
    else if (auto* box = qobject_cast<QMessageBox*>(dialog.get()))
        look.text = box->text().toStdString();
    dialog->hide();
    return look;
}

std::vector<int> ShownWindows()
{
    ProcessSystemEvents();
    std::vector<int> shown;
    for (const auto& [handle, p] : S().panels)
        if (p.parent == 0 && p.tabOwner == 0 && p.window && p.window->isVisible()) shown.push_back(handle);
    return shown;
}

// The letter after the first single ampersand of a button's text, or 0 when there is none. In "A
// && &B" the doubled one is stepped over and 'B' is returned. The bound i + 1 leaves out an
// ampersand at the very end, which marks no letter.
char AccessKey(int panel, int control)
{
    ProcessSystemEvents();
    Control* c = FindControl(panel, control);
    if (c == nullptr || !c->widget) return 0;
    const auto* b = qobject_cast<QAbstractButton*>(c->widget.data());
    if (b == nullptr) return 0;
    const QString text = b->text();
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;   // a "&" shown as it is
            continue;
        }
        return text[i + 1].toLatin1();
    }
    return 0;
}

// A size that is not positive in both directions ends the pretence. ScreenStandIn hands the
// rectangle on to the layer.
void PretendScreen(int width, int height)
{
    EnsureApplication();
    pretendScreen = width > 0 && height > 0 ? QRect(0, 0, width, height) : QRect();
}

// Takes in the controls that are not visible at the moment, which VisibleTexts leaves out, so
// texts the program shows only at times are found as well.
std::vector<std::string> PanelTexts(int panel)
{
    ProcessSystemEvents();
    std::vector<std::string> texts;
    Panel* p = FindPanel(panel);
    if (p == nullptr) return texts;
    if (p->window) texts.push_back("title: " + p->window->windowTitle().toStdString());
    for (const auto& [id, c] : p->controls) {
        const std::string name = c.name.empty() ? std::to_string(id) : c.name;
        if (!c.labelText.empty()) texts.push_back(name + ": " + c.labelText);
        if (c.style == CTRL_BINARY_SWITCH) {
            texts.push_back(name + ": " + c.onText);
            texts.push_back(name + ": " + c.offText);
        }
        for (const auto& item : c.items) texts.push_back(name + ": " + item.label);
        if (c.style == CTRL_TEXT_MSG && c.value.type == VAL_STRING) texts.push_back(name + ": " + c.value.s);
    }
    return texts;
}

} // namespace uitest

// The user-interface layer's seams: in test programs the harness, not a
// person, sits at the screen (ui_person.cpp holds the program's side).
namespace ui_detail {

PopupRoute RoutePopup(PopupKind kind, const std::string& title, const std::string& text, bool modal,
                      PopupAnswer* answer)
{
    // Before the first StartScript the harness stays out of it, and a popup is shown, or cancelled
    // at once on the offscreen platform, where nobody could answer it.
    if (uitest::intercepting.load()) return uitest::Intercept(kind, title, text, modal, answer);
    return OffscreenPlatform() ? PopupRoute::Cancelled : PopupRoute::ShowDialog;
}

// False from StartScript to StopScript, while a test and not a person works the interface.
bool PersonAtScreen() { return !uitest::driving.load(); }

QRect ScreenStandIn() { return uitest::pretendScreen; }

} // namespace ui_detail

// The toolkit ends its shared worker threads (image scaling and the like)
// only while the program exits, just before LeakSanitizer holds every thread
// still to look for leaks. The test programs end them first (test_main.cpp
// calls this when the harness is linked, then waits for them to be gone).
extern "C" void VelmoraTestEndToolkitWorkers() { QThreadPool::globalInstance()->waitForDone(); }
