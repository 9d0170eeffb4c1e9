// Headless test harness of the user-interface library.
//
// Tests run with QT_QPA_PLATFORM=offscreen. StartScript puts the layer into
// scripted mode: popups take their answers from a queue instead of waiting
// for a person, and every popup's kind, title and text is recorded; a popup
// that finds no answer (or an answer of another kind) is reported to the
// handler given to OnUnansweredPopup and gets the "cancelled" answer. Timers
// tick only through TickTimer.
//
// The action functions do what a user's action does: they go through the
// same code as the widgets' own signals, so values change and callbacks get
// the events (value changed, commit, ...) a real click or key would give.
// Call them from the user-interface thread (the test's main thread).
#pragma once

#include "platform/ui/ui_popup_kind.h"
#include "platform/ui/userint.h"

#include <functional>
#include <string>
#include <vector>

namespace uitest {

using ui_detail::PopupKind;

struct PopupSeen {
    PopupKind kind;
    std::string title;
    std::string text;
    bool answered;
    // The popup held back every other window until it was answered; a
    // modeless one stood in front of the main window, leaving it usable.
    bool modal = true;
};

void StartScript();   // clears the queue and the record
void StopScript();
// Called for every popup without a fitting answer (a gtest fixture fails the test there).
void OnUnansweredPopup(std::function<void(const std::string& what)> handler);

// Scripted answers, used in order.
void AnswerMessage();                            // acknowledges a MessagePopup
// Acknowledges a MessagePopup once `look` has run while it stands: what the
// user sees behind the box (on the thread that asked for the popup).
void AnswerMessageAfter(std::function<void()> look);
void AnswerConfirm(int yes);                     // 1 yes, 0 no
void AnswerPrompt(const std::string& text);      // typed text (cut to the popup's length limit)
void AnswerPromptCancel();
void AnswerFile(const std::string& path);        // "" cancels
void AnswerDirectory(const std::string& path);   // "" cancels
void AnswerColor(int colour);                    // -1 cancels
void AnswerGeneric(int button);                  // 1..3, 0 cancels
int PendingAnswers();
// What the prompt popup would show a person: its window title and its
// buttons' texts, made as the popup makes them but not shown.
struct DialogLook {
    std::string title;
    std::vector<std::string> buttons;
};
DialogLook PromptLook(const char* title, const char* text);
// What a file (FileSelect, for loading) or directory (DirSelect) popup would
// show a person: its window title, the file kinds it offers, and its
// captions' and buttons' texts, made as the popup makes them but not shown.
struct FileDialogLook {
    std::string title;
    std::vector<std::string> kinds;
    std::vector<std::string> texts;
};
FileDialogLook FileDialogLookOf(PopupKind kind, const char* title, const char* filter);
// The question a save dialog asks before it replaces `existing`, made as
// the dialog titled `title` asks it, in the language the toolkit speaks,
// shown and answered No: its window's title, and whether the window is wide
// enough for the window manager's title bar to show that title whole.
struct TitleLook {
    std::string title;
    bool whole = false;
};
TitleLook ReplaceQuestionLook(const char* title, const std::string& existing);
std::vector<PopupSeen> Popups();
const char* PopupKindName(PopupKind kind);
// While on, a message popup makes its real window, as it does for a person:
// the harness notes the window as it appears and, once the events due then
// have run (a message nobody waits for: when MessageWindowsSeen is called,
// after the discarded windows are deleted), where it stands; then closes it
// (the popup counts as answered). Messages asked for while off are answered
// from the script.
void ShowMessageWindows(bool on);
struct MessageWindowSeen {
    std::string title;
    std::string text;
    bool modal = false;
    // Looked at again: the window that owns the box (the window system keeps
    // the box in front of it), a panel's handle, 0 for none; whether that is
    // shown; whether the box still is.
    int owner = 0;
    bool owner_shown = false;
    bool stayed = false;
    // Where its window stands on the screen then, frame included.
    int left = 0, top = 0, width = 0, height = 0;
};
std::vector<MessageWindowSeen> MessageWindowsSeen();

// A user's actions. Results: 0 done, negative UIE_ codes when the panel,
// control or index does not exist.
int PressButton(int panel, int control);                            // button, check box, switch, colour box
int EnterValue(int panel, int control, const std::string& text);    // numeric or string: type, then Enter
int ChooseItem(int panel, int control, int index);                  // ring or list box
int ToggleMark(int panel, int control, int index, bool checked);    // list box or tree check mark
int SelectTreeItem(int panel, int control, int index);
int EditCell(int panel, int control, Point cell, const std::string& text);
int ClickCell(int panel, int control, Point cell);
int ChoosePage(int panel, int control, int page);
int ChooseMenuItem(int menuBar, int item);
int ClickControl(int panel, int control, bool rightButton = false, bool doubleClick = false);
int PressKey(int panel, int keyCode);    // to the panel's window, as with no control focused
int PressKeyOn(int panel, int control, int keyCode);
int RequestClose(int panel);             // the window's close box
int ResizePanel(int panel, int width, int height);
int TickTimer(int panel, int control);
int DragSplitter(int panel, int control, int position);
// A graph event as the user's mouse gives it, at a point in panel
// coordinates (EVENT_LEFT_CLICK and EVENT_RIGHT_CLICK add the extended
// button-down event); goes through the graph's own event path.
int GraphMouse(int panel, int control, int event, Point at, bool shift = false, bool ctrl = false);
// The point in panel coordinates where a graph shows the axis values (x, y),
// y on its left axis: where a user puts the mouse to point at them.
Point GraphPointAt(int panel, int control, double x, double y);

// The entries of a menu bar in number order: menus (which open a menu) and
// items with whether a callback is bound to them.
struct MenuEntrySeen {
    int number;
    bool is_menu;
    bool bound;
    std::string text;   // the menu's title or the item's text, access-key marks out
};
std::vector<MenuEntrySeen> MenuEntries(int menuBar);

// Whether a control has a callback (bound from the panels file or installed).
bool HasCallback(int panel, int control);

// Whether a panel's window is shown (pages: whether the page is active).
bool IsShown(int panel);
// Whether a user's click can reach the panel: no modal window of another
// panel stands above it.
bool Reachable(int panel);
// Whether the window system keeps `panel` in front of `owner`: a window
// that `owner` owns, such as a floating panel.
bool KeptInFrontOf(int panel, int owner);
// Panels alive in the layer (windows, pages and child panels).
int LivePanelCount();
// Whether the layer has been set up (the first call of any function does
// it); a test program that never touched the interface leaves it unset.
bool InterfaceStarted();
// The windows of their own and the menu bars still loaded, each with its
// handle, whether it is shown and a description ("panel 12 EXPORTPNL
// \"Export\""); runs the events that are due first, so deferred calls land
// and discarded panels go. Pages are not listed: they go with their panel.
struct LoadedItem {
    int handle;
    bool menu_bar;
    bool shown;
    std::string what;
};
std::vector<LoadedItem> LoadedWindowsAndMenuBars();
// Forgets the program-defined events nobody took (QueueUserEvent).
void ClearUserEvents();
// Deletes the windows of discarded panels (and any other object whose
// deletion waits for the event loop) now. A running event loop does this on
// its own; a driver without one, such as a fuzzer, calls it between inputs.
void DeleteDiscardedWindows();
// Waits until a resource file read ahead (PreloadUIResource) has been read
// and parsed, so that a test changes the file only after that.
void WaitForResourceReadAhead();
// Whether a graph shows its plots as they stand: false while a change waits
// for RefreshGraph (a graph drawn only on request, or a change made with
// VAL_NO_DRAW), so the screen still shows the graph before it.
bool GraphShowsItsPlots(int panel, int control);
// The points a strip chart shows now on one trace, oldest first, and the
// points appended since it was last cleared.
std::vector<double> StripChartPoints(int panel, int control, int trace = 0);
long long StripChartTotalPoints(int panel, int control);
// What the screen shows of a control now, as a person sees it: the pixels
// (0xRRGGBB, row after row) its window last painted there, after the paints
// that are due. A control whose drawing was never refreshed shows its old
// picture. Empty for a control that is not on the screen.
struct ShownPixels {
    int width = 0;
    int height = 0;
    std::vector<int> rgb;
    bool operator==(const ShownPixels&) const = default;
    // How many pixels show the hue of `colour` (not a grey), blended with
    // a grey as the smoothed edges of letters and lines are: the pixels a
    // person sees in that colour.
    int Tinted(int colour) const;
};
ShownPixels ShownOnScreen(int panel, int control);

// What a person would find wrong with the panel's layout, one line each,
// naming the control and its text: visible controls or labels that overlap
// (unless one lies wholly inside the other, as controls in a frame do; a
// label wholly on a field that shows a value counts), anything reaching past the
// panel's edges, entry fields without a caption (label or tool tip),
// button, check-box and text-message texts wider than their control, the
// chosen item of a ring wider than its field, table headers and cells wider than their column, texts and
// captions whose colour melts into their background, and on graphs the
// labels and annotations cut by the graph's edges or melting into what
// they are drawn on.
std::vector<std::string> LayoutProblems(int panel);
// The pages of every tab control of a panel, in control and page order.
std::vector<int> TabPages(int panel);
// The child panels a panel holds (not the pages of its tab controls), in
// the order they were made.
std::vector<int> ChildPanels(int panel);
// Every text the panel shows: its title, labels, button texts, ring items
// and table column headers, each with the control it belongs to
// ("<control name>: <text>").
std::vector<std::string> PanelTexts(int panel);
// One text a person can read on a panel. `control` is 0 for the panel's
// title; `where` says which part of the control shows it ("label", "item 2",
// "column 3", "page 1", "on text", "tool tip", "value", "title").
struct TextSeen {
    int control;
    std::string control_name;
    std::string where;
    std::string text;
};
// Every text of the panel that can be seen: the title of a window of its
// own, and of each visible control its label, switch texts, ring and list
// items, text-message value, table column headers, tab labels and enabled
// tool tip. Pages of tab controls are panels of their own and not included.
std::vector<TextSeen> VisibleTexts(int panel);
// The captions the panel shows now that belong to no control of it: what
// a discarded control left on the screen (its caption goes with it).
std::vector<std::string> CaptionsOfNoControl(int panel);
// Every text a graph control draws: its title, axis labels and names, and
// the text annotations on its plot area.
std::vector<std::string> GraphTexts(int panel, int control);
// The text annotations on a graph's plot area that a person cannot read
// because another covers them: each pair ("<text> covers <text>") whose
// boxes share more than half a line's height on a common stretch.
std::vector<std::string> GraphTextsCovered(int panel, int control);
// The text a person reads on a button, check box or caption, with the
// access-key marks taken out.
std::string ShownText(int panel, int control);
// What the box of a numeric control shows a person: its text, and whether
// the box has room for all of it (of a longer text a part is seen).
struct NumberSeen {
    std::string text;
    bool whole = false;
};
NumberSeen NumberShown(int panel, int control);
// What a table cell shows a person: the text drawn in it, elided as its
// column's width needs, and the text its tool tip shows on hover.
struct CellSeen {
    std::string shown;
    std::string tool_tip;
};
CellSeen TableCellSeen(int panel, int control, Point cell);
// Whether a table shows all its columns side by side: they fit beside its
// row numbers and the scroll bar its rows need, with no column pushed out
// of sight (true for a control that is no table).
bool TableColumnsFit(int panel, int control);
// Whether a ring shows its chosen item whole in the field beside its arrow
// (true for a ring without items and for a control that is no ring).
bool RingShowsItemWhole(int panel, int control);
// The digits a gauge or meter writes round its dial: its scale numbers, low
// to high, and its value; `shown` false and both empty when it shows none,
// and for a control that is no gauge or meter.
struct DialDigitsSeen {
    bool shown = false;
    std::vector<std::string> scale;
    std::string value;
};
DialDigitsSeen DialDigits(int panel, int control);
// Where a window of its own lies on the screen, frame included.
Rect ScreenRect(int panel);
// How a message popup of this text looks on the screen: where its window
// lies (frame included), where its OK button lies, and the text it holds.
struct MessageLook {
    Rect window{};
    Rect ok{};
    std::string text;
};
MessageLook MessagePopupLook(const std::string& title, const std::string& text);
// The windows of their own that are shown, in the order of their handles.
std::vector<int> ShownWindows();
// The access key a button or check box shows (its underlined letter), 0 for
// none.
char AccessKey(int panel, int control);
// Pretends a screen of this size, at the origin, for the placement of
// windows and GetScreenSize; a zero size gives the real screen back.
void PretendScreen(int width, int height);

} // namespace uitest
