// The print dialog (panel 54) and what both picture dialogs share.
#include "record_files/print.h"

#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_state.h"
#include "core/var.h"
#include "display/graph.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

const char* const Print1String[2] = {"Окна с таким номером нет", "No window with this number"};

const LanguageItemStr LanguagePRINT_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Печать", "Print"},
    {PRINTPNL_SINGLE, ATTR_LABEL_TEXT, 9, "Только одно окно", "Single window"},
    {PRINTPNL_WINDOW, ATTR_LABEL_TEXT, 9, "Номер окна", "Window number"},
    {PRINTPNL_ACTION, ATTR_LABEL_TEXT, 9, "ПЕЧАТАТЬ", "PRINT"},
    {PRINTPNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

PictureDialogSetting PrintSetting;

// Both dialogs share the control numbers of panel 54.
static_assert(PRINTPNL_SINGLE == BMPPNL_SINGLE && PRINTPNL_WINDOW == BMPPNL_WINDOW);

void ShowPictureDialog(int resource, const LanguageItemStr* table, const PictureDialogSetting& s)
{
    const int panel = LoadPanel(0, "velmora.uir", resource);
    if (panel < 0) return;
    SetPanelLanguage(panel, table);
    SetCtrlVal(panel, PRINTPNL_SINGLE, s.single_window);
    SetCtrlVal(panel, PRINTPNL_WINDOW, s.window_number);
    SetCtrlAttribute(panel, PRINTPNL_WINDOW, ATTR_DIMMED, s.single_window == 0 ? 1 : 0);
    InstallPopup(panel);
}

void ReadPictureDialog(int panel, PictureDialogSetting& s)
{
    GetCtrlVal(panel, PRINTPNL_SINGLE, &s.single_window);
    GetCtrlVal(panel, PRINTPNL_WINDOW, &s.window_number);
    SetCtrlAttribute(panel, PRINTPNL_WINDOW, ATTR_DIMMED, s.single_window == 0 ? 1 : 0);
}

void ClosePictureDialog(int panel)
{
    RemovePopup(0);
    DiscardPanel(panel);
}

void PRINT_MENU_F() { ShowPictureDialog(PRINTPNL, LanguagePRINT_PNL, PrintSetting); }

namespace {

int PRINT_MODE_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ReadPictureDialog(panel, PrintSetting);
    return 0;
}

int PRINT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (PrintSetting.single_window == 0) {
        PrintPanel(panelHandle, "", 1, 0, 1);
    } else if (PrintSetting.window_number > NWindow || PrintSetting.window_number < 1) {
        MessagePopup(Msg(Adc7String), Msg(Print1String));
    } else {
        PrintCtrl(GraphPanel, GraphHandle[PrintSetting.window_number - 1], "", 0, 1);
    }
    return 0;
}

int PRNT_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ClosePictureDialog(panel);
    return 0;
}

} // namespace

void BitmapRegisterCallbacks();

void PrintRegisterCallbacks()
{
    RegisterCtrlCallback("PRINT_MODE_F", PRINT_MODE_F);
    RegisterCtrlCallback("PRINT_F", PRINT_F);
    RegisterCtrlCallback("PRNT_EXIT_F", PRNT_EXIT_F);
    BitmapRegisterCallbacks();
}
