// The math-table editor (MATHTABLE).
#include "analysis/math_menu.h"

#include <string>

#include "analysis/math_data.h"
#include "analysis/math_param.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

std::int32_t MathPanel = 0;
// 0-based, and may equal MathTableLines when the entry row was the last one used.
std::int32_t MathCurrentLine = 0;
std::int32_t MathLineSelected = 0;
// A row of FunctionStr, or -1 when the current line has no recognised formula.
std::int32_t MathCurrentFormula = -1;

namespace {

constexpr int MathPanelNumber = MATHTABLE;

// For the two MATHTABLE_TABLE rows the second field is the column number, equal to TextColumn and
// MessageColumn, and not an attribute. The row of -1 closes the list.
const LanguageItemStr LanguageMATHTABLE[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Таблица математических каналов", "Math channels table"},
    {MATHTABLE_TREE, ATTR_LABEL_TEXT, 9, "Функции", "Functions"},
    {MATHTABLE_TABLE, 1, 3, "Формула", "Formula"},
    {MATHTABLE_TABLE, 2, 3, "Результат проверки", "Check result"},
    {MATHTABLE_LINES, ATTR_LABEL_TEXT, 0, "Число строк", "Number of lines"},
    {MATHTABLE_INSERT, ATTR_LABEL_TEXT, 9, "Вставить", "Insert"},
    {MATHTABLE_DELETE, ATTR_LABEL_TEXT, 9, "Удалить", "Delete"},
    {MATHTABLE_TOBEGIN, ATTR_LABEL_TEXT, 9, "В начало", "To the top"},
    {MATHTABLE_TOEND, ATTR_LABEL_TEXT, 9, "В конец", "To the end"},
    {MATHTABLE_UP, ATTR_LABEL_TEXT, 9, "Вверх", "Up"},
    {MATHTABLE_DOWN, ATTR_LABEL_TEXT, 9, "Вниз", "Down"},
    {MATHTABLE_SAVE, ATTR_LABEL_TEXT, 9, "Сохранить", "Save"},
    {MATHTABLE_LOAD, ATTR_LABEL_TEXT, 9, "Загрузить", "Load"},
    {MATHTABLE_EXIT, ATTR_LABEL_TEXT, 9, "Выход", "Exit"},
    {-1, 0, 0, "", ""},
};
constexpr int TreeCtrl = MATHTABLE_TREE;
constexpr int TableCtrl = MATHTABLE_TABLE;
constexpr int ParmAreaCtrl = MATHTABLE_PARMAREA;
constexpr int LinesCtrl = MATHTABLE_LINES;
constexpr int TextColumn = 1, MessageColumn = 2;

// Rows the table shows: the lines and, below 1024, the entry row.
int WantedRows() { return MathTableLines < MathMaxLines ? MathTableLines + 1 : MathTableLines; }

// Takes a 0-based line. The entry line has not been checked as a line, so its message cell is
// shown empty whatever the record holds.
void SetRow(int i)
{
    SetTableCellVal(MathPanel, TableCtrl, MakePoint(TextColumn, i + 1), MathTable[i].text);
    SetTableCellVal(MathPanel, TableCtrl, MakePoint(MessageColumn, i + 1),
                    i < MathTableLines ? MathTable[i].message : "");
}

// The 1-based row of the active cell, 0 when there is none.
int ActiveRow()
{
    Point cell{0, 0};
    if (GetActiveTableCell(MathPanel, TableCtrl, &cell) < 0) return 0;
    return cell.y;
}

// Row 0 leaves the active cell alone, which is how a move command that reports no new row keeps
// the selection.
void ActivateRow(int row)
{
    if (row >= 1) SetActiveTableCell(MathPanel, TableCtrl, MakePoint(TextColumn, row));
}

// The tree item shown last, so that only a new choice rebuilds the parameter panel.
int TreeIndexShown = -1;

// The tree lists the formulas in table order, the formula shown last
// chosen: the editor opens as it was left, and a tree that takes the focus
// chooses nothing of its own.
void FillTree()
{
    for (int row = 0; FunctionStr[row].id != 0; ++row)
        InsertTreeItem(MathPanel, TreeCtrl, VAL_SIBLING, -1, VAL_LAST, FunctionStr[row].name[Language == 1 ? 1 : 0],
                       FunctionStr[row].id);
    // Without a remembered formula the first item is taken. The index is recorded before the item
    // is activated, so FUNCTION_TREE_F treats it as already shown.
    TreeIndexShown = MathCurrentFormula >= 0 && MathCurrentFormula < MathFunctionsN ? MathCurrentFormula : 0;
    SetActiveTreeItem(MathPanel, TreeCtrl, TreeIndexShown);
}

// The formula row of the tree's active item; -1 when none is chosen.
int ChosenFormula()
{
    int index = -1, id = 0;
    GetActiveTreeItem(MathPanel, TreeCtrl, &index);
    if (index < 0 || GetValueFromIndex(MathPanel, TreeCtrl, index, &id) < 0) return -1;
    // Goes through the id stored as the item's value, so the result does not depend on the item's
    // position in the tree.
    for (int row = 0; FunctionStr[row].id != 0; ++row)
        if (FunctionStr[row].id == id) return row;
    return -1;
}

// After a table event the tree and the parameter panel follow the current line.
void FollowCurrentLine()
{
    // MathMaxLines itself is a legal index, because the table has one spare record.
    if (MathCurrentLine < 0 || MathCurrentLine > MathMaxLines) return;
    const MathLineStr& line = MathTable[MathCurrentLine];
    // The entry line is left out even if its record still says recognised; it then counts as
    // having no formula and the panel is built for -1.
    if (line.recognised && MathCurrentLine < MathTableLines) {
        int index = -1;
        const int id = FunctionStr[line.formula].id;
        int count = 0;
        GetNumListItems(MathPanel, TreeCtrl, &count);
        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (GetValueFromIndex(MathPanel, TreeCtrl, i, &value) >= 0 && value == id) index = i;
        }
        if (index >= 0) SetActiveTreeItem(MathPanel, TreeCtrl, index);
        MathCurrentFormula = line.formula;
    } else {
        MathCurrentFormula = -1;
    }
    MathBuildParmPanel();
}

// Ends a line command that changed the table.
void AfterCommand(int active_row)
{
    // The check comes first because moving or removing a line can alter the results of others. The
    // redraw then brings the row count in step, so the row to activate exists.
    TestMathTable(0);
    RedrawMathTable();
    ActivateRow(active_row);
}

int CurrentLineOfTable() { return ActiveRow() - 1; }

} // namespace

// Checks all lines, and adds a row to the control when the entry line became a line. With 5 lines
// and a typed entry, the table has 6 lines, the control gets row 7 as the new entry row and that
// row becomes active. Only the new row is written here; callers follow with RedrawMathTable to
// show the other messages. The argument is not used and the result is 0.
int TestMathTable(int)
{
    if (CheckMathTable() && MathPanel > 0) {
        InsertTableRows(MathPanel, TableCtrl, -1, 1, VAL_CELL_STRING);
        if (MathTableLines < MathMaxLines) SetRow(MathTableLines);
        ActivateRow(MathTableLines + 1);
    }
    return 0;
}

// Rebuilds all rows from nothing, for a newly opened panel or a loaded file. It does not update
// the line counter, which RedrawMathTable does.
void FillMathTable()
{
    if (MathPanel <= 0) return;
    DeleteTableRows(MathPanel, TableCtrl, 1, -1);
    InsertTableRows(MathPanel, TableCtrl, -1, WantedRows(), VAL_CELL_STRING);
    for (int i = 0; i < WantedRows(); ++i) SetRow(i);
    // With 5 lines row 6, the entry row, becomes active. With 1024 lines there is no entry row, so
    // the last line is taken.
    ActivateRow(MathTableLines + 1 <= WantedRows() ? MathTableLines + 1 : MathTableLines);
}

// Adds or removes rows only at the end, which is enough because every row is rewritten afterwards.
// With 4 lines and 7 rows in the control, 5 rows are wanted and deletion starts at row 6.
void RedrawMathTable()
{
    if (MathPanel <= 0) return;
    // Commands that change the count leave the rows of the control in step.
    int rows = 0;
    GetNumTableRows(MathPanel, TableCtrl, &rows);
    if (rows < WantedRows()) InsertTableRows(MathPanel, TableCtrl, -1, WantedRows() - rows, VAL_CELL_STRING);
    if (rows > WantedRows()) DeleteTableRows(MathPanel, TableCtrl, WantedRows() + 1, -1);
    for (int i = 0; i < WantedRows(); ++i) SetRow(i);
    SetCtrlVal(MathPanel, LinesCtrl, static_cast<int>(MathTableLines));
}

int StartMathMenu()
{
    const int panel = LoadPanel(0, "velmora.uir", MathPanelNumber);
    if (panel < 0) return 1;
    // Set before the helpers below run, since they reach the panel through this global and not
    // through a parameter.
    MathPanel = panel;
    SetPanelLanguage(panel, LanguageMATHTABLE);
    FillTree();
    CreateParmPanel();
    MathBuildParmPanel();
    SetCtrlAttribute(MathPanel, ParmAreaCtrl, ATTR_VISIBLE, 0);
    FillMathTable();
    TestMathTable(0);
    RedrawMathTable();
    InstallPopup(MathPanel);
    return 0;
}

void BAR_START_MATH_F(int, int, void*, int) { StartMathMenu(); }

// Closes the parameter panel before the main one and resets the handles, so that later calls of
// TestMathTable or RedrawMathTable leave the controls alone. MathTable is kept.
int MATH_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (MathParmPanel > 0) DiscardPanel(MathParmPanel);
    MathParmPanel = -1;
    MathParmCtrl = {};
    RemovePopup(0);
    DiscardPanel(MathPanel);
    MathPanel = 0;
    return 0;
}

int MATH_TABLE_F(int, int, int event, void*, int eventData1, int eventData2)
{
    if (event == EVENT_COMMIT) {
        const int row = eventData1, column = eventData2;
        if (row <= 0 || column <= 0 || row > MathMaxLines) return 0;
        // Fixed before the check: a typed entry line makes TestMathTable activate the next row,
        // while the parameter panel should follow the line just typed.
        MathCurrentLine = row - 1;
        MathLineSelected = 1;
        if (column == TextColumn) {
            std::string text;
            GetTableCellVal(MathPanel, TableCtrl, MakePoint(TextColumn, row), &text);
            SetMathLineText(MathTable[MathCurrentLine], text);
            TestMathTable(0);
            // Also writes the stored text back, so a text longer than 63 characters appears in the
            // cell as it was cut.
            RedrawMathTable();
        }
        FollowCurrentLine();
    } else if (event == EVENT_LEFT_CLICK) {
        // The cell under the pointer becomes the active cell before the click reaches us.
        const int row = ActiveRow();
        if (row <= 0) return 0;
        MathCurrentLine = row - 1;
        MathLineSelected = 1;
        FollowCurrentLine();
    }
    return 0;
}

namespace {

// A double click puts the chosen function into the line of the active table
// row (the entry row makes a new line of it).
void PutFunctionIntoLine()
{
    const int formula = ChosenFormula();
    const int line = ActiveRow() - 1;
    // The entry line, equal to MathTableLines, is allowed. In a full table of 1024 lines that
    // index is the spare record, which the last condition excludes.
    if (formula < 0 || line < 0 || line > MathTableLines || line >= MathMaxLines) return;
    SetMathLineText(MathTable[line], MathLineWithFunction(MathTable[line].text, formula, line + 1));
    MathCurrentLine = line;
    MathLineSelected = 1;
    TestMathTable(0);
    RedrawMathTable();
    // Filling the entry row makes TestMathTable move on to the new entry row; this returns to the
    // line that received the function.
    ActivateRow(line + 1);
    FollowCurrentLine();
}

} // namespace

int FUNCTION_TREE_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK) {
        PutFunctionIntoLine();
        return 0;
    }
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    int index = -1;
    GetActiveTreeItem(MathPanel, TreeCtrl, &index);
    // A commit on the item already shown would otherwise rebuild the parameter panel for nothing.
    if (index == TreeIndexShown) return 0;
    TreeIndexShown = index;
    // Choosing a formula shows its parameters; they are filled from the
    // selected line only when the line has that formula.
    if (const int formula = ChosenFormula(); formula >= 0) MathCurrentFormula = formula;
    MathBuildParmPanel();
    return 0;
}

int MATH_TABLE_INSERT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = ActiveRow();
    if (MathInsertLine(row - 1)) AfterCommand(row);
    return 0;
}

int MATH_TABLE_DELETE(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = ActiveRow();
    int rows = 0;
    // MathDeleteLine is given the control's row count as it stands before the deletion;
    // AfterCommand adjusts the rows later.
    GetNumTableRows(MathPanel, TableCtrl, &rows);
    if (MathDeleteLine(row - 1, rows)) AfterCommand(row);
    return 0;
}

// The command is a template argument, so the four move buttons share one body. `active` starts at
// 0, which ActivateRow ignores if the command leaves it unchanged.
template <bool (*Command)(int, int&)>
int MoveCommand(int event)
{
    if (event != EVENT_COMMIT) return 0;
    int active = 0;
    if (Command(CurrentLineOfTable(), active)) AfterCommand(active);
    return 0;
}

int MATH_TABLE_TO_BEGIN_F(int, int, int event, void*, int, int) { return MoveCommand<MathMoveToBegin>(event); }
int MATH_TABLE_TO_END(int, int, int event, void*, int, int) { return MoveCommand<MathMoveToEnd>(event); }
int MATH_TABLE_MINUS_1_F(int, int, int event, void*, int, int) { return MoveCommand<MathMoveUp>(event); }
int MATH_TABLE_PLUS_1_F(int, int, int event, void*, int, int) { return MoveCommand<MathMoveDown>(event); }

int MATH_TABLE_SAVE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    std::string path;
    if (FileSelectPopup("", "*.gra", "", Msg(File1String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED) return 0;
    if (SaveMathTableToFile(path.c_str()) != 0) MessagePopup(Msg(Adc7String), Msg(File2String));
    return 0;
}

int MATH_TABLE_LOAD_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The data folder is offered until a file has been chosen once; after that the start folder is
    // left empty. Cancelling does not count as a choice, but a file that fails to load does.
    const std::string start = first_flag ? std::string() : std::string(AdcSetting.data_dir);
    std::string path;
    if (FileSelectPopup(start.c_str(), "*.gra", "", Msg(File1String), VAL_LOAD_BUTTON, &path) == VAL_NO_FILE_SELECTED)
        return 0;
    first_flag = 1;
    // An unreadable file leaves the table as it was; the user is told why.
    if (LoadMathTableFile(path.c_str()) != 0) {
        std::string text = Msg(Filenew1String);
        if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
        MessagePopup(Msg(Adc7String), text.c_str());
    }
    TestMathTable(0);
    // The number of lines may be quite different now, so the rows are built anew, including one
    // TestMathTable may have added. RedrawMathTable then sets the line counter.
    FillMathTable();
    RedrawMathTable();
    return 0;
}

// Ties each callback to its name as a string, so a renamed function keeps working only under the
// string registered here.
void MathRegisterCallbacks()
{
    RegisterMenuCallback("BAR_START_MATH_F", BAR_START_MATH_F);
    RegisterPanelLanguage(MathPanelNumber, LanguageMATHTABLE);
    RegisterCtrlCallback("MATH_EXIT_F", MATH_EXIT_F);
    RegisterCtrlCallback("MATH_TABLE_F", MATH_TABLE_F);
    RegisterCtrlCallback("FUNCTION_TREE_F", FUNCTION_TREE_F);
    RegisterCtrlCallback("MATH_TABLE_INSERT_F", MATH_TABLE_INSERT_F);
    RegisterCtrlCallback("MATH_TABLE_DELETE", MATH_TABLE_DELETE);
    RegisterCtrlCallback("MATH_TABLE_TO_BEGIN_F", MATH_TABLE_TO_BEGIN_F);
    RegisterCtrlCallback("MATH_TABLE_TO_END", MATH_TABLE_TO_END);
    RegisterCtrlCallback("MATH_TABLE_MINUS_1_F", MATH_TABLE_MINUS_1_F);
    RegisterCtrlCallback("MATH_TABLE_PLUS_1_F", MATH_TABLE_PLUS_1_F);
    RegisterCtrlCallback("MATH_TABLE_SAVE_F", MATH_TABLE_SAVE_F);
    RegisterCtrlCallback("MATH_TABLE_LOAD_F", MATH_TABLE_LOAD_F);
    RegisterCtrlCallback("MathVarCallback", MathVarCallback);
}
