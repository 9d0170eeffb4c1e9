// Inside of the user-interface library: the records behind the handles and
// the helpers every part of the layer shares. Only the layer includes this.
#pragma once

#include "platform/ui/uir_format.h"
#include "platform/ui/ui_popup_kind.h"
#include "platform/ui/userint.h"

#include <QApplication>
#include <QDial>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QLineEdit;
class QFileDialog;
class QTableWidgetItem;
class QKeyEvent;

class QAbstractButton;
class QPainter;
class QStyle;
class QStyleOption;

namespace ui_detail {

// An integer of type T from a double the program passed: truncated toward
// zero as a cast would, not-a-number 0, values beyond T's range its nearest end. Sizes,
// positions and values may come from files the program read.
template <class T>
T SaturatedFrom(double value)
{
    if (!(value == value))
        return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    // The largest double below T's maximum that converts exactly.
    constexpr double highest = static_cast<double>(std::numeric_limits<T>::max() / 2) * 2.0 * (1.0 - 0x1p-53);
    if (value <= lowest)
        return std::numeric_limits<T>::lowest();
    if (value >= highest)
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// A value of a list item or of a typed control.
struct Value {
    int type = VAL_INTEGER;
    std::int64_t i = 0;
    double d = 0.0;
    std::uint64_t u = 0;
    std::string s;
};
Value IntValue(std::int64_t v);
Value DoubleValue(double v);
Value StringValue(std::string v);
bool SameValue(const Value& a, const Value& b);

struct ListItem {
    std::string label;
    Value value;
    bool checked = false;
};

struct Control {
    int id = 0;
    int style = 0;
    std::string name;
    int panel = 0;
    QPointer<QWidget> widget;
    QPointer<QLabel> label;   // separate caption above or left of the widget, when the kind has one
    CtrlCallbackPtr callback = nullptr;
    void* callbackData = nullptr;

    // Value of numeric, switch, check box and LED controls (dataType says
    // which member holds it) and of text controls.
    int dataType = VAL_DOUBLE;
    Value value;
    double minValue = -1.0e300;
    double maxValue = 1.0e300;
    double incrValue = 1.0;
    int precision = 2;
    int format = VAL_DECIMAL_FORMAT;
    int maxLength = -1;

    std::string labelText;
    bool labelLeft = false;
    int labelLeftPos = -1; // ATTR_LABEL_LEFT and ATTR_LABEL_TOP; -1 unset
    int labelTopPos = -1;
    bool indicator = false;
    bool dimmed = false;
    bool visible = true;
    bool acceptsInput = true;
    int compact = 0;
    int textColor = -1;   // -1: the style's default
    int textBgColor = -1;
    int labelColor = -1;
    bool textBold = false;
    bool labelBold = false;
    std::string labelFont;     // empty: the panel's font
    int labelPointSize = 0;    // 0: the panel's size
    bool showDigits = false;   // slides, tanks, thermometers, gauges, meters
    int fillColor = -1;        // -1: the style's default
    int pointSize = 0;
    std::string onText, offText;
    int onColor = 0x00FF00;
    int offColor = 0x404040;
    std::string tooltip;
    bool tooltipEnabled = false;
    bool wrap = false;            // text messages: long texts go on to further lines
    bool sizeToText = false;      // text messages without a size of their own fit their text

    std::vector<ListItem> items;   // rings, list boxes; trees keep their items in the widget
    bool checkMode = false;
    std::vector<int> pages;        // tab control: the page panels
    double interval = 1.0;         // timer, seconds
    bool timerEnabled = true;
    int tableHeaderHeight = 0;
    bool elideMiddle = false;           // table: ATTR_TABLE_ELIDE_MIDDLE
    std::vector<int> columnCellTypes;   // table: cell type of each column (0-based)
    std::map<int, int> graphKept;       // graph settings kept only to be read back
    std::vector<std::pair<int, int>> splitterEdges;   // splitter: (control, VAL_..._EDGE) it drags
};

struct Panel {
    int handle = 0;
    int resourceNumber = -1;
    std::string name;
    int parent = 0;                 // 0: a window of its own
    int tabOwner = 0, tabControl = 0;   // pages: the panel and tab control holding them
    QPointer<QWidget> window;       // outermost widget
    QPointer<QWidget> canvas;       // where controls and child panels lie
    std::map<int, Control> controls;
    PanelCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
    int menuBar = 0;
    std::string title;
    std::vector<int> children;
    std::shared_ptr<const uir::Node> source;   // definition, for copies as tab pages
    bool closing = false;
    int closeControl = 0;           // committed when the user closes the window (0: none)
    bool passesClose = false;       // a popup that lets the windows it holds back be closed
    bool placed = false;            // a window of its own has its place on the screen
    bool scaleContents = false;     // a new size scales the controls with it
};

struct MenuEntry {
    int number = 0;
    bool isMenu = false;
    bool checked = false;
    QPointer<QAction> action;
    QPointer<QMenu> menu;
    MenuCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
};

struct MenuBarRec {
    int handle = 0;
    int resourceNumber = -1;
    int panel = 0;
    std::unique_ptr<QMenuBar> bar;
    std::map<int, MenuEntry> entries;
};

struct UserEvent {
    int event, panel, control;
};

struct State {
    // The application object is never destroyed (see EnsureApplication), so
    // the widgets still alive at the end of the process stay with it: a menu
    // bar deleted by this static destructor would run after Qt's own have
    // gone and crash the exit.
    ~State()
    {
        for (auto& [handle, rec] : menuBars) static_cast<void>(rec.bar.release());
    }

    std::map<int, Panel> panels;
    std::map<int, MenuBarRec> menuBars;
    int nextHandle = 1;
    std::map<std::string, CtrlCallbackPtr> ctrlCallbacks;
    std::map<std::string, PanelCallbackPtr> panelCallbacks;
    std::map<std::string, MenuCallbackPtr> menuCallbacks;
    std::vector<int> popups;
    // The message boxes nobody waits for, in the order they were shown: what
    // a run told first (why it stopped) is not to be covered by what it
    // told after.
    std::vector<QPointer<QWidget>> standingMessages;
    std::deque<UserEvent> userEvents;
    std::string lastLoadError;
    std::string resourceDirectory;
    int waitCursor = 0;
};

// The layer's state. Touched only on the user-interface thread (the mutex
// guards just the callback registry, which a program may fill from anywhere).
State& S();

// Sets up the application object on first use. False when none can exist.
bool EnsureApplication();
void InstallPanelStyle();   // once, as the application is made
void WatchClosesPastPopups();   // once, as the application is made
// Draws the tab control frame `option` asks `style` for from a small copy of
// it, as `style` would draw it; false (nothing drawn) for a frame that is not
// made of repeating sides around one colour, or a painter that scales.
bool DrawRepeatingTabFrame(const QStyle& style, const QStyleOption& option, QPainter& painter, const QWidget* widget);
bool OnUiThread();

// Runs fn on the user-interface thread: at once when already there; else
// posted (PostToUi, returns 0 at once) or waited for (WaitForUi, which blocks
// the calling worker until the user-interface thread has run fn).
int PostToUi(std::function<int()> fn);
int WaitForUi(std::function<int()> fn);

Panel* FindPanel(int handle);
Control* FindControl(int panel, int control);

// The whole screen, and the part of it windows may take (without panels of
// the desktop); under the harness the screen it pretends.
QRect ScreenGeometry();
QRect ScreenArea();
// Puts a window of its own (a panel's or a popup's) on the screen: centred
// over the program's main window, or over the screen while there is none,
// unless keepPlace, when it stays where the program put it. Either way the
// whole window, frame included, lies on the screen as far as its size allows.
// A window centred so stands clear of the message boxes nobody waits for
// that are on the screen already (such a box also of the popup and floating
// panels there), as far as the screen has room.
void PlaceWindow(QWidget& window, bool keepPlace);
// The program's main window: the first window of its own that is shown,
// other than `besides`; null when none is.
QWidget* MainWindow(const QWidget* besides);
// The dialog a message popup shows (not yet shown).
std::unique_ptr<QDialog> NewMessageDialog(const std::string& title, const std::string& text, QWidget* parent);
int NewHandle();

// Event delivery to the program's callbacks; return the callback's result.
int DispatchCtrl(int panel, int control, int event, int eventData1, int eventData2);
int DispatchPanel(int panel, int event, int eventData1, int eventData2);
void DispatchMenu(int menuBar, int item);

// Panels and controls (ui_panels.cpp, ui_controls.cpp).
int BuildPanel(int parent, const std::shared_ptr<const uir::Node>& node, bool asPage, int tabOwner,
               int tabControl, QWidget* pageWidget);
int BuildControl(Panel& panel, const uir::Node& node);
int CreateControl(Panel& panel, int id, int style, const std::string& label, int top, int left);
// A button's text as Qt shows it: the access-key marker (a double
// underscore before the key) becomes Qt's, a plain "&" stays one.
QString ButtonText(const std::string& text);
// The width a button or check box needs to show its whole text.
int WidthForText(const QAbstractButton& button);
void DestroyPanel(int handle);
// Where a panel's controls may lie: a page has the page area of its tab
// control, a window or child panel its canvas.
QSize CanvasSize(const Panel& p);
// Passes the activation on when `leaving`, the active window, goes.
void ActivateNextWindow(const QWidget* leaving);
// Shows bar (or none) in the band at the top of a window panel.
int AttachMenuBar(Panel& panel, QMenuBar* bar);
void RefreshControl(Control& c);          // pushes the record's value and looks into the widget
void ApplyGeometry(Control& c, int top, int left, int width, int height);
// The controls of `p` and of its tab pages scaled by fx across, fy down.
void ScaleContents(Panel& p, double fx, double fy);
std::string FormatNumber(const Control& c);
// Whether the box of a line edit shows all of `text`.
bool LineEditShowsWhole(const QLineEdit& e, const QString& text);
int ControlStyleFromWord(const std::string& word);
int ActivatePage(Control& tab, int page, bool notify);
// The area of a tab control that its pages fill, in its own coordinates; a
// page's size is that area's, whether or not the control has laid its pages
// out yet.
QRect TabPageArea(const QTabWidget& tabs);
// The font of one tab's label: its own, or the bar's when it has none; setting
// one changes that tab alone (a bar otherwise has one font for all tabs).
QFont TabLabelFont(const QTabWidget& tabs, int index);
void SetTabLabelFont(QTabWidget& tabs, int index, const QFont& font);
// A round gauge or meter. With digits on it writes its scale numbers round the
// dial and its value under them; the dial shrinks to leave them room.
class DialWidget : public QDial {
public:
    using QDial::QDial;
    std::vector<QString> scale;   // first to last mark, low to high
    QString reading;              // empty: no value shown

    static constexpr int ScaleMarks = 5;

    // Where on the dial a fraction (0 low .. 1 high) of the range lies, in
    // radians counter-clockwise from 3 o'clock: the dial's own 300 degrees
    // from lower left, over the top, to lower right.
    static double AngleOf(double fraction);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The key code of EVENT_KEYPRESS for a toolkit key event.
int KeyCodeFromEvent(const QKeyEvent& e);
// Watches a control's widget for clicks, keys and focus (ui_controls.cpp).
void WatchControlWidget(QWidget* w, int panel, int control);

// What a user's action does to a control, shared by the widgets' signal
// handlers and the test harness (ui_controls.cpp, ui_lists.cpp).
void UserTypedText(int panel, int control, const QString& text);       // numeric and string entry
void UserToggled(int panel, int control, bool on);                     // check box, switch
void UserChoseItem(int panel, int control, int index);                 // ring, list box
void UserCheckedItem(int panel, int control, int index, bool checked); // list box, tree check marks
void UserSelectedTreeItem(int panel, int control, int index);
void UserEditedCell(int panel, int control, int row, int column, const QString& text);   // 0-based
void UserClickedCell(int panel, int control, int row, int column);                       // 0-based
// Enter on a table's active button cell acts as a click on it; false when
// the active cell is none.
bool UserPressedEnterOnCell(int panel, int control);
void UserChosePage(int panel, int control, int page);
void UserMovedSplitter(int panel, int control, int position, bool finished);
void RebuildListWidget(Control& c);
int TreeIndexCount(const Control& c);

// Graphs and strip charts (ui_graphs.cpp). The attribute functions return
// nothing for an attribute that is not a graph's, so the caller goes on with
// the attributes every control has.
bool IsGraphStyle(int style);
QWidget* NewGraphWidget(int panel, int control, int style, QWidget* parent);
std::optional<int> SetGraphIntAttribute(Control& c, int attribute, int value);
std::optional<int> GetGraphIntAttribute(const Control& c, int attribute, int* value);
std::optional<int> SetGraphDoubleAttribute(Control& c, int attribute, double value);
std::optional<int> GetGraphDoubleAttribute(const Control& c, int attribute, double* value);
std::optional<int> SetGraphTextAttribute(Control& c, int attribute, const std::string& value);
std::optional<int> GetGraphTextAttribute(const Control& c, int attribute, std::string* value);
int GetMouseEventModifiersOnUi();

// Callback binding from the registry; false when the name is unknown.
bool FindRegisteredCtrl(const std::string& name, CtrlCallbackPtr* fn);
bool FindRegisteredPanel(const std::string& name, PanelCallbackPtr* fn);
bool FindRegisteredMenu(const std::string& name, MenuCallbackPtr* fn);

// Resource files.
std::string ResolveResourcePath(const char* fileName);
// Reads and parses a resource file; on failure sets S().lastLoadError and
// returns an error code.
int ReadResource(const char* fileName, std::shared_ptr<const uir::Document>* doc);
int LoadError(int code, const std::string& message);
// Waits until a file read ahead (PreloadUIResource) is parsed, if one is.
void WaitForReadAhead();
int CheckCallbacks(const uir::Node& node, const std::string& where);

// Menu bars (ui_menus.cpp): a bar by handle, an entry by bar and number,
// and the action a user's choice of the entry triggers.
MenuBarRec* FindBar(int handle);
MenuEntry* FindEntry(int bar, int item);
QAction* ActionOf(MenuEntry& e);

// The popup service (ui_popups.cpp). Every popup is routed (RoutePopup)
// before any dialog is shown.
struct PopupAnswer {
    int result = 0;   // confirm, generic button, colour; -1 cancels a prompt or colour
    std::string text; // prompt text, file or directory path
};
enum class PopupRoute {
    ShowDialog, // the popup's dialog is shown to a person
    Answered,   // the interceptor answered it
    Cancelled,  // nobody answers it: it gets the cancelled answer
};
// `modal` is false for a popup nobody waits for (a message shown beside
// the main window); its answer is ignored.
bool OffscreenPlatform();
// The prompt's window, as the prompt popup builds it: its text, the line
// typed into, OK and Cancel. Returns the line.
QLineEdit* BuildPromptDialog(QDialog& dialog, const std::string& title, const std::string& text, int maxLength);
// A table cell of a table that elides in the middle shows its whole text on
// hover; a number, never elided so, gets no tool tip.
void ShowWholeTextOnHover(const Control& c, QTableWidgetItem& item);
// The file or directory dialog of a popup (not yet shown), in the language
// the toolkit speaks: a directory dialog starts in `directory`, a file dialog
// at `spec` inside it, offering the patterns of `filter` and all files.
std::unique_ptr<QFileDialog> NewFileDialog(PopupKind kind, const std::string& title, const std::string& directory,
                                           const std::string& spec, const std::string& filter, int mode,
                                           QWidget* parent);
// The width a window's title bar takes to show its title whole: the title
// in the bold face window managers use, and their icon and buttons beside it.
int TitleBarWidth(const QString& title);

// Who sits at the screen. These are link seams: the program links
// ui_person.cpp (platform_ui_person), where a person does; test programs link
// the headless harness instead, which answers in the person's place. The
// layer itself defines none of them, so nothing of the harness ships.
//
// Where a popup goes: to its dialog, answered without one (`answer` filled),
// or cancelled. Without a screen (the offscreen platform) nobody could
// answer, so the program cancels it. `modal` is false for a popup nobody
// waits for (a message shown beside the main window); its answer is ignored.
PopupRoute RoutePopup(PopupKind kind, const std::string& title, const std::string& text, bool modal,
                      PopupAnswer* answer);
// False while something other than a person drives the layer: timers then
// tick only when told, and no dialog the program did not ask as a popup
// (the print dialog) is shown, as nobody would answer it.
bool PersonAtScreen();
// The screen panels are laid out on; empty: the real one.
QRect ScreenStandIn();

// Colours 0xRRGGBB.
QColor ToQColor(int rgb);
int FromQColor(const QColor& c);
QString Q(const std::string& s);
QString Q(const char* s);
std::string U(const QString& s);

} // namespace ui_detail
