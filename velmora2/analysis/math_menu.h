// The editor of the math table: a modal dialog with the table of lines,
// the tree of formulas and the parameter panel of the selected line.
#pragma once

#include <cstdint>

extern std::int32_t MathPanel;          // the editor, 0 while closed
extern std::int32_t MathCurrentLine;    // 0-based line selected in the table
extern std::int32_t MathLineSelected;   // a line was selected by a click or an edit
extern std::int32_t MathCurrentFormula; // formula row the parameter panel shows, -1 none

// 0, or 1 when the editor panel cannot be loaded.
int StartMathMenu();
// Checks every line; a typed entry line becomes a line. Returns 0.
int TestMathTable(int);
void FillMathTable();
void RedrawMathTable();

void BAR_START_MATH_F(int menuBar, int menuItem, void* callbackData, int panel);
int MATH_EXIT_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2);
int FUNCTION_TREE_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_INSERT_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_DELETE(int panel, int control, int event, void*, int, int);
int MATH_TABLE_TO_BEGIN_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_TO_END(int panel, int control, int event, void*, int, int);
int MATH_TABLE_MINUS_1_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_PLUS_1_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_SAVE_F(int panel, int control, int event, void*, int, int);
int MATH_TABLE_LOAD_F(int panel, int control, int event, void*, int, int);

// Binds the callbacks above by name; call before MATHTABLE panel is loaded.
void MathRegisterCallbacks();
