// The formula and parameter tables of the math table.
#include "analysis/math_function_def.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Builds the read-only tables that describe the seven formulas and turns numbers into text. Each
// FunctionStr row names its parameters by their row in MathParam, so the order of MathParam is
// part of the data: division lists {7, 8, 13}, the dividend, the divisor and the result used for a
// division by zero. The constexpr helpers start from a zeroed record and set only what their kind
// of parameter needs. MakeTextVarItem takes its number of decimals from the shared MathPrecision.
constexpr const char* OperandHelp = "Константа, аналоговый или рассчетный канал";

// The rows follow the window numbers 1 to 5 of MakeWindowParam, so a change of order there has to
// be made here too.
constexpr const char* WindowHelp =
    "Используемое при рассчете коэффициентов фильтра окно.\n"
    "Window\tAttenuation, dB\tTransition bandwidth, fs/n\n"
    "Rectangular\t21\t0.9\n"
    "Triangular\t25\t1.18\n"
    "Hanning\t44\t2.5\n"
    "Hamming (Default)\t53\t3.13\n"
    "Blackman\t74\t4.6";

// A real parameter with a default: an operand of an arithmetic function
// (OperandHelp) or a constant with help of its own.
constexpr MathParamStr MakeRealConstant(const char* label, double default_value, const char* help = OperandHelp)
{
    // The braces zero the record, so limits and named values that are not set here count as
    // absent.
    MathParamStr p{};
    p.name[0] = label;
    p.name[1] = "";
    p.is_real = 1;
    p.has_default = 1;
    p.default_value = default_value;
    p.help[0] = help;
    return p;
}

// is_real stays 0, so MakeTextVarItem writes the default as "100" and not "100.000".
constexpr MathParamStr MakePointsParam()
{
    MathParamStr p{};
    p.name[0] = "Число точек";
    p.name[1] = "";
    p.has_min = 1;
    p.min = 1;
    p.has_default = 1;
    p.default_value = 100;
    p.help[0] = "Параметр усанавливает число точек АЦП, которые будут обрабатываться функцией.";
    return p;
}

// has_default stays 0: unlike an arithmetic operand, a channel has no constant to fall back on.
constexpr MathParamStr MakeChannelParam()
{
    MathParamStr p{};
    p.name[0] = "Канал";
    p.name[1] = "";
    p.is_real = 1;
    p.help[0] = "Аналоговый или рассчетный канал";
    return p;
}

// The parameter's value is the window number itself. The default 4 matches list entry 3,
// "Hamming", which the help text also marks as the default.
constexpr MathParamStr MakeWindowParam()
{
    MathParamStr p{};
    p.name[0] = "Окно";
    p.name[1] = "";
    p.has_min = 1;
    p.min = 1;
    p.has_max = 1;
    p.max = 5;
    p.has_default = 1;
    p.default_value = 4;
    p.help[0] = WindowHelp;
    p.list_n = 5;
    const char* const names[5][2] = {{"Прямоугольное", "Rectangular"},
                                     {"Треугольное", "Triangular"},
                                     {"Хэннинга", "Hanning"},
                                     {"Хэмминга", "Hamming"},
                                     {"Блэкмана", "Blackman"}};
    for (int i = 0; i < 5; ++i) {
        p.list_names[i][0] = names[i][0];
        p.list_names[i][1] = names[i][1];
        // Numbers start at 1 to agree with min and max, while the list positions start at 0.
        p.list_values[i] = i + 1;
    }
    return p;
}

} // namespace

// FunctionStr refers to these rows by position. A row inserted in the middle shifts every later
// index there; one added at the end needs only a larger MathParamsN.
const MathParamStr MathParam[MathParamsN] = {
    MakePointsParam(),
    MakeRealConstant("Первое слагаемое", 0),
    MakeRealConstant("Второе слагаемое", 0),
    MakeRealConstant("Из чего будем вычитать", 0),
    MakeRealConstant("Что будем вычитать", 0),
    MakeRealConstant("Первое умножаемое", 0),
    MakeRealConstant("Второе умножаемое", 0),
    MakeRealConstant("Делимое", 0),
    MakeRealConstant("Делитель", 1),
    MakeChannelParam(),
    MakeRealConstant("Порядок фильтра (число коэффициентов)", 100,
                     "Константа, определяющая число коэффициентов цифрового фильтра."),
    MakeRealConstant("Частота среза, Гц", 1000, "Константа, определяющая частоту среза цифрового фильтра."),
    MakeWindowParam(),
    MakeRealConstant("Исключение при делении на 0", 1e8,
                     "Константа, которая будет подставлена в качестве результата при возникновении деления на ноль."),
};

// Entries of params past nparams are 0, which is also a real row of MathParam, so loops have to
// stop at nparams. Average, {9, 0}, does use row 0. The closing row of id 0 ends the loops that
// search by id.
const MathFunctionStr FunctionStr[MathFunctionsN + 1] = {
    {1,
     {"Сложение", "Add"},
     {"Сложение двух аргументов. Возможно как сложение каналов друг с другом, так и сложение всех значений "
      "выбранного канала с константой.",
      ""},
     2,
     {1, 2},
     "+"},
    {2,
     {"Вычитание", "Substract"},
     {"Вычитание. Возможно как вычитание каналов друг из друга, так и вычитание из всех значений выбранного "
      "канала константы.",
      ""},
     2,
     {3, 4},
     "-"},
    {3,
     {"Умножение", "Multiplication"},
     {"Перемножение двух аргументов. Возможно как умножение каналов друг на друга, так и умножение всех значений "
      "выбранного канала на константу.",
      ""},
     2,
     {5, 6},
     "*"},
    {4,
     {"Деление", "Division"},
     {"Деление двух аргументов. Возможно как деление каналов друг на друга, так и деление всех значений "
      "выбранного канала на константу.",
      ""},
     3,
     {7, 8, 13},
     "/"},
    {5,
     {"Усреднение", "Average"},
     {"Усредняет указанное количество отсчетов (простейший фильтр).", ""},
     2,
     {9, 0},
     "Average"},
    {6, {"ФНЧ", "LPF"}, {"Отрезает верхние частоты.", ""}, 4, {9, 10, 11, 12}, "LowPassFilter"},
    {7, {"ФВЧ", "HPF"}, {"Отрезает нижние частоты.", ""}, 4, {9, 10, 11, 12}, "HighPassFilter"},
    {0, {"", ""}, {"", ""}, 0, {}, ""},
};

// The slot is the channel's offset from MathReservedIndex: "ch5" is in slot 4 and has index
// 0x8004.
const char* const MathNamesConst[MathReservedSlots] = {
    "ch1",  "ch2",  "ch3",  "ch4",  "ch5",  "ch6",  "ch7",  "ch8",  "ch9",  "ch10", "ch11",
    "ch12", "ch13", "ch14", "ch15", "ch16", "ch17", "ch18", "ch19", "ch20", "ch21", "ch22",
    "ch23", "ch24", "ch25", "ch26", "ch27", "ch28", "ch29", "ch30", "ch31", "ch32",
};

std::int32_t MathPrecision = 3;

std::string MakeTextVarItem(std::uint8_t is_real, double value)
{
    // The largest double has 309 digits before the point. With a sign and the point that makes 311
    // characters, which leaves room for 89 decimals; a longer text gives the empty string below.
    char buffer[400];
    std::to_chars_result r{};
    if (is_real) {
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, MathPrecision);
    } else {
        // Truncated like a C cast, held inside the int range.
        const double clamped = std::isfinite(value) ? std::fmax(std::fmin(value, 2147483647.0), -2147483648.0) : 0.0;
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(clamped));
    }
    if (r.ec != std::errc{}) return {};
    // to_chars writes no terminating zero, so the length comes from r.ptr.
    return std::string(buffer, r.ptr);
}

// Cuts the text to size - 1 bytes and always ends it with a zero, except for size 0, where nothing
// is written.
void MakeTextVarItem(std::uint8_t is_real, double value, char* text, std::size_t size)
{
    if (size == 0) return;
    const std::string s = MakeTextVarItem(is_real, value);
    const std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}
