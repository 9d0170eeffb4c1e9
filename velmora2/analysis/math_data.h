// The math table: its lines, the checker of one line, the table-wide
// variable list, the line commands and the ".gra" file.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/math_function_def.h"

inline constexpr int MathMaxLines = 1024;
inline constexpr int MathMaxVars = 256;
inline constexpr std::int32_t MathReservedIndex = 0x8000; // index of ch1; chN is 0x8000 + N - 1

// Entry MathTableLines is the entry line while there are fewer than 1024
// lines; the one spare record keeps the line commands inside the table.
extern MathLineStr MathTable[MathMaxLines + 1];
extern std::int32_t MathTableLines;
extern char MathVarNames[MathMaxVars][MathNameChars + 1];
extern std::int32_t MathVarN;

// ---- Checking ------------------------------------------------------------
// Checks one line and fills every field but `text`.
void ScrambleOneLine(MathLineStr& line);
// 0 a valid name, 2 a number (only when is_parameter), 1 an error with
// `message` written. Texts are code page 1251 here, one byte a character.
int TestMathVarChar(const std::string& text, std::string& message, int is_parameter, double* value, int* int_value);
// The variable index of `name`, or -1 with `message` when 256 names exist.
int MathAddVar(const std::string& name, std::string& message);
// The formula row of a right side, or -1 with `message`.
int MathGetFormulaIndex(const std::string& right, std::string& message);
// 0, or -1 with the line's message written.
int GetArithmancyParameters(MathLineStr& line, const std::string& right);
int GetFormulaParameters(MathLineStr& line, const std::string& right);

// Empties the variable list, turns a typed entry line into a line and
// checks every line. Returns true when the entry line became a line.
bool CheckMathTable();

// ---- Line commands ---------------------------------------------------------
// `r` is the 0-based line of the active table row. Each returns true when it
// changed the table; `active_row` receives the 1-based row to make active
// (unchanged when the command keeps it).
bool MathInsertLine(int r);
bool MathDeleteLine(int r, int table_rows);
bool MathMoveToBegin(int r, int& active_row);
bool MathMoveToEnd(int r, int& active_row);
bool MathMoveUp(int r, int& active_row);
bool MathMoveDown(int r, int& active_row);

// Copies UTF-8 `src` into a line's text, cut to 63 characters.
void SetMathLineText(MathLineStr& line, const std::string& src);

// The text of a line whose right side becomes the call of formula row
// `formula` on the first input channel: the result name and a comment after
// "//" stay; a line without "=" takes its text as the result name, an empty
// one "y" followed by `line_number`.
std::string MathLineWithFunction(const std::string& text, int formula, int line_number);

// ---- The ".gra" file ---------------------------------------------------------
// Writes lines 0 to MathTableLines - 1, one a text line, in code page 1251.
// 0, or 1 when the file cannot be created or written whole.
int SaveMathTableToFile(const char* path);
// Reads a table file; 0, or 1 when it cannot be opened or read (the table
// is unchanged then).
int LoadMathTableFile(const char* path);
