// The checker of math-table lines, the line commands and the ".gra" file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/math_data.h"

namespace {

namespace fs = std::filesystem;

// A name made of `stem` and a number. Appended, not written as "l" +
// std::to_string(i): GCC 12 warns falsely of overlapping copies (-Wrestrict)
// where it inlines that into an optimised build.
std::string Numbered(const char* stem, int i)
{
    // The one name is built in place and then appended to, so Numbered("r", 0) gives "r0" with no
    // separator or padding.
    std::string name = stem;
    name += std::to_string(i);
    return name;
}

// Runs one text through the checker without placing it in MathTable, and hands back a copy of the
// result. The names it finds still go into the shared MathVarNames and raise MathVarN, so
// successive calls in a test see each other's names.
MathLineStr Checked(const std::string& text)
{
    MathLineStr line{};
    SetMathLineText(line, text);
    ScrambleOneLine(line);
    return line;
}

// The checker works on global tables, so this fixture empties them both before and after a test. A
// test can then rely on index 0 being the first name registered and row 0 being the entry row.
class MathLines : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // Setting the count back is enough to forget the names: the next one registered takes
        // index 0 again.
        MathVarN = 0;
        MathTableLines = 0;
        for (auto& line : MathTable) line = MathLineStr{};
    }
};

TEST_F(MathLines, EachLineGetsItsStatusAndMessage)
{
    // The message is compared byte for byte, so a changed wording or letter in the checker's texts
    // fails here even if the status stays right.
    struct Case {
        const char* text;
        int status;
        const char* message;
    };
    // Blanks are dropped before the operands are read, and the first operator splits the formula:
    // "ch1 + ch2 + ch3" has the second operand "ch2+ch3", whose '+' is then an illegal character.
    // The long alphabet names have 26 + 7 = 33 characters, one more than allowed. Text after "//"
    // takes no part in the check, so its '/' and '=' do no harm.
    const Case cases[] = {
        {"   ", MathLineEmpty, "пустая строка"},
        {"// note", MathLineEmpty, "пустая строка"},
        {"a=ch1+ch2//", MathLineValid, "OK"},
        {"A = CH1 * 2", MathLineValid, "OK"},
        {"y = ch1 - ch2 // a comment with / and =", MathLineValid, "OK"},
        {"y ch1", MathLineError, "отсутствует знак '='"},
        {"y =", MathLineError, "отсутствует формула справа от знака '='"},
        {"ch3 = ch1 + ch2", MathLineError, "В качестве результата нельзя использовать зарезервированое имя 'ch3'"},
        {"CH3 = ch1 + ch2", MathLineError, "В качестве результата нельзя использовать зарезервированое имя 'ch3'"},
        {"1x = ch1 + 1", MathLineError, "начало переменной должно начинаться с текстового символа"},
        {"y = ch1 + -1", MathLineError, "начало переменной должно начинаться с текстового символа"},
        {"y = -1 + ch1", MathLineError, "отсутствует результат"},
        {"= ch1 + 1", MathLineError, "отсутствует результат"},
        {"y = ch1 + ch2 + ch3", MathLineError, "Неверный символ '+' в названии переменной ch2+ch3"},
        {"y = ch1 + .", MathLineError, "неправильный формат первого параметра"},
        {"y = ch1 / ch2", MathLineValid, "OK"},
        {"y = Average(ch1)", MathLineValid, "OK"},
        {"y = average(ch1, 50)", MathLineValid, "OK"},
        {"y = Average()", MathLineError, "неверный параметр номер 1"},
        {"y = Average(ch1,)", MathLineError, "неверный параметр номер 2"},
        {"y = Average(ch1, 5, 6)", MathLineError, "слишком много параметров"},
        {"y = LowPassFilter(ch1)", MathLineValid, "OK"},
        {"y = HighPassFilter(ch1, 10, 20, 1)", MathLineValid, "OK"},
        {"y = Median(ch1)", MathLineError, "неверное имя функции"},
        {"y = Average ch1", MathLineError, "формула не распознана"},
        {"y = Average(ch1", MathLineError, "отсутствует закрывающая скобка '('"},
        {"y = Average)ch1(", MathLineError, "неверное имя функции"},
        {"y = 0.1 * ch1", MathLineValid, "OK"},
        {"y = ab$c * 2", MathLineError, "Неверный символ '$' в названии переменной ab$c"},
        {"y = ch1 * abcdefghijklmnopqrstuvwxyzabcdefg", MathLineError, "слишком длинный второй параметр (> 32)"},
        {"y = abcdefghijklmnopqrstuvwxyzabcdefg * ch1", MathLineError, "слишком длинный первый параметр (> 32)"},
        {"y = Average(abcdefghijklmnopqrstuvwxyzabcdefg)", MathLineError, "слишком длинный параметр номер 1"},
        {"y = abcdefghijklmnopqrstuvwxyzabcdefg(ch1)", MathLineError, "неверное имя функции"},
        {"y = Average(ch1, 5) trailing", MathLineValid, "OK"},
    };
    for (const auto& c : cases) {
        // Each case starts with no names registered, so its outcome does not depend on the rows
        // above it.
        MathVarN = 0;
        const MathLineStr line = Checked(c.text);
        EXPECT_EQ(line.status, c.status) << c.text;
        EXPECT_STREQ(line.message, c.message) << c.text;
    }
}

TEST_F(MathLines, AFunctionNeedsAnOpeningBracketBeforeItsEnd)
{
    // Unreachable through a whole line (the name before "(" would be wrong),
    // so the parameter reader is asked directly.
    MathLineStr line{};
    // Formula 4 is Average. It is set by hand because the step that recognises the function name
    // is skipped here.
    line.formula = 4;
    // The closing bracket at index 7 comes before the opening one at index 8, so no opening
    // bracket is found ahead of the end, and -1 reports the failure.
    EXPECT_EQ(GetFormulaParameters(line, "Average)("), -1);
    EXPECT_STREQ(line.message, "отсутствует открывающая скобка '('");
}

// The limit is inclusive: 32 characters pass and 33 fail, with the whole name quoted in the
// message. The temporary line lives until the comparison is over, so its message may be used
// directly.
TEST_F(MathLines, ResultNamesUpToThirtyTwoCharacters)
{
    const std::string name32(32, 'a');
    EXPECT_STREQ(Checked(name32 + "=ch1+1").message, "OK");
    const std::string name33(33, 'b');
    EXPECT_STREQ(Checked(name33 + "=ch1+1").message, ("длина переменной " + name33 + " превышает 32 символа").c_str());
}

TEST_F(MathLines, OperandsAreStoredAsNumbersOrVariables)
{
    const MathLineStr a = Checked("A = CH1 * 2");
    EXPECT_EQ(a.formula, 2);
    EXPECT_EQ(a.recognised, 1);
    // The result is an index into MathVarNames; "A" is the first name since the reset and so gets
    // 0. It keeps the case in which it was typed.
    EXPECT_EQ(a.result, 0);
    EXPECT_STREQ(MathVarNames[0], "A");
    EXPECT_EQ(a.is_variable[0], 1);
    // Channels are told from named variables by the bit 0x8000, with the zero-based channel number
    // below it: ch1 gives 0x8000 and ch32 gives 0x8000 + 31 = 0x801F. An index without that bit
    // points into MathVarNames.
    EXPECT_EQ(a.var_index[0], 0x8000);
    EXPECT_STREQ(a.param_text[0], "CH1");
    EXPECT_EQ(a.is_variable[1], 0);
    // A number is kept twice, as a double and cut to an integer, so 2 gives 2.0 and 2, while 0.1
    // gives an integer of 0 and 1.2 gives 1.
    EXPECT_EQ(a.values[1], 2.0);
    EXPECT_EQ(a.int_values[1], 2);
    EXPECT_EQ(a.param_count, 2);

    // Numbers are read in single precision; 1.2.3 reads as its prefix 1.2.
    const MathLineStr b = Checked("y = 0.1 * 1.2.3");
    // The float nearest to 0.1 differs from the double nearest to it, so comparing with a plain
    // 0.1 would fail.
    EXPECT_EQ(b.values[0], static_cast<double>(0.1F));
    EXPECT_EQ(b.int_values[0], 0);
    EXPECT_EQ(b.values[1], static_cast<double>(1.2F));
    EXPECT_EQ(b.int_values[1], 1);

    // A name used before it is defined is registered like a result.
    const MathLineStr c = Checked("z = later + ch32");
    // The names registered so far are A, y, z and later, so "later" has index 3 with MathVarN at
    // 4. The result z was entered before the operand.
    EXPECT_EQ(c.var_index[0], MathVarN - 1);
    EXPECT_STREQ(MathVarNames[c.var_index[0]], "later");
    EXPECT_EQ(c.var_index[1], 0x8000 + 31);
}

// The parameter count includes those filled in by default: "ch1 / ch2" has two operands but counts
// three, the third being 1e8. A default is stored as text and as a number, just like a typed
// parameter, so later code need not know which it was.
TEST_F(MathLines, MissingParametersTakeTheirDefaults)
{
    struct Case {
        const char* text;
        int count;
        // Zero-based, so position 1 is the parameter that follows the channel.
        int position;
        // The text form differs by function: Average writes its default as "100" and LowPassFilter
        // as "100.000". A typed parameter keeps its own spelling, as "50" does.
        const char* written;
        double value;
    };
    const Case cases[] = {
        {"y = ch1 / ch2", 3, 2, "100000000.000", 1e8},
        {"y = Average(ch1)", 2, 1, "100", 100},
        {"y = LowPassFilter(ch1)", 4, 1, "100.000", 100},
        {"y = LowPassFilter(ch1)", 4, 2, "1000.000", 1000},
        {"y = LowPassFilter(ch1)", 4, 3, "4", 4},
        {"y = HighPassFilter(ch1, 50)", 4, 1, "50", 50},
    };
    for (const auto& c : cases) {
        const MathLineStr line = Checked(c.text);
        EXPECT_EQ(line.param_count, c.count) << c.text;
        EXPECT_STREQ(line.param_text[c.position], c.written) << c.text;
        EXPECT_EQ(line.values[c.position], c.value) << c.text;
    }
    // The channel has no default: it stays empty and is no error.
    EXPECT_STREQ(Checked("y = Average()").param_text[0], "");
}

TEST_F(MathLines, TheTwoHundredFiftySeventhNameIsRefused)
{
    MathTableLines = 0;
    // Each line brings two new names, r and v with its number, so 128 lines fill exactly 128 * 2 =
    // 256 places. Channels such as ch1 take no place, which leaves "last" as the 257th name.
    for (int i = 0; i < 128; ++i) {
        SetMathLineText(MathTable[MathTableLines++], Numbered("r", i) + "=" + Numbered("v", i) + "+1");
    }
    SetMathLineText(MathTable[MathTableLines++], "last=ch1+1");
    CheckMathTable();
    EXPECT_EQ(MathVarN, 256);
    // Row 127 holds names 255 and 256 and must still pass; the refusal starts with the row after
    // it, and the count stays at 256.
    EXPECT_STREQ(MathTable[127].message, "OK");
    EXPECT_STREQ(MathTable[128].message, "Максимальное количество переменных - 256");
    // Defining an existing name again is no error.
    SetMathLineText(MathTable[128], "r0=ch1+1");
    CheckMathTable();
    EXPECT_STREQ(MathTable[128].message, "OK");
}

// The row at index MathTableLines is the entry row. When it holds text, CheckMathTable counts it
// as a line and returns true; the second call finds the new entry row empty, returns false and
// leaves the count alone.
TEST_F(MathLines, ATypedEntryLineBecomesALine)
{
    SetMathLineText(MathTable[0], "y=ch1+1");
    EXPECT_TRUE(CheckMathTable());
    EXPECT_EQ(MathTableLines, 1);
    EXPECT_FALSE(CheckMathTable());
    EXPECT_EQ(MathTableLines, 1);
}

// Every line is closed by "|", so an empty line shows up as a bare "|" and differs from no line at
// all.
std::string Texts()
{
    std::string s;
    for (int i = 0; i < MathTableLines; ++i) s += std::string(MathTable[i].text) + "|";
    return s;
}

// The list must be shorter than MathTable, because one more row is written after the last text.
void SetLines(std::initializer_list<const char*> texts)
{
    MathTableLines = 0;
    for (const char* t : texts) SetMathLineText(MathTable[MathTableLines++], t);
    // The entry row has to be empty, or a text left there by an earlier step would be taken for a
    // new line at the next check.
    MathTable[MathTableLines].text[0] = '\0';
}

// The row passed in counts from 0, while `active` comes back as the new row of the moved line
// counted from 1, as the table control counts. Moving row 2 to the beginning gives 1, and moving
// row 1 to the end of four lines gives 4.
TEST_F(MathLines, LineCommandsMoveOnlyTexts)
{
    int active = 0;
    SetLines({"a", "b", "c", "d"});
    EXPECT_TRUE(MathMoveToBegin(2, active));
    EXPECT_EQ(Texts(), "c|a|b|d|");
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(MathMoveToEnd(1, active));
    EXPECT_EQ(Texts(), "c|b|d|a|");
    EXPECT_EQ(active, 4);
    EXPECT_TRUE(MathMoveUp(2, active));
    EXPECT_EQ(Texts(), "c|d|b|a|");
    EXPECT_EQ(active, 2);
    EXPECT_TRUE(MathMoveDown(0, active));
    EXPECT_EQ(Texts(), "d|c|b|a|");
    EXPECT_EQ(active, 2);
    // The empty line goes in at the given index and pushes the old row 1 and those below it down
    // by one.
    EXPECT_TRUE(MathInsertLine(1));
    EXPECT_EQ(Texts(), "d||c|b|a|");
    // The second argument is the number of rows shown, entry row included: five lines and the
    // entry row make 6.
    EXPECT_TRUE(MathDeleteLine(0, 6));
    EXPECT_EQ(Texts(), "|c|b|a|");

    // Moves that would leave the table change nothing.
    active = 0;
    EXPECT_FALSE(MathMoveDown(3, active));
    EXPECT_FALSE(MathMoveUp(0, active));
    EXPECT_FALSE(MathMoveToBegin(4, active)); // the entry row
    EXPECT_FALSE(MathMoveToEnd(4, active));
    EXPECT_FALSE(MathDeleteLine(4, 5));
    // The refused moves left `active` as it was, so a caller can keep using its old value after a
    // false.
    EXPECT_EQ(active, 0);
    EXPECT_EQ(Texts(), "|c|b|a|");
}

TEST_F(MathLines, DeletingTheOnlyLineLeavesOneEmptyLine)
{
    SetLines({"y=ch1+1"});
    EXPECT_TRUE(MathDeleteLine(0, 2));
    // The count never drops to 0 here: the text is cleared, but the row stays as a line.
    EXPECT_EQ(MathTableLines, 1);
    EXPECT_EQ(Texts(), "|");
    EXPECT_FALSE(MathDeleteLine(0, 1));
}

TEST_F(MathLines, AFullTableTakesNoInsertAndDeletesSafely)
{
    // With each row in use there is no entry row, so the row count passed to the delete below is
    // MathMaxLines itself, not one more.
    MathTableLines = MathMaxLines;
    for (int i = 0; i < MathMaxLines; ++i) SetMathLineText(MathTable[i], Numbered("l", i));
    EXPECT_FALSE(MathInsertLine(0));
    EXPECT_TRUE(MathDeleteLine(0, MathMaxLines));
    EXPECT_EQ(MathTableLines, MathMaxLines - 1);
    EXPECT_STREQ(MathTable[0].text, "l1");
    // After the rows have moved up, the last slot must be cleared; otherwise its text would stand
    // in the table twice and count as a typed entry.
    EXPECT_STREQ(MathTable[MathMaxLines - 1].text, "");
}

// The number passed last, 3, is used only when the text has no result name, giving "y3". The
// formula numbers are 0 to 3 for +, -, * and /, then 4 for Average and 5 for LowPassFilter. Blanks
// inside a name are dropped, so "a b" becomes "ab".
TEST(MathLineWithFunction, TheCallReplacesTheRightSideAndKeepsNameAndComment)
{
    struct Case {
        const char* text;
        int formula;
        const char* expected;
    };
    const Case cases[] = {
        {"", 5, "y3 = LowPassFilter(ch1)"},
        {"speed", 4, "speed = Average(ch1)"},
        {"  a b = ch1 * 2 // scaled", 3, "ab = ch1 / ch2 // scaled"},
        {"z = HighPassFilter(ch2, 50)", 0, "z = ch1 + ch2"},
        {"// only a note", 1, "y3 = ch1 - ch2 // only a note"},
    };
    for (const Case& c : cases) {
        const std::string line = MathLineWithFunction(c.text, c.formula, 3);
        EXPECT_EQ(line, c.expected) << c.text;
        // The made line goes back through the checker, so the texts written for a formula and the
        // rules for reading them must be changed together.
        EXPECT_EQ(Checked(line).status, 0) << line << ": " << Checked(line).message;
        EXPECT_EQ(Checked(line).formula, c.formula) << line;
    }
}

// ---- The ".gra" file ----------------------------------------------------------

class MathFile : public MathLines {
protected:
    // The process id in its name keeps test programs running side by side out of each other's
    // files.
    fs::path dir;
    void SetUp() override
    {
        MathLines::SetUp();
        dir = fs::temp_directory_path() / ("math_file_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        MathLines::TearDown();
    }
    static void Write(const fs::path& p, const std::string& bytes)
    {
        // Binary mode leaves "\r\n" as given. The unnamed stream is closed at the end of the
        // statement, so the bytes are in the file before a test loads it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        // A missing or empty file yields an empty string, so a failed save shows up as a
        // difference in the comparison.
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MathFile, SavedLinesIncludingEmptyOnesAndCyrillicInCp1251)
{
    SetLines({"y=ch1+1", "", "z=y*2//Пи"});
    const fs::path p = dir / "t.gra";
    ASSERT_EQ(SaveMathTableToFile(p.c_str()), 0);
    // Each line ends with a single "\n", the empty one included. The two Cyrillic letters take one
    // byte each in the file, though four bytes together in the UTF-8 table.
    EXPECT_EQ(Read(p), "y=ch1+1\n\nz=y*2//\xCF\xE8\n");
    // Loading drops the empty line again and reads the text back to UTF-8.
    ASSERT_EQ(LoadMathTableFile(p.c_str()), 0);
    EXPECT_EQ(MathTableLines, 2);
    EXPECT_STREQ(MathTable[1].text, "z=y*2//Пи");
    // Row 2 held the third text before loading. As the row after the last line it is now the entry
    // row, so loading must clear it.
    EXPECT_STREQ(MathTable[2].text, "");
}

TEST_F(MathFile, LongLinesSplitAndTheTableStopsAt1024)
{
    const std::string seventy(70, 'x');
    // Four things at once: "\r\n" endings, an empty line, a line that is too long, and a last line
    // with no line end, which must still be read.
    Write(dir / "long.gra", "a=ch1+1\r\n\r\n" + seventy + "\nb=ch2+1");
    ASSERT_EQ(LoadMathTableFile((dir / "long.gra").c_str()), 0);
    // The 70 characters are cut after 62, and the remaining 8 become a line of their own.
    EXPECT_EQ(Texts(), "a=ch1+1|" + std::string(62, 'x') + "|xxxxxxxx|b=ch2+1|");

    std::string many;
    // Of the lines l0 to l1099 the first 1024 are kept, so the last is l1023. The rest are dropped
    // without an error: the load still returns 0.
    for (int i = 0; i < 1100; ++i) many += Numbered("l", i) + "=ch1+1\n";
    Write(dir / "many.gra", many);
    ASSERT_EQ(LoadMathTableFile((dir / "many.gra").c_str()), 0);
    EXPECT_EQ(MathTableLines, 1024);
    EXPECT_STREQ(MathTable[1023].text, "l1023=ch1+1");
}

// Loading may replace the table only once the file has proved readable; clearing it earlier would
// lose the user's lines on a failure. Saving does not create a missing directory but returns 1.
TEST_F(MathFile, AFileThatCannotBeReadLeavesTheTable)
{
    SetLines({"keep=ch1+1"});
    EXPECT_EQ(LoadMathTableFile((dir / "missing.gra").c_str()), 1);
    // A directory opens but cannot be read.
    EXPECT_EQ(LoadMathTableFile(dir.c_str()), 1);
    EXPECT_EQ(Texts(), "keep=ch1+1|");
    EXPECT_EQ(SaveMathTableToFile((dir / "no" / "such.gra").c_str()), 1);
}

} // namespace
