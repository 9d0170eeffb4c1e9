// The parameter panel of the math-table editor: the parts of the selected
// line (formula, description, parameters, result, comment), editable.
#pragma once

#include <cstdint>

extern std::int32_t MathParmPanel; // -1 before the first opening

void CreateParmPanel();
void MathBuildParmPanel();
// Rebuilds the current line's text from the panel and checks it.
void MathUpdateTableLineFromPanel();
int MathVarCallback(int panel, int control, int event, void*, int, int);
// Controls made by the last build, for the editor's tests.
struct MathParmControls {
    int name = 0;
    int description = 0;
    int params[16] = {};
    int param_n = 0;
    int result = 0;
    int comment = 0;
};
extern MathParmControls MathParmCtrl;
