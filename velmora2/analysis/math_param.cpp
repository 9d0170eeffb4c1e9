// The parameter panel of the math-table editor.
#include "analysis/math_param.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/math_data.h"
#include "analysis/math_menu.h"
#include "shared/language.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

std::int32_t MathParmPanel = -1;
MathParmControls MathParmCtrl;

namespace {

constexpr int ParmAreaCtrl = MATHTABLE_PARMAREA;
constexpr int FieldWidth = 150;
// Each field has its caption above it: a caption starts this far below the
// control before it, further after the description and before the result
// and the comment, which stand apart from the parameters.
constexpr int FirstCaptionTop = 5;
constexpr int Gap = 6;
constexpr int AfterDescription = 15;
constexpr int BeforeResult = 5;    // also before the comment
constexpr int DescriptionHeight = 90;
constexpr int DescriptionPercent = 90;   // of the panel's width
constexpr int MaxBuiltControls = 32;
constexpr int PanelBackground = 0xD4D0C8; // RGB 212, 208, 200

std::vector<int> Built;

int Lang() { return Language == 1 ? 1 : 0; }

int PanelWidth()
{
    int width = 0;
    GetPanelAttribute(MathParmPanel, ATTR_WIDTH, &width);
    return width;
}

int DescriptionWidth() { return PanelWidth() * DescriptionPercent / 100; }

// Adds a field, centred, whose caption starts at `caption_top` at the left
// edge of the description: a caption as long as the panel is wide is not
// cut and does not cover the field above. `next` is where the caption of
// the control below may start.
int AddControl(int style, const char* label, int caption_top, int width, bool editable, int& next)
{
    const int left = (PanelWidth() - width) / 2;
    const int ctrl = NewCtrl(MathParmPanel, style, label, caption_top, left > 0 ? left : 0);
    if (ctrl < 0) return 0;
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_WIDTH, width);
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_TEXT_FONT, "Arial");
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_TEXT_POINT_SIZE, 12);
    if (editable)
        InstallCtrlCallback(MathParmPanel, ctrl, MathVarCallback, nullptr);
    else
        SetCtrlAttribute(MathParmPanel, ctrl, ATTR_CTRL_MODE, VAL_INDICATOR);
    int caption_height = 0, height = 0;
    GetCtrlAttribute(MathParmPanel, ctrl, ATTR_LABEL_HEIGHT, &caption_height);
    const int top = caption_height > 0 ? caption_top + caption_height + 1 : caption_top;
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_LABEL_LEFT, std::max(0, (PanelWidth() - DescriptionWidth()) / 2));
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_LABEL_TOP, caption_top);
    SetCtrlAttribute(MathParmPanel, ctrl, ATTR_TOP, top);
    GetCtrlAttribute(MathParmPanel, ctrl, ATTR_HEIGHT, &height);
    next = top + height + Gap;
    if (static_cast<int>(Built.size()) < MaxBuiltControls) Built.push_back(ctrl);
    return ctrl;
}

// A parameter's caption: the descriptors carry Russian names only, which
// stand in English too, as the captions of the name, result and comment
// fields do, rather than leave a field nobody can tell the use of.
const char* ParameterCaption(const MathParamStr& d)
{
    const char* own = d.name[Lang()];
    return own != nullptr && own[0] != '\0' ? own : d.name[0];
}

// The text of parameter field k for the current line.
std::string ParameterText(const MathLineStr& line, const MathParamStr& d, int k)
{
    std::string text;
    if (k < line.param_count)
        text = line.param_text[k];
    else if (d.has_default)
        text = MakeTextVarItem(d.is_real, d.default_value);
    for (int i = 0; i < d.list_n; ++i)
        if (d.list_values[i] == line.int_values[k] && k < line.param_count)
            text += std::string(" (") + d.list_names[i][Lang()] + ")";
    return text;
}

// The comment of a line: what follows its first "//".
std::string CommentOf(const char* text)
{
    const std::string s(text);
    const auto at = s.find("//");
    if (s.size() <= 2 || at == std::string::npos) return {};
    return s.substr(at + 2);
}

std::string FieldText(int ctrl)
{
    std::string text;
    if (ctrl > 0) GetCtrlVal(MathParmPanel, ctrl, &text);
    return text;
}

// A parameter field's own text, without the name of a named value and blanks.
std::string ParameterValue(int ctrl)
{
    std::string text = FieldText(ctrl);
    if (const auto at = text.find(" ("); at != std::string::npos) text.resize(at);
    std::erase(text, ' ');
    return text;
}

} // namespace

void CreateParmPanel()
{
    int top = 0, left = 0, height = 0, width = 0;
    GetCtrlAttribute(MathPanel, ParmAreaCtrl, ATTR_TOP, &top);
    GetCtrlAttribute(MathPanel, ParmAreaCtrl, ATTR_LEFT, &left);
    GetCtrlAttribute(MathPanel, ParmAreaCtrl, ATTR_HEIGHT, &height);
    GetCtrlAttribute(MathPanel, ParmAreaCtrl, ATTR_WIDTH, &width);
    MathParmPanel = NewPanel(MathPanel, "", top, left, height, width);
    if (MathParmPanel < 0) return;
    SetPanelAttribute(MathParmPanel, ATTR_BACKCOLOR, PanelBackground);
    Built.clear();
    MathParmCtrl = {};
    DisplayPanel(MathParmPanel);
}

void MathBuildParmPanel()
{
    if (MathParmPanel <= 0) return;
    for (int ctrl : Built) DiscardCtrl(MathParmPanel, ctrl);
    Built.clear();
    MathParmCtrl = {};
    if (MathCurrentFormula < 0 || MathCurrentFormula >= MathFunctionsN) return;

    const MathFunctionStr& f = FunctionStr[MathCurrentFormula];
    int next = FirstCaptionTop;
    MathParmCtrl.name = AddControl(CTRL_STRING, "Название", next, FieldWidth, false, next);
    SetCtrlVal(MathParmPanel, MathParmCtrl.name, f.name[Lang()]);
    MathParmCtrl.description = AddControl(CTRL_TEXT_BOX, "Описание", next, DescriptionWidth(), false, next);
    SetCtrlAttribute(MathParmPanel, MathParmCtrl.description, ATTR_HEIGHT, DescriptionHeight);
    SetCtrlVal(MathParmPanel, MathParmCtrl.description, f.help[Lang()]);
    int description_top = 0;
    GetCtrlAttribute(MathParmPanel, MathParmCtrl.description, ATTR_TOP, &description_top);
    next = description_top + DescriptionHeight + Gap + AfterDescription;
    for (int k = 0; k < f.nparams && k < MathMaxParams; ++k) {
        const MathParamStr& d = MathParam[f.params[k]];
        MathParmCtrl.params[k] = AddControl(CTRL_STRING, ParameterCaption(d), next, FieldWidth, true, next);
    }
    MathParmCtrl.param_n = f.nparams;
    MathParmCtrl.result = AddControl(CTRL_STRING, "Результат", next + BeforeResult, FieldWidth, true, next);
    MathParmCtrl.comment = AddControl(CTRL_STRING, "Комментарий", next + BeforeResult, FieldWidth, true, next);

    if (!MathLineSelected || MathCurrentLine < 0 || MathCurrentLine > MathMaxLines) return;
    const MathLineStr& line = MathTable[MathCurrentLine];
    SetCtrlVal(MathParmPanel, MathParmCtrl.comment, CommentOf(line.text).c_str());
    // A formula chosen in the tree that the line does not use shows its defaults.
    const bool same_formula = line.recognised && line.formula == MathCurrentFormula;
    for (int k = 0; k < f.nparams && k < MathMaxParams; ++k) {
        const MathParamStr& d = MathParam[f.params[k]];
        const std::string text = same_formula ? ParameterText(line, d, k)
                                              : (d.has_default ? MakeTextVarItem(d.is_real, d.default_value) : "");
        SetCtrlVal(MathParmPanel, MathParmCtrl.params[k], text.c_str());
    }
    if (line.recognised && line.result >= 0 && line.result < MathVarN)
        SetCtrlVal(MathParmPanel, MathParmCtrl.result, MathVarNames[line.result]);
}

void MathUpdateTableLineFromPanel()
{
    if (MathCurrentFormula < 0 || MathCurrentLine < 0 || MathCurrentLine > MathMaxLines) return;
    const MathFunctionStr& f = FunctionStr[MathCurrentFormula];
    std::string text = FieldText(MathParmCtrl.result);
    std::erase(text, ' ');
    text += "=";
    if (MathCurrentFormula <= 3) {
        // One operation a line: the first two operands around the operator.
        text += ParameterValue(MathParmCtrl.params[0]) + f.keyword + ParameterValue(MathParmCtrl.params[1]);
    } else {
        // Trailing empty parameters are left to their defaults.
        int last = -1;
        for (int k = 0; k < MathParmCtrl.param_n; ++k)
            if (!ParameterValue(MathParmCtrl.params[k]).empty()) last = k;
        text += std::string(f.keyword) + "(";
        for (int k = 0; k <= last; ++k) {
            if (k != 0) text += ',';
            text += ParameterValue(MathParmCtrl.params[k]);
        }
        text += ")";
    }
    if (const std::string comment = FieldText(MathParmCtrl.comment); !comment.empty()) text += "//" + comment;
    MathLineStr& line = MathTable[MathCurrentLine];
    SetMathLineText(line, text);
    if (MathCurrentLine >= MathTableLines && MathTableLines < MathMaxLines) {
        TestMathTable(0); // the entry line became a line
    } else {
        ScrambleOneLine(line);
    }
    RedrawMathTable();
}

int MathVarCallback(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || MathCurrentFormula == -1 || !MathLineSelected) return 0;
    MathUpdateTableLineFromPanel();
    return 0;
}
