// Item controls: rings, list boxes and trees; and tables.
#include "platform/ui/ui_internal.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace ui_detail {
namespace {

// Trees and tables have no item record of their own, so what this layer must remember about an
// item lives in the Qt item itself under these roles. Rings and list boxes keep the same things in
// Control::items instead. Qt reserves the roles from Qt::UserRole up for applications, so they
// cannot collide with text, font or check state.
constexpr int kValueRole = Qt::UserRole;
// On a column's header item the same role holds the column's precision instead, see
// ColumnPrecision. On a cell, valid data here takes precedence over the text when GetCell reads a
// number.
constexpr int kNumberRole = Qt::UserRole + 1;   // table cells: the number behind the text
constexpr int kDimmedRole = Qt::UserRole + 2;
// Data that is not valid means the cell was given no type of its own; zero would be a type like
// another, so test isValid() and not the number.
constexpr int kCellTypeRole = Qt::UserRole + 3; // a cell's own type, over its column's

// Both casts give null when the widget is gone or is of another class. The table functions use
// that as their test for the kind of control; most tree branches test the style first and then use
// the result directly.
QTreeWidget* TreeOf(Control& c) { return qobject_cast<QTreeWidget*>(c.widget.data()); }
QTableWidget* TableOf(Control& c) { return qobject_cast<QTableWidget*>(c.widget.data()); }

// Tree items in display order (parents before children).
std::vector<QTreeWidgetItem*> TreeItems(QTreeWidget* t)
{
    std::vector<QTreeWidgetItem*> items;
    // The iterator goes depth first and also visits children of collapsed items. The position in
    // this vector is the tree index the public functions take: with A holding A1 and A2, followed
    // by B, the indexes are A 0, A1 1, A2 2 and B 3. Inserting or deleting an item therefore
    // shifts the index of all that come after it.
    for (QTreeWidgetItemIterator it(t); *it; ++it)
        items.push_back(*it);
    return items;
}

// Compares addresses only and never looks into `item`, so it may be called with null or with a
// pointer to an item already deleted; DeleteListItem depends on this. The walk is linear in the
// number of items.
int IndexOfTreeItem(QTreeWidget* t, const QTreeWidgetItem* item)
{
    int i = 0;
    for (QTreeWidgetItemIterator it(t); *it; ++it, ++i)
        if (*it == item)
            return i;
    return -1;
}

// The control is looked up when the work runs, not when it was asked for, because a panel can be
// discarded between the two. The second lookup only decides which of the two errors the caller
// gets.
int WithControl(int panel, int control, const std::function<int(Control&)>& fn)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr)
        return FindPanel(panel) == nullptr ? UIE_BAD_PANEL : UIE_BAD_CONTROL;
    return fn(*c);
}

// For changes. Called on the user-interface thread it returns fn's result; called from a worker it
// returns 0 at once, so an index or error from fn is then lost. Everything is captured by value
// because the work may run after the caller's frame has gone, which is also why callers turn C
// strings into std::string first.
int Post(int panel, int control, std::function<int(Control&)> fn)
{
    return PostToUi([=] { return WithControl(panel, control, fn); });
}

// For reads, and for changes whose result the caller needs. The caller is held until fn has run,
// so fn may write through the caller's output pointers, which Post could not allow.
int Wait(int panel, int control, std::function<int(Control&)> fn)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] { return WithControl(panel, control, fn); });
}

// The two kinds that keep their items in Control::items and the index of the current one in
// Control::value.i, where a negative number means no current item. Trees keep both in the widget.
bool IsItemList(const Control& c) { return c.style == CTRL_RING || c.style == CTRL_LIST_BOX; }

// An index outside the list appends rather than fails. In a tree, `index` counts top-level items
// only while the result is a display-order index: with A holding two children, followed by B,
// inserting at 1 returns 3.
int InsertItem(int panel, int control, int index, std::string label, Value value)
{
    return Post(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            QTreeWidget* t = TreeOf(c);
            const int count = t->topLevelItemCount();
            const int at = index < 0 || index > count ? count : index;
            auto* item = new QTreeWidgetItem(QStringList{Q(label)});
            item->setData(0, kValueRole, static_cast<qlonglong>(value.i));
            if (c.checkMode)
                item->setCheckState(0, Qt::Unchecked);
            // The program's own change must not reach handlers of the tree's signals as if the
            // user had made it. The former state is put back, rather than false, so that a caller
            // that had already blocked the signals keeps them blocked.
            const bool blocked = t->blockSignals(true);
            t->insertTopLevelItem(at, item);
            t->blockSignals(blocked);
            return IndexOfTreeItem(t, item);
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        if (value.type != VAL_STRING && c.dataType == VAL_STRING)
            return UIE_BAD_VALUE_TYPE;
        const int count = static_cast<int>(c.items.size());
        const int at = index < 0 || index > count ? count : index;
        c.items.insert(c.items.begin() + at, ListItem{label, value, false});
        // The first item put into a cleared list becomes the current one. Otherwise the index
        // moves along with its item: with 2 current, inserting at 1 makes it 3, while inserting at
        // 3 leaves it 2. The test on count covers an empty list whose index already stands at 0;
        // there the new item itself is item 0.
        if (c.value.i < 0)
            c.value.i = 0;
        else if (at <= c.value.i && count > 0)
            ++c.value.i;   // the current item stays current
        RefreshControl(c);
        return at;
    });
}

// Unlike insertion, an index outside the list is an error here. Label and value are replaced one
// by one, so a list item keeps its check mark, and a tree item keeps its children, mark and
// colours.
int ReplaceItem(int panel, int control, int index, std::string label, Value value)
{
    return Post(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            auto items = TreeItems(TreeOf(c));
            if (index < 0 || index >= static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            const bool blocked = c.widget->blockSignals(true);
            items[static_cast<std::size_t>(index)]->setText(0, Q(label));
            items[static_cast<std::size_t>(index)]->setData(0, kValueRole, static_cast<qlonglong>(value.i));
            c.widget->blockSignals(blocked);
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        if (index < 0 || index >= static_cast<int>(c.items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        c.items[static_cast<std::size_t>(index)].label = label;
        c.items[static_cast<std::size_t>(index)].value = value;
        RefreshControl(c);
        return 0;
    });
}

// Brings both kinds of storage to one Value first and converts it afterwards, so the type rules
// are the same for trees and lists. A tree holds integers only, so asking it for a string ends in
// UIE_BAD_VALUE_TYPE.
template <class T>
int GetItemValue(int panel, int control, int index, T* out)
{
    return Wait(panel, control, [=](Control& c) {
        Value v;
        if (c.style == CTRL_TREE) {
            auto items = TreeItems(TreeOf(c));
            if (index < 0 || index >= static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            v = IntValue(items[static_cast<std::size_t>(index)]->data(0, kValueRole).toLongLong());
        } else {
            if (!IsItemList(c))
                return UIE_BAD_CONTROL;
            if (index < 0 || index >= static_cast<int>(c.items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            v = c.items[static_cast<std::size_t>(index)].value;
        }
        // The choice must be made at compile time, as neither assignment compiles for the other
        // kind of T. Text and numbers are not converted into each other; a mismatch is an error
        // and leaves *out as it was.
        if constexpr (std::is_same_v<T, std::string>) {
            if (v.type != VAL_STRING)
                return UIE_BAD_VALUE_TYPE;
            *out = v.s;
        } else {
            // A double read as an int is cut toward zero, so an item value of 2.9 gives 2. GetCell
            // rounds instead.
            if (v.type == VAL_STRING)
                return UIE_BAD_VALUE_TYPE;
            *out = static_cast<T>(v.type == VAL_DOUBLE ? v.d : static_cast<double>(v.i));
        }
        return 0;
    });
}

// For writers. Qt has no item for a cell nothing was ever put into, so one is made on demand, and
// setItem hands its ownership to the table. Readers call item() directly and treat null as an
// empty cell, so that reading creates nothing.
QTableWidgetItem* CellItem(QTableWidget* t, int row, int column)
{
    QTableWidgetItem* item = t->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        t->setItem(row, column, item);
    }
    return item;
}

int ColumnCellType(const Control& c, int column)
{
    // A column without an entry counts as a string column, so callers need not check that the
    // vector is as long as the table is wide.
    return column >= 0 && column < static_cast<int>(c.columnCellTypes.size())
               ? c.columnCellTypes[static_cast<std::size_t>(column)]
               : VAL_CELL_STRING;
}

// A cell takes its column's type unless it was given one of its own.
int CellType(const Control& c, const QTableWidgetItem* item, int column)
{
    if (item != nullptr && item->data(kCellTypeRole).isValid())
        return item->data(kCellTypeRole).toInt();
    return ColumnCellType(c, column);
}

// A button cell is never opened for typing.
void KeepButtonCellReadOnly(const Control& c, QTableWidgetItem* item, int column)
{
    // This only takes the edit flag away and never gives it back. Code that turns a button cell
    // into another type has to set the flag first and then call this, as SetTableCellAttribute
    // does.
    if (CellType(c, item, column) == VAL_CELL_BUTTON)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// Cell (1-based) check; returns 0-based row and column.
int CheckCell(Control& c, Point cell, int* row, int* column)
{
    QTableWidget* t = TableOf(c);
    if (t == nullptr)
        return UIE_BAD_CONTROL;
    // Point.x is the column and Point.y the row. Cell (3, 1) passes in a table of at least three
    // columns and gives row 0, column 2. On an error row and column are left alone, and callers
    // recognise the error by its negative code.
    if (cell.x < 1 || cell.y < 1 || cell.x > t->columnCount() || cell.y > t->rowCount())
        return UIE_INDEX_OUT_OF_RANGE;
    *row = cell.y - 1;
    *column = cell.x - 1;
    return 0;
}

int ColumnPrecision(const QTableWidget* t, int column)
{
    // The precision sits on the header item, so it moves with its column when others are inserted
    // or deleted before it. A column without a header item or without a precision shows two
    // decimals.
    const QTableWidgetItem* h = t->horizontalHeaderItem(column);
    return h != nullptr && h->data(kNumberRole).isValid() ? h->data(kNumberRole).toInt() : 2;
}

// The role is what the click and edit handlers ask; the grey is only for the eye. Undimming sets
// an empty brush, which hands the text colour back to the table's palette.
void ShowCellDimmed(QTableWidgetItem* item, bool dimmed)
{
    item->setData(kDimmedRole, dimmed);
    item->setForeground(dimmed ? QBrush(QColor(150, 150, 150)) : QBrush());
}

// A text of several lines gets a row tall enough to show them all.
void FitRowToLines(QTableWidget& t, int row, const QTableWidgetItem& item)
{
    // Two line breaks make three lines; at a line spacing of 15 pixels the row then needs 15 * 3 +
    // 6 = 51. Rows only grow here: a height that is already larger stays, and a shorter text later
    // does not shrink the row.
    const int lines = static_cast<int>(item.text().count(QLatin1Char('\n'))) + 1;
    if (lines < 2) return;
    // An item without a font of its own returns a default QFont, not the table's, so measuring
    // with item.font() alone could give the wrong height.
    const QFont font = item.data(Qt::FontRole).isValid() ? item.font() : t.font();
    const int need = QFontMetrics(font).lineSpacing() * lines + 6;
    if (t.rowHeight(row) < need) t.setRowHeight(row, need);
}

} // namespace

void ShowWholeTextOnHover(const Control& c, QTableWidgetItem& item)
{
    item.setToolTip(c.elideMiddle && item.data(kNumberRole).isNull() ? item.text() : QString());
}

namespace {

// The type of the value passed in, not the cell's type, decides how it is stored. A number is kept
// twice: as text for the eye and in full under kNumberRole. With precision 2, 3.14159 shows as
// 3.14 but reads back as 3.14159.
int SetCell(int panel, int control, Point cell, Value v)
{
    return Post(panel, control, [=](Control& c) {
        int row = 0, column = 0;
        if (const int r = CheckCell(c, cell, &row, &column); r < 0)
            return r;
        QTableWidget* t = TableOf(c);
        const bool blocked = t->blockSignals(true);
        QTableWidgetItem* item = CellItem(t, row, column);
        // An item just made by CellItem is editable by Qt's default, so the flag has to be dropped
        // here for a cell in a button column.
        KeepButtonCellReadOnly(c, item, column);
        switch (v.type) {
        case VAL_STRING:
            item->setText(Q(v.s));
            // An invalid QVariant removes a number left from an earlier value. If it stayed,
            // GetCell would go on returning the old number beside the new text.
            item->setData(kNumberRole, QVariant());
            FitRowToLines(*t, row, *item);
            break;
        case VAL_INTEGER:
            item->setText(QString::number(v.i));
            item->setData(kNumberRole, static_cast<double>(v.i));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        default:
            item->setText(QString::number(v.d, 'f', ColumnPrecision(t, column)));
            item->setData(kNumberRole, v.d);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        }
        // Must come after the switch, because it looks at the new text and at whether the cell now
        // holds a number.
        ShowWholeTextOnHover(c, *item);
        t->blockSignals(blocked);
        return 0;
    });
}

// A string read returns the text as shown, so a number comes back rounded to the column's
// precision. A numeric read prefers the stored number and parses the text only when there is none.
template <class T>
int GetCell(int panel, int control, Point cell, T* out)
{
    return Wait(panel, control, [=](Control& c) {
        int row = 0, column = 0;
        if (const int r = CheckCell(c, cell, &row, &column); r < 0)
            return r;
        const QTableWidgetItem* item = TableOf(c)->item(row, column);
        if constexpr (std::is_same_v<T, std::string>) {
            *out = item != nullptr ? U(item->text()) : std::string();
        } else {
            // A cell without an item reads as 0. For an integer T the result is rounded to the
            // nearest, so 2.6 gives 3.
            double v = 0.0;
            if (item != nullptr) {
                bool ok = true;
                // `ok` stays true when the stored number is used and is changed only by the parse.
                // The text 12 gives 12, while abc fails and leaves *out untouched. An item with
                // empty text, for instance a cell that was only given a colour, also fails to
                // parse.
                v = item->data(kNumberRole).isValid() ? item->data(kNumberRole).toDouble() : item->text().toDouble(&ok);
                if (!ok)
                    return UIE_BAD_VALUE_TYPE;
            }
            *out = std::is_integral_v<T> ? static_cast<T>(std::llround(v)) : static_cast<T>(v);
        }
        return 0;
    });
}

} // namespace

// Fills the widget afresh from the record, which is the authority for rings and list boxes. Trees
// are not handled, as their items exist only in the widget. Clearing and refilling makes Qt emit
// change signals and nothing is blocked here, so that is up to the caller.
void RebuildListWidget(Control& c)
{
    if (auto* r = qobject_cast<QComboBox*>(c.widget.data())) {
        r->clear();
        for (const ListItem& it : c.items)
            r->addItem(Q(it.label));
        // Has to follow the loop: Qt makes the first item added to an empty combo box current by
        // itself. An index of -1 leaves nothing selected, both here and in the list box below.
        r->setCurrentIndex(static_cast<int>(c.value.i));
    } else if (auto* l = qobject_cast<QListWidget*>(c.widget.data())) {
        l->clear();
        for (const ListItem& it : c.items) {
            // Giving the list as parent appends the item and hands over its ownership, so there is
            // no separate add.
            auto* item = new QListWidgetItem(Q(it.label), l);
            // An item gets a check box only once a check state is set, so without check mode it
            // must not be touched at all.
            if (c.checkMode)
                item->setCheckState(it.checked ? Qt::Checked : Qt::Unchecked);
        }
        l->setCurrentRow(static_cast<int>(c.value.i));
    }
}

int TreeIndexCount(const Control& c)
{
    auto* t = qobject_cast<QTreeWidget*>(c.widget.data());
    return t == nullptr ? 0 : static_cast<int>(TreeItems(t).size());
}

// Does what a click on an item does, after refusing controls the user may not operate. The record
// is updated before any event goes out, so the callback already reads the new index.
void UserChoseItem(int panel, int control, int index)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || !IsItemList(*c) || c->dimmed || c->indicator || !c->acceptsInput)
        return;
    if (index < 0 || index >= static_cast<int>(c->items.size()))
        return;
    // Must be taken before the value is overwritten. Choosing the current item again sends no
    // EVENT_VAL_CHANGED but still commits.
    const bool changed = c->value.i != index;
    c->value = IntValue(index);
    RefreshControl(*c);
    if (changed)
        DispatchCtrl(panel, control, EVENT_VAL_CHANGED, 0, 0);
    // A callback may discard the panel, so `c` is not used once the first event is out; the
    // dispatch goes by the numbers and looks the control up again.
    DispatchCtrl(panel, control, EVENT_COMMIT, 0, 0);
}

void UserCheckedItem(int panel, int control, int index, bool checked)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->dimmed || !c->acceptsInput)
        return;
    if (c->style == CTRL_TREE) {
        auto items = TreeItems(TreeOf(*c));
        if (index < 0 || index >= static_cast<int>(items.size()))
            return;
        QTreeWidget* t = TreeOf(*c);
        // Setting the mark and the current item would each raise a signal of their own, and a
        // handler listening for them would treat this one action as several.
        const bool blocked = t->blockSignals(true);
        items[static_cast<std::size_t>(index)]->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        // The item whose mark the user toggled is the active item.
        t->setCurrentItem(items[static_cast<std::size_t>(index)]);
        t->blockSignals(blocked);
    } else {
        if (index < 0 || index >= static_cast<int>(c->items.size()))
            return;
        c->items[static_cast<std::size_t>(index)].checked = checked;
        // Toggling a mark in a list box also makes that item current, just as in a tree, so the
        // program finds the item concerned with GetCtrlIndex.
        c->value = IntValue(index);
        RefreshControl(*c);
    }
    DispatchCtrl(panel, control, EVENT_COMMIT, 0, 0);
}

void UserSelectedTreeItem(int panel, int control, int index)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->style != CTRL_TREE)
        return;
    auto items = TreeItems(TreeOf(*c));
    // When the widget itself reports the selection, the item is already current and nothing is
    // left to do. A caller that stands in for the user arrives with another item current, and then
    // the widget is brought into line silently before the event goes out.
    if (index >= 0 && index < static_cast<int>(items.size()) && TreeOf(*c)->currentItem() != items[static_cast<std::size_t>(index)]) {
        const bool blocked = c->widget->blockSignals(true);
        TreeOf(*c)->setCurrentItem(items[static_cast<std::size_t>(index)]);
        c->widget->blockSignals(blocked);
    }
    DispatchCtrl(panel, control, EVENT_VAL_CHANGED, 0, 0);
}

// Takes text typed into a cell and stores it by the cell's type. Each way out puts the signal
// state back, and a refused edit returns without sending any event.
void UserEditedCell(int panel, int control, int row, int column, const QString& text)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->indicator || c->dimmed || !c->acceptsInput)
        return;
    QTableWidget* t = TableOf(*c);
    if (row < 0 || column < 0 || row >= t->rowCount() || column >= t->columnCount())
        return;
    // Rewriting the cell makes Qt emit cellChanged. With signals on, a handler of that signal
    // would take the reformatted text for another edit.
    const bool blocked = t->blockSignals(true);
    QTableWidgetItem* item = CellItem(t, row, column);
    if (item->data(kDimmedRole).toBool()) {
        t->blockSignals(blocked);
        return;
    }
    const int type = CellType(*c, item, column);
    if (type == VAL_CELL_BUTTON) {   // not typed into: the text stays
        t->blockSignals(blocked);
        return;
    }
    if (type == VAL_CELL_NUMERIC) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok) {
            item->setData(kNumberRole, v);
            item->setText(QString::number(v, 'f', ColumnPrecision(t, column)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else {
            // Not a number: the cell keeps its value.
            item->setText(QString::number(item->data(kNumberRole).toDouble(), 'f', ColumnPrecision(t, column)));
            t->blockSignals(blocked);
            return;
        }
    } else {
        item->setText(text);
    }
    t->blockSignals(blocked);
    // Signals are back on and the table is no longer touched from here, since the callback may
    // change or discard it. The event data are 1-based with the row first, the other way round
    // from a Point, whose x is the column.
    DispatchCtrl(panel, control, EVENT_VAL_CHANGED, row + 1, column + 1);
    DispatchCtrl(panel, control, EVENT_COMMIT, row + 1, column + 1);
}

void UserClickedCell(int panel, int control, int row, int column)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->dimmed || !c->acceptsInput)
        return;
    // Cells of an indicator table act like buttons, and so do the cells of a
    // button column unless they are dimmed.
    if (c->indicator) {
        DispatchCtrl(panel, control, EVENT_COMMIT, row + 1, column + 1);
        return;
    }
    QTableWidget* t = TableOf(*c);
    if (row < 0 || column < 0 || row >= t->rowCount() || column >= t->columnCount())
        return;
    // Asks for the item without creating one. CellType accepts null and falls back on the column,
    // so a button cell nothing was ever written to still answers a click.
    const QTableWidgetItem* item = t->item(row, column);
    if (CellType(*c, item, column) != VAL_CELL_BUTTON)
        return;
    if (item != nullptr && item->data(kDimmedRole).toBool())
        return;
    DispatchCtrl(panel, control, EVENT_COMMIT, row + 1, column + 1);
}

bool UserPressedEnterOnCell(int panel, int control)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->style != CTRL_TABLE)
        return false;
    QTableWidget* t = TableOf(*c);
    const int row = t->currentRow(), column = t->currentColumn();
    // Row and column are -1 while no cell is active, so they are tested before anything is looked
    // up with them. In an indicator table any active cell will do.
    if (row < 0 || column < 0 || (!c->indicator && CellType(*c, t->item(row, column), column) != VAL_CELL_BUTTON))
        return false;
    UserClickedCell(panel, control, row, column);
    // True says that the active cell is one that takes the key, even when UserClickedCell ignored
    // the click because the cell or the control is dimmed.
    return true;
}

} // namespace ui_detail

using namespace ui_detail;

// The overloads differ only in the type of the item's value. A null label becomes an empty one, as
// a std::string must not be made from a null pointer, and the text is copied before the work is
// posted, so the caller may reuse its buffer at once. The index comes back only when called on the
// user-interface thread.
int InsertListItem(int panel, int control, int index, const char* label, int value)
{
    return InsertItem(panel, control, index, label != nullptr ? label : "", IntValue(value));
}
int InsertListItem(int panel, int control, int index, const char* label, double value)
{
    return InsertItem(panel, control, index, label != nullptr ? label : "", DoubleValue(value));
}
int InsertListItem(int panel, int control, int index, const char* label, const char* value)
{
    return InsertItem(panel, control, index, label != nullptr ? label : "", StringValue(value != nullptr ? value : ""));
}
int ReplaceListItem(int panel, int control, int index, const char* label, int value)
{
    return ReplaceItem(panel, control, index, label != nullptr ? label : "", IntValue(value));
}
int ReplaceListItem(int panel, int control, int index, const char* label, double value)
{
    return ReplaceItem(panel, control, index, label != nullptr ? label : "", DoubleValue(value));
}
int ReplaceListItem(int panel, int control, int index, const char* label, const char* value)
{
    return ReplaceItem(panel, control, index, label != nullptr ? label : "", StringValue(value != nullptr ? value : ""));
}

// A negative count means all from index to the end, and a count that reaches too far is cut to
// what is there. In a tree both are in display order, so nested items count as well.
int DeleteListItem(int panel, int control, int index, int count)
{
    return Post(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            QTreeWidget* t = TreeOf(c);
            auto items = TreeItems(t);
            const int total = static_cast<int>(items.size());
            if (index < 0 || index >= total)
                return UIE_INDEX_OUT_OF_RANGE;
            // With 10 items, index 8 and count 5 reach 13, so only 10 - 8 = 2 are taken.
            const int n = count < 0 || index + count > total ? total - index : count;
            const bool blocked = t->blockSignals(true);
            // Deleting an item deletes its children too; later ones may be gone.
            std::vector<QTreeWidgetItem*> doomed(items.begin() + index, items.begin() + index + n);
            for (QTreeWidgetItem* item : doomed) {
                // The pointer may dangle at this point, which is harmless because the search only
                // compares addresses. With A holding A1 and A2, followed by B, deleting two items
                // from index 0 removes A and with it A1 and A2; A1 is then no longer found and
                // skipped, and B stays.
                if (IndexOfTreeItem(t, item) < 0)
                    continue;
                // The destructor of a tree item takes it out of its parent or tree, so no separate
                // removal is needed.
                delete item;
            }
            t->blockSignals(blocked);
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        const int total = static_cast<int>(c.items.size());
        if (index < 0 || index >= total)
            return UIE_INDEX_OUT_OF_RANGE;
        const int n = count < 0 || index + count > total ? total - index : count;
        c.items.erase(c.items.begin() + index, c.items.begin() + index + n);
        // With five items and 1 and 2 deleted, a current item 4 becomes 2 and is still the same
        // item. A current item 2 was itself deleted, so the one that moved up to index 1 takes
        // over. When the tail is deleted the new last item does, and when nothing is left the
        // index becomes -1.
        if (c.value.i >= index + n)
            c.value.i -= n;
        else if (c.value.i >= index)
            c.value.i = std::min<std::int64_t>(index, static_cast<std::int64_t>(c.items.size()) - 1);
        RefreshControl(c);
        return 0;
    });
}

int ClearListCtrl(int panel, int control)
{
    return Post(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            const bool blocked = c.widget->blockSignals(true);
            TreeOf(c)->clear();
            c.widget->blockSignals(blocked);
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        c.items.clear();
        // -1 marks that there is no current item; InsertItem turns it into 0 with the next item,
        // so a list that is cleared and refilled starts on its first item.
        c.value = IntValue(-1);
        RefreshControl(c);
        return 0;
    });
}

int GetNumListItems(int panel, int control, int* count)
{
    return Wait(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE)
            *count = TreeIndexCount(c);
        else if (IsItemList(c))
            *count = static_cast<int>(c.items.size());
        else
            return UIE_BAD_CONTROL;
        return 0;
    });
}

int GetCtrlIndex(int panel, int control, int* index)
{
    return Wait(panel, control, [=](Control& c) {
        // A tree without a current item gives -1, because the search for null finds nothing. For a
        // list the empty case is tested separately, since the recorded index may be 0 although
        // there are no items.
        if (c.style == CTRL_TREE)
            *index = IndexOfTreeItem(TreeOf(c), TreeOf(c)->currentItem());
        else if (IsItemList(c))
            *index = c.items.empty() ? -1 : static_cast<int>(c.value.i);
        else
            return UIE_BAD_CONTROL;
        return 0;
    });
}

// Selects an item for the program and sends no event itself. An index of -1 is refused, so this
// cannot be used to clear the selection.
int SetCtrlIndex(int panel, int control, int index)
{
    return Post(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            auto items = TreeItems(TreeOf(c));
            if (index < 0 || index >= static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            const bool blocked = c.widget->blockSignals(true);
            TreeOf(c)->setCurrentItem(items[static_cast<std::size_t>(index)]);
            c.widget->blockSignals(blocked);
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        if (index < 0 || index >= static_cast<int>(c.items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        c.value = IntValue(index);
        RefreshControl(c);
        return 0;
    });
}

int GetLabelFromIndex(int panel, int control, int index, std::string* label)
{
    return Wait(panel, control, [=](Control& c) {
        if (c.style == CTRL_TREE) {
            auto items = TreeItems(TreeOf(c));
            if (index < 0 || index >= static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            *label = U(items[static_cast<std::size_t>(index)]->text(0));
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        if (index < 0 || index >= static_cast<int>(c.items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        *label = c.items[static_cast<std::size_t>(index)].label;
        return 0;
    });
}

int GetValueFromIndex(int panel, int control, int index, int* value) { return GetItemValue(panel, control, index, value); }
int GetValueFromIndex(int panel, int control, int index, double* value) { return GetItemValue(panel, control, index, value); }
int GetValueFromIndex(int panel, int control, int index, std::string* value) { return GetItemValue(panel, control, index, value); }

// The first item with the value wins when several share it. Finding none is no error: the call
// returns 0 and *index is -1, so callers must look at the index. When the panel or control does
// not exist, *index is not written at all.
int GetIndexFromValue(int panel, int control, int* index, int value)
{
    return Wait(panel, control, [=](Control& c) {
        *index = -1;
        if (c.style == CTRL_TREE) {
            auto items = TreeItems(TreeOf(c));
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i]->data(0, kValueRole).toLongLong() == value) {
                    *index = static_cast<int>(i);
                    break;
                }
            return 0;
        }
        if (!IsItemList(c))
            return UIE_BAD_CONTROL;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (SameValue(c.items[i].value, IntValue(value))) {
                *index = static_cast<int>(i);
                break;
            }
        return 0;
    });
}

// Goes through the tree function, which handles rings and list boxes itself for ATTR_MARK_STATE,
// so this works on all three kinds.
int CheckListItem(int panel, int control, int index, int checked)
{
    return SetTreeItemAttribute(panel, control, index, ATTR_MARK_STATE, checked);
}

int IsListItemChecked(int panel, int control, int index, int* checked)
{
    return GetTreeItemAttribute(panel, control, index, ATTR_MARK_STATE, checked);
}

// ---------------------------------------------------------------------------
// Trees.

int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position, const char* label, int value)
{
    const std::string text = label != nullptr ? label : "";
    // Waits although it changes something: programs pass the returned index as relativeIndex of
    // the next item, and a posted call from a worker would return 0 instead.
    return Wait(panel, control, [=](Control& c) {
        QTreeWidget* t = TreeOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        auto items = TreeItems(t);
        QTreeWidgetItem* relative = nullptr;
        // A negative index means no relative item, and the new one then goes to the top level,
        // even when the relation is VAL_CHILD.
        if (relativeIndex >= 0) {
            if (relativeIndex >= static_cast<int>(items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            relative = items[static_cast<std::size_t>(relativeIndex)];
        }
        auto* item = new QTreeWidgetItem(QStringList{Q(text)});
        item->setData(0, kValueRole, value);
        if (c.checkMode)
            item->setCheckState(0, Qt::Unchecked);
        const bool blocked = t->blockSignals(true);
        // VAL_FIRST is tested before plain numbers, then a number is limited to the child count,
        // and other negative values append. Among three children, position 1 inserts at 1 and
        // position 7 at 3.
        if (relation == VAL_CHILD && relative != nullptr) {
            const int n = relative->childCount();
            relative->insertChild(position == VAL_FIRST ? 0 : position >= 0 ? std::min(position, n) : n, item);
            // A new child opens its parent so that it can be seen; a program that wants the branch
            // closed has to collapse it after the insertion.
            relative->setExpanded(true);
        } else {
            // A sibling of the relative item (or a top-level item).
            QTreeWidgetItem* parent = relative != nullptr ? relative->parent() : nullptr;
            // Qt gives a top-level item no parent, so the tree itself has to supply the count and
            // position of its siblings.
            const int count = parent != nullptr ? parent->childCount() : t->topLevelItemCount();
            const int at_relative = relative == nullptr ? -1
                                    : parent != nullptr ? parent->indexOfChild(relative)
                                                        : t->indexOfTopLevelItem(relative);
            // The default is the end. Beside Y in X, Y, Z, whose position is 1, VAL_NEXT gives 2
            // and the item lands between Y and Z; VAL_PREV gives 1 and it lands before Y. A plain
            // position of 9 is limited to 3.
            int at = count;
            if (position == VAL_FIRST)
                at = 0;
            else if (position == VAL_NEXT && at_relative >= 0)
                at = at_relative + 1;
            else if (position == VAL_PREV && at_relative >= 0)
                at = at_relative;
            else if (position >= 0)
                at = std::min(position, count);
            if (parent != nullptr)
                parent->insertChild(at, item);
            else
                t->insertTopLevelItem(at, item);
        }
        t->blockSignals(blocked);
        // Taken after the insertion, as the index counts nested items too. Indexes the caller kept
        // for items further down are now one too low.
        return IndexOfTreeItem(t, item);
    });
}

int GetActiveTreeItem(int panel, int control, int* index) { return GetCtrlIndex(panel, control, index); }
int SetActiveTreeItem(int panel, int control, int index) { return SetCtrlIndex(panel, control, index); }

int SetTreeItemAttribute(int panel, int control, int index, int attribute, int value)
{
    return Post(panel, control, [=](Control& c) {
        // Rings and list boxes know this one attribute here and keep it in their record; for any
        // other they fall through to the tree test and get UIE_BAD_CONTROL.
        if (IsItemList(c) && attribute == ATTR_MARK_STATE) {
            if (index < 0 || index >= static_cast<int>(c.items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            c.items[static_cast<std::size_t>(index)].checked = value != 0;
            RefreshControl(c);
            return 0;
        }
        QTreeWidget* t = TreeOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        auto items = TreeItems(t);
        if (index < 0 || index >= static_cast<int>(items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        QTreeWidgetItem* item = items[static_cast<std::size_t>(index)];
        const bool blocked = t->blockSignals(true);
        // Errors inside the switch are carried in r rather than returned at once, so that the
        // signals are put back on every path.
        int r = 0;
        switch (attribute) {
        case ATTR_MARK_STATE: item->setCheckState(0, value != 0 ? Qt::Checked : Qt::Unchecked); break;
        case ATTR_TEXT_COLOR: item->setForeground(0, ToQColor(value)); break;
        case ATTR_TEXT_BGCOLOR: item->setBackground(0, ToQColor(value)); break;
        case ATTR_TEXT_BOLD: {
            // font() returns a copy, so the changed font has to be written back. Starting from the
            // item's own font keeps its other properties.
            QFont f = item->font(0);
            f.setBold(value != 0);
            item->setFont(0, f);
            break;
        }
        case ATTR_COLLAPSED: item->setExpanded(value == 0); break;
        case ATTR_DIMMED: item->setDisabled(value != 0); break;
        case ATTR_CHECK_MODE:   // 0: this item shows no check box
            // Qt draws the box when the item has any data under the check state role. Writing back
            // the state just read creates that data as unchecked when there was none and keeps an
            // existing mark; the empty QVariant removes the box and its mark together.
            if (value != 0)
                item->setCheckState(0, item->checkState(0));
            else
                item->setData(0, Qt::CheckStateRole, QVariant());
            break;
        default: r = UIE_BAD_ATTRIBUTE; break;
        }
        t->blockSignals(blocked);
        return r;
    });
}

int SetTreeItemAttribute(int panel, int control, int index, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return Post(panel, control, [=](Control& c) {
        QTreeWidget* t = TreeOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        auto items = TreeItems(t);
        if (index < 0 || index >= static_cast<int>(items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        if (attribute != ATTR_LABEL_TEXT)
            return UIE_BAD_ATTRIBUTE;
        const bool blocked = t->blockSignals(true);
        items[static_cast<std::size_t>(index)]->setText(0, Q(text));
        t->blockSignals(blocked);
        return 0;
    });
}

int GetTreeItemAttribute(int panel, int control, int index, int attribute, int* value)
{
    return Wait(panel, control, [=](Control& c) {
        if (IsItemList(c) && attribute == ATTR_MARK_STATE) {
            if (index < 0 || index >= static_cast<int>(c.items.size()))
                return UIE_INDEX_OUT_OF_RANGE;
            *value = c.items[static_cast<std::size_t>(index)].checked ? 1 : 0;
            return 0;
        }
        QTreeWidget* t = TreeOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        auto items = TreeItems(t);
        if (index < 0 || index >= static_cast<int>(items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        const QTreeWidgetItem* item = items[static_cast<std::size_t>(index)];
        switch (attribute) {
        case ATTR_MARK_STATE: *value = item->checkState(0) == Qt::Checked ? 1 : 0; return 0;
        case ATTR_TEXT_COLOR: *value = FromQColor(item->foreground(0).color()); return 0;
        case ATTR_TEXT_BGCOLOR: *value = FromQColor(item->background(0).color()); return 0;
        case ATTR_COLLAPSED: *value = item->isExpanded() ? 0 : 1; return 0;
        case ATTR_DIMMED: *value = item->isDisabled() ? 1 : 0; return 0;
        // Whether a box is shown is read from the presence of the data, the counterpart of how
        // ATTR_CHECK_MODE sets it. An unchecked item with a box gives 1 here and 0 for
        // ATTR_MARK_STATE.
        case ATTR_CHECK_MODE: *value = item->data(0, Qt::CheckStateRole).isValid() ? 1 : 0; return 0;
        case ATTR_TEXT_BOLD: *value = item->font(0).bold() ? 1 : 0; return 0;
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int GetTreeItemParent(int panel, int control, int index, int* parentIndex)
{
    return Wait(panel, control, [=](Control& c) {
        QTreeWidget* t = TreeOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        auto items = TreeItems(t);
        if (index < 0 || index >= static_cast<int>(items.size()))
            return UIE_INDEX_OUT_OF_RANGE;
        // A top-level item has no parent and gives -1 with a result of 0. Otherwise the parent's
        // index is lower than the item's own, as parents come first in display order.
        const QTreeWidgetItem* parent = items[static_cast<std::size_t>(index)]->parent();
        *parentIndex = parent != nullptr ? IndexOfTreeItem(t, parent) : -1;
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Tables.

int InsertTableRows(int panel, int control, int index, int count, int cellType)
{
    (void)cellType;   // a row takes the cell types of its columns
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        const int rows = t->rowCount();
        // Rows count from 1 for the program and from 0 for Qt. In a table of five rows index 2
        // inserts before the second row and returns 2; 6 as well as 0 or 99 append and return 6.
        const int at = index < 1 || index > rows + 1 ? rows : index - 1;
        const bool blocked = t->blockSignals(true);
        for (int i = 0; i < count; ++i)
            t->insertRow(at);
        t->blockSignals(blocked);
        return at + 1;
    });
}

int DeleteTableRows(int panel, int control, int index, int count)
{
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        const int rows = t->rowCount();
        // Deleting all rows of a table that has none succeeds, so programs can empty a table
        // without asking first. Without this, index 1 would be out of range.
        if (rows == 0 && count < 0)
            return 0;
        if (index < 1 || index > rows)
            return UIE_INDEX_OUT_OF_RANGE;
        // With 10 rows, index 8 and count 5, 7 + 5 exceeds 10, so the 10 - 8 + 1 = 3 rows 8, 9 and
        // 10 go.
        const int n = count < 0 || index - 1 + count > rows ? rows - index + 1 : count;
        const bool blocked = t->blockSignals(true);
        // The position stays the same each time because the rows below move up into the gap.
        for (int i = 0; i < n; ++i)
            t->removeRow(index - 1);
        t->blockSignals(blocked);
        return 0;
    });
}

int InsertTableColumns(int panel, int control, int index, int count, int cellType)
{
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        const int cols = t->columnCount();
        const int at = index < 1 || index > cols + 1 ? cols : index - 1;
        const bool blocked = t->blockSignals(true);
        for (int i = 0; i < count; ++i) {
            t->insertColumn(at);
            // The header item is more than a caption: it holds the column's precision, and setting
            // ATTR_PRECISION on a column without one has no effect.
            t->setHorizontalHeaderItem(at, new QTableWidgetItem(QString()));
            // The list of types moves in step with the columns. Inserting at this position relies
            // on there being an entry for every column before it.
            c.columnCellTypes.insert(c.columnCellTypes.begin() + at, cellType);
        }
        t->blockSignals(blocked);
        return at + 1;
    });
}

int DeleteTableColumns(int panel, int control, int index, int count)
{
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        const int cols = t->columnCount();
        if (index < 1 || index > cols)
            return UIE_INDEX_OUT_OF_RANGE;
        const int n = count < 0 || index - 1 + count > cols ? cols - index + 1 : count;
        const bool blocked = t->blockSignals(true);
        for (int i = 0; i < n; ++i) {
            t->removeColumn(index - 1);
            // The list of types may be shorter than the table is wide, so it is checked before
            // each removal; erasing past its end would be undefined.
            if (index - 1 < static_cast<int>(c.columnCellTypes.size()))
                c.columnCellTypes.erase(c.columnCellTypes.begin() + (index - 1));
        }
        t->blockSignals(blocked);
        return 0;
    });
}

int GetNumTableRows(int panel, int control, int* rows)
{
    return Wait(panel, control, [=](Control& c) {
        if (TableOf(c) == nullptr)
            return UIE_BAD_CONTROL;
        *rows = TableOf(c)->rowCount();
        return 0;
    });
}

int GetNumTableColumns(int panel, int control, int* columns)
{
    return Wait(panel, control, [=](Control& c) {
        if (TableOf(c) == nullptr)
            return UIE_BAD_CONTROL;
        *columns = TableOf(c)->columnCount();
        return 0;
    });
}

// The overload chosen fixes how the value is stored: an int shows without decimals, a double with
// the column's precision, and text as it is, even if it reads like a number.
int SetTableCellVal(int panel, int control, Point cell, int value) { return SetCell(panel, control, cell, IntValue(value)); }
int SetTableCellVal(int panel, int control, Point cell, double value) { return SetCell(panel, control, cell, DoubleValue(value)); }
int SetTableCellVal(int panel, int control, Point cell, const char* value)
{
    return SetCell(panel, control, cell, StringValue(value != nullptr ? value : ""));
}
int GetTableCellVal(int panel, int control, Point cell, int* value) { return GetCell(panel, control, cell, value); }
int GetTableCellVal(int panel, int control, Point cell, double* value) { return GetCell(panel, control, cell, value); }
int GetTableCellVal(int panel, int control, Point cell, std::string* value) { return GetCell(panel, control, cell, value); }

int SetTableCellAttribute(int panel, int control, Point cell, int attribute, int value)
{
    return Post(panel, control, [=](Control& c) {
        int row = 0, column = 0;
        if (const int r = CheckCell(c, cell, &row, &column); r < 0)
            return r;
        QTableWidget* t = TableOf(c);
        const bool blocked = t->blockSignals(true);
        // An attribute needs an item to hold it, so setting one on an empty cell creates its item.
        // Such a cell still reads as empty text.
        QTableWidgetItem* item = CellItem(t, row, column);
        int r = 0;
        switch (attribute) {
        case ATTR_CELL_BGCOLOR: item->setBackground(ToQColor(value)); break;
        case ATTR_CELL_TEXT_COLOR: item->setForeground(ToQColor(value)); break;
        case ATTR_TEXT_BOLD: {
            QFont font = item->font();
            font.setBold(value != 0);
            item->setFont(font);
            break;
        }
        case ATTR_CELL_DIMMED:
            ShowCellDimmed(item, value != 0);
            // Undimming makes the cell editable again without regard to its type, so the button
            // check has to follow and take the flag away where it does not belong.
            item->setFlags(value != 0 ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
            KeepButtonCellReadOnly(c, item, column);
            break;
        case ATTR_CELL_TYPE:
            item->setData(kCellTypeRole, value);
            // A cell that was a button lost its edit flag and gets it back here, unless it is
            // dimmed, in which case undimming does that. The new type is stored first because the
            // button check below reads it.
            if (!item->data(kDimmedRole).toBool())
                item->setFlags(item->flags() | Qt::ItemIsEditable);
            KeepButtonCellReadOnly(c, item, column);
            break;
        default: r = UIE_BAD_ATTRIBUTE; break;
        }
        t->blockSignals(blocked);
        return r;
    });
}

int GetTableCellAttribute(int panel, int control, Point cell, int attribute, int* value)
{
    return Wait(panel, control, [=](Control& c) {
        int row = 0, column = 0;
        if (const int r = CheckCell(c, cell, &row, &column); r < 0)
            return r;
        const QTableWidgetItem* item = TableOf(c)->item(row, column);
        // A cell that was never given a colour has no item or a brush without a style, and then
        // answers white for the background and black for the text. This does not look at the
        // palette in use.
        switch (attribute) {
        case ATTR_CELL_BGCOLOR:
            *value = item != nullptr && item->background().style() != Qt::NoBrush ? FromQColor(item->background().color())
                                                                                 : 0xFFFFFF;
            return 0;
        case ATTR_CELL_TEXT_COLOR:
            *value = item != nullptr && item->foreground().style() != Qt::NoBrush ? FromQColor(item->foreground().color())
                                                                                 : 0x000000;
            return 0;
        case ATTR_CELL_DIMMED: *value = item != nullptr && item->data(kDimmedRole).toBool() ? 1 : 0; return 0;
        case ATTR_TEXT_BOLD: *value = item != nullptr && item->font().bold() ? 1 : 0; return 0;
        case ATTR_CELL_TYPE: *value = CellType(c, item, column); return 0;
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, int value)
{
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        if (column < 1 || column > t->columnCount())
            return UIE_INDEX_OUT_OF_RANGE;
        const int col = column - 1;
        switch (attribute) {
        case ATTR_COLUMN_WIDTH: t->setColumnWidth(col, value); return 0;
        case ATTR_COLUMN_VISIBLE: t->setColumnHidden(col, value == 0); return 0;
        case ATTR_COLUMN_USER_WIDTH:
            // Nonzero fixes the width so that the user cannot drag the column's edge; zero lets
            // the user do so.
            t->horizontalHeader()->setSectionResizeMode(col, value != 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
            return 0;
        case ATTR_CELL_TYPE:
            // Changes only the default for the column: a cell given a type of its own keeps it,
            // see CellType.
            if (col < static_cast<int>(c.columnCellTypes.size()))
                c.columnCellTypes[static_cast<std::size_t>(col)] = value;
            return 0;
        case ATTR_PRECISION:
            // Numbers already in the column keep their text. The new precision shows when a cell
            // is next written or edited.
            if (QTableWidgetItem* h = t->horizontalHeaderItem(col))
                h->setData(kNumberRole, value);
            return 0;
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, const char* value)
{
    const std::string text = value != nullptr ? value : "";
    return Post(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        if (column < 1 || column > t->columnCount())
            return UIE_INDEX_OUT_OF_RANGE;
        if (attribute != ATTR_LABEL_TEXT)
            return UIE_BAD_ATTRIBUTE;
        QTableWidgetItem* h = t->horizontalHeaderItem(column - 1);
        // A table can have columns without a header item, and the caption needs one;
        // setHorizontalHeaderItem hands it over to the table.
        if (h == nullptr) {
            h = new QTableWidgetItem();
            t->setHorizontalHeaderItem(column - 1, h);
        }
        h->setText(Q(text));
        return 0;
    });
}

int GetTableColumnAttribute(int panel, int control, int column, int attribute, int* value)
{
    return Wait(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        if (column < 1 || column > t->columnCount())
            return UIE_INDEX_OUT_OF_RANGE;
        switch (attribute) {
        case ATTR_COLUMN_WIDTH: *value = t->columnWidth(column - 1); return 0;
        case ATTR_COLUMN_VISIBLE: *value = t->isColumnHidden(column - 1) ? 0 : 1; return 0;
        case ATTR_CELL_TYPE:
            *value = column - 1 < static_cast<int>(c.columnCellTypes.size())
                         ? c.columnCellTypes[static_cast<std::size_t>(column - 1)]
                         : VAL_CELL_STRING;
            return 0;
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int GetTableColumnAttribute(int panel, int control, int column, int attribute, std::string* value)
{
    return Wait(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        if (column < 1 || column > t->columnCount())
            return UIE_INDEX_OUT_OF_RANGE;
        if (attribute != ATTR_LABEL_TEXT)
            return UIE_BAD_ATTRIBUTE;
        const QTableWidgetItem* h = t->horizontalHeaderItem(column - 1);
        *value = h != nullptr ? U(h->text()) : std::string();
        return 0;
    });
}

int GetActiveTableCell(int panel, int control, Point* cell)
{
    // With no active cell Qt reports -1 for both, so the program gets (0, 0), which CheckCell
    // refuses as a cell.
    return Wait(panel, control, [=](Control& c) {
        QTableWidget* t = TableOf(c);
        if (t == nullptr)
            return UIE_BAD_CONTROL;
        *cell = MakePoint(t->currentColumn() + 1, t->currentRow() + 1);
        return 0;
    });
}

int SetActiveTableCell(int panel, int control, Point cell)
{
    return Post(panel, control, [=](Control& c) {
        int row = 0, column = 0;
        if (const int r = CheckCell(c, cell, &row, &column); r < 0)
            return r;
        // Moving the active cell for the program must not look like the user moving it, so the
        // table's signals are off meanwhile.
        const bool blocked = c.widget->blockSignals(true);
        TableOf(c)->setCurrentCell(row, column);
        c.widget->blockSignals(blocked);
        return 0;
    });
}
