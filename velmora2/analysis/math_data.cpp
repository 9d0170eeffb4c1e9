// The math table and the checker of its lines.
//
// A line is checked in code page 1251, one byte a character, so that the
// character limits (32 for names, 63 for a line) count characters whatever
// the language; texts go back to UTF-8 where they leave the checker.
#include "analysis/math_data.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "shared/main_state.h"
#include "platform/utility/text_cp1251.h"

// Holds a table of formula lines, parses each into a result variable, a function row and operands,
// and edits, loads and saves their texts. CheckMathTable empties the variable list and runs
// ScrambleOneLine over the lines in order, which finds the function and then reads operands by the
// operator or the bracket form. Variable indices therefore belong to one pass over the table. Line
// commands and loading change only the texts, so the parsed fields are out of date until the table
// is checked again.
MathLineStr MathTable[MathMaxLines + 1] = {};
// The record at this index, just past the last line, serves as a draft: CheckMathTable turns it
// into a real line if it holds text. Commands that change the count therefore clear that record.
std::int32_t MathTableLines = 0;
// Only the first MathVarN names are valid; later entries may still hold names from an earlier
// check.
char MathVarNames[MathMaxVars][MathNameChars + 1] = {};
std::int32_t MathVarN = 0;

namespace {

// The checker's messages are the same in both languages.
constexpr const char* MsgEmptyLine = "пустая строка";
constexpr const char* MsgNoEquals = "отсутствует знак '='";
constexpr const char* MsgNoFormula = "отсутствует формула справа от знака '='";
constexpr const char* MsgWrongFunction = "неверное имя функции";
constexpr const char* MsgNotRecognised = "формула не распознана";
constexpr const char* MsgNoResult = "отсутствует результат";
// The marks in these texts are replaced by Fill and not by printf, so text typed by the user is
// never used as a format.
constexpr const char* MsgNameTooLong = "длина переменной %s превышает 32 символа";
constexpr const char* MsgBadNumber = "неправильный формат первого параметра";
constexpr const char* MsgNotLetter = "начало переменной должно начинаться с текстового символа";
constexpr const char* MsgBadChar = "Неверный символ '%c' в названии переменной %s";
constexpr const char* MsgReserved = "В качестве результата нельзя использовать зарезервированое имя '%s'";
constexpr const char* MsgTooManyVars = "Максимальное количество переменных - 256";
constexpr const char* MsgFirstTooLong = "слишком длинный первый параметр (> 32)";
constexpr const char* MsgSecondTooLong = "слишком длинный второй параметр (> 32)";
constexpr const char* MsgNoClosing = "отсутствует закрывающая скобка '('";
constexpr const char* MsgNoOpening = "отсутствует открывающая скобка '('";
constexpr const char* MsgBadParam = "неверный параметр номер %u";
constexpr const char* MsgParamTooLong = "слишком длинный параметр номер %u";
constexpr const char* MsgTooManyParams = "слишком много параметров";
constexpr const char* MsgOk = "OK";

// The position of a sign here is its row in FunctionStr, 0 to 3, so the order must match that
// table.
constexpr std::string_view Operators = "+-*/";

// Replaces the first `mark` of `pattern` with `value`.
std::string Fill(std::string pattern, std::string_view mark, std::string_view value)
{
    // Only the first mark is replaced, and a pattern without it comes back unchanged.
    const auto at = pattern.find(mark);
    if (at != std::string::npos) pattern.replace(at, mark.size(), value);
    return pattern;
}

std::string FillNumber(const char* pattern, unsigned number)
{
    return Fill(pattern, "%u", std::to_string(number));
}

// A text of the checker (code page 1251) for a message.
std::string Shown(std::string_view cp1251) { return text::Cp1251ToUtf8(cp1251); }

// Only Latin letters count, whatever the locale, so Cyrillic letters are refused in names.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The reserved channel slot equal to `name`, or -1.
int ReservedSlot(std::string_view name)
{
    // The list of reserved names may have null entries, which are skipped while the slot numbers
    // keep their places.
    for (int i = 0; i < MathReservedSlots; ++i)
        if (MathNamesConst[i] != nullptr && EqualNoCase(name, MathNamesConst[i])) return i;
    return -1;
}

void SetMessage(MathLineStr& line, const std::string& message)
{
    CopyTextField(line.message, sizeof line.message, message.c_str());
}

// Reads a number operand: the longest prefix that reads as a
// single-precision number, as the conversion routines of C read it.
bool ReadNumber(const std::string& text, double* value, int* int_value)
{
    float f = 0.0F;
    // The value is read in single precision and then widened, so "0.1" is stored as about
    // 0.100000001. The decimal mark is a point in any locale. A trailing rest is ignored, so
    // "1.2.3" reads as 1.2, while a lone "." fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f, std::chars_format::fixed);
    if (ec != std::errc{} || end == text.data()) return false;
    if (value) *value = static_cast<double>(f);
    if (int_value) {
        long long whole = 0;
        // The integer is read from the text again because a float loses digits: "16777217" gives
        // the value 16777216 but the integer 16777217. With no leading digits, as in ".5", the
        // truncated float is used and gives 0.
        const auto [iend, iec] = std::from_chars(text.data(), text.data() + text.size(), whole);
        double as_int = iend != text.data() ? static_cast<double>(whole) : std::trunc(static_cast<double>(f));
        if (iec == std::errc::result_out_of_range) as_int = std::trunc(static_cast<double>(f));
        // Numbers beyond int are held at its limits, so the cast below stays defined:
        // "99999999999" gives 2147483647.
        as_int = std::clamp(as_int, -2147483648.0, 2147483647.0);
        *int_value = static_cast<int>(as_int);
    }
    return true;
}

// Stores operand `k` of the line; false with the line's message on error.
bool StoreOperand(MathLineStr& line, int k, const std::string& operand)
{
    // The text is stored before the check, so a line with a wrong operand still carries what was
    // typed.
    CopyTextField(line.param_text[k], sizeof line.param_text[k], Shown(operand).c_str());
    std::string message;
    double value = 0.0;
    int int_value = 0;
    // The result is 0 for a name, 1 for an error with its message, and 2 for a number.
    const int kind = TestMathVarChar(operand, message, 1, &value, &int_value);
    if (kind == 1) {
        SetMessage(line, message);
        return false;
    }
    if (kind == 2) {
        line.values[k] = value;
        line.int_values[k] = int_value;
        line.is_variable[k] = 0;
        return true;
    }
    // An operand name not met before is added to the variables without an error, so a line may use
    // a name that no line above it assigns.
    const int index = MathAddVar(operand, message);
    if (index < 0) {
        SetMessage(line, message);
        return false;
    }
    line.is_variable[k] = 1;
    line.var_index[k] = index;
    return true;
}

// Fills the parameters the line did not give from their descriptors.
void FillDefaults(MathLineStr& line, int read)
{
    // The line's formula must already be set, because the parameter descriptors are looked up
    // through it.
    const MathFunctionStr& f = FunctionStr[line.formula];
    for (int k = read; k < f.nparams && k < MathMaxParams; ++k) {
        const MathParamStr& d = MathParam[f.params[k]];
        // A parameter without a default is left alone but still falls within the count set below.
        if (!d.has_default) continue;
        line.values[k] = d.default_value;
        line.int_values[k] = static_cast<std::int32_t>(d.default_value);
        MakeTextVarItem(d.is_real, d.default_value, line.param_text[k], sizeof line.param_text[k]);
    }
    // With 1 operand read and 3 declared, the count is 3. If too many were given it is the number
    // read, and GetFormulaParameters then reports the line.
    line.param_count = static_cast<std::int8_t>(std::max(read, f.nparams));
}

// The line without blanks, up to its comment.
std::string CompactText(const std::string& cp1251)
{
    std::string out;
    for (std::size_t i = 0; i < cp1251.size(); ++i) {
        // Two adjacent slashes start a comment, while a single one is division: "y = a / b //
        // note" becomes "y=a/b". The test runs on the original text, so "/ /" with a blank between
        // is not a comment.
        if (cp1251[i] == '/' && i + 1 < cp1251.size() && cp1251[i + 1] == '/') break;
        // Only the space is dropped; a tab stays and later fails as a wrong character. Blanks
        // inside a name vanish too, so "a b" reads as "ab".
        if (cp1251[i] != ' ') out += cp1251[i];
    }
    return out;
}

} // namespace

// Checks a name or, with is_parameter set, also a number. It returns 0 for a proper name, 1 for an
// error described in message, and 2 for a number, and only in that last case are the value outputs
// filled.
int TestMathVarChar(const std::string& text, std::string& message, int is_parameter, double* value, int* int_value)
{
    if (text.empty()) {
        message = MsgNoResult;
        return 1;
    }
    if (text.size() > MathNameChars) {
        message = Fill(MsgNameTooLong, "%s", Shown(text));
        return 1;
    }
    // No sign or exponent is accepted, so "-5" and "1e5" are not numbers; they go on to the name
    // rules and fail on their first character. A result such as the 5 in "5=a+b" fails there too.
    if (is_parameter && std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
        if (!ReadNumber(text, value, int_value)) {
            message = MsgBadNumber;
            return 1;
        }
        return 2;
    }
    if (!IsLetter(text[0])) {
        message = MsgNotLetter;
        return 1;
    }
    for (char c : text) {
        if (IsLetter(c) || IsDigit(c) || c == '_') continue;
        message = Fill(Fill(MsgBadChar, "%c", Shown(std::string_view(&c, 1))), "%s", Shown(text));
        return 1;
    }
    // Reserved names may be read as operands but not assigned, so only results are tested.
    if (!is_parameter) {
        if (const int slot = ReservedSlot(text); slot >= 0) {
            message = Fill(MsgReserved, "%s", MathNamesConst[slot]);
            return 1;
        }
    }
    return 0;
}

int MathAddVar(const std::string& name, std::string& message)
{
    // Reserved names take no place in the variable table. Their indices start at
    // MathReservedIndex, which lets a reader of the line tell a reserved name from a user's
    // variable.
    if (const int slot = ReservedSlot(name); slot >= 0) return MathReservedIndex + slot;
    for (int i = 0; i < MathVarN; ++i)
        if (EqualNoCase(name, MathVarNames[i])) return i;
    if (MathVarN >= MathMaxVars) {
        message = MsgTooManyVars;
        return -1;
    }
    const std::size_t n = std::min<std::size_t>(name.size(), MathNameChars);
    std::memcpy(MathVarNames[MathVarN], name.data(), n);
    MathVarNames[MathVarN][n] = '\0';
    return MathVarN++;
}

int MathGetFormulaIndex(const std::string& right, std::string& message)
{
    if (right.empty()) {
        message = MsgNoFormula;
        return -1;
    }
    // The bracket is looked for before the operators, so "f(a-b)" is taken as a function and its
    // minus is judged later as part of the operand.
    if (const auto open = right.find('('); open != std::string::npos) {
        if (open > MathNameChars) {
            message = MsgWrongFunction;
            return -1;
        }
        const std::string_view name(right.data(), open);
        // The function table ends with a row whose id is 0.
        for (int row = 0; FunctionStr[row].id != 0; ++row)
            if (EqualNoCase(name, FunctionStr[row].keyword)) return row;
        message = MsgWrongFunction;
        return -1;
    }
    const auto op = right.find_first_of(Operators);
    if (op == std::string::npos) {
        message = MsgNotRecognised;
        return -1;
    }
    // Gives the row from the sign's position, so "a*b" yields 2.
    return static_cast<int>(Operators.find(right[op]));
}

int GetArithmancyParameters(MathLineStr& line, const std::string& right)
{
    if (right.empty()) {
        SetMessage(line, MsgNoFormula);
        return -1;
    }
    // The split is at the first operator, and a line holds just one: "a+b-c" leaves "b-c" as the
    // second operand, which fails on the minus.
    const auto p = right.find_first_of(Operators);
    if (p == std::string::npos) {
        SetMessage(line, MsgNotRecognised);
        return -1;
    }
    // Here p is also the length of the first operand. Checking it before StoreOperand gives a
    // message that says which operand is too long.
    if (p > MathNameChars) {
        SetMessage(line, MsgFirstTooLong);
        return -1;
    }
    if (!StoreOperand(line, 0, right.substr(0, p))) return -1;
    const std::string rest = right.substr(p + 1);
    if (rest.size() > MathNameChars) {
        SetMessage(line, MsgSecondTooLong);
        return -1;
    }
    // Nothing after the operator, as in "a+", reaches StoreOperand as an empty text and is refused
    // there.
    if (!StoreOperand(line, 1, rest)) return -1;
    FillDefaults(line, 2);
    return 0;
}

int GetFormulaParameters(MathLineStr& line, const std::string& right)
{
    if (right.empty()) {
        SetMessage(line, MsgNoFormula);
        return -1;
    }
    if (right.find(')') == std::string::npos) {
        SetMessage(line, MsgNoClosing);
        return -1;
    }
    const auto open = right.find('(');
    if (open == std::string::npos || open + 1 == right.size()) {
        SetMessage(line, MsgNoOpening);
        return -1;
    }
    int read = 0;
    std::size_t at = open + 1;
    while (read < MathMaxParams) {
        const auto stop = right.find_first_of(",)", at);
        // A comma ends one parameter and the bracket ends the list. For "f(a,5)" the loop takes
        // "a" as operand 0, then "5" as operand 1, and stops.
        if (stop == std::string::npos) break; // text without a closing mark is not taken
        const std::string param = right.substr(at, stop - at);
        // Messages count parameters from 1, so "f(a,,b)" reports number 2.
        const auto number = static_cast<unsigned>(read + 1);
        if (param.empty()) {
            SetMessage(line, FillNumber(MsgBadParam, number));
            return -1;
        }
        if (param.size() > MathNameChars) {
            SetMessage(line, FillNumber(MsgParamTooLong, number));
            return -1;
        }
        if (!StoreOperand(line, read, param)) return -1;
        ++read;
        if (right[stop] == ')') break;
        at = stop + 1;
    }
    FillDefaults(line, read);
    // The function's own limit is tested after reading: two operands for a function that declares
    // one make the line an error.
    if (read > FunctionStr[line.formula].nparams) {
        SetMessage(line, MsgTooManyParams);
        return -1;
    }
    return 0;
}

void ScrambleOneLine(MathLineStr& line)
{
    // The line starts as an error with old results cleared, so each early return below only needs
    // to set its message. The valid status is given at the very end.
    line.status = MathLineError;
    line.message[0] = '\0';
    line.recognised = 0;
    line.param_count = 0;

    const std::string compact = CompactText(text::Utf8ToCp1251(line.text));
    // A line with only blanks or a comment also lands here and gets its own status, apart from the
    // errors.
    if (compact.empty()) {
        SetMessage(line, MsgEmptyLine);
        line.status = MathLineEmpty;
        return;
    }
    // The first '=' divides the line. A second one stays in the right side and fails there as a
    // wrong character.
    const auto equals = compact.find('=');
    if (equals == std::string::npos) {
        SetMessage(line, MsgNoEquals);
        return;
    }
    std::string message;
    const std::string result = compact.substr(0, equals);
    if (TestMathVarChar(result, message, 0, nullptr, nullptr) != 0) {
        SetMessage(line, message);
        return;
    }
    // The result is registered before the operands. If "z=a+b" is the first line and no name is
    // reserved, z gets index 0, a gets 1 and b gets 2.
    const int index = MathAddVar(result, message);
    if (index < 0) {
        SetMessage(line, message);
        return;
    }
    line.result = index;

    const std::string right = compact.substr(equals + 1);
    const int formula = MathGetFormulaIndex(right, message);
    if (formula < 0) {
        SetMessage(line, message);
        return;
    }
    // Set before the operands are read, because the defaults and the parameter limit are looked up
    // by it. A line whose operands fail still counts as recognised.
    line.formula = formula;
    line.recognised = 1;
    // Rows 0 to 3 are the operators with two operands; later rows use the bracket form.
    const int rc = formula <= 3 ? GetArithmancyParameters(line, right) : GetFormulaParameters(line, right);
    if (rc != 0) return;
    line.status = MathLineValid;
    SetMessage(line, MsgOk);
}

bool CheckMathTable()
{
    // Names are collected afresh on each check, so variables of changed or deleted lines disappear
    // and the indices stored in the lines are all renewed below.
    MathVarN = 0;
    bool promoted = false;
    // Text in the draft record becomes a line, and the return value tells the caller that the
    // table has grown. A full table has no draft.
    if (MathTableLines < MathMaxLines && MathTable[MathTableLines].text[0] != '\0') {
        ++MathTableLines;
        promoted = true;
    }
    for (int i = 0; i < MathTableLines; ++i) ScrambleOneLine(MathTable[i]);
    return promoted;
}

void SetMathLineText(MathLineStr& line, const std::string& src)
{
    std::size_t bytes = 0, chars = 0;
    while (bytes < src.size() && chars < MathTextChars) {
        // One step takes a whole UTF-8 character: bytes of the form 10xxxxxx continue the one
        // before. A Cyrillic letter is two bytes but counts once, so the cut never splits a
        // character.
        ++bytes;
        while (bytes < src.size() && (static_cast<unsigned char>(src[bytes]) & 0xC0) == 0x80) ++bytes;
        ++chars;
    }
    CopyTextField(line.text, sizeof line.text, src.substr(0, bytes).c_str());
}

// Builds a sample line for the chosen function, keeping the result name and the comment of the old
// text. An empty text with line_number 3 gets the result y3.
std::string MathLineWithFunction(const std::string& text, int formula, int line_number)
{
    // Blanks never count in a line, so the result name is what is left of
    // the text before "=" without them.
    std::string result = CompactText(text);
    result = result.substr(0, result.find('='));
    if (result.empty()) result = std::string("y").append(std::to_string(line_number));
    // The row is limited to the table, so a formula number out of range takes the nearest row's
    // keyword.
    const char* keyword = FunctionStr[std::clamp(formula, 0, MathFunctionsN - 1)].keyword;
    std::string line = result;
    // Rows 0 to 3 are the operators, which join two operands.
    if (formula <= 3)
        line.append(" = ch1 ").append(keyword).append(" ch2");
    else
        line.append(" = ").append(keyword).append("(ch1)");
    // The comment comes from the original text, because the compacted one has already lost it.
    if (const std::size_t comment_at = text.find("//"); comment_at != std::string::npos)
        line.append(" ").append(text, comment_at);
    return line;
}

// ---- Line commands: only the texts move ------------------------------------------

namespace {

// Only texts are exchanged; the parsed fields stay with their positions until the next check.
void SwapTexts(int a, int b) { std::swap(MathTable[a].text, MathTable[b].text); }
void ClearText(int i) { MathTable[i].text[0] = '\0'; }

// Moves line `from` to `to`, shifting the lines between by one.
void MoveText(int from, int to)
{
    // Swapping neighbours keeps the other lines in order: moving the first of A B C D to index 2
    // gives B C A D.
    if (from < to)
        for (int i = from; i < to; ++i) SwapTexts(i, i + 1);
    else
        for (int i = from; i > to; --i) SwapTexts(i, i - 1);
}

} // namespace

bool MathInsertLine(int r)
{
    const int n = MathTableLines;
    // The index r counts from 0, and r equal to n adds an empty line at the end.
    if (n >= MathMaxLines || r < 0 || r > n) return false;
    // Copying runs from the end down, so no text is overwritten before it has moved.
    for (int i = n; i > r; --i) std::memcpy(MathTable[i].text, MathTable[i - 1].text, sizeof MathTable[i].text);
    MathTableLines = n + 1;
    ClearText(r);
    // The new draft record may hold an old text, which the next check would otherwise turn into a
    // line.
    if (MathTableLines < MathMaxLines) ClearText(MathTableLines);
    return true;
}

bool MathDeleteLine(int r, int table_rows)
{
    const int n = MathTableLines;
    if (table_rows <= 1 || r < 0 || r >= n) return false;
    // Copying runs upward here, each line taking the text of the next, so line r is overwritten
    // first.
    for (int i = r; i + 1 < n; ++i) std::memcpy(MathTable[i].text, MathTable[i + 1].text, sizeof MathTable[i].text);
    ClearText(n - 1);
    ClearText(n); // the spare record makes this safe with 1024 lines
    // The table keeps at least one line: deleting the only one leaves it empty.
    MathTableLines = std::max(n - 1, 1);
    return true;
}

bool MathMoveToBegin(int r, int& active_row)
{
    if (r <= 0 || r >= MathTableLines) return false;
    MoveText(r, 0);
    // The index r counts from 0 but active_row from 1, so the first line is row 1. The other move
    // commands follow the same rule.
    active_row = 1;
    return true;
}

bool MathMoveToEnd(int r, int& active_row)
{
    const int n = MathTableLines;
    if (r < 0 || r >= n - 1) return false;
    MoveText(r, n - 1);
    active_row = n;
    return true;
}

bool MathMoveUp(int r, int& active_row)
{
    if (r <= 0 || r >= MathTableLines) return false;
    SwapTexts(r - 1, r);
    // The line is now at index r - 1, which is row r counted from 1.
    active_row = r;
    return true;
}

bool MathMoveDown(int r, int& active_row)
{
    if (r < 0 || r >= MathTableLines - 1) return false;
    SwapTexts(r, r + 1);
    // The line is now at index r + 1, which is row r + 2 counted from 1.
    active_row = r + 2;
    return true;
}

// ---- The ".gra" file -------------------------------------------------------------

namespace {

// Closes the file on each early return of the two functions below.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

int SaveMathTableToFile(const char* path)
{
    File f(std::fopen(path, "w"));
    if (!f) return 1;
    // Only counted lines are written; a text still in the draft record is not saved until a check
    // has promoted it.
    for (int i = 0; i < MathTableLines; ++i) {
        const std::string line = text::Utf8ToCp1251(MathTable[i].text) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), f.get()) != line.size()) return 1;
    }
    // The pointer is released first so that the file is not closed twice. Closing by hand shows
    // whether the last buffered bytes were written.
    return std::fclose(f.release()) == 0 ? 0 : 1;
}

int LoadMathTableFile(const char* path)
{
    File f(std::fopen(path, "r"));
    if (!f) return 1;
    // Read into a staging list first: a read error leaves the table as it was.
    std::vector<std::string> lines;
    char piece[63]; // 62 characters and the terminator
    while (static_cast<int>(lines.size()) < MathMaxLines) {
        // The end of the file and a read error both stop the loop; ferror below tells them apart.
        if (!std::fgets(piece, sizeof piece, f.get())) break;
        std::string text(piece);
        // Cutting at either mark also removes the '\r' of files with Windows line ends.
        if (const auto cut = text.find_first_of("\r\n"); cut != std::string::npos) text.resize(cut);
        // Empty lines are dropped, so the lines after them move up in the table.
        if (!text.empty()) lines.push_back(text::Cp1251ToUtf8(text));
    }
    if (std::ferror(f.get())) return 1;
    for (std::size_t i = 0; i < lines.size(); ++i) SetMathLineText(MathTable[i], lines[i]);
    MathTableLines = static_cast<std::int32_t>(lines.size());
    // Clears what the old table may have left just past the loaded lines, so the next check does
    // not take it as a new line.
    if (MathTableLines < MathMaxLines) ClearText(MathTableLines);
    return 0;
}
