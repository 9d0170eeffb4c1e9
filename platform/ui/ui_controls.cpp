// Controls: creation from the resource file or at run time, values,
// attributes, tool tips and the events a user's actions cause.
#include "platform/ui/ui_internal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

namespace ui_detail {

// The width the button's text needs in the button's own font. A check box is left to Qt's size
// hint, which also counts the box beside the text; other buttons are measured from the text alone.
int WidthForText(const QAbstractButton& button)
{
    if (qobject_cast<const QCheckBox*>(&button) != nullptr) return button.sizeHint().width();
    QString text = button.text();
    // Doubled ampersands are parked as another character so that removing the access-key marks
    // does not take them too: "Save && &Quit" is measured as "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    constexpr int Padding = 10; // the frame and a little air on each side
    return button.fontMetrics().horizontalAdvance(text) + Padding;
}


// IntValue, DoubleValue and StringValue set the type tag together with the field it selects.
// Readers go by the tag to know which field holds the value.
Value IntValue(std::int64_t v)
{
    Value x;
    x.type = VAL_INTEGER;
    x.i = v;
    return x;
}

Value DoubleValue(double v)
{
    Value x;
    x.type = VAL_DOUBLE;
    x.d = v;
    return x;
}

Value StringValue(std::string v)
{
    Value x;
    x.type = VAL_STRING;
    x.s = std::move(v);
    return x;
}

// A string equals only another string. Numbers are compared as doubles whatever their types, so
// integer 2 equals double 2.0. SetValue relies on this to find a list item by a number of another
// type, and UserTypedText to tell whether an entry changed anything.
bool SameValue(const Value& a, const Value& b)
{
    if (a.type == VAL_STRING || b.type == VAL_STRING)
        return a.type == b.type && a.s == b.s;
    const double x = a.type == VAL_DOUBLE ? a.d : a.type == VAL_UINT64 ? static_cast<double>(a.u) : a.i;
    const double y = b.type == VAL_DOUBLE ? b.d : b.type == VAL_UINT64 ? static_cast<double>(b.u) : b.i;
    return x == y;
}

namespace {

// Styles that hold a number within a range. A new range or data type runs their value through
// Coerce again, and the other styles refuse ATTR_DATA_TYPE.
bool IsNumericStyle(int style)
{
    switch (style) {
    case CTRL_NUMERIC:
    case CTRL_THERMOMETER:
    case CTRL_TANK:
    case CTRL_GAUGE:
    case CTRL_METER:
    case CTRL_NUMERIC_VSLIDE:
    case CTRL_NUMERIC_HSLIDE:
    case CTRL_NUMERIC_INDICATOR:
    case CTRL_COLOR_NUMERIC: return true;
    default: return false;
    }
}

bool IsTextStyle(int style) { return style == CTRL_STRING || style == CTRL_TEXT_BOX || style == CTRL_TEXT_MSG; }
// SetValue reduces a number given to one of these styles to 1 or 0.
bool IsBinaryStyle(int style) { return style == CTRL_CHECK_BOX || style == CTRL_BINARY_SWITCH || style == CTRL_LED; }
// Tells which styles get a separate QLabel for their caption. Buttons, check boxes and text
// messages show their text themselves, and timers and splitters have none to show.
bool HasCaption(int style)
{
    return style != CTRL_COMMAND_BUTTON && style != CTRL_CHECK_BOX && style != CTRL_TEXT_MSG &&
           style != CTRL_TIMER && style != CTRL_HORIZONTAL_SPLITTER && style != CTRL_VERTICAL_SPLITTER &&
           style != CTRL_TAB && !IsGraphStyle(style);
}

// A round lamp.
class LedWidget : public QWidget {
public:
    using QWidget::QWidget;
    // RefreshControl sets this to the on or off colour and then asks for a repaint.
    QColor colour = Qt::darkGray;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One pixel stays free on each side for the outline, so a lamp of 18 by 18 gets a circle
        // 16 across. The gradient starts left of and above the middle, which gives the lamp its
        // highlight.
        const int d = std::min(width(), height()) - 2;
        QRadialGradient g(QPointF(d * 0.35 + 1, d * 0.35 + 1), d * 0.7);
        g.setColorAt(0, colour.lighter(160));
        g.setColorAt(1, colour);
        p.setBrush(g);
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.drawEllipse(1, 1, d, d);
    }
};

// A tab bar whose tabs may each have a label font of their own (the font in
// the tab's data); a tab without one uses the bar's font.
class FontTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    // The font in the tab's data is written by SetTabLabelFont. The type test tells such a tab
    // from one whose data holds no font.
    QFont LabelFont(int index) const
    {
        const QVariant own = tabData(index);
        return own.typeId() == QMetaType::QFont ? own.value<QFont>() : font();
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // Qt's hint is measured in the bar's font, and only the difference is added, so the
        // style's padding is kept. A label 40 pixels wide in the bar's font and 55 in its own
        // widens the tab by 15. The height grows for a taller font and does not shrink for a
        // smaller one.
        QSize size = QTabBar::tabSizeHint(index);
        if (tabData(index).typeId() != QMetaType::QFont)
            return size;
        const QFontMetrics mine(LabelFont(index)), bar(font());
        const QString text = tabText(index);
        size.rwidth() += mine.horizontalAdvance(text) - bar.horizontalAdvance(text);
        size.rheight() += std::max(0, mine.height() - bar.height());
        return size;
    }

    void paintEvent(QPaintEvent* e) override
    {
        // When no tab has a font of its own, Qt's painting is used unchanged. Otherwise the tabs
        // are drawn here in two steps, shape and then label, because the label's font has to be
        // set on the painter in between.
        bool own = false;
        for (int i = 0; i < count(); ++i) own = own || tabData(i).typeId() == QMetaType::QFont;
        if (!own) {
            QTabBar::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        const auto draw = [&](int i) {
            if (!isTabVisible(i)) return;
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            opt.text = tabText(i);   // the tab is as wide as its own font needs: nothing to elide
            p.drawControl(QStyle::CE_TabBarTabShape, opt);
            p.setFont(LabelFont(i));
            p.drawControl(QStyle::CE_TabBarTabLabel, opt);
            p.setFont(font());
        };
        // The current tab last: its shape overlaps its neighbours'.
        for (int i = 0; i < count(); ++i)
            if (i != currentIndex() && tabRect(i).intersects(e->rect())) draw(i);
        if (currentIndex() >= 0) draw(currentIndex());
    }
};

class TabWidget : public QTabWidget {
public:
    // Qt wants the tab bar replaced before the first page is added, so the constructor is the
    // place for it.
    explicit TabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new FontTabBar(this)); }

    // Where the pages lie, worked out as the tab control works it out when
    // it lays them out. It lays them out only once it is on the screen and
    // has handled its new size; asked here, the area holds at once.
    QRect PageArea() const
    {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    }
};

// A bar the user drags along one axis.
class SplitterWidget : public QFrame {
public:
    // `horizontal` is the direction of the bar itself: a horizontal bar is dragged up and down,
    // hence the vertical split cursor here and the use of y in the mouse handlers.
    SplitterWidget(QWidget* parent, int panel, int control, bool horizontal)
        : QFrame(parent), panel_(panel), control_(control), horizontal_(horizontal)
    {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
        setCursor(horizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
    }

protected:
    // grab_ is the spot within the bar where the button went down. Mouse positions are relative to
    // the bar: a bar at x 100, grabbed at 2, with the pointer now at 12, is asked to go to 100 +
    // 12 - 2 = 110, which brings the grabbed spot back under the pointer.
    void mousePressEvent(QMouseEvent* e) override { grab_ = horizontal_ ? e->position().y() : e->position().x(); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const int along = static_cast<int>(horizontal_ ? e->position().y() : e->position().x()) - grab_;
        UserMovedSplitter(panel_, control_, (horizontal_ ? y() : x()) + along, false);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // The bar already stands where the last move put it; the release only reports that
        // position as the final one.
        UserMovedSplitter(panel_, control_, horizontal_ ? y() : x(), true);
    }

private:
    int panel_, control_;
    bool horizontal_;
    int grab_ = 0;
};

// Clicks, keys and focus of a control's widget become the control's events;
// a control that does not accept input swallows them.
class ControlWatcher : public QObject {
public:
    // The watcher keeps ids and no Control pointer, because a control can be erased from its panel
    // while its widget still waits to be deleted. FindControl then gives null and the event passes
    // on untouched.
    ControlWatcher(QObject* parent, int panel, int control) : QObject(parent), panel_(panel), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        Control* c = FindControl(panel_, control_);
        if (c == nullptr)
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (!c->acceptsInput)
                return true;
            auto* m = static_cast<QMouseEvent*>(e);
            const bool dbl = e->type() == QEvent::MouseButtonDblClick;
            const int event = m->button() == Qt::RightButton ? (dbl ? EVENT_RIGHT_DOUBLE_CLICK : EVENT_RIGHT_CLICK)
                                                             : (dbl ? EVENT_LEFT_DOUBLE_CLICK : EVENT_LEFT_CLICK);
            const QPoint pos = m->position().toPoint();
            // A non-zero result keeps the click from the widget. The vertical position goes into
            // the first data value and the horizontal one into the second. Qt sends a press before
            // it sends a double click, so a callback gets the single click event before the double
            // one.
            return DispatchCtrl(panel_, control_, event, pos.y(), pos.x()) != 0;
        }
        // A widget that was not given the press must not get the release alone.
        case QEvent::MouseButtonRelease: return !c->acceptsInput;
        case QEvent::KeyPress: {
            if (!c->acceptsInput)
                return true;
            // A key is offered first to the control, then, for Enter, to the table cell, and last
            // to the panel. The first to take it ends the search, and only a key that nobody took
            // reaches the Qt widget. Both data values carry the same key code.
            const int code = KeyCodeFromEvent(*static_cast<QKeyEvent*>(e));
            if (DispatchCtrl(panel_, control_, EVENT_KEYPRESS, code, code) != 0)
                return true;
            if ((code & VAL_VKEY_MASK) == VAL_ENTER_VKEY && UserPressedEnterOnCell(panel_, control_))
                return true;
            // The panel sees every key too (its shortcuts work from any control).
            return DispatchPanel(panel_, EVENT_KEYPRESS, code, code) != 0;
        }
        // Focus changes are only reported. The widget still has to handle them itself, so the
        // result of the dispatch is not used and the event goes on.
        case QEvent::FocusIn: DispatchCtrl(panel_, control_, EVENT_GOT_FOCUS, 0, 0); break;
        case QEvent::FocusOut: DispatchCtrl(panel_, control_, EVENT_LOST_FOCUS, 0, 0); break;
        default: break;
        }
        (void)watched;
        return false;
    }

private:
    int panel_, control_;
};

// A string counts as 0, so callers that must refuse strings, such as SetValue, test the type
// before they ask.
double NumberOf(const Value& v)
{
    switch (v.type) {
    case VAL_DOUBLE: return v.d;
    case VAL_UINT64: return static_cast<double>(v.u);
    case VAL_STRING: return 0.0;
    default: return static_cast<double>(v.i);
    }
}

// Brings a value into the control's type and range.
Value Coerce(const Control& c, const Value& v)
{
    double x = NumberOf(v);
    // std::clamp needs a minimum no greater than the maximum; the double form of SetCtrlAttribute
    // swaps the two limits to keep that order.
    x = std::clamp(x, c.minValue, c.maxValue);
    switch (c.dataType) {
    case VAL_INTEGER: {
        // An integer already within range does not go through double, which holds whole numbers
        // exactly only up to 2^53: 9007199254740993 would come back as 9007199254740992.
        if (v.type == VAL_INTEGER && v.i >= c.minValue && v.i <= c.maxValue)
            return IntValue(v.i);
        // Other numbers are rounded to the nearest integer, 2.6 to 3. The bounds of 9.2e18 keep
        // llround within 64 bits when the control's range is wider than that.
        return IntValue(static_cast<std::int64_t>(std::llround(std::clamp(x, -9.2e18, 9.2e18))));
    }
    case VAL_UINT64: {
        Value u;
        u.type = VAL_UINT64;
        // Unsigned and signed integers are taken over without passing through double, to stay
        // exact. Negative input becomes 0, and a double of 1.8e19 or more becomes the largest
        // value, because casting a double beyond the range of the type is undefined.
        if (v.type == VAL_UINT64)
            u.u = v.u;
        else if (v.type == VAL_INTEGER)
            u.u = v.i < 0 ? 0 : static_cast<std::uint64_t>(v.i);
        else
            u.u = x <= 0 ? 0 : x >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(x);
        return u;
    }
    default: return DoubleValue(x);
    }
}

// Sliders, bars and dials run from 0 to 1000 whatever the control's range is. In a range of 0 to
// 10, the value 2.5 gives position 250.
int SliderPosition(const Control& c)
{
    const double span = c.maxValue - c.minValue;
    // An empty range would divide by zero, and in one that is practically unlimited a fraction
    // says nothing. Both give position 0, and a span that is not a number fails the first test as
    // well.
    if (!(span > 0) || span > 1e299)
        return 0;
    return static_cast<int>(std::lround((NumberOf(c.value) - c.minValue) / span * 1000.0));
}

namespace {

// What a font or palette sets is its values and which of them the widget
// keeps as its own: the same values and the same own ones change nothing.
void SetFontIfChanged(QWidget& w, const QFont& font)
{
    if (font != w.font() || font.resolveMask() != w.font().resolveMask())
        w.setFont(font);
}

void SetPaletteIfChanged(QWidget& w, const QPalette& palette)
{
    if (palette != w.palette() || palette.resolveMask() != w.palette().resolveMask())
        w.setPalette(palette);
}

} // namespace

// Carries the fonts and colours kept in the Control to its widget and its label. A negative colour
// and a point size of 0 mean "not set", and the widget then keeps what it has.
void ApplyLook(Control& c)
{
    QWidget* w = c.widget;
    if (w == nullptr)
        return;
    // A font or palette set anew, even one the widget already has, tells the
    // widget of a change: a ring then builds its drop-down list at once,
    // which cost milliseconds of every start. Only a change is set.
    QFont f = w->font();
    if (f.bold() != c.textBold)
        f.setBold(c.textBold);
    if (c.pointSize > 0 && f.pointSize() != c.pointSize)
        f.setPointSize(c.pointSize);
    SetFontIfChanged(*w, f);
    QPalette pal = w->palette();
    if (c.textColor >= 0) {
        pal.setColor(QPalette::WindowText, ToQColor(c.textColor));
        pal.setColor(QPalette::Text, ToQColor(c.textColor));
        pal.setColor(QPalette::ButtonText, ToQColor(c.textColor));
    }
    if (c.textBgColor >= 0) {
        pal.setColor(QPalette::Base, ToQColor(c.textBgColor));
        pal.setColor(QPalette::Window, ToQColor(c.textBgColor));
        // Without this a label, for one, leaves its background to its parent, and the colour just
        // set would not show.
        w->setAutoFillBackground(true);
    }
    // A button or check box shows its label as its own text.
    if (!c.label && c.labelColor >= 0 && (c.style == CTRL_CHECK_BOX || c.style == CTRL_COMMAND_BUTTON)) {
        // This comes after textColor and writes the same palette roles, so on a button or check
        // box the label colour wins when both are set.
        pal.setColor(QPalette::WindowText, ToQColor(c.labelColor));
        pal.setColor(QPalette::ButtonText, ToQColor(c.labelColor));
    }
    if (c.fillColor >= 0)
        pal.setColor(QPalette::Highlight, ToQColor(c.fillColor));
    SetPaletteIfChanged(*w, pal);
    if (c.label) {
        QFont lf = c.label->font();
        if (lf.bold() != c.labelBold)
            lf.setBold(c.labelBold);
        if (!c.labelFont.empty() && lf.family() != Q(c.labelFont))
            lf.setFamily(Q(c.labelFont));
        if (c.labelPointSize > 0 && lf.pointSize() != c.labelPointSize)
            lf.setPointSize(c.labelPointSize);
        SetFontIfChanged(*c.label, lf);
        QPalette lp = c.label->palette();
        if (c.labelColor >= 0)
            lp.setColor(QPalette::WindowText, ToQColor(c.labelColor));
        SetPaletteIfChanged(*c.label, lp);
    }
}

} // namespace

// Button texts mark their access key with a double underscore before it;
// Qt marks it with "&", so a plain "&" of the text is doubled to stay one.
QString ButtonText(const std::string& text)
{
    // "__Open R&D" becomes "&Open R&&D": O is the access key and the second ampersand stays
    // visible. A single underscore is kept as it is.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size() && text[i + 1] == '_') {
            out += '&';
            ++i;
        } else if (text[i] == '&') {
            out += "&&";
        } else {
            out += text[i];
        }
    }
    return Q(out);
}

namespace {

// A label shows the text without the access-key marker.
QString LabelText(const std::string& text)
{
    // "__Range" is shown as "Range"; an ampersand needs no doubling here.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size() && text[i + 1] == '_') ++i;
        else out += text[i];
    }
    return Q(out);
}

// A text is never cut silently: a button or check box too narrow for it
// grows to the right.
void WidenToText(QWidget* w)
{
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (b == nullptr) return;
    // The width is only ever raised. A button that grew for a long text keeps that width when a
    // shorter text follows.
    const int need = WidthForText(*b);
    if (need > b->width()) b->resize(need, b->height());
}

// Places the caption by the control's present geometry, so it has to run after a move or resize;
// ApplyGeometry and RefreshControl both call it. A position set with ATTR_LABEL_LEFT or
// ATTR_LABEL_TOP goes before the placing by style, and when only one of them is set the other
// coordinate is the control's own.
void PlaceLabel(Control& c)
{
    if (!c.label || !c.widget)
        return;
    c.label->setText(LabelText(c.labelText));
    // The label needs its size first, because the cases below centre it by its height or place it
    // by its width. With labelLeft, a label of 60 by 16 beside a control at x 200, y 50 and 24
    // high goes to x 200 - 60 - 6 = 134, y 50 + 4 = 54.
    c.label->adjustSize();
    const QRect g = c.widget->geometry();
    if (c.labelLeftPos >= 0 || c.labelTopPos >= 0)
        c.label->move(c.labelLeftPos >= 0 ? c.labelLeftPos : g.left(), c.labelTopPos >= 0 ? c.labelTopPos : g.top());
    else if (c.style == CTRL_DECORATION)
        // A frame's label is the title of its group, inside the frame's top
        // left corner as on a group box; the group's controls start below it.
        c.label->move(g.left() + 8, g.top() + 3);
    else if (c.style == CTRL_LED)
        c.label->move(g.right() + 6, g.top() + (g.height() - c.label->height()) / 2);
    else if (c.labelLeft)
        c.label->move(g.left() - c.label->width() - 6, g.top() + (g.height() - c.label->height()) / 2);
    else
        c.label->move(g.left(), g.top() - c.label->height() - 1);
    c.label->setVisible(c.visible && !c.labelText.empty());
}

// Width and height of a control made at run time, and of one whose resource entry gives no size.
QSize DefaultSize(int style)
{
    switch (style) {
    case CTRL_COMMAND_BUTTON: return {100, 26};
    case CTRL_CHECK_BOX: return {140, 20};
    case CTRL_BINARY_SWITCH: return {110, 26};
    case CTRL_LED: return {18, 18};
    case CTRL_RING: return {120, 24};
    case CTRL_LIST_BOX: return {160, 120};
    case CTRL_TABLE: return {400, 200};
    case CTRL_TREE: return {220, 200};
    case CTRL_TAB: return {400, 300};
    case CTRL_TEXT_BOX: return {240, 80};
    case CTRL_TEXT_MSG: return {120, 18};
    case CTRL_HORIZONTAL_SPLITTER: return {300, 6};
    case CTRL_VERTICAL_SPLITTER: return {6, 300};
    case CTRL_NUMERIC_VSLIDE:
    case CTRL_THERMOMETER:
    case CTRL_TANK: return {40, 140};
    case CTRL_NUMERIC_HSLIDE: return {160, 30};
    case CTRL_GAUGE:
    case CTRL_METER: return {100, 100};
    case CTRL_DECORATION: return {200, 100};
    case CTRL_GRAPH: return {400, 250};
    case CTRL_STRIP_CHART: return {400, 200};
    default: return {90, 24};
    }
}

} // namespace

// Gives the value as text in the control's data type and format: 3.14159 with precision 2 reads
// "3.14", and 12345.678 in scientific format reads "1.23e+04".
std::string FormatNumber(const Control& c)
{
    switch (c.dataType) {
    case VAL_INTEGER:
        // Integers ignore the precision. In hexadecimal 255 reads "FF" without a prefix, and
        // ParseTyped reads such a text back in base 16.
        if (c.format == VAL_HEX_FORMAT)
            return U(QString::number(static_cast<qulonglong>(c.value.i), 16).toUpper());
        return std::to_string(c.value.i);
    case VAL_UINT64:
        if (c.format == VAL_HEX_FORMAT)
            return U(QString::number(static_cast<qulonglong>(c.value.u), 16).toUpper());
        return std::to_string(c.value.u);
    default:
        // QString::number uses the C locale whatever the user's locale is.
        return U(QString::number(c.value.d, c.format == VAL_SCIENTIFIC_FORMAT ? 'e' : 'f', c.precision));
    }
}

bool LineEditShowsWhole(const QLineEdit& e, const QString& text)
{
    // The room QLineEdit leaves its text: inside its frame, its text
    // margins and the two pixels it keeps on either side.
    const int frame = e.hasFrame() ? e.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &e) : 0;
    const QMargins margins = e.textMargins();
    // A box 90 pixels wide with a frame of 2 and no margins leaves 90 - 4 - 4 = 82 for the text.
    const int room = e.width() - 2 * frame - margins.left() - margins.right() - 4;
    return e.fontMetrics().horizontalAdvance(text) <= room;
}

namespace {

// What the box of a numeric indicator shows: its value as formatted when
// that fits, else with an exponent and as many of its digits as fit, else
// the overflow mark; never the tail of a number too long for it.
QString FittedNumber(const Control& c, const QLineEdit& e)
{
    const QString formatted = Q(FormatNumber(c));
    // Only the floating point value of an indicator may be shortened. In an entry field the text
    // is what UserTypedText reads back, so it stays as formatted; integers are not shortened
    // either, and a box without a width cannot be measured against.
    if (!c.indicator || c.dataType == VAL_INTEGER || c.dataType == VAL_UINT64 || e.width() <= 0 ||
        LineEditShowsWhole(e, formatted))
        return formatted;
    // The form with the most digits is tried first: with precision 2, 123456789 is tried as
    // "1.234568e+08", then as "1.23457e+08", and so on down to "1e+08".
    for (int digits = std::max(c.precision, 6); digits >= 0; --digits) {
        const QString shorter = QString::number(c.value.d, 'e', digits);
        if (LineEditShowsWhole(e, shorter)) return shorter;
    }
    return QStringLiteral("#");
}

} // namespace

// Turns the resource file's word for a kind of control into its style. An unknown word gives 0,
// which BuildControl reports as a syntax error with the line it stands on.
int ControlStyleFromWord(const std::string& word)
{
    static const std::map<std::string, int> styles = {
        {"numeric", CTRL_NUMERIC},
        {"numeric_indicator", CTRL_NUMERIC_INDICATOR},
        {"thermometer", CTRL_THERMOMETER},
        {"tank", CTRL_TANK},
        {"gauge", CTRL_GAUGE},
        {"meter", CTRL_METER},
        {"vslide", CTRL_NUMERIC_VSLIDE},
        {"hslide", CTRL_NUMERIC_HSLIDE},
        {"colornum", CTRL_COLOR_NUMERIC},
        {"string", CTRL_STRING},
        {"textbox", CTRL_TEXT_BOX},
        {"textmsg", CTRL_TEXT_MSG},
        {"button", CTRL_COMMAND_BUTTON},
        {"checkbox", CTRL_CHECK_BOX},
        {"switch", CTRL_BINARY_SWITCH},
        {"led", CTRL_LED},
        {"ring", CTRL_RING},
        {"listbox", CTRL_LIST_BOX},
        {"table", CTRL_TABLE},
        {"tree", CTRL_TREE},
        {"hsplitter", CTRL_HORIZONTAL_SPLITTER},
        {"vsplitter", CTRL_VERTICAL_SPLITTER},
        {"tab", CTRL_TAB},
        {"timer", CTRL_TIMER},
        {"decoration", CTRL_DECORATION},
        {"graph", CTRL_GRAPH},
        {"stripchart", CTRL_STRIP_CHART},
    };
    auto it = styles.find(word);
    return it == styles.end() ? 0 : it->second;
}

// Makes the widget show what the Control holds. Code that changes fields of a Control calls this
// afterwards, as the fields alone do not reach the screen.
void RefreshControl(Control& c)
{
    QWidget* w = c.widget;
    if (w == nullptr)
        return;
    // Setting a text or value below would otherwise raise the widget's signals and come back as if
    // the user had done it: the textChanged handler of a text box, for one, would send
    // EVENT_VAL_CHANGED.
    const bool blocked = w->blockSignals(true);
    switch (c.style) {
    case CTRL_NUMERIC:
    case CTRL_NUMERIC_INDICATOR:
    case CTRL_STRING:
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // A line edit lays its text out again for every text or length
            // it is given, the same or not; controls are refreshed often.
            const int maxLength = c.maxLength > 0 ? c.maxLength : 32767;
            if (e->maxLength() != maxLength)
                e->setMaxLength(maxLength);
            const QString shown = c.style == CTRL_STRING ? Q(c.value.s) : FittedNumber(c, *e);
            if (e->text() != shown)
                e->setText(shown);
            e->setReadOnly(c.indicator);
        }
        break;
    case CTRL_TEXT_BOX:
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            // setPlainText puts the cursor at the start and drops the undo history. Replacing the
            // text only when it differs leaves both alone while the user is typing.
            if (U(e->toPlainText()) != c.value.s)
                e->setPlainText(Q(c.value.s));
            e->setReadOnly(c.indicator);
        }
        break;
    case CTRL_TEXT_MSG:
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setWordWrap(c.wrap);
            l->setText(Q(c.value.s));
        }
        break;
    case CTRL_CHECK_BOX:
        if (auto* b = qobject_cast<QCheckBox*>(w)) {
            b->setChecked(c.value.i != 0);
            b->setText(ButtonText(c.labelText));
            WidenToText(b);
        }
        break;
    case CTRL_BINARY_SWITCH:
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setChecked(c.value.i != 0);
            // A switch shows its state in words, so its text changes with its value and the wider
            // of the two may make the button grow.
            b->setText(ButtonText(c.value.i != 0 ? c.onText : c.offText));
            WidenToText(b);
        }
        break;
    case CTRL_COMMAND_BUTTON:
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(ButtonText(c.labelText));
            WidenToText(b);
        }
        break;
    case CTRL_LED:
        if (auto* led = dynamic_cast<LedWidget*>(w)) {
            led->colour = ToQColor(c.value.i != 0 ? c.onColor : c.offColor);
            led->update();
        }
        break;
    case CTRL_COLOR_NUMERIC:
        // A colour box has no text to show; its whole face takes the colour that the value stands
        // for.
        w->setStyleSheet(QString("background-color: %1; border: 1px solid #808080;")
                             .arg(ToQColor(static_cast<int>(c.value.i)).name()));
        break;
    case CTRL_NUMERIC_VSLIDE:
    case CTRL_NUMERIC_HSLIDE:
        if (auto* s = qobject_cast<QSlider*>(w))
            s->setValue(SliderPosition(c));
        break;
    case CTRL_THERMOMETER:
    case CTRL_TANK:
        if (auto* p = qobject_cast<QProgressBar*>(w)) {
            p->setValue(SliderPosition(c));
            // The digits ride on the bar.
            p->setFormat(Q(FormatNumber(c)));
            p->setTextVisible(c.showDigits);
        }
        break;
    case CTRL_GAUGE:
    case CTRL_METER:
        if (auto* d = dynamic_cast<DialWidget*>(w)) {
            d->setValue(SliderPosition(c));
            d->scale.clear();
            d->reading.clear();
            if (c.showDigits) {
                const double span = c.maxValue - c.minValue;
                for (int k = 0; k < DialWidget::ScaleMarks; ++k) {
                    // The marks are spaced evenly, with the first at minValue and the last at
                    // maxValue.
                    const double at = c.minValue + span * k / (DialWidget::ScaleMarks - 1);
                    // Short numbers round a small dial; C locale whatever the user's. A
                    // mark that is zero but for rounding reads "0", not "-1.38778e-17".
                    d->scale.push_back(QString::number(std::abs(at) < span * 1e-12 ? 0.0 : at, 'g', 6));
                }
                d->reading = Q(FormatNumber(c));
            }
            d->update();
        }
        break;
    case CTRL_RING:
    case CTRL_LIST_BOX: RebuildListWidget(c); break;
    default: break;
    }
    // The earlier blocking state is put back instead of simply unblocking, so a caller that had
    // blocked the widget itself keeps its block.
    w->blockSignals(blocked);
    w->setEnabled(!c.dimmed);
    w->setVisible(c.visible && c.style != CTRL_TIMER);
    w->setToolTip(c.tooltipEnabled ? Q(c.tooltip) : QString());
    ApplyLook(c);
    // The message is fitted to its text before the check for a cut text below, which measures
    // against this new size. An empty text still gets one pixel each way.
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && c.style == CTRL_TEXT_MSG && c.sizeToText && !c.wrap)
        l->resize(l->sizeHint().expandedTo(QSize(1, 1)));
    // A message longer than its place can still be read whole where the
    // pointer rests on it.
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && c.style == CTRL_TEXT_MSG && !c.tooltipEnabled) {
        // The rectangle has the label's width and practically no limit in height, so that a
        // wrapped text shows how many lines it really needs.
        const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 100000),
                                                         c.wrap ? int(Qt::TextWordWrap) : 0, l->text());
        if (need.width() > l->width() || need.height() > l->height()) l->setToolTip(l->text());
    }
    // The widget may have been resized by the steps above, and the caption is placed by the
    // widget's geometry, so this comes after them.
    PlaceLabel(c);
    if (c.label)
        c.label->setEnabled(!c.dimmed);
}

// A tab widget made by CreateControl can work out its page area before it has been laid out. For
// another QTabWidget the geometry of the current page is taken, or the full widget when it has no
// page.
QRect TabPageArea(const QTabWidget& tabs)
{
    if (const auto* t = dynamic_cast<const TabWidget*>(&tabs)) return t->PageArea();
    return tabs.currentWidget() != nullptr ? tabs.currentWidget()->geometry() : tabs.rect();
}

QFont TabLabelFont(const QTabWidget& tabs, int index)
{
    if (const auto* bar = dynamic_cast<const FontTabBar*>(tabs.tabBar())) return bar->LabelFont(index);
    return tabs.tabBar()->font();
}

void SetTabLabelFont(QTabWidget& tabs, int index, const QFont& font)
{
    QTabBar* bar = tabs.tabBar();
    // FontTabBar looks for the font here, both when it measures a tab and when it paints one.
    bar->setTabData(index, QVariant::fromValue(font));
    // The bar measures its tabs again only when a tab's text is set.
    bar->setTabText(index, bar->tabText(index));
}

// The angle in radians, counted anticlockwise from three o'clock. Fraction 0 gives 240 degrees at
// the lower left, 0.5 gives 90 at the top and 1 gives -60 at the lower right: a sweep of 300
// degrees with the gap at the bottom.
double DialWidget::AngleOf(double fraction)
{
    return std::numbers::pi * 4.0 / 3.0 - fraction * std::numbers::pi * 5.0 / 3.0;
}

void DialWidget::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QFontMetrics fm = fontMetrics();
    const double h = fm.height();
    int widest = 0;
    for (const QString& text : scale) widest = std::max(widest, fm.horizontalAdvance(text));
    // Room for the scale numbers on every side, and under it all a line
    // for the value.
    const int mx = scale.empty() ? 0 : widest + 2, my = scale.empty() ? 0 : fm.height() + 2;
    const int below = reading.isEmpty() ? 0 : fm.height();
    // The dial gets the largest square that the numbers and the reading leave free, but at least 8
    // pixels. With a box of 100 by 100, numbers 20 wide, text 14 high and a reading, the margins
    // are 22 and 16, and the side is the smaller of 100 - 44 and 100 - 32 - 14, so 54.
    const int side = std::max(8, std::min(width() - 2 * mx, height() - 2 * my - below));
    opt.rect = QRect(0, 0, side, side);
    opt.rect.moveCenter(QPoint(width() / 2, (height() - below) / 2));
    QPainter p(this);
    style()->drawComplexControl(QStyle::CC_Dial, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QPointF centre = QRectF(opt.rect).center();
    const double r = side / 2.0;
    // Follows the lowest edge drawn so far, so that the reading goes below both the dial and the
    // lowest of its numbers.
    double lowest = opt.rect.bottom();
    const int n = static_cast<int>(scale.size());
    for (int k = 0; k < n; ++k) {
        const QString& text = scale[static_cast<std::size_t>(k)];
        // A single mark would divide by zero here, so it goes to the start of the scale.
        const double a = AngleOf(n > 1 ? static_cast<double>(k) / (n - 1) : 0.0);
        const double w = fm.horizontalAdvance(text);
        // Far enough out that the box of the number clears the dial.
        const double out = r + 2 + std::abs(std::cos(a)) * w / 2 + std::abs(std::sin(a)) * h / 2;
        // Screen y grows downwards, hence the minus before the sine. At the top of the dial `out`
        // is r + 2 + h / 2, which leaves the lower edge of the number's box 2 pixels above the
        // circle.
        const QRectF box(centre.x() + out * std::cos(a) - w / 2 - 1, centre.y() - out * std::sin(a) - h / 2, w + 2,
                         h);
        p.drawText(box, Qt::AlignCenter, text);
        lowest = std::max(lowest, box.bottom());
    }
    if (!reading.isEmpty())
        p.drawText(QRectF(0, lowest, width(), h), Qt::AlignHCenter | Qt::AlignTop, reading);
}

// Takes top before left, whereas Qt's setGeometry wants x first. A width or height below 1 is
// raised to 1, and the caption moves along.
void ApplyGeometry(Control& c, int top, int left, int width, int height)
{
    if (!c.widget)
        return;
    c.widget->setGeometry(left, top, std::max(1, width), std::max(1, height));
    PlaceLabel(c);
}

void WatchControlWidget(QWidget* w, int panel, int control)
{
    // The watcher is a child of the widget and so is deleted together with it.
    auto* watcher = new ControlWatcher(w, panel, control);
    w->installEventFilter(watcher);
    // Item views deliver mouse events to their viewport.
    if (auto* view = qobject_cast<QAbstractScrollArea*>(w))
        view->viewport()->installEventFilter(watcher);
}

// ---------------------------------------------------------------------------
// A user's actions.

namespace {

// The value a user typed, parsed as the control's type; false when it is no
// number.
bool ParseTyped(const Control& c, const QString& text, Value* out)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (c.style == CTRL_STRING) {
        *out = StringValue(U(c.maxLength > 0 ? t.left(c.maxLength) : text));
        return true;
    }
    if (c.dataType == VAL_INTEGER) {
        // The text is read as an exact integer first. Only if that fails is it tried as a floating
        // point number, so that in a decimal integer control "2.6" gives 3 and "1e3" gives 1000,
        // as far as the range allows.
        const qlonglong v = c.format == VAL_HEX_FORMAT ? t.toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
        if (ok)
            *out = IntValue(v);
        else {
            const double d = t.toDouble(&ok);
            *out = DoubleValue(d);
        }
    } else if (c.dataType == VAL_UINT64) {
        Value u;
        u.type = VAL_UINT64;
        u.u = t.toULongLong(&ok, c.format == VAL_HEX_FORMAT ? 16 : 10);
        *out = u;
    } else {
        *out = DoubleValue(t.toDouble(&ok));
    }
    // A number outside the range is taken to the nearest limit and not refused; what fails is text
    // that is no number.
    if (ok)
        *out = Coerce(c, *out);
    return ok;
}

// Sends both events, in this order, for changes that are final as soon as they are made. Only ids
// are used, because the callback of the first event may discard the control before the second is
// sent.
void Changed(int panel, int control)
{
    DispatchCtrl(panel, control, EVENT_VAL_CHANGED, 0, 0);
    DispatchCtrl(panel, control, EVENT_COMMIT, 0, 0);
}

} // namespace

void UserTypedText(int panel, int control, const QString& text)
{
    Control* c = FindControl(panel, control);
    // These conditions bind the user only, and UserToggled has the same ones. The program can
    // still change such a control through SetCtrlVal.
    if (c == nullptr || c->indicator || c->dimmed || !c->acceptsInput)
        return;
    Value v;
    const bool ok = ParseTyped(*c, text, &v);
    // The comparison comes after parsing and range limiting: typing 150 into a control that is
    // limited to 100 and already holds 100 sends no event.
    const bool same = ok && SameValue(v, c->value) && (c->style != CTRL_STRING || v.s == c->value.s);
    // Text that is no number leaves the value as it was, and the refresh below then puts the old
    // value's text back into the box.
    if (ok)
        c->value = v;
    RefreshControl(*c);   // shows the value as it is kept (range, precision)
    if (ok && !same)
        Changed(panel, control);
}

void UserToggled(int panel, int control, bool on)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->indicator || c->dimmed || !c->acceptsInput)
        return;
    // Value and widget are both brought up to date before the events go out, so a callback that
    // reads the control gets the new state.
    c->value = IntValue(on ? 1 : 0);
    RefreshControl(*c);
    Changed(panel, control);
}

namespace {

// The edges a splitter drags follow its move by `delta` pixels; a control
// never shrinks below one pixel.
void DragAttachedEdges(int panel, const Control& splitter, int delta)
{
    if (delta == 0)
        return;
    for (const auto& [id, edge] : splitter.splitterEdges) {
        Control* c = FindControl(panel, id);
        if (c == nullptr || !c->widget)
            continue;
        QRect g = c->widget->geometry();
        int top = g.top(), left = g.left(), width = g.width(), height = g.height();
        // The edge opposite the dragged one stays where it is: a control at left 100 and 200 wide,
        // whose left edge moves by 10, ends up at left 110 and 190 wide. Dragging its right edge
        // changes only the width.
        switch (edge) {
        case VAL_TOP_EDGE: top += delta; height -= delta; break;
        case VAL_BOTTOM_EDGE: height += delta; break;
        case VAL_LEFT_EDGE: left += delta; width -= delta; break;
        case VAL_RIGHT_EDGE: width += delta; break;
        default: continue;
        }
        ApplyGeometry(*c, top, left, std::max(1, width), std::max(1, height));
    }
}

} // namespace

// Runs with `finished` false for each step of a drag and with true at the release. Only the steps
// move the bar and the edges attached to it; the release just reports the position with
// EVENT_SPLITTER_MOVED. The position is y for a horizontal bar and x for a vertical one, within
// the bar's parent.
void UserMovedSplitter(int panel, int control, int position, bool finished)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->dimmed)
        return;
    if (!finished && c->widget) {
        const bool horizontal = c->style == CTRL_HORIZONTAL_SPLITTER;
        // Taken before the bar is moved, while the widget still has its old position; afterwards
        // the difference would be 0 and the attached edges would stay behind.
        const int delta = position - (horizontal ? c->widget->y() : c->widget->x());
        c->widget->move(horizontal ? c->widget->x() : position, horizontal ? position : c->widget->y());
        DragAttachedEdges(panel, *c, delta);
    }
    DispatchCtrl(panel, control, finished ? EVENT_SPLITTER_MOVED : EVENT_SPLITTER_MOVING, position, 0);
}

void UserChosePage(int panel, int control, int page)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return;
    auto* tw = qobject_cast<QTabWidget*>(c->widget.data());
    // Qt's currentChanged names only the new page, so the page before it is remembered as a
    // property of the widget. The new page is stored before the event goes out, so a callback that
    // changes the page again finds the right old one.
    const int old = tw->property("velmora_page").toInt();
    tw->setProperty("velmora_page", page);
    // When the call comes from Qt's own signal the tab has already changed and there is nothing to
    // activate.
    if (tw->currentIndex() != page)
        ActivatePage(*c, page, false);
    DispatchCtrl(panel, control, EVENT_ACTIVE_TAB_CHANGE, old, page);
}

// ---------------------------------------------------------------------------

int CreateControl(Panel& panel, int id, int style, const std::string& label, int top, int left)
{
    Control c;
    c.id = id;
    c.style = style;
    c.panel = panel.handle;
    c.labelText = label;
    // The handlers below capture the panel handle and the id, not a Control pointer: c is a local
    // that is moved into the panel's map at the end, and the entry there may be erased before its
    // widget is deleted.
    const int ph = panel.handle;
    QWidget* parent = panel.canvas;
    QWidget* w = nullptr;
    switch (style) {
    case CTRL_NUMERIC:
    case CTRL_NUMERIC_INDICATOR:
    case CTRL_STRING: {
        auto* e = new QLineEdit(parent);
        if (style != CTRL_STRING)
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        c.indicator = style == CTRL_NUMERIC_INDICATOR;
        // Qt sends editingFinished on Enter and when the field loses the focus. UserTypedText
        // sends events only when the value has changed, so the second signal for the same entry
        // stays quiet.
        QObject::connect(e, &QLineEdit::editingFinished, e, [ph, id, e] { UserTypedText(ph, id, e->text()); });
        if (style == CTRL_STRING)
            c.value = StringValue("");
        else
            c.value = DoubleValue(0.0);
        w = e;
        break;
    }
    case CTRL_TEXT_BOX: {
        auto* e = new QPlainTextEdit(parent);
        c.value = StringValue("");
        // Each edit is stored at once and reported as EVENT_VAL_CHANGED; this handler sends no
        // EVENT_COMMIT. The text is not refreshed from here, since the widget already shows it.
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [ph, id, e] {
            if (Control* x = FindControl(ph, id)) {
                x->value.s = U(e->toPlainText());
                DispatchCtrl(ph, id, EVENT_VAL_CHANGED, 0, 0);
            }
        });
        w = e;
        break;
    }
    case CTRL_TEXT_MSG: {
        auto* l = new QLabel(parent);
        // For a text message the label argument is the value itself, so no label text is left
        // over. It fits its size to the text until a size is given.
        c.value = StringValue(label);
        c.labelText.clear();
        c.sizeToText = true;
        w = l;
        break;
    }
    case CTRL_COMMAND_BUTTON: {
        auto* b = new QPushButton(parent);
        // A button has no value to change, so a click sends only EVENT_COMMIT.
        QObject::connect(b, &QPushButton::clicked, b, [ph, id] {
            Control* x = FindControl(ph, id);
            if (x != nullptr && x->acceptsInput && !x->dimmed)
                DispatchCtrl(ph, id, EVENT_COMMIT, 0, 0);
        });
        c.value = IntValue(0);
        w = b;
        break;
    }
    case CTRL_CHECK_BOX: {
        auto* b = new QCheckBox(parent);
        QObject::connect(b, &QCheckBox::clicked, b, [ph, id](bool on) { UserToggled(ph, id, on); });
        c.value = IntValue(0);
        c.dataType = VAL_INTEGER;
        w = b;
        break;
    }
    case CTRL_BINARY_SWITCH: {
        auto* b = new QPushButton(parent);
        // Being checkable makes the push button stay down when it is on, and `clicked` then
        // carries the new state.
        b->setCheckable(true);
        QObject::connect(b, &QPushButton::clicked, b, [ph, id](bool on) { UserToggled(ph, id, on); });
        c.value = IntValue(0);
        c.dataType = VAL_INTEGER;
        c.onText = "On";
        c.offText = "Off";
        w = b;
        break;
    }
    case CTRL_LED: {
        w = new LedWidget(parent);
        c.value = IntValue(0);
        c.dataType = VAL_INTEGER;
        c.indicator = true;
        break;
    }
    case CTRL_COLOR_NUMERIC: {
        auto* b = new QPushButton(parent);
        c.value = IntValue(0);
        c.dataType = VAL_INTEGER;
        c.minValue = 0;
        c.maxValue = 0xFFFFFF;
        QObject::connect(b, &QPushButton::clicked, b, [ph, id] {
            Control* x = FindControl(ph, id);
            if (x == nullptr || x->indicator)
                return;
            int colour = static_cast<int>(x->value.i);
            if (ColorSelectPopup("", colour, &colour) == 1) {
                // The control is looked up again because it may have been discarded while the
                // popup was open. With a result other than 1 from the popup the value stays as it
                // was and no event is sent.
                if (Control* y = FindControl(ph, id)) {
                    y->value = IntValue(colour);
                    RefreshControl(*y);
                    Changed(ph, id);
                }
            }
        });
        w = b;
        break;
    }
    case CTRL_NUMERIC_VSLIDE:
    case CTRL_NUMERIC_HSLIDE: {
        auto* s = new QSlider(style == CTRL_NUMERIC_VSLIDE ? Qt::Vertical : Qt::Horizontal, parent);
        // A Qt slider counts in whole steps, so the control's range is divided into 1000 of them;
        // SliderPosition turns a value into such a step.
        s->setRange(0, 1000);
        c.value = DoubleValue(0.0);
        c.minValue = 0.0;
        c.maxValue = 10.0;
        QObject::connect(s, &QSlider::sliderReleased, s, [ph, id, s] {
            Control* x = FindControl(ph, id);
            if (x == nullptr || x->indicator)
                return;
            // The value is taken when the handle is let go, so one drag gives one pair of events.
            // In a range of 0 to 10, step 250 gives 2.5.
            x->value = Coerce(*x, DoubleValue(x->minValue + (x->maxValue - x->minValue) * s->value() / 1000.0));
            Changed(ph, id);
        });
        w = s;
        break;
    }
    case CTRL_THERMOMETER:
    case CTRL_TANK: {
        auto* p = new QProgressBar(parent);
        p->setOrientation(Qt::Vertical);
        p->setRange(0, 1000);
        p->setTextVisible(false);
        c.value = DoubleValue(0.0);
        c.minValue = 0.0;
        c.maxValue = 10.0;
        c.indicator = true;
        w = p;
        break;
    }
    case CTRL_GAUGE:
    case CTRL_METER: {
        auto* d = new DialWidget(parent);
        d->setRange(0, 1000);
        d->setNotchesVisible(true);
        d->setEnabled(false);
        c.value = DoubleValue(0.0);
        c.minValue = 0.0;
        c.maxValue = 10.0;
        c.indicator = true;
        w = d;
        break;
    }
    case CTRL_RING: {
        auto* r = new QComboBox(parent);
        // Qt sends `activated` only for a choice the user makes, not when the program sets the
        // current index.
        QObject::connect(r, qOverload<int>(&QComboBox::activated), r, [ph, id](int i) { UserChoseItem(ph, id, i); });
        c.dataType = VAL_INTEGER;
        // -1 means that no item is chosen; GetValue then answers UIE_INDEX_OUT_OF_RANGE.
        c.value = IntValue(-1);
        w = r;
        break;
    }
    case CTRL_LIST_BOX: {
        auto* l = new QListWidget(parent);
        QObject::connect(l, &QListWidget::itemClicked, l, [ph, id, l](QListWidgetItem* item) {
            UserChoseItem(ph, id, l->row(item));
        });
        QObject::connect(l, &QListWidget::itemChanged, l, [ph, id, l](QListWidgetItem* item) {
            UserCheckedItem(ph, id, l->row(item), item->checkState() == Qt::Checked);
        });
        c.dataType = VAL_INTEGER;
        c.value = IntValue(-1);
        w = l;
        break;
    }
    case CTRL_TABLE: {
        auto* t = new QTableWidget(parent);
        t->verticalHeader()->setDefaultSectionSize(20);
        t->horizontalHeader()->setHighlightSections(false);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // Qt raises cellChanged for writes by the program too, not only for the user's edits. Code
        // that fills cells has to block the table's signals if UserEditedCell is not to run.
        QObject::connect(t, &QTableWidget::cellChanged, t, [ph, id, t](int row, int column) {
            UserEditedCell(ph, id, row, column, t->item(row, column) ? t->item(row, column)->text() : QString());
        });
        QObject::connect(t, &QTableWidget::cellClicked, t, [ph, id](int row, int column) {
            UserClickedCell(ph, id, row, column);
        });
        w = t;
        break;
    }
    case CTRL_TREE: {
        auto* t = new QTreeWidget(parent);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        QObject::connect(t, &QTreeWidget::itemChanged, t, [ph, id, t](QTreeWidgetItem* item, int) {
            // Only check marks are editable in a tree.
            Control* x = FindControl(ph, id);
            if (x == nullptr)
                return;
            // An item is known by its place in a walk through the tree from top to bottom,
            // children right after their parent. The first top item is 0, its first child 1, and
            // its second child 2 if the first has no children.
            int index = 0;
            for (QTreeWidgetItemIterator it(t); *it; ++it, ++index)
                if (*it == item)
                    break;
            UserCheckedItem(ph, id, index, item->checkState(0) == Qt::Checked);
        });
        QObject::connect(t, &QTreeWidget::currentItemChanged, t, [ph, id, t](QTreeWidgetItem* item, QTreeWidgetItem*) {
            int index = 0;
            for (QTreeWidgetItemIterator it(t); *it; ++it, ++index)
                if (*it == item)
                    break;
            // Qt reports a null item when nothing is current any more, as after the tree is
            // emptied; that is passed on as -1.
            UserSelectedTreeItem(ph, id, item != nullptr ? index : -1);
        });
        QObject::connect(t, &QTreeWidget::itemActivated, t, [ph, id](QTreeWidgetItem*, int) {
            DispatchCtrl(ph, id, EVENT_COMMIT, 0, 0);
        });
        c.dataType = VAL_INTEGER;
        w = t;
        break;
    }
    case CTRL_TAB: {
        auto* t = new TabWidget(parent);
        // Starting value for UserChosePage, which reads the previous page from this property.
        t->setProperty("velmora_page", 0);
        QObject::connect(t, &QTabWidget::currentChanged, t, [ph, id](int page) { UserChosePage(ph, id, page); });
        w = t;
        break;
    }
    case CTRL_HORIZONTAL_SPLITTER:
    case CTRL_VERTICAL_SPLITTER:
        w = new SplitterWidget(parent, ph, id, style == CTRL_HORIZONTAL_SPLITTER);
        c.labelText.clear();
        break;
    case CTRL_TIMER: {
        // The timer hangs on an invisible widget, so that it has a geometry and is deleted like
        // the other controls. ATTR_ENABLED and ATTR_INTERVAL find it again by its object name.
        auto* holder = new QWidget(parent);
        auto* timer = new QTimer(holder);
        timer->setObjectName("timer");
        QObject::connect(timer, &QTimer::timeout, holder, [ph, id] {
            // The tick is dropped when the control is gone, disabled or dimmed. Dimming does not
            // stop the QTimer itself, so ticks go on as soon as the control is no longer dimmed.
            Control* x = FindControl(ph, id);
            if (x != nullptr && x->timerEnabled && !x->dimmed)
                DispatchCtrl(ph, id, EVENT_TIMER_TICK, 0, 0);
        });
        c.visible = false;
        w = holder;
        break;
    }
    case CTRL_DECORATION: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Sunken);
        // The frame goes behind its siblings, so that it does not cover controls made earlier that
        // lie inside it.
        f->lower();
        w = f;
        break;
    }
    case CTRL_GRAPH:
    case CTRL_STRIP_CHART: w = NewGraphWidget(ph, id, style, parent); break;
    default: return UIE_BAD_ATTRIBUTE;
    }
    c.widget = w;
    if (HasCaption(style)) {
        c.label = new QLabel(parent);
        // A caption may overlap its neighbours; clicks on it go through to what lies beneath.
        c.label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A graph reports its mouse and key events itself, with panel coordinates.
    if (style != CTRL_GRAPH)
        WatchControlWidget(w, ph, id);
    const QSize size = DefaultSize(style);
    // The size has to be set before the refresh below, which fits an indicator's number to the
    // width of its box and places the caption by this geometry.
    w->setGeometry(left, top, size.width(), size.height());
    // The Control moves into the panel's map here. From now on `it->second` is the one in use, and
    // c must not be read any more.
    auto [it, inserted] = panel.controls.emplace(id, std::move(c));
    if (!inserted)
        return UIE_BAD_CONTROL;
    if (style == CTRL_GRAPH)
        SetGraphTextAttribute(it->second, ATTR_LABEL_TEXT, label);
    RefreshControl(it->second);
    return id;
}

namespace {

// Argument i as an int, or the fallback when the property or the argument is missing, does not
// start with a number or does not fit an int. Base 0 lets the text choose: "31" and "0x1F" both
// give 31, and "010" is octal and gives 8.
int Int(const uir::Property* p, std::size_t i, int fallback)
{
    if (p == nullptr || i >= p->args.size())
        return fallback;
    try {
        return std::stoi(p->args[i], nullptr, 0);
    } catch (...) {
        return fallback;
    }
}

// The text has to be a number as a whole, written with a decimal point whatever the user's locale;
// otherwise the fallback is used.
double Dbl(const uir::Property* p, std::size_t i, double fallback)
{
    if (p == nullptr || i >= p->args.size())
        return fallback;
    bool ok = false;
    const double v = QString::fromStdString(p->args[i]).toDouble(&ok);
    return ok ? v : fallback;
}

// Text that does not parse becomes 0 here, whereas Int and Dbl take a fallback from the caller.
// Whole numbers may be written in hexadecimal with 0x.
Value ItemValue(const std::string& text, int dataType)
{
    if (dataType == VAL_STRING)
        return StringValue(text);
    bool ok = false;
    if (dataType == VAL_DOUBLE)
        return DoubleValue(QString::fromStdString(text).toDouble(&ok));
    return IntValue(QString::fromStdString(text).toLongLong(&ok, 0));
}

} // namespace

// Builds one control from its entry in the resource file. It is created by style, then come the
// settings, then the values and items, then the parts that only tables, graphs, timers and tabs
// have. The fields are written directly, so one refresh at the end brings them to the screen.
// Returns the control's number or a negative error.
int BuildControl(Panel& panel, const uir::Node& node)
{
    const int style = ControlStyleFromWord(node.type);
    if (style == 0)
        return LoadError(UIE_RESOURCE_SYNTAX, "line " + std::to_string(node.line) + ": unknown control kind '" +
                                                  node.type + "'");
    // The two properties differ in order: `at` is top then left, `size` is width then height. With
    // at 20, 100 and size 80, 24 the control is 80 wide and starts 100 from the left and 20 from
    // the top.
    const uir::Property* at = uir::FindProperty(node, "at");
    const uir::Property* label = uir::FindProperty(node, "label");
    const int r = CreateControl(panel, node.number, style, label != nullptr && !label->args.empty() ? label->args[0] : "",
                                Int(at, 0, 0), Int(at, 1, 0));
    if (r < 0)
        return LoadError(r, "line " + std::to_string(node.line) + ": control " + std::to_string(node.number));
    Control& c = panel.controls.at(node.number);
    c.name = node.name;
    const QSize def = DefaultSize(style);
    const uir::Property* size = uir::FindProperty(node, "size");
    int width = Int(size, 0, def.width());
    int height = Int(size, 1, def.height());
    // A size in the file goes before a text message's fitting to its text, which the last refresh
    // would otherwise carry out.
    if (size != nullptr) c.sizeToText = false;

    for (const uir::Property& p : node.props) {
        // A key that matches nothing here is passed over without an error; values, items, columns
        // and the graph keys are read in the later loops.
        const std::string& k = p.key;
        const std::string a0 = p.args.empty() ? "" : p.args[0];
        if (k == "callback")
            FindRegisteredCtrl(a0, &c.callback);
        else if (k == "hidden")
            c.visible = false;
        else if (k == "dimmed")
            c.dimmed = true;
        else if (k == "indicator")
            c.indicator = true;
        else if (k == "labelleft")
            c.labelLeft = true;
        else if (k == "bold")
            c.textBold = true;
        else if (k == "labelbold")
            c.labelBold = true;
        else if (k == "pointsize")
            c.pointSize = Int(&p, 0, 0);
        else if (k == "textcolor")
            c.textColor = Int(&p, 0, -1);
        else if (k == "bgcolor")
            c.textBgColor = Int(&p, 0, -1);
        else if (k == "range") {
            // The present limits serve as fallbacks, so a range with only one number changes the
            // minimum and leaves the maximum.
            c.minValue = Dbl(&p, 0, c.minValue);
            c.maxValue = Dbl(&p, 1, c.maxValue);
        } else if (k == "precision")
            c.precision = Int(&p, 0, c.precision);
        else if (k == "format")
            c.format = a0 == "hex" ? VAL_HEX_FORMAT : a0 == "scientific" ? VAL_SCIENTIFIC_FORMAT : VAL_DECIMAL_FORMAT;
        else if (k == "datatype")
            c.dataType = a0 == "int" ? VAL_INTEGER : a0 == "uint64" ? VAL_UINT64 : a0 == "string" ? VAL_STRING : VAL_DOUBLE;
        else if (k == "maxlength")
            c.maxLength = Int(&p, 0, -1);
        else if (k == "on")
            c.onText = a0;
        else if (k == "off")
            c.offText = a0;
        else if (k == "oncolor")
            c.onColor = Int(&p, 0, c.onColor);
        else if (k == "offcolor")
            c.offColor = Int(&p, 0, c.offColor);
        else if (k == "interval")
            c.interval = Dbl(&p, 0, 1.0);
        else if (k == "enabled")
            c.timerEnabled = Int(&p, 0, 1) != 0;
        else if (k == "checkmode")
            c.checkMode = true;
        else if (k == "tooltip") {
            c.tooltip = a0;
            c.tooltipEnabled = true;
        } else if (k == "compact")
            c.compact = 1;
        else if (k == "wrap")
            c.wrap = true;
    }
    // Values and items after the type settings they depend on.
    if (style == CTRL_STRING || style == CTRL_TEXT_BOX || style == CTRL_TEXT_MSG)
        c.dataType = VAL_STRING;
    // The starting value 0 is brought into the type and range just read: with a range of 5 to 10
    // the control starts at 5. A value given in the file replaces it below.
    if (IsNumericStyle(style) && style != CTRL_COLOR_NUMERIC)
        c.value = Coerce(c, c.dataType == VAL_INTEGER ? IntValue(0) : DoubleValue(0.0));
    for (const uir::Property& p : node.props) {
        const std::string a0 = p.args.empty() ? "" : p.args[0];
        if (p.key == "value") {
            if (IsTextStyle(style))
                c.value = StringValue(a0);
            else if (IsBinaryStyle(style) || style == CTRL_COLOR_NUMERIC)
                c.value = IntValue(Int(&p, 0, 0));
            else if (IsNumericStyle(style))
                c.value = Coerce(c, c.dataType == VAL_INTEGER ? IntValue(Int(&p, 0, 0)) : DoubleValue(Dbl(&p, 0, 0)));
        } else if (p.key == "item") {
            // An item without a value of its own gets its index as the value, so the third item
            // gets 2.
            c.items.push_back(ListItem{a0, p.args.size() > 1 ? ItemValue(p.args[1], c.dataType)
                                                             : ItemValue(std::to_string(c.items.size()), c.dataType),
                                       false});
        }
    }
    if ((style == CTRL_RING || style == CTRL_LIST_BOX) && !c.items.empty())
        c.value = IntValue(0);   // rings and list boxes keep the index of the current item
    ApplyGeometry(c, Int(at, 0, 0), Int(at, 1, 0), width, height);

    if (style == CTRL_TABLE) {
        auto* t = qobject_cast<QTableWidget*>(c.widget.data());
        const bool blocked = t->blockSignals(true);
        // All columns at once: each column added alone has the table measure
        // every header so far again.
        const auto isColumn = [](const uir::Property& p) { return p.key == "column"; };
        int col = t->columnCount();
        t->setColumnCount(col + static_cast<int>(std::count_if(node.props.begin(), node.props.end(), isColumn)));
        for (const uir::Property& p : node.props) {
            if (!isColumn(p))
                continue;
            t->setHorizontalHeaderItem(col, new QTableWidgetItem(Q(p.args.empty() ? "" : p.args[0])));
            if (p.args.size() > 1)
                t->setColumnWidth(col, Int(&p, 1, 80));
            // A missing or unknown kind makes the column numeric. One type is stored per column,
            // also when the width is left out, in which case the column keeps Qt's width.
            const std::string kind = p.args.size() > 2 ? p.args[2] : "";
            c.columnCellTypes.push_back(kind == "string"   ? VAL_CELL_STRING
                                        : kind == "button" ? VAL_CELL_BUTTON
                                                           : VAL_CELL_NUMERIC);
            ++col;
        }
        t->setRowCount(t->rowCount() + std::max(0, Int(uir::FindProperty(node, "rows"), 0, 0)));
        // The user cannot edit the cells of an indicator table. ATTR_CTRL_MODE makes the same
        // switch at run time.
        if (c.indicator)
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->blockSignals(blocked);
    }
    if (IsGraphStyle(style)) {
        // Graph settings of the resource file, as their attributes.
        static const std::map<std::string, int> graphKeys = {
            {"cursors", ATTR_NUM_CURSORS},   {"legend", ATTR_LEGEND_VISIBLE}, {"traces", ATTR_NUM_TRACES},
            {"points", ATTR_POINTS_PER_SCREEN}, {"xgrid", ATTR_XGRID_VISIBLE}, {"ygrid", ATTR_YGRID_VISIBLE},
        };
        // A key without an argument counts as 1, so a bare "legend" turns the legend on.
        for (const uir::Property& p : node.props)
            if (auto key = graphKeys.find(p.key); key != graphKeys.end())
                SetGraphIntAttribute(c, key->second, Int(&p, 0, 1));
    }
    if (style == CTRL_TIMER) {
        auto* timer = c.widget->findChild<QTimer*>("timer");
        // The interval is kept in seconds and QTimer wants milliseconds: 0.25 becomes 250.
        timer->setInterval(static_cast<int>(c.interval * 1000.0));
        // An enabled timer still does not run unless PersonAtScreen() holds; ATTR_ENABLED follows
        // the same rule.
        if (c.timerEnabled && PersonAtScreen())
            timer->start();
    }
    if (style == CTRL_TAB) {
        for (const uir::Node& page : node.children) {
            auto* tw = qobject_cast<QTabWidget*>(c.widget.data());
            auto* pageWidget = new QWidget();
            // A page is a panel of its own whose contents go into pageWidget. The shared pointer
            // points at the page's node but shares ownership with panel.source, so the page keeps
            // the resource tree alive.
            const int handle = BuildPanel(panel.handle, std::shared_ptr<const uir::Node>(panel.source, &page), true,
                                          panel.handle, node.number, pageWidget);
            if (handle < 0) {
                // Until addTab takes the page widget over it belongs to this loop, which has to
                // delete it on failure.
                delete pageWidget;
                return handle;
            }
            Control& tab = FindPanel(panel.handle)->controls.at(node.number);
            // Qt makes the first page added the current one and reports that through
            // currentChanged. Unblocked, UserChosePage would run and send EVENT_ACTIVE_TAB_CHANGE
            // while the panel is still being built.
            const bool blocked = tw->blockSignals(true);
            tw->addTab(pageWidget, Q(page.text));
            tw->blockSignals(blocked);
            tab.pages.push_back(handle);
        }
    }
    RefreshControl(FindPanel(panel.handle)->controls.at(node.number));
    return node.number;
}

} // namespace ui_detail

using namespace ui_detail;

// ---------------------------------------------------------------------------
// Values.

namespace {

// All SetCtrlVal overloads come through here. A value of the wrong type is refused before anything
// is stored, and the change itself sends no event, unlike one made by the user.
int SetValue(int panel, int control, Value v)
{
    return PostToUi([=] {
        Control* c = FindControl(panel, control);
        if (c == nullptr)
            return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
        switch (c->style) {
        case CTRL_RING:
        case CTRL_LIST_BOX: {
            // The caller gives an item's value, and the control keeps that item's index. With
            // items worth 10, 20 and 30, setting 20 stores index 1. The first of several equal
            // values wins, and a value that no item has leaves the control as it was.
            for (std::size_t i = 0; i < c->items.size(); ++i)
                if (SameValue(c->items[i].value, v)) {
                    c->value = IntValue(static_cast<std::int64_t>(i));
                    RefreshControl(*c);
                    return 0;
                }
            return UIE_INDEX_OUT_OF_RANGE;
        }
        case CTRL_STRING:
        case CTRL_TEXT_BOX:
        case CTRL_TEXT_MSG:
            if (v.type != VAL_STRING)
                return UIE_BAD_VALUE_TYPE;
            c->value = v;
            break;
        case CTRL_CHECK_BOX:
        case CTRL_BINARY_SWITCH:
        case CTRL_LED:
            if (v.type == VAL_STRING)
                return UIE_BAD_VALUE_TYPE;
            // Any number other than 0 means on, so 0.5 gives 1.
            c->value = IntValue(NumberOf(v) != 0.0 ? 1 : 0);
            break;
        case CTRL_COMMAND_BUTTON:
        case CTRL_TABLE:
        case CTRL_TREE:
        case CTRL_TAB:
        case CTRL_TIMER:
        case CTRL_DECORATION:
        case CTRL_HORIZONTAL_SPLITTER:
        case CTRL_VERTICAL_SPLITTER: return UIE_BAD_VALUE_TYPE;
        default:
            if (v.type == VAL_STRING)
                return UIE_BAD_VALUE_TYPE;
            // A number outside the control's range is taken to the nearest limit and still counts
            // as success.
            c->value = Coerce(*c, v);
            break;
        }
        RefreshControl(*c);
        return 0;
    });
}

// Reads the value as the program sees it: the item's value for a ring or list box, the current
// item's for a tree, the page index for a tab, and the stored value for the rest. The lambda
// writes through `out`, which therefore has to stay valid until the lambda has run.
int GetValue(int panel, int control, Value* out)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Control* c = FindControl(panel, control);
        if (c == nullptr)
            return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
        switch (c->style) {
        case CTRL_RING:
        case CTRL_LIST_BOX: {
            // An index of -1, for nothing chosen, turns into the largest size_t here and so fails
            // the test against the number of items.
            const auto i = static_cast<std::size_t>(c->value.i);
            if (c->items.empty() || i >= c->items.size())
                return UIE_INDEX_OUT_OF_RANGE;
            *out = c->items[i].value;
            return 0;
        }
        case CTRL_TREE: {
            // The tree's items carry their values themselves under Qt::UserRole, so the Control's
            // own value is not used. While no item is current there is nothing to return.
            auto* t = qobject_cast<QTreeWidget*>(c->widget.data());
            if (t->currentItem() == nullptr)
                return UIE_INDEX_OUT_OF_RANGE;
            *out = IntValue(t->currentItem()->data(0, Qt::UserRole).toLongLong());
            return 0;
        }
        case CTRL_TAB: *out = IntValue(qobject_cast<QTabWidget*>(c->widget.data())->currentIndex()); return 0;
        default: *out = c->value; return 0;
        }
    });
}

// Reads a value of whatever numeric type the control holds into the caller's type and refuses a
// string. `value` may be null, which only checks that the control exists and has a number.
template <class T>
int GetNumber(int panel, int control, T* value)
{
    Value v;
    const int r = GetValue(panel, control, &v);
    if (r < 0)
        return r;
    if (v.type == VAL_STRING)
        return UIE_BAD_VALUE_TYPE;
    if (value != nullptr) {
        // For int, a stored double is rounded before it is converted, so 2.6 is read as 3 and not
        // as 2.
        if constexpr (std::is_same_v<T, double>)
            *value = NumberOf(v);
        else if constexpr (std::is_same_v<T, std::uint64_t>)
            *value = v.type == VAL_UINT64 ? v.u
                     : v.type == VAL_DOUBLE ? SaturatedFrom<std::uint64_t>(v.d)
                                            : static_cast<std::uint64_t>(v.i);
        else
            *value = v.type == VAL_DOUBLE   ? SaturatedFrom<T>(std::round(v.d))
                     : v.type == VAL_UINT64 ? static_cast<T>(v.u)
                                            : static_cast<T>(v.i);
    }
    return 0;
}

} // namespace

int SetCtrlVal(int panel, int control, int value) { return SetValue(panel, control, IntValue(value)); }
int SetCtrlVal(int panel, int control, double value) { return SetValue(panel, control, DoubleValue(value)); }
int SetCtrlVal(int panel, int control, std::uint64_t value)
{
    Value v;
    v.type = VAL_UINT64;
    v.u = value;
    return SetValue(panel, control, v);
}
// Null counts as an empty text. The characters are copied into the value here, so the caller's
// buffer is not needed afterwards.
int SetCtrlVal(int panel, int control, const char* value)
{
    return SetValue(panel, control, StringValue(value != nullptr ? value : ""));
}
int GetCtrlVal(int panel, int control, int* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, double* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, std::uint64_t* value) { return GetNumber(panel, control, value); }

int GetCtrlVal(int panel, int control, std::string* value)
{
    Value v;
    const int r = GetValue(panel, control, &v);
    if (r < 0)
        return r;
    if (v.type != VAL_STRING)
        return UIE_BAD_VALUE_TYPE;
    if (value != nullptr)
        *value = v.s;
    return 0;
}

// Copies as much as fits and ends it with a zero byte: with size 4, "abcdef" gives "abc", and the
// result is still 0. With a null buffer or size 0 nothing is written, and only the result of the
// lookup comes back.
int GetCtrlVal(int panel, int control, char* value, std::size_t size)
{
    std::string s;
    const int r = GetCtrlVal(panel, control, &s);
    if (r < 0 || value == nullptr || size == 0)
        return r;
    const std::size_t n = std::min(s.size(), size - 1);
    s.copy(value, n);
    value[n] = '\0';
    return 0;
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

// Cases that break only change a field and leave the rest to the refresh at the end; cases that
// return have finished the work themselves. g is the geometry before the change, so that one
// coordinate can be set while the others stay.
int SetIntAttribute(Control& c, int attribute, int value)
{
    QWidget* w = c.widget;
    const QRect g = w->geometry();
    switch (attribute) {
    case ATTR_VISIBLE: c.visible = value != 0; break;
    case ATTR_DIMMED: c.dimmed = value != 0; break;
    case ATTR_ACCEPTS_INPUT: c.acceptsInput = value != 0; break;
    case ATTR_TOP: ApplyGeometry(c, value, g.left(), g.width(), g.height()); return 0;
    case ATTR_LEFT: ApplyGeometry(c, g.top(), value, g.width(), g.height()); return 0;
    case ATTR_WIDTH:
        // A width given by the program ends the fitting to the text; otherwise the next refresh
        // would resize the message again. ATTR_HEIGHT does the same.
        c.sizeToText = false;
        ApplyGeometry(c, g.top(), g.left(), value, g.height());
        return 0;
    case ATTR_HEIGHT:
        c.sizeToText = false;
        ApplyGeometry(c, g.top(), g.left(), g.width(), value);
        return 0;
    case ATTR_LABEL_VISIBLE:
        if (c.label)
            c.label->setVisible(value != 0);
        return 0;
    case ATTR_LABEL_COLOR: c.labelColor = value; break;
    case ATTR_LABEL_BOLD: c.labelBold = value != 0; break;
    case ATTR_LABEL_POINT_SIZE: c.labelPointSize = std::max(value, 0); break;
    case ATTR_SHOW_DIG_DISP: c.showDigits = value != 0; break;
    case ATTR_SIZE_TO_TEXT:
        if (c.style != CTRL_TEXT_MSG) return UIE_BAD_ATTRIBUTE;
        c.sizeToText = value != 0;
        break;
    case ATTR_FILL_COLOR: c.fillColor = value; break;
    // PlaceLabel takes a negative position as "not set", so a request below 0 is stored as 0. The
    // same holds for the top.
    case ATTR_LABEL_LEFT: c.labelLeftPos = std::max(value, 0); break;
    case ATTR_LABEL_TOP: c.labelTopPos = std::max(value, 0); break;
    case ATTR_FRAME_COLOR:
        if (c.style != CTRL_HORIZONTAL_SPLITTER && c.style != CTRL_VERTICAL_SPLITTER)
            return UIE_BAD_ATTRIBUTE;
        w->setAutoFillBackground(true);
        // The colour is written with six hexadecimal digits and leading zeros, so 255 becomes
        // "#0000ff".
        w->setStyleSheet(QString("background-color: #%1;").arg(value & 0xFFFFFF, 6, 16, QChar('0')));
        return 0;
    case ATTR_TEXT_COLOR: c.textColor = value; break;
    case ATTR_TEXT_BGCOLOR: c.textBgColor = value; break;
    case ATTR_TEXT_BOLD: c.textBold = value != 0; break;
    case ATTR_TEXT_POINT_SIZE: c.pointSize = value; break;
    case ATTR_CTRL_MODE:
        c.indicator = value == VAL_INDICATOR;
        // A table needs its edit triggers switched as well. An ordinary table opens a cell on a
        // double click, the edit key or any typed key.
        if (auto* t = qobject_cast<QTableWidget*>(w))
            t->setEditTriggers(c.indicator ? QAbstractItemView::NoEditTriggers
                                           : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed);
        break;
    case ATTR_DATA_TYPE:
        if (!IsNumericStyle(c.style))
            return UIE_BAD_ATTRIBUTE;
        // The stored value is converted at once so that its type agrees with dataType, by which
        // FormatNumber picks the field to show. A control holding 2.6 that is switched to integer
        // holds 3.
        c.dataType = value;
        c.value = Coerce(c, c.value);
        break;
    case ATTR_PRECISION: c.precision = std::clamp(value, 0, 15); break;
    case ATTR_FORMAT: c.format = value; break;
    case ATTR_MAX_ENTRY_LENGTH: c.maxLength = value; break;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
    case ATTR_INCR_VALUE: return UIE_BAD_VALUE_TYPE;   // ranges and steps are doubles
    case ATTR_ON_COLOR: c.onColor = value; break;
    case ATTR_OFF_COLOR: c.offColor = value; break;
    case ATTR_COMPACT: c.compact = value; break;
    case ATTR_ENABLED:
        if (c.style != CTRL_TIMER)
            return UIE_BAD_ATTRIBUTE;
        c.timerEnabled = value != 0;
        // The flag is stored even if the timer is not run here, and the timeout handler checks it
        // too.
        if (auto* timer = w->findChild<QTimer*>("timer"); timer != nullptr && PersonAtScreen()) {
            if (c.timerEnabled)
                timer->start();
            else
                timer->stop();
        }
        return 0;
    case ATTR_CHECK_MODE: c.checkMode = value != 0; break;
    case ATTR_TABLE_HEADER_HEIGHT:
        if (auto* t = qobject_cast<QTableWidget*>(w)) {
            c.tableHeaderHeight = value;
            // The header is set to at least 12 pixels, but the Control keeps the number asked for,
            // and GetIntAttribute gives that one back.
            t->horizontalHeader()->setFixedHeight(std::max(value, 12));
            return 0;
        }
        return UIE_BAD_ATTRIBUTE;
    case ATTR_TABLE_ELIDE_MIDDLE:
        if (auto* t = qobject_cast<QTableWidget*>(w)) {
            c.elideMiddle = value != 0;
            t->setTextElideMode(c.elideMiddle ? Qt::ElideMiddle : Qt::ElideRight);
            // The cells that exist already go through ShowWholeTextOnHover again under the new
            // setting. A place without an item is skipped.
            for (int row = 0; row < t->rowCount(); ++row)
                for (int column = 0; column < t->columnCount(); ++column)
                    if (QTableWidgetItem* item = t->item(row, column)) ShowWholeTextOnHover(c, *item);
            return 0;
        }
        return UIE_BAD_ATTRIBUTE;
    case ATTR_TABS_VISIBLE:
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            t->tabBar()->setVisible(value != 0);
            return 0;
        }
        return UIE_BAD_ATTRIBUTE;
    case ATTR_ACTIVE_PAGE: return c.style == CTRL_TAB ? ActivatePage(c, value, false) : UIE_BAD_ATTRIBUTE;
    case ATTR_SPLITTER_POSITION:
        // Only the bar moves here. Attached edges follow a drag by the user, which goes through
        // UserMovedSplitter.
        if (c.style == CTRL_HORIZONTAL_SPLITTER)
            ApplyGeometry(c, value, g.left(), g.width(), g.height());
        else if (c.style == CTRL_VERTICAL_SPLITTER)
            ApplyGeometry(c, g.top(), value, g.width(), g.height());
        else
            return UIE_BAD_ATTRIBUTE;
        return 0;
    default: return UIE_BAD_ATTRIBUTE;
    }
    RefreshControl(c);
    return 0;
}

// Geometry, label state and the active page are read from the widgets, the rest from the Control's
// fields. With a null `value` the call only tells whether the attribute can be read.
int GetIntAttribute(const Control& c, int attribute, int* value)
{
    const QRect g = c.widget->geometry();
    int v = 0;
    switch (attribute) {
    case ATTR_VISIBLE: v = c.visible; break;
    case ATTR_DIMMED: v = c.dimmed; break;
    case ATTR_ACCEPTS_INPUT: v = c.acceptsInput; break;
    case ATTR_TOP: v = g.top(); break;
    case ATTR_LEFT: v = g.left(); break;
    case ATTR_WIDTH: v = g.width(); break;
    case ATTR_HEIGHT: v = g.height(); break;
    // isHidden gives the label's own state; isVisible would also be false while the panel around
    // it is not on the screen.
    case ATTR_LABEL_VISIBLE: v = c.label ? !c.label->isHidden() : 0; break;
    case ATTR_LABEL_COLOR: v = c.labelColor; break;
    case ATTR_LABEL_BOLD: v = c.labelBold; break;
    case ATTR_LABEL_POINT_SIZE: v = c.labelPointSize; break;
    case ATTR_SHOW_DIG_DISP: v = c.showDigits; break;
    case ATTR_SIZE_TO_TEXT: v = c.sizeToText; break;
    case ATTR_FILL_COLOR: v = c.fillColor; break;
    // This is where the label stands now, also when PlaceLabel chose the place. -1 means that the
    // control has no label.
    case ATTR_LABEL_LEFT: v = c.label ? c.label->x() : -1; break;
    case ATTR_LABEL_TOP: v = c.label ? c.label->y() : -1; break;
    case ATTR_LABEL_HEIGHT: v = c.label && !c.label->isHidden() ? c.label->height() : 0; break;
    case ATTR_LABEL_WIDTH: v = c.label && !c.label->isHidden() ? c.label->width() : 0; break;
    case ATTR_TEXT_COLOR: v = c.textColor; break;
    case ATTR_TEXT_BGCOLOR: v = c.textBgColor; break;
    case ATTR_TEXT_BOLD: v = c.textBold; break;
    case ATTR_TEXT_POINT_SIZE: v = c.pointSize; break;
    case ATTR_CTRL_MODE: v = c.indicator ? VAL_INDICATOR : VAL_HOT; break;
    case ATTR_CTRL_STYLE: v = c.style; break;
    case ATTR_DATA_TYPE: v = c.dataType; break;
    case ATTR_PRECISION: v = c.precision; break;
    case ATTR_FORMAT: v = c.format; break;
    case ATTR_MAX_ENTRY_LENGTH: v = c.maxLength; break;
    case ATTR_ON_COLOR: v = c.onColor; break;
    case ATTR_OFF_COLOR: v = c.offColor; break;
    case ATTR_COMPACT: v = c.compact; break;
    case ATTR_ENABLED: v = c.timerEnabled; break;
    case ATTR_CHECK_MODE: v = c.checkMode; break;
    case ATTR_TABLE_HEADER_HEIGHT: v = c.tableHeaderHeight; break;
    case ATTR_TABLE_ELIDE_MIDDLE: v = c.elideMiddle; break;
    case ATTR_ACTIVE_PAGE:
        if (c.style != CTRL_TAB)
            return UIE_BAD_ATTRIBUTE;
        v = qobject_cast<QTabWidget*>(c.widget.data())->currentIndex();
        break;
    case ATTR_SPLITTER_POSITION: v = c.style == CTRL_HORIZONTAL_SPLITTER ? g.top() : g.left(); break;
    default: return UIE_BAD_ATTRIBUTE;
    }
    if (value != nullptr)
        *value = v;
    return 0;
}

// Finds the control and runs fn on it, or tells a missing panel from a missing control. The
// attribute functions below go through this, so fn can count on a control that exists.
int WithControl(int panel, int control, const std::function<int(Control&)>& fn)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
    return fn(*c);
}

} // namespace

int SetCtrlAttribute(int panel, int control, int attribute, int value)
{
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            // The graph code is asked first. An empty answer means that the attribute is not its
            // own, and the general attributes get their turn; any other answer, success or error,
            // ends the call.
            if (auto r = SetGraphIntAttribute(c, attribute, value))
                return *r;
            return SetIntAttribute(c, attribute, value);
        });
    });
}

int SetCtrlAttribute(int panel, int control, int attribute, double value)
{
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            if (auto r = SetGraphDoubleAttribute(c, attribute, value))
                return *r;
            // An attribute kept as an integer can also be set with a double, which is converted
            // first: graph attributes here, the general ones in the default case below.
            if (auto r = SetGraphIntAttribute(c, attribute, SaturatedFrom<int>(value)))
                return *r;
            switch (attribute) {
            case ATTR_MIN_VALUE: c.minValue = value; break;
            case ATTR_MAX_VALUE: c.maxValue = value; break;
            case ATTR_INCR_VALUE: c.incrValue = value; break;
            case ATTR_INTERVAL:
                if (c.style != CTRL_TIMER)
                    return UIE_BAD_ATTRIBUTE;
                c.interval = value;
                // The new interval reaches the QTimer at once, converted from seconds to
                // milliseconds.
                if (auto* timer = c.widget->findChild<QTimer*>("timer"))
                    timer->setInterval(SaturatedFrom<int>(value * 1000.0));
                return 0;
            default: return SetIntAttribute(c, attribute, SaturatedFrom<int>(value));
            }
            // Coerce needs the limits in order, so setting a minimum of 20 over a maximum of 10
            // leaves a range of 10 to 20. The value is then brought into the new range.
            if (c.maxValue < c.minValue)
                std::swap(c.minValue, c.maxValue);
            if (IsNumericStyle(c.style))
                c.value = Coerce(c, c.value);
            RefreshControl(c);
            return 0;
        });
    });
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* value)
{
    // The text is copied before the lambda is made, so that the lambda carries its own string and
    // not the caller's pointer. Null counts as empty.
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            if (auto r = SetGraphTextAttribute(c, attribute, text))
                return *r;
            switch (attribute) {
            case ATTR_LABEL_TEXT:
                // A text message shows its label as its text.
                if (c.style == CTRL_TEXT_MSG) c.value = StringValue(text);
                else c.labelText = text;
                break;
            case ATTR_GRAPH_TITLE: c.labelText = text; break;
            case ATTR_ON_TEXT: c.onText = text; break;
            case ATTR_OFF_TEXT: c.offText = text; break;
            // This font goes straight to the widget and is not kept in the Control. It outlasts
            // later refreshes because ApplyLook starts from the widget's current font and changes
            // only weight and size.
            case ATTR_TEXT_FONT: {
                QFont f = c.widget->font();
                f.setFamily(Q(text));
                c.widget->setFont(f);
                return 0;
            }
            case ATTR_LABEL_FONT: c.labelFont = text; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            RefreshControl(c);
            return 0;
        });
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            // The graph code writes into a local first, so `value` may be null and is left
            // untouched when the attribute fails.
            int v = 0;
            if (auto r = GetGraphIntAttribute(c, attribute, &v)) {
                if (*r == 0 && value != nullptr)
                    *value = v;
                return *r;
            }
            return GetIntAttribute(c, attribute, value);
        });
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, double* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            double v = 0;
            if (auto r = GetGraphDoubleAttribute(c, attribute, &v)) {
                if (*r == 0 && value != nullptr)
                    *value = v;
                return *r;
            }
            if (int i = 0; auto r = GetGraphIntAttribute(c, attribute, &i)) {
                if (*r == 0 && value != nullptr)
                    *value = i;
                return *r;
            }
            switch (attribute) {
            case ATTR_MIN_VALUE: v = c.minValue; break;
            case ATTR_MAX_VALUE: v = c.maxValue; break;
            case ATTR_INCR_VALUE: v = c.incrValue; break;
            case ATTR_INTERVAL: v = c.interval; break;
            // Attributes that are kept as integers are read through GetIntAttribute and widened,
            // so a caller can read them as double too.
            default: {
                int i = 0;
                const int r = GetIntAttribute(c, attribute, &i);
                if (r < 0)
                    return r;
                v = i;
            }
            }
            if (value != nullptr)
                *value = v;
            return 0;
        });
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, std::string* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            std::string v;
            if (auto r = GetGraphTextAttribute(c, attribute, &v)) {
                if (*r == 0 && value != nullptr)
                    *value = v;
                return *r;
            }
            switch (attribute) {
            // This mirrors the setter: the label of a text message is its value, and the other
            // styles keep theirs in labelText.
            case ATTR_LABEL_TEXT: v = c.style == CTRL_TEXT_MSG ? c.value.s : c.labelText; break;
            case ATTR_GRAPH_TITLE: v = c.labelText; break;
            case ATTR_ON_TEXT: v = c.onText; break;
            case ATTR_OFF_TEXT: v = c.offText; break;
            case ATTR_TEXT_FONT: v = U(c.widget->font().family()); break;
            case ATTR_LABEL_FONT: v = c.labelFont; break;
            default: return UIE_BAD_ATTRIBUTE;
            }
            if (value != nullptr)
                *value = v;
            return 0;
        });
    });
}

int SetInputMode(int panel, int control, int enabled)
{
    // Enabled is the opposite of dimmed, so any non-zero `enabled` sets ATTR_DIMMED to 0.
    return SetCtrlAttribute(panel, control, ATTR_DIMMED, enabled != 0 ? 0 : 1);
}

int SetActiveCtrl(int panel, int control)
{
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            // If the widget takes the focus, ControlWatcher sees the change and sends
            // EVENT_GOT_FOCUS, just as when the user moves there.
            c.widget->setFocus();
            return 0;
        });
    });
}

int GetActiveCtrl(int panel)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        // The focus may lie on a widget inside the control, such as the editor of a table cell, so
        // a control that contains the focused widget counts too. The result 0 means that no
        // control of this panel has the focus; NewCtrl gives out ids from 1.
        QWidget* focus = QApplication::focusWidget();
        for (auto& [id, c] : p->controls)
            if (focus != nullptr && (c.widget == focus || c.widget->isAncestorOf(focus)))
                return id;
        return 0;
    });
}

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, void* callbackData)
{
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            // The function and its data are replaced together, so the new callback does not get
            // the old one's data.
            c.callback = fn;
            c.callbackData = callbackData;
            return 0;
        });
    });
}

int NewCtrl(int panel, int style, const char* label, int top, int left)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string text = label != nullptr ? label : "";
    return WaitForUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        // The map is ordered by id, so its last entry has the highest one: with 1, 2 and 7 in use
        // the new control gets 8. An id freed at the top end is given out again.
        const int id = p->controls.empty() ? 1 : p->controls.rbegin()->first + 1;
        return CreateControl(*p, id, style, text, top, left);
    });
}

int AddCtrlToSplitter(int panel, int splitter, int control, int edge)
{
    return PostToUi([=] {
        Control* s = FindControl(panel, splitter);
        if (s == nullptr || FindControl(panel, control) == nullptr)
            return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
        if (s->style != CTRL_HORIZONTAL_SPLITTER && s->style != CTRL_VERTICAL_SPLITTER)
            return UIE_BAD_CONTROL;
        const bool horizontal = s->style == CTRL_HORIZONTAL_SPLITTER;
        // A horizontal bar can drag only top and bottom edges, a vertical one only left and right
        // edges. The test for 0 to 3 keeps out numbers that are no edge at all, which a vertical
        // bar would otherwise accept.
        if (horizontal != (edge == VAL_TOP_EDGE || edge == VAL_BOTTOM_EDGE) || edge < 0 || edge > 3)
            return UIE_BAD_ATTRIBUTE;
        s->splitterEdges.emplace_back(control, edge);
        return 0;
    });
}

int DiscardCtrl(int panel, int control)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        auto it = p->controls.find(control);
        if (it == p->controls.end())
            return UIE_BAD_CONTROL;
        // What is needed later is copied out first, because erasing the entry destroys the
        // Control. With the entry gone, handlers that look the control up find none and do
        // nothing. The QPointers turn null if a widget is deleted before its turn comes.
        const std::vector<int> pages = it->second.pages;
        QPointer<QWidget> w = it->second.widget;
        QPointer<QLabel> l = it->second.label;
        p->controls.erase(it);
        for (int page : pages)
            DestroyPanel(page);
        // Later: the control may be discarded from inside its own callback.
        if (w) {
            w->hide();
            w->deleteLater();
        }
        // The label goes from the screen at once too: deleted only as the
        // event loop comes round again, it would stay drawn over the
        // controls that take the place meanwhile.
        if (l) {
            l->hide();
            l->deleteLater();
        }
        return 0;
    });
}

// The switch and the text are kept apart: a text set while tool tips are off appears once they are
// turned on, and turning them off does not lose it.
int SetCtrlToolTipAttribute(int panel, int control, int attribute, int value)
{
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            if (attribute != CTRL_TOOLTIP_ATTR_ENABLE)
                return UIE_BAD_ATTRIBUTE;
            c.tooltipEnabled = value != 0;
            RefreshControl(c);
            return 0;
        });
    });
}

int SetCtrlToolTipAttribute(int panel, int control, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        return WithControl(panel, control, [&](Control& c) {
            // This overload takes only the text, and setting it does not turn the tool tip on.
            if (attribute != CTRL_TOOLTIP_ATTR_TEXT)
                return UIE_BAD_ATTRIBUTE;
            c.tooltip = text;
            RefreshControl(c);
            return 0;
        });
    });
}
