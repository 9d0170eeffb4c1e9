// Panels: loading from the resource file, showing, popups, attributes and
// tab pages.
#include "platform/ui/ui_internal.h"
#include "platform/ui/popup_close.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ui_detail {
namespace {

// The window (or framed area) of a panel: a menu bar band on top and the
// canvas on which controls lie at their coordinates.
class PanelWindow : public QWidget {
public:
    // The window keeps its handle, not a pointer to its Panel, because the record may be erased
    // during a callback. StrongFocus lets the window itself take the keyboard when no control has
    // it, which keyPressEvent relies on.
    PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle)
    {
        canvas = new QWidget(this);
        canvas->setObjectName("canvas");
        setFocusPolicy(Qt::StrongFocus);
    }

    void SetMenuBarWidget(QMenuBar* bar)
    {
        // The old bar is taken out of the window but not deleted, because its MenuBarRec owns it;
        // left as a child, it would be deleted along with the window.
        if (menuBar_ != nullptr && menuBar_ != bar) {
            menuBar_->hide();
            menuBar_->setParent(nullptr);
        }
        menuBar_ = bar;
        if (bar != nullptr) {
            bar->setParent(this);
            bar->show();
        }
        // The panel keeps its area; only the window grows by the band.
        const QSize inner = canvas->size();
        ApplySmallest();
        // While quiet_ is set, resizeEvent does not send EVENT_PANEL_SIZE, so a size the program
        // sets is not reported to it as it is applied. Arrange is called directly because Qt holds
        // back the resize event of a hidden window.
        quiet_ = true;
        resize(inner.width(), inner.height() + MenuHeight());
        Arrange();
        quiet_ = false;
    }

    // Uses the size hint, which is valid before the bar has been laid out. It is 0 without a bar,
    // so sums with it need no special case.
    int MenuHeight() const { return menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0; }

    // The smallest canvas the user may size the window to (0: no limit);
    // the window's own limit adds the menu band, whenever that comes.
    void SetSmallestCanvas(int width, int height)
    {
        // Negative limits become 0, which stands for no limit.
        smallestWidth_ = std::max(0, width);
        smallestHeight_ = std::max(0, height);
        ApplySmallest();
    }
    int SmallestCanvasWidth() const { return smallestWidth_; }
    int SmallestCanvasHeight() const { return smallestHeight_; }

    // Resizes the window so that the canvas gets this size.
    void SetCanvasSize(int width, int height)
    {
        quiet_ = true;
        // Arrange has the last word: if the minimum size keeps the window larger than asked, the
        // canvas takes what the window really got.
        canvas->resize(width, height);
        resize(width, height + MenuHeight());
        Arrange();
        quiet_ = false;
    }

    QWidget* canvas;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Closing is the program's decision: the panel callback gets the
        // request and discards or hides the panel itself.
        e->ignore();
        DispatchPanel(handle_, EVENT_CLOSE, 0, 0);
        // A dialog names the button that ends it (its exit or cancel button)
        // as its close control: the close box then does what that button does.
        // The panel callback may have discarded the panel already.
        const Panel* p = FindPanel(handle_);
        if (p == nullptr || p->closeControl == 0)
            return;
        // The close control answers under the same conditions as for a user's click: it must
        // accept input, be undimmed and be visible. Otherwise the close request ends with the
        // panel callback.
        const Control* c = FindControl(handle_, p->closeControl);
        if (c != nullptr && c->acceptsInput && !c->dimmed && c->visible)
            DispatchCtrl(handle_, p->closeControl, EVENT_COMMIT, 0, 0);
    }

    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // Laid out before the dispatch, so that a callback asking for the panel's size gets the
        // new one.
        Arrange();
        if (!quiet_)
            DispatchPanel(handle_, EVENT_PANEL_SIZE, 0, 0);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Keys that reach the window itself, with no control focused; the
        // controls pass theirs to the panel callback on their own.
        const int code = KeyCodeFromEvent(*e);
        // The result 0 lets the key go on to Qt's default handling; another result ends it here.
        if (DispatchPanel(handle_, EVENT_KEYPRESS, code, code) == 0)
            QWidget::keyPressEvent(e);
    }

private:
    void ApplySmallest()
    {
        // With a smallest height of 200 and a band of 22 the window's limit is 222. A height of 0
        // stays 0: adding the band would turn "no limit" into one.
        setMinimumSize(smallestWidth_, smallestHeight_ > 0 ? smallestHeight_ + MenuHeight() : 0);
    }

    void Arrange()
    {
        const int mh = MenuHeight();
        if (menuBar_ != nullptr)
            menuBar_->setGeometry(0, 0, width(), mh);
        // A window lower than its menu band gives the canvas a height of 0, not a negative one.
        canvas->setGeometry(0, mh, width(), std::max(0, height() - mh));
    }

    int handle_;
    // A QPointer, since the bar belongs to its MenuBarRec and may be deleted from there; it then
    // reads as null and MenuHeight falls back to 0.
    QPointer<QMenuBar> menuBar_;
    bool quiet_ = false;
    int smallestWidth_ = 0;
    int smallestHeight_ = 0;
};

// Null for a tab page, whose window is the plain QWidget made by InsertPage. Callers use this to
// refuse or zero the attributes that a page does not have.
PanelWindow* WindowOf(Panel& p) { return dynamic_cast<PanelWindow*>(p.window.data()); }

// Base 0 lets the text choose its notation: "0x1F" gives 31 and "010" gives 8. Missing,
// non-numeric and out-of-range arguments yield the fallback, because the exceptions of std::stoi
// are caught.
int IntArg(const uir::Property* p, std::size_t i, int fallback)
{
    if (p == nullptr || i >= p->args.size())
        return fallback;
    try {
        return std::stoi(p->args[i], nullptr, 0);
    } catch (...) {
        return fallback;
    }
}

int PanelNotFound(int panel) { return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : 0; }


// The widths of the window manager's frame on the four sides. An inner area at (104, 128) in a
// frame at (100, 100) gives left 4 and top 28. All four are 0 while the window has no frame.
QMargins FrameMargins(const QWidget& w)
{
    const QRect frame = w.frameGeometry();
    const QRect inner = w.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// A window of its own opens where the program put it, or else centred over
// the main window; either way it stays on the screen.
void PlaceOnScreen(Panel& p)
{
    if (p.parent != 0 || p.tabOwner != 0 || !p.window) return;
    // The first showing centres the window unless the program has placed it; after that placed is
    // true, so a later showing keeps the place and merely brings it back onto the screen.
    PlaceWindow(*p.window, p.placed);
    p.placed = true;
}

// Compares the whole type field, because Qt::Tool shares bits with Qt::Window, Qt::Dialog and
// Qt::Popup; testing for a common bit would take those for floating as well.
bool IsFloating(const QWidget& window) { return (window.windowFlags() & Qt::WindowType_Mask) == Qt::Tool; }

// A floating window is owned by the main window, or becomes a window of its
// own again; either way it keeps its place and whether it is shown.
void MakeFloating(QWidget& window, bool on)
{
    // Visibility and place are read first because setParent hides the window and may move it.
    // MainWindow is asked for a window other than this one, so a window cannot become its own
    // owner.
    const bool shown = window.isVisible();
    const QRect place = window.geometry();
    const Qt::WindowFlags others = window.windowFlags() & ~Qt::WindowType_Mask;
    window.setParent(on ? MainWindow(&window) : nullptr, others | (on ? Qt::Tool : Qt::Window));
    window.setGeometry(place);
    if (shown) window.show();
}

// The windows a going window owns stay: floating panels become windows of
// their own, and a popup's window (a message nobody waits for, or one asked
// for over the going window) moves to the main window, where it stays shown;
// deleted with its owner it would vanish unread.
void ReleaseFloatingWindows(const QWidget* owner)
{
    for (auto& [handle, p] : S().panels)
        if (p.window && p.window->isWindow() && p.window->parentWidget() == owner) MakeFloating(*p.window, false);
    if (owner == nullptr) return;
    // May be null when no other main window is visible; the popup then carries on without an
    // owner.
    QWidget* main = MainWindow(owner);
    for (QDialog* popup : owner->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!popup->isWindow()) continue;
        const bool shown = popup->isVisible();
        const QRect place = popup->geometry();
        // The flags are passed along because setParent without them would turn the dialog into an
        // embedded child.
        popup->setParent(main, popup->windowFlags());
        popup->setGeometry(place);
        if (shown) popup->show();
    }
}

} // namespace

namespace {

// Asks the X server for the number of a name and waits for the answer; the 0 argument has the
// server create the atom if it does not exist yet. The reply is allocated by xcb and must be
// freed. A failed request gives XCB_ATOM_NONE, which nativeEventFilter tests for.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto length = static_cast<std::uint16_t>(std::strlen(name));
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, length, name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The toolkit drops a close the window manager asks of a window that a modal
// window holds back. Behind a popup that passes closes (SetPopupPassesClose)
// the close reaches the panel instead, as it would with no popup up.
class ClosesPastPopups : public QAbstractNativeEventFilter {
public:
    explicit ClosesPastPopups(xcb_connection_t* connection)
        : protocols_(Atom(connection, "WM_PROTOCOLS")), deleteWindow_(Atom(connection, "WM_DELETE_WINDOW"))
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || protocols_ == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events sent by another client, as a window manager's
        // close request is; without the mask such events would not compare equal.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        // Format 32 makes data32 the valid view of the message, and its first word names the
        // protocol. Other protocols, such as a ping, go on to Qt.
        if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_)
            return false;
        const std::vector<int>& popups = S().popups;
        // The newest popup alone decides: an older one that passes closes has no say while another
        // lies over it.
        const Panel* popup = popups.empty() ? nullptr : FindPanel(popups.back());
        if (popup == nullptr || !popup->passesClose)
            return false;
        // internalWinId reads the native id without creating a native window, which winId would
        // do. The popup's own window is left out, so its close takes Qt's normal way.
        for (const auto& [handle, p] : S().panels)
            if (p.window && p.window->isWindow() && p.window->internalWinId() == request->window &&
                p.window.data() != popup->window.data()) {
                // Sent straight to the window, the event does not meet Qt's modal check and
                // reaches closeEvent. The handler may discard panels and so change the map being
                // walked, hence the return right after it; true keeps Qt from handling the message
                // too.
                QCloseEvent close;
                QCoreApplication::sendEvent(p.window.data(), &close);
                return true;
            }
        return false;
    }

private:
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
};

} // namespace

void WatchClosesPastPopups()
{
    // Null when the application does not run on X11; no filter is installed then, and closes are
    // treated as Qt treats them.
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    auto* filter = new ClosesPastPopups(x11->connection());
    // Qt does not take ownership of a native event filter, so it must stay alive as long as it is
    // installed.
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

// The main panel is the first panel the program loads.
QWidget* MainWindow(const QWidget* besides)
{
    // Takes the first match in map order, counting visible top-level panels and leaving out
    // `besides`, so that a window being placed or removed does not find itself. The result is null
    // while no such panel is shown.
    for (const auto& [handle, p] : S().panels)
        if (p.parent == 0 && p.tabOwner == 0 && p.window && p.window.data() != besides && p.window->isVisible())
            return p.window.data();
    return nullptr;
}

namespace {

// `outer` moved down past every message box nobody waits for on the screen
// that it would cover (and, for such a box, every popup and floating panel
// there, such as a dialog shown beside a run), or,
// where the screen has no room below them, above them all: what was told
// first stays in sight when more is told.
QRect ClearOfStandingMessages(QRect outer, const QWidget& window, const QRect& area)
{
    constexpr int Gap = 8;
    std::vector<QRect> standing;
    const auto note = [&](const QWidget* w) {
        if (w != nullptr && w != &window && w->isVisible()) standing.push_back(w->frameGeometry());
    };
    bool standingBox = false;
    for (const QPointer<QWidget>& box : S().standingMessages) {
        // Notes whether the window being placed is itself a standing message; if so, popups and
        // floating panels count as obstacles too, further down.
        standingBox = standingBox || box.data() == &window;
        note(box.data());
    }
    if (standingBox)
        for (const auto& [handle, p] : S().panels) {
            const bool popup = std::find(S().popups.begin(), S().popups.end(), handle) != S().popups.end();
            if (p.window && (popup || (p.parent == 0 && p.tabOwner == 0 && IsFloating(*p.window))))
                note(p.window.data());
        }
    if (standing.empty()) return outer;
    // Sorted by top edge, so one pass downwards is enough. A window on rows 100 to 199 with boxes
    // on 150 to 249 and 260 to 359 moves to 258, meets the second box and ends at 368. Taken the
    // other way round, the second box would be passed before the window had moved onto it.
    std::sort(standing.begin(), standing.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    QRect below = outer;
    for (const QRect& box : standing)
        if (below.intersects(box)) below.moveTop(box.bottom() + 1 + Gap);
    if (below.bottom() <= area.bottom()) return below;
    QRect above = outer;
    // Above the topmost box with the same gap: if that box starts at row 150, the window's last
    // row is 141. If there is no room there either, the original place is returned, overlap and
    // all.
    above.moveBottom(standing.front().top() - 1 - Gap);
    return above.top() >= area.top() ? above : outer;
}

} // namespace

void PlaceWindow(QWidget& window, bool keepPlace)
{
    // An empty area means there is no screen to measure against, so the window stays as it is.
    const QRect area = ScreenArea();
    if (area.isEmpty()) return;
    const QWidget* main = MainWindow(&window);
    // The window manager adds its frame only once a window is first shown;
    // until then the frame is taken to be the one the main window got, so
    // that the framed window, title bar included, is what gets centred.
    QMargins frame = FrameMargins(window);
    if (frame.isNull() && main != nullptr) frame = FrameMargins(*main);
    QRect outer = window.geometry().marginsAdded(frame);
    // With keepPlace the window is neither centred nor moved clear of messages; the limits below
    // still apply to it.
    if (!keepPlace) {
        const QRect over = main != nullptr ? main->frameGeometry() : area;
        outer.moveCenter(over.center());
        outer = ClearOfStandingMessages(outer, window, area);
    }
    // A window larger than the screen keeps its top left corner on it.
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())));
    // QRect::bottom() is the last row inside, hence the + 1: on rows 0 to 1079 a window 500 high
    // may start at 580 at most. One 1300 high would give -220, and the outer max, applied last,
    // makes that 0.
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    // Placed by its inner area: unlike a move, which counts for the frame
    // only while the window has no native window yet, this means the same
    // before and during its first showing.
    window.setGeometry(outer.marginsRemoved(frame));
}

namespace {

// A QFont carries its size in points or in pixels, and the other one reads as -1, so the form in
// use is scaled and kept. Neither falls below 4, which keeps repeated shrinking from reaching a
// size Qt refuses.
QFont Scaled(QFont font, double factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(4.0, font.pointSizeF() * factor));
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(4, static_cast<int>(std::lround(font.pixelSize() * factor))));
    return font;
}

// Rounds halves away from zero: 15 at 0.5 is 7.5 and becomes 8.
int ScaledInt(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }

} // namespace

// Scales the controls of a panel, and of the pages its tab controls hold,
// by fx across and fy down. Fonts follow the height only: a panel's width
// and height are set one after the other, and following both would scale a
// font twice.
void ScaleContents(Panel& p, double fx, double fy)
{
    const double font_factor = fy;
    for (auto& [id, c] : p.controls) {
        if (!c.widget) continue;
        // The rectangle is read before the fonts change, so the scaling starts from the old layout
        // whatever a new font does to the widget.
        const QRect g = c.widget->geometry();
        if (font_factor != 1.0) {
            c.widget->setFont(Scaled(c.widget->font(), font_factor));
            if (c.label) c.label->setFont(Scaled(c.label->font(), font_factor));
        }
        // ApplyGeometry takes top before left, the reverse of Qt's x before y.
        ApplyGeometry(c, ScaledInt(g.top(), fy), ScaledInt(g.left(), fx), ScaledInt(g.width(), fx),
                      ScaledInt(g.height(), fy));
        if (auto* table = qobject_cast<QTableWidget*>(c.widget.data()))
            for (int col = 0; col < table->columnCount(); ++col)
                table->setColumnWidth(col, ScaledInt(table->columnWidth(col), fx));
    }
    // Pages are found by their tabOwner, and the recursion reaches tab controls nested on pages.
    // Child panels are not scaled, as their tabOwner does not name this panel.
    for (auto& [handle, page] : S().panels)
        if (page.tabOwner == p.handle) ScaleContents(page, fx, fy);
}

// When the active window goes, a window manager passes the activation on;
// without one (a bare X server, tests) no window would be active, and a
// window's menu shortcuts (Ctrl+Q) would find none. The newest remaining
// popup takes it, else the last shown top-level panel.
void ActivateNextWindow(const QWidget* leaving)
{
    // If another visible window is already active, the activation has been passed on and is not
    // taken from it.
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != leaving && active->isVisible())
        return;
    QWidget* next = nullptr;
    const auto& popups = S().popups;
    for (auto it = popups.rbegin(); it != popups.rend() && next == nullptr; ++it)
        if (Panel* p = FindPanel(*it); p != nullptr && p->window && p->window != leaving && p->window->isVisible())
            next = p->window;
    // No break here: each match overwrites the one before, so the last in map order wins, while
    // the popup loop above stops at its first hit from the newest end.
    if (next == nullptr)
        for (auto& [handle, p] : S().panels)
            if (p.parent == 0 && p.tabOwner == 0 && p.window && p.window != leaving && p.window->isVisible())
                next = p.window;
    if (next != nullptr)
        next->activateWindow();
}

QSize CanvasSize(const Panel& p)
{
    // A page is asked for through its tab control, since a page that has not been laid out may
    // still have an old size. If the tab widget cannot be found, the size of the canvas itself is
    // used.
    if (p.tabOwner != 0)
        if (Control* tab = FindControl(p.tabOwner, p.tabControl); tab != nullptr)
            if (const auto* tw = qobject_cast<const QTabWidget*>(tab->widget.data())) return TabPageArea(*tw).size();
    return p.canvas->size();
}

int BuildPanel(int parent, const std::shared_ptr<const uir::Node>& node, bool asPage, int tabOwner, int tabControl,
               QWidget* pageWidget)
{
    const int handle = NewHandle();
    Panel rec;
    rec.handle = handle;
    rec.resourceNumber = node->number;
    rec.name = node->name;
    rec.parent = parent;
    // Kept for InsertPanelAsTabPage, which builds its copy from this definition.
    rec.source = node;
    rec.tabOwner = tabOwner;
    rec.tabControl = tabControl;
    if (const uir::Property* t = uir::FindProperty(*node, "title"); t != nullptr && !t->args.empty())
        rec.title = t->args[0];
    if (asPage) {
        // For a page the title comes from the node's text, where InsertPage has put the label, and
        // replaces a title property read above. One widget serves as both window and canvas, as a
        // page has no menu band.
        rec.title = node->text;
        rec.window = pageWidget;
        rec.canvas = pageWidget;
    } else {
        Panel* parentRec = FindPanel(parent);
        // A child panel is parented to its parent's canvas, not the window, so its coordinates
        // start below the parent's menu band.
        auto* w = new PanelWindow(handle, parentRec != nullptr ? parentRec->canvas.data() : nullptr);
        const uir::Property* size = uir::FindProperty(*node, "size");
        w->SetCanvasSize(IntArg(size, 0, 400), IntArg(size, 1, 300));
        // The property holds top, then left, while move takes x, then y, hence the swapped
        // indexes. Without a parent the position is not used here.
        if (const uir::Property* at = uir::FindProperty(*node, "at"); at != nullptr && parentRec != nullptr)
            w->move(IntArg(at, 1, 0), IntArg(at, 0, 0));
        w->setWindowTitle(Q(rec.title));
        // An explicit hide keeps a child panel from appearing together with its parent; it waits
        // for its own DisplayPanel.
        w->hide();
        rec.window = w;
        rec.canvas = w->canvas;
    }
    if (const uir::Property* cb = uir::FindProperty(*node, "callback"); cb != nullptr && !cb->args.empty())
        FindRegisteredPanel(cb->args[0], &rec.callback);
    if (const uir::Property* cc = uir::FindProperty(*node, "closectrl"); cc != nullptr)
        rec.closeControl = IntArg(cc, 0, 0);
    if (const uir::Property* bg = uir::FindProperty(*node, "backcolor"); bg != nullptr) {
        QPalette pal = rec.canvas->palette();
        pal.setColor(QPalette::Window, ToQColor(IntArg(bg, 0, 0xF0F0F0)));
        rec.canvas->setPalette(pal);
        // Without this a plain child widget would not paint its palette's Window colour.
        rec.canvas->setAutoFillBackground(true);
    }
    // The record is registered before its controls are built, so that FindPanel and DestroyPanel
    // work on it during the loop below. rec has been moved from after this line.
    S().panels.emplace(handle, std::move(rec));
    // Pages are left out because their tab control lists them in Control::pages, where
    // DestroyPanel collects them.
    if (Panel* parentRec = FindPanel(parent); parentRec != nullptr && !asPage)
        parentRec->children.push_back(handle);

    for (const uir::Node& c : node->children) {
        Panel* p = FindPanel(handle);
        const int r = BuildControl(*p, c);
        if (r < 0) {
            // Removes the panel with the controls built so far, so the caller gets either a
            // complete panel or an error. For a page the widget itself remains, and InsertPage
            // deletes it.
            DestroyPanel(handle);
            return r;
        }
    }
    return handle;
}

void DestroyPanel(int handle)
{
    Panel* p = FindPanel(handle);
    if (p == nullptr)
        return;
    // Children first: child panels and the pages of tab controls.
    std::vector<int> inner = p->children;
    for (auto& [id, c] : p->controls)
        inner.insert(inner.end(), c.pages.begin(), c.pages.end());
    for (int child : inner)
        DestroyPanel(child);
    p = FindPanel(handle);
    if (p->menuBar != 0) {
        // The bar outlives its panel: its widget is taken out of the window so that it is not
        // deleted with it, and the bar can be set on another panel until DiscardMenuBar.
        auto bar = S().menuBars.find(p->menuBar);
        if (bar != S().menuBars.end()) {
            bar->second.panel = 0;
            if (bar->second.bar) {
                bar->second.bar->hide();
                bar->second.bar->setParent(nullptr);
            }
        }
    }
    auto& popups = S().popups;
    // Clears the handle from the popup stack; otherwise GetActivePanel could return a panel that
    // no longer exists.
    popups.erase(std::remove(popups.begin(), popups.end(), handle), popups.end());
    if (Panel* parent = FindPanel(p->parent); parent != nullptr)
        parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), handle),
                               parent->children.end());
    // Pages belong to their tab widget, which deletes them; other windows go
    // later, as the panel may be discarded from inside one of its callbacks.
    const bool isPage = p->tabOwner != 0;
    QPointer<QWidget> window = p->window;
    // Erased before the calls below, which walk S().panels and must not pick the going panel. p is
    // invalid from here on, so the window and isPage were saved first.
    S().panels.erase(handle);
    if (window && !isPage) {
        // Owned windows must be moved out before the window is deleted, since Qt deletes children
        // with their parent. The window is hidden before another is activated.
        ReleaseFloatingWindows(window);
        window->hide();
        ActivateNextWindow(window);
        window->deleteLater();
    }
}

int AttachMenuBar(Panel& panel, QMenuBar* bar)
{
    PanelWindow* w = WindowOf(panel);
    if (w == nullptr)
        return UIE_BAD_PANEL;   // pages and child panels have no menu bar
    w->SetMenuBarWidget(bar);
    return 0;
}

int ActivatePage(Control& tab, int page, bool notify)
{
    auto* tw = qobject_cast<QTabWidget*>(tab.widget.data());
    if (tw == nullptr)
        return UIE_BAD_CONTROL;
    if (page < 0 || page >= static_cast<int>(tab.pages.size()))
        return UIE_INDEX_OUT_OF_RANGE;
    // blockSignals returns the former state, which is put back afterwards, so a block set by a
    // caller further out survives. With notify false, listeners to the tab change hear nothing.
    const bool blocked = tw->blockSignals(!notify);
    tw->setCurrentIndex(page);
    tw->blockSignals(blocked);
    return 0;
}

} // namespace ui_detail

using namespace ui_detail;

namespace {

// The definition of panel `number` in `file`, its callbacks checked; a
// negative error code when there is none.
int FindPanelResource(const std::string& file, int number, std::shared_ptr<const uir::Node>* node)
{
    std::shared_ptr<const uir::Document> doc;
    if (const int r = ReadResource(file.c_str(), &doc); r < 0)
        return r;
    // The first panel with the number is taken. The pointer handed out shares ownership of the
    // whole document, so the node stays valid while a Panel::source holds it, even after doc is
    // gone.
    for (const uir::Node& n : doc->panels) {
        if (n.number != number)
            continue;
        if (const int r = CheckCallbacks(n, file + ": panel " + std::to_string(n.number)); r < 0)
            return r;
        *node = std::shared_ptr<const uir::Node>(doc, &n);
        return 0;
    }
    return LoadError(UIE_NO_SUCH_RESOURCE, file + ": no panel " + std::to_string(number));
}

} // namespace

int LoadPanel(int parentPanel, const char* fileName, int panelResourceNumber)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string file = fileName != nullptr ? fileName : "";
    return WaitForUi([=] {
        // A panel handle of 0 means a top-level window; another value must exist. This is tested
        // before the resource is read, so a bad parent is reported ahead of a bad file.
        if (parentPanel != 0 && FindPanel(parentPanel) == nullptr)
            return UIE_BAD_PANEL;
        std::shared_ptr<const uir::Node> node;
        if (const int r = FindPanelResource(file, panelResourceNumber, &node); r < 0)
            return r;
        return BuildPanel(parentPanel, node, false, 0, 0, nullptr);
    });
}

int NewPanel(int parentPanel, const char* title, int top, int left, int height, int width)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string t = title != nullptr ? title : "";
    return WaitForUi([=] {
        if (parentPanel != 0 && FindPanel(parentPanel) == nullptr)
            return UIE_BAD_PANEL;
        // Describes the panel as a resource node, so it takes the same way through BuildPanel as a
        // loaded one and can later be copied as a tab page.
        auto node = std::make_shared<uir::Node>();
        node->kind = "panel";
        node->props.push_back({"title", {t}, 0});
        // The property order differs from the parameter order: a height of 300 and a width of 400
        // are stored as "400", "300".
        node->props.push_back({"size", {std::to_string(width), std::to_string(height)}, 0});
        node->props.push_back({"at", {std::to_string(top), std::to_string(left)}, 0});
        const int handle = BuildPanel(parentPanel, node, false, 0, 0, nullptr);
        // BuildPanel applies "at" to child panels alone, so a top-level window is moved here.
        // Setting placed keeps its first showing from centring it.
        if (Panel* p = FindPanel(handle); p != nullptr && parentPanel == 0) {
            p->window->move(left, top);
            p->placed = true;
        }
        return handle;
    });
}

int DisplayPanel(int panel)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        if (p->tabOwner != 0) {
            // A page is shown by making it the active page.
            if (Control* tab = FindControl(p->tabOwner, p->tabControl); tab != nullptr) {
                auto it = std::find(tab->pages.begin(), tab->pages.end(), panel);
                // Should the handle not be in the list, the index equals the number of pages and
                // ActivatePage answers UIE_INDEX_OUT_OF_RANGE.
                return ActivatePage(*tab, static_cast<int>(it - tab->pages.begin()), false);
            }
            return 0;
        }
        // A window already on the screen is not moved; displaying it again merely raises it.
        if (!p->window->isVisible()) PlaceOnScreen(*p);
        p->window->show();
        p->window->raise();
        if (p->parent == 0)
            p->window->activateWindow();
        return 0;
    });
}

int HidePanel(int panel)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        // For a page this does nothing and reports success; pages are hidden through
        // SetTabPageAttribute on their tab control.
        if (p->tabOwner == 0) {
            p->window->hide();
            if (p->parent == 0)
                ActivateNextWindow(p->window);
        }
        return 0;
    });
}

int DiscardPanel(int panel)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        if (p->tabOwner != 0)
            return UIE_BAD_PANEL;   // pages go with DeleteTabPage
        DestroyPanel(panel);
        return 0;
    });
}

int InstallPopup(int panel)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr || p->parent != 0 || p->tabOwner != 0)
            return UIE_BAD_PANEL;
        // Remembered because the hide below would make a visible window look new, and it would
        // then be placed again instead of staying put.
        const bool was_visible = p->window->isVisible();
        p->window->hide();   // modality changes only while hidden
        p->window->setWindowModality(Qt::ApplicationModal);
        if (!was_visible) PlaceOnScreen(*p);
        p->window->show();
        p->window->raise();
        p->window->activateWindow();
        S().popups.push_back(panel);
        return 0;
    });
}

int SetPopupPassesClose(int panel, int on)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr || p->parent != 0 || p->tabOwner != 0)
            return UIE_BAD_PANEL;
        // Read by ClosesPastPopups when a close arrives, so it may be set before or after
        // InstallPopup and has effect while this panel is the newest popup.
        p->passesClose = on != 0;
        return 0;
    });
}

int RemovePopup(int removeAll)
{
    return PostToUi([=] {
        auto& popups = S().popups;
        while (!popups.empty()) {
            const int panel = popups.back();
            // Taken off the stack before ActivateNextWindow, which looks for the next window among
            // the popups that remain. A handle whose panel is gone is dropped and still counts as
            // the one removed.
            popups.pop_back();
            if (Panel* p = FindPanel(panel); p != nullptr) {
                p->window->hide();
                p->window->setWindowModality(Qt::NonModal);
                ActivateNextWindow(p->window);
            }
            if (removeAll == 0)
                break;
        }
        return 0;
    });
}

int SetActivePanel(int panel)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        p->window->activateWindow();
        p->window->setFocus();
        return 0;
    });
}

int GetActivePanel()
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([] {
        // The newest popup counts as active whatever Qt reports, since it holds back the other
        // windows.
        if (!S().popups.empty())
            return S().popups.back();
        QWidget* active = QApplication::activeWindow();
        for (auto& [handle, p] : S().panels)
            if (active != nullptr && p.window == active)
                return handle;
        // Without a window manager (tests) the last visible window counts.
        int last = 0;
        for (auto& [handle, p] : S().panels)
            if (p.parent == 0 && p.tabOwner == 0 && p.window && p.window->isVisible())
                last = handle;
        // Stays 0 when no top-level panel is visible.
        return last;
    });
}

int InstallPanelCallback(int panel, PanelCallbackPtr fn, void* callbackData)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        p->callback = fn;
        p->callbackData = callbackData;
        return 0;
    });
}

int SetPanelAttribute(int panel, int attribute, int value)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        auto* w = WindowOf(*p);
        switch (attribute) {
        case ATTR_VISIBLE:
            if (p->tabOwner == 0)
                p->window->setVisible(value != 0);
            return 0;
        // Dims the canvas and not the window, so the menu bar above it can still be used.
        case ATTR_DIMMED: p->canvas->setEnabled(value == 0); return 0;
        // A position set by the program marks the panel as placed, so showing it later does not
        // centre it.
        case ATTR_TOP: p->placed = true; p->window->move(p->window->x(), value); return 0;
        case ATTR_LEFT: p->placed = true; p->window->move(value, p->window->y()); return 0;
        case ATTR_WIDTH:
        case ATTR_HEIGHT: {
            if (w == nullptr)
                return UIE_BAD_ATTRIBUTE;   // pages take the size of their tab control
            const int old_width = w->canvas->width(), old_height = w->canvas->height();
            const int width = std::max(0, attribute == ATTR_WIDTH ? value : old_width);
            const int height = std::max(0, attribute == ATTR_HEIGHT ? value : old_height);
            // Scaled before the canvas changes, from the ratio of new to old size: a canvas of 400
            // by 300 set to a width of 800 gives 2 across and 1 down, so fonts stay as they are.
            // An old size of 0 has no ratio and skips the scaling.
            if (p->scaleContents && old_width > 0 && old_height > 0)
                ScaleContents(*p, static_cast<double>(width) / old_width, static_cast<double>(height) / old_height);
            w->SetCanvasSize(width, height);
            return 0;
        }
        case ATTR_SCALE_CONTENTS_ON_RESIZE: p->scaleContents = value != 0; return 0;
        case ATTR_FLOATING:
            if (w == nullptr)
                return UIE_BAD_ATTRIBUTE;   // pages and child panels lie inside another panel
            MakeFloating(*w, value != 0);
            return 0;
        case ATTR_MIN_SIZING_WIDTH:
            if (w == nullptr)
                return UIE_BAD_ATTRIBUTE;
            // Passes the other dimension's present limit back in, because SetSmallestCanvas sets
            // both.
            w->SetSmallestCanvas(value, w->SmallestCanvasHeight());
            return 0;
        case ATTR_MIN_SIZING_HEIGHT:
            if (w == nullptr)
                return UIE_BAD_ATTRIBUTE;
            w->SetSmallestCanvas(w->SmallestCanvasWidth(), value);
            return 0;
        case ATTR_BACKCOLOR: {
            QPalette pal = p->canvas->palette();
            pal.setColor(QPalette::Window, ToQColor(value));
            p->canvas->setPalette(pal);
            p->canvas->setAutoFillBackground(true);
            return 0;
        }
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int SetPanelAttribute(int panel, int attribute, double value)
{
    return SetPanelAttribute(panel, attribute, ui_detail::SaturatedFrom<int>(value));
}

int SetPanelAttribute(int panel, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        if (attribute != ATTR_TITLE)
            return UIE_BAD_ATTRIBUTE;
        // GetPanelAttribute reads the title from the record, so it is stored here as well as
        // shown.
        p->title = text;
        if (p->tabOwner != 0) {
            // A page's title is its tab's label.
            if (Control* tab = FindControl(p->tabOwner, p->tabControl); tab != nullptr)
                for (std::size_t i = 0; i < tab->pages.size(); ++i)
                    if (tab->pages[i] == panel)
                        qobject_cast<QTabWidget*>(tab->widget.data())->setTabText(static_cast<int>(i), Q(text));
        } else {
            p->window->setWindowTitle(Q(text));
        }
        return 0;
    });
}

int GetPanelAttribute(int panel, int attribute, int* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        auto* w = WindowOf(*p);
        int v = 0;
        switch (attribute) {
        case ATTR_VISIBLE: v = p->window->isVisible() ? 1 : 0; break;
        case ATTR_DIMMED: v = p->canvas->isEnabled() ? 0 : 1; break;
        case ATTR_TOP: v = p->window->y(); break;
        case ATTR_LEFT: v = p->window->x(); break;
        case ATTR_WIDTH: v = CanvasSize(*p).width(); break;
        case ATTR_HEIGHT: v = CanvasSize(*p).height(); break;
        // Reports the height of the menu band, which is 0 for a panel without a menu bar.
        case ATTR_TITLEBAR_THICKNESS: v = w != nullptr ? w->MenuHeight() : 0; break;
        case ATTR_FRAME_THICKNESS:
            // Half the difference between outer and inner width: 408 against 400 gives 4. It is 0
            // for child panels and pages, and for a window that has no frame yet.
            v = p->parent == 0 && p->tabOwner == 0
                    ? (p->window->frameGeometry().width() - p->window->geometry().width()) / 2
                    : 0;
            break;
        case ATTR_BACKCOLOR: v = FromQColor(p->canvas->palette().color(QPalette::Window)); break;
        case ATTR_MIN_SIZING_WIDTH: v = w != nullptr ? w->SmallestCanvasWidth() : 0; break;
        case ATTR_MIN_SIZING_HEIGHT: v = w != nullptr ? w->SmallestCanvasHeight() : 0; break;
        case ATTR_FLOATING: v = w != nullptr && IsFloating(*w) ? 1 : 0; break;
        default: return UIE_BAD_ATTRIBUTE;
        }
        if (value != nullptr)
            *value = v;
        return 0;
    });
}

int GetPanelAttribute(int panel, int attribute, double* value)
{
    int v = 0;
    const int r = GetPanelAttribute(panel, attribute, &v);
    // The caller's variable is written on success alone, as in the int version.
    if (r >= 0 && value != nullptr)
        *value = v;
    return r;
}

int GetPanelAttribute(int panel, int attribute, std::string* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        if (attribute != ATTR_TITLE)
            return UIE_BAD_ATTRIBUTE;
        if (value != nullptr)
            *value = p->title;
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Tab pages.

namespace {

// The common entry to the tab functions: it resolves the control and makes sure it is a
// QTabWidget. A missing panel is reported ahead of a missing control, and a control of another
// kind counts as UIE_BAD_CONTROL. The references are meant for use within fn.
int WithTab(int panel, int tabControl, const std::function<int(Control&, QTabWidget&)>& fn)
{
    Control* c = FindControl(panel, tabControl);
    if (c == nullptr)
        return PanelNotFound(panel) < 0 ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
    auto* tw = qobject_cast<QTabWidget*>(c->widget.data());
    if (tw == nullptr)
        return UIE_BAD_CONTROL;
    return fn(*c, *tw);
}

int InsertPage(int panel, int tabControl, int pageIndex, const std::shared_ptr<const uir::Node>& node,
               const std::string& label)
{
    return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
        const int count = static_cast<int>(c.pages.size());
        // An index outside the range appends: with 3 pages, both -1 and 7 give 3, while 1 inserts
        // before the second page.
        const int at = pageIndex < 0 || pageIndex > count ? count : pageIndex;
        auto* page = new QWidget();
        // Copied because the given node is const and may be shared with a document or another
        // panel; kind and label are changed on the copy.
        auto pageNode = std::make_shared<uir::Node>(*node);
        pageNode->kind = "page";
        pageNode->text = label;
        const int handle = BuildPanel(panel, pageNode, true, panel, tabControl, page);
        if (handle < 0) {
            // The page has not joined the tab widget yet, so nobody else would delete it.
            delete page;
            return handle;
        }
        // Inserting the first tab changes the current index, and Qt would signal that as though
        // the user had switched pages.
        const bool blocked = tw.blockSignals(true);
        tw.insertTab(at, page, Q(label));
        tw.blockSignals(blocked);
        // The page takes its place now, not when the tab control next lays
        // out its pages: what is built on it right away fits the real page.
        page->setGeometry(TabPageArea(tw));
        Control* again = FindControl(panel, tabControl);   // the map may have moved nothing, but be sure
        // Keeps c.pages in step with the tabs: the handle at index i belongs to tab i, and the
        // other tab functions use one index for both.
        again->pages.insert(again->pages.begin() + at, handle);
        return at;
    });
}

} // namespace

int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pagePanel)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget&) {
            if (pageIndex < 0 || pageIndex >= static_cast<int>(c.pages.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            if (pagePanel != nullptr)
                *pagePanel = c.pages[static_cast<std::size_t>(pageIndex)];
            return 0;
        });
    });
}

int InsertTabPage(int panel, int tabControl, int pageIndex, const char* label)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string text = label != nullptr ? label : "";
    return WaitForUi([=] {
        auto node = std::make_shared<uir::Node>();
        node->kind = "page";
        return InsertPage(panel, tabControl, pageIndex, node, text);
    });
}

int InsertPanelAsTabPage(int panel, int tabControl, int pageIndex, int panelToCopy)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Panel* source = FindPanel(panelToCopy);
        if (source == nullptr || !source->source)
            return UIE_BAD_PANEL;
        // The copy is made from the definition, so changes made to the live controls since loading
        // are not carried over; the title is the present one. Both are held in locals because
        // InsertPage adds panels to the map.
        const std::shared_ptr<const uir::Node> node = source->source;
        const std::string title = source->title;
        return InsertPage(panel, tabControl, pageIndex, node, title);
    });
}

int InsertPanelResourceAsTabPage(int panel, int tabControl, int pageIndex, const char* fileName,
                                 int panelResourceNumber)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string file = fileName != nullptr ? fileName : "";
    return WaitForUi([=] {
        std::shared_ptr<const uir::Node> node;
        if (const int r = FindPanelResource(file, panelResourceNumber, &node); r < 0)
            return r;
        const uir::Property* title = uir::FindProperty(*node, "title");
        return InsertPage(panel, tabControl, pageIndex, node, title != nullptr && !title->args.empty() ? title->args[0] : "");
    });
}

int DeleteTabPage(int panel, int tabControl, int pageIndex, int count)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
            const int total = static_cast<int>(c.pages.size());
            if (pageIndex < 0 || pageIndex >= total)
                return UIE_INDEX_OUT_OF_RANGE;
            // A negative count, or one past the end, means all pages from pageIndex on: with 5
            // pages, index 3 and count 4 give 2. A count of 0 removes nothing.
            const int n = count < 0 || pageIndex + count > total ? total - pageIndex : count;
            // The handles are saved before they are erased, as DestroyPanel needs them once the
            // tabs are gone.
            std::vector<int> gone(c.pages.begin() + pageIndex, c.pages.begin() + pageIndex + n);
            c.pages.erase(c.pages.begin() + pageIndex, c.pages.begin() + pageIndex + n);
            const bool blocked = tw.blockSignals(true);
            for (int i = 0; i < n; ++i) {
                // The same index each time, because the tabs behind a removed one move up.
                // removeTab does not delete the page widget, and neither does DestroyPanel for a
                // page, so it is deleted here, later, in case one of its own callbacks is running.
                QWidget* page = tw.widget(pageIndex);
                tw.removeTab(pageIndex);
                page->deleteLater();
            }
            tw.blockSignals(blocked);
            for (int h : gone)
                DestroyPanel(h);
            return 0;
        });
    });
}

int GetNumTabPages(int panel, int tabControl, int* count)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget&) {
            if (count != nullptr)
                *count = static_cast<int>(c.pages.size());
            return 0;
        });
    });
}

int SetActiveTabPage(int panel, int tabControl, int pageIndex)
{
    return PostToUi([=] {
        // Without notification: a page the program chooses is not signalled as a change by the
        // user.
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget&) { return ActivatePage(c, pageIndex, false); });
    });
}

int GetActiveTabPage(int panel, int tabControl, int* pageIndex)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control&, QTabWidget& tw) {
            // Qt gives -1 here when the tab control has no pages.
            if (pageIndex != nullptr)
                *pageIndex = tw.currentIndex();
            return 0;
        });
    });
}

int SetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, int value)
{
    return PostToUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
            if (pageIndex < 0 || pageIndex >= static_cast<int>(c.pages.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            switch (attribute) {
            case ATTR_VISIBLE: tw.setTabVisible(pageIndex, value != 0); return 0;
            case ATTR_DIMMED: tw.setTabEnabled(pageIndex, value == 0); return 0;
            case ATTR_LABEL_POINT_SIZE:
            case ATTR_LABEL_BOLD: {
                // Starts from the label's present font, so setting the size keeps bold and the
                // family, and the other way round. A point size of 0 or less is refused before
                // anything is applied.
                QFont font = TabLabelFont(tw, pageIndex);
                if (attribute == ATTR_LABEL_BOLD)
                    font.setBold(value != 0);
                else if (value > 0)
                    font.setPointSize(value);
                else
                    return UIE_BAD_ATTRIBUTE;
                SetTabLabelFont(tw, pageIndex, font);
                return 0;
            }
            default: return UIE_BAD_ATTRIBUTE;
            }
        });
    });
}

int SetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
            if (pageIndex < 0 || pageIndex >= static_cast<int>(c.pages.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            if (attribute == ATTR_LABEL_FONT) {
                if (text.empty())
                    return 0;   // no family: the label keeps its font
                QFont font = TabLabelFont(tw, pageIndex);
                font.setFamily(Q(text));
                SetTabLabelFont(tw, pageIndex, font);
                return 0;
            }
            if (attribute != ATTR_LABEL_TEXT)
                return UIE_BAD_ATTRIBUTE;
            tw.setTabText(pageIndex, Q(text));
            // The page's record takes the new label too, just as SetPanelAttribute with ATTR_TITLE
            // updates the tab, so both ways of asking give the same text.
            if (Panel* page = FindPanel(c.pages[static_cast<std::size_t>(pageIndex)]); page != nullptr)
                page->title = text;
            return 0;
        });
    });
}

int GetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, int* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
            if (pageIndex < 0 || pageIndex >= static_cast<int>(c.pages.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            int v = 0;
            switch (attribute) {
            case ATTR_VISIBLE: v = tw.isTabVisible(pageIndex) ? 1 : 0; break;
            case ATTR_DIMMED: v = tw.isTabEnabled(pageIndex) ? 0 : 1; break;
            // QFont reports -1 here for a font whose size was given in pixels.
            case ATTR_LABEL_POINT_SIZE: v = TabLabelFont(tw, pageIndex).pointSize(); break;
            case ATTR_LABEL_BOLD: v = TabLabelFont(tw, pageIndex).bold() ? 1 : 0; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            if (value != nullptr)
                *value = v;
            return 0;
        });
    });
}

int GetTabPageAttribute(int panel, int tabControl, int pageIndex, int attribute, std::string* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithTab(panel, tabControl, [&](Control& c, QTabWidget& tw) {
            if (pageIndex < 0 || pageIndex >= static_cast<int>(c.pages.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            if (attribute == ATTR_LABEL_FONT) {
                // The family comes from the label's font, so after an empty name was set, which
                // changes nothing, the former family is still returned.
                if (value != nullptr)
                    *value = U(TabLabelFont(tw, pageIndex).family());
                return 0;
            }
            if (attribute != ATTR_LABEL_TEXT)
                return UIE_BAD_ATTRIBUTE;
            if (value != nullptr)
                *value = U(tw.tabText(pageIndex));
            return 0;
        });
    });
}
