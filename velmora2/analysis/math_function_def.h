// The formulas of the math table: the record of one table line, the seven
// formulas and the descriptors of their parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int MathMaxParams = 16;
inline constexpr int MathTextChars = 63;   // characters of a line's text
inline constexpr int MathNameChars = 32;   // characters of a variable name or operand
// Texts are UTF-8 inside the program; the byte sizes hold the character
// limits above in any language.
inline constexpr std::size_t MathTextBytes = MathTextChars * 3 + 1;
inline constexpr std::size_t MathMessageBytes = 256;
inline constexpr std::size_t MathParamTextBytes = MathNameChars * 3 + 4;

// One line of the math table. Only `text` is stored; the check fills the rest.
struct MathLineStr {
    char text[MathTextBytes];
    char message[MathMessageBytes];            // "OK" or the error of the last check
    std::int32_t formula;                      // row of FunctionStr
    std::uint8_t recognised;                   // the formula was found
    double values[MathMaxParams];              // numbers and defaults
    std::int32_t int_values[MathMaxParams];
    std::uint8_t is_variable[MathMaxParams];
    char param_text[MathMaxParams][MathParamTextBytes];
    std::int32_t var_index[MathMaxParams];
    std::int32_t result;                       // variable index of the result
    std::uint8_t status;                       // 0 valid, 1 empty line, 2 error
    std::int8_t param_count;
};

inline constexpr std::uint8_t MathLineValid = 0;
inline constexpr std::uint8_t MathLineEmpty = 1;
inline constexpr std::uint8_t MathLineError = 2;

// One formula; the table ends with a row of id 0.
struct MathFunctionStr {
    std::int32_t id;                 // 1 to 7
    const char* name[2];             // Russian, English
    const char* help[2];
    std::int32_t nparams;
    std::int32_t params[MathMaxParams]; // rows of MathParam
    char keyword[64];                // the operator or the function name
};

// One parameter descriptor.
struct MathParamStr {
    const char* name[2];
    std::uint8_t is_real;      // shown with MathPrecision decimals, else as an integer
    std::uint8_t has_min;
    double min;
    std::uint8_t has_max;
    double max;
    std::uint8_t has_default;
    double default_value;
    const char* help[2];
    std::int32_t list_n;       // named values
    const char* list_names[MathMaxParams][2];
    std::int32_t list_values[MathMaxParams];
};

inline constexpr int MathFunctionsN = 7;
inline constexpr int MathParamsN = 14;
inline constexpr int MathReservedSlots = 64;

extern const MathFunctionStr FunctionStr[MathFunctionsN + 1];
extern const MathParamStr MathParam[MathParamsN];
// Names of the input channels, "ch1" to "ch32"; the other slots are null.
extern const char* const MathNamesConst[MathReservedSlots];
// Decimals of real values written as text.
extern std::int32_t MathPrecision;

// `value` as "%d" (is_real 0) or with MathPrecision decimals, C locale.
std::string MakeTextVarItem(std::uint8_t is_real, double value);
void MakeTextVarItem(std::uint8_t is_real, double value, char* text, std::size_t size);
