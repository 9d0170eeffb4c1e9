// The math-table editor driven through the headless user interface.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/math_data.h"
#include "analysis/math_menu.h"
#include "analysis/math_param.h"
#include "shared/language.h"
#include "shared/var.h"
#include "platform/ui/ui_gtest.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
constexpr int TreeCtrl = MATHTABLE_TREE;
constexpr int TableCtrl = MATHTABLE_TABLE;
constexpr int LinesCtrl = MATHTABLE_LINES;
constexpr int InsertCtrl = MATHTABLE_INSERT;
constexpr int SaveCtrl = MATHTABLE_SAVE;
constexpr int LoadCtrl = MATHTABLE_LOAD;
constexpr int ExitCtrl = MATHTABLE_EXIT;

// Each test starts with the editor open on an empty table, in English, with no formula chosen.
// Tests act through the controls and then compare three places that must agree: the table control,
// the parameter panel and the global MathTable.
class MathEditor : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // The resource directory and the callbacks come before StartMathMenu, which loads the
        // panels and needs them in place.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        MathRegisterCallbacks();
        MathTableLines = 0;
        for (auto& line : MathTable) line = MathLineStr{};
        MathLineSelected = 0;
        // -1 means that no formula is recognised; 0 would not do, as it is the number of the sum.
        MathCurrentFormula = -1;
        Language = 1;
        ASSERT_EQ(StartMathMenu(), 0) << GetLastUILoadError();
    }
    void TearDown() override
    {
        // TearDown also runs when the ASSERT in SetUp has failed, and then there may be no panel
        // to close.
        if (MathPanel > 0) uitest::PressButton(MathPanel, ExitCtrl);
        // Language is a global that would otherwise stay English for the tests that follow.
        Language = 0;
        UiHarnessTest::TearDown();
    }
    // Rows and columns count from 1: column 1 is the text, column 2 the checker's message, and row
    // 1 shows MathTable[0].
    static std::string Cell(int column, int row)
    {
        std::string s;
        GetTableCellVal(MathPanel, TableCtrl, MakePoint(column, row), &s);
        return s;
    }
    static int Rows()
    {
        int rows = 0;
        GetNumTableRows(MathPanel, TableCtrl, &rows);
        return rows;
    }
    // The control ids in MathParmCtrl belong to the formula shown at the moment, so take them
    // after the edit that chose it, and only below param_n.
    static std::string Field(int ctrl)
    {
        std::string s;
        GetCtrlVal(MathParmPanel, ctrl, &s);
        return s;
    }
};

TEST_F(MathEditor, TypingIntoTheEntryRowAddsALineAndANewEntryRow)
{
    // An empty table still shows the entry row, so there is one row more than there are lines.
    EXPECT_EQ(Rows(), 1);
    ASSERT_EQ(uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 1), "y = LowPassFilter(ch1)"), 0);
    EXPECT_EQ(MathTableLines, 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(2, 1), "OK");
    int lines = 0;
    GetCtrlVal(MathPanel, LinesCtrl, &lines);
    EXPECT_EQ(lines, 1);

    // The parameter panel shows the line: the window 4 with its name.
    EXPECT_EQ(MathCurrentFormula, 5);
    // An ASSERT, because params[3] is used next and means nothing with fewer than four parameters.
    ASSERT_EQ(MathParmCtrl.param_n, 4);
    EXPECT_EQ(Field(MathParmCtrl.params[3]), "4 (Hamming)");
    EXPECT_EQ(Field(MathParmCtrl.params[2]), "1000.000");
    EXPECT_EQ(Field(MathParmCtrl.result), "y");

    ASSERT_EQ(uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 2), "z = Median(y)"), 0);
    // A line with an error is still a line and gets a new entry row below it; it only has no
    // formula to show, hence the -1.
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(2, 2), "неверное имя функции");
    EXPECT_EQ(MathCurrentFormula, -1);
}

TEST_F(MathEditor, AnEditOfAParameterRewritesTheLine)
{
    uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 1), "y = Average(ch1)//mean");
    EXPECT_EQ(Field(MathParmCtrl.comment), "mean");
    ASSERT_EQ(uitest::EnterValue(MathParmPanel, MathParmCtrl.params[1], "20"), 0);
    // The line is written anew from its parts, so the blanks around '=' are gone, the unwritten
    // default of 100 is now an explicit 20, and the comment is carried over.
    EXPECT_STREQ(MathTable[0].text, "y=Average(ch1,20)//mean");
    EXPECT_EQ(Cell(1, 1), "y=Average(ch1,20)//mean");
    // The new text has also been checked again, so the number used for calculating matches what is
    // shown.
    EXPECT_EQ(MathTable[0].int_values[1], 20);
}

TEST_F(MathEditor, InsertKeepsTheActiveRowAndSaveLoadRoundTrip)
{
    uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 1), "a=ch1+1");
    uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 2), "b=ch2+1");
    // The insert works on the active row, so it is set by hand after the typing above.
    SetActiveTableCell(MathPanel, TableCtrl, MakePoint(1, 1));
    uitest::PressButton(MathPanel, InsertCtrl);
    EXPECT_EQ(MathTableLines, 3);
    // Two lines and the inserted one make three, and the entry row makes four. The empty line took
    // row 1 and moved "a" to row 2.
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(Cell(1, 2), "a=ch1+1");
    EXPECT_EQ(Cell(2, 1), "пустая строка");

    const fs::path dir = fs::temp_directory_path() / ("math_editor_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "t.gra";
    // The answer must be queued before the button is pressed, since the press runs the whole
    // callback, file dialog included.
    uitest::AnswerFile(file.string());
    uitest::PressButton(MathPanel, SaveCtrl);
    uitest::AnswerFile(file.string());
    uitest::PressButton(MathPanel, LoadCtrl);
    EXPECT_EQ(MathTableLines, 2); // the empty line is dropped
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(1, 1), "a=ch1+1");

    // A file that cannot be read is reported and changes nothing.
    uitest::AnswerFile((dir / "missing.gra").string());
    // Two answers are needed here, one for the file dialog and one for the error message that
    // follows it.
    uitest::AnswerMessage();
    uitest::PressButton(MathPanel, LoadCtrl);
    EXPECT_EQ(MathTableLines, 2);
    EXPECT_EQ(uitest::Popups().back().text, "Error opening file " + (dir / "missing.gra").string());
    fs::remove_all(dir);
}

} // namespace

namespace {

TEST_F(MathEditor, TheTreeListsTheFormulasAndADoubleClickPutsOneIntoTheLine)
{
    // Nothing chosen yet: the shown editor leaves the parameter panel empty.
    ProcessSystemEvents();
    EXPECT_EQ(MathCurrentFormula, -1);
    EXPECT_EQ(MathParmCtrl.param_n, 0);

    const std::vector<std::string> english = {"Add", "Substract", "Multiplication", "Division",
                                              "Average", "LPF", "HPF"};
    const std::vector<std::string> russian = {"Сложение", "Вычитание", "Умножение", "Деление",
                                              "Усреднение", "ФНЧ", "ФВЧ"};
    for (int language : {0, 1}) {
        // The editor is still open from SetUp or the round before. The labels follow the language
        // set when it is opened, so it has to be closed first.
        uitest::PressButton(MathPanel, ExitCtrl);
        Language = language;
        ASSERT_EQ(StartMathMenu(), 0);
        int count = 0;
        GetNumListItems(MathPanel, TreeCtrl, &count);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string label;
            GetLabelFromIndex(MathPanel, TreeCtrl, i, &label);
            names.push_back(label);
            int id = 0;
            GetValueFromIndex(MathPanel, TreeCtrl, i, &id);
            // An item's value is its formula number plus one: "LPF" stands at index 5, is formula
            // 5 and has the value 6.
            EXPECT_EQ(id, i + 1) << label;
        }
        EXPECT_EQ(names, language == 1 ? english : russian);
    }

    // On the entry row a double click makes a new line of the call.
    ASSERT_EQ(uitest::SelectTreeItem(MathPanel, TreeCtrl, 5), 0);
    ASSERT_EQ(uitest::ClickControl(MathPanel, TreeCtrl, false, true), 0);
    EXPECT_EQ(MathTableLines, 1);
    // The entry row has no name to keep, so one is made from the row number: row 1 gives "y1".
    EXPECT_EQ(Cell(1, 1), "y1 = LowPassFilter(ch1)");
    EXPECT_EQ(Cell(2, 1), "OK");
    EXPECT_EQ(Rows(), 2) << "a new entry row";
    EXPECT_EQ(MathCurrentFormula, 5) << "the parameter panel shows the call";
    ASSERT_EQ(MathParmCtrl.param_n, 4);
    EXPECT_EQ(Field(MathParmCtrl.params[1]), "100.000");

    // Opened again, the tree and the parameter panel show the line chosen
    // before; opening chooses nothing by itself.
    uitest::PressButton(MathPanel, ExitCtrl);
    // The lines and the chosen row outlive the panel, so the reopened editor can find
    // LowPassFilter again and mark item 5.
    ASSERT_EQ(StartMathMenu(), 0);
    ProcessSystemEvents();
    int active = -1;
    GetActiveTreeItem(MathPanel, TreeCtrl, &active);
    EXPECT_EQ(active, 5);
    EXPECT_EQ(MathCurrentFormula, 5);
    EXPECT_EQ(MathParmCtrl.param_n, 4);
    // Row 2 is the entry row; without this step the active cell would still be on the
    // LowPassFilter line.
    SetActiveTableCell(MathPanel, TableCtrl, MakePoint(1, 2));

    // On a line of its own the name the user typed stays.
    ASSERT_EQ(uitest::EditCell(MathPanel, TableCtrl, MakePoint(1, 2), "ratio"), 0);
    // A double click changes the line of the active cell, so the cell is put back on row 2 after
    // the edit. "ratio" alone is an error for want of '=', yet it still serves as the result name.
    SetActiveTableCell(MathPanel, TableCtrl, MakePoint(1, 2));
    ASSERT_EQ(uitest::SelectTreeItem(MathPanel, TreeCtrl, 3), 0);
    ASSERT_EQ(uitest::ClickControl(MathPanel, TreeCtrl, false, true), 0);
    EXPECT_EQ(Cell(1, 2), "ratio = ch1 / ch2");
    EXPECT_EQ(Cell(2, 2), "OK");
    EXPECT_EQ(Cell(1, 1), "y1 = LowPassFilter(ch1)");
    EXPECT_EQ(MathTableLines, 2);
}

} // namespace
