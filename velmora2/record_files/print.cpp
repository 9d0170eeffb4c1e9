// The print dialog (PRINTPNL) and what both picture dialogs share.
#include "record_files/print.h"

#include <string>

#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

// Runs the print dialog and prints either the main panel or one graph window, turning to a PDF
// file when there is no printer. The functions that show, read and close a picture dialog receive
// the panel, table or settings as arguments, so that a second dialog with the same control numbers
// can use them. PrintSetting keeps the choices between openings, and PRINT_F checks the window
// number in it before PrintChosen uses it as an index.
const char* const Print1String[2] = {"Окна с таким номером нет", "No window with this number"};
const char* const Print2String[2] = {"Принтер не установлен. Выберите файл PDF, в который печатать.",
                                     "No printer is installed. Choose a PDF file to print to."};

const LanguageItemStr LanguagePRINT_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Печать", "Print"},
    {PRINTPNL_SINGLE, ATTR_LABEL_TEXT, 9, "Только одно окно", "Single window"},
    {PRINTPNL_WINDOW, ATTR_LABEL_TEXT, 9, "Номер окна", "Window number"},
    {PRINTPNL_ACTION, ATTR_LABEL_TEXT, 9, "ПЕЧАТАТЬ", "PRINT"},
    {PRINTPNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

PictureDialogSetting PrintSetting;

// Both dialogs share the control numbers of PRINTPNL panel.
static_assert(PRINTPNL_SINGLE == BMPPNL_SINGLE && PRINTPNL_WINDOW == BMPPNL_WINDOW);

// The PRINTPNL control numbers address whichever panel resource was loaded, which holds only as
// long as the assertion above does.
void ShowPictureDialog(int resource, const LanguageItemStr* table, const PictureDialogSetting& s)
{
    const int panel = LoadPanel(0, "velmora.uir", resource);
    if (panel < 0) return;
    SetPanelLanguage(panel, table);
    SetCtrlVal(panel, PRINTPNL_SINGLE, s.single_window);
    SetCtrlVal(panel, PRINTPNL_WINDOW, s.window_number);
    // The window number matters only for a single window, so it is dimmed otherwise.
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

void ShowWriteError(const std::string& path)
{
    std::string text = Msg(FileWriteString);
    // The text must contain %s in both languages; without it find returns npos and replace throws.
    text.replace(text.find("%s"), 2, path);
    MessagePopup(Msg(Adc7String), text.c_str());
}

void PRINT_MENU_F() { ShowPictureDialog(PRINTPNL, LanguagePRINT_PNL, PrintSetting); }

namespace {

int PRINT_MODE_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ReadPictureDialog(panel, PrintSetting);
    return 0;
}

// The main panel or the chosen window, to the printer or to a PDF file.
int PrintChosen(const char* pdf_file)
{
    if (PrintSetting.single_window == 0) return PrintPanel(panelHandle, pdf_file, 1, 0, 1);
    // Windows are numbered from 1, so window 1 is GraphHandle[0].
    return PrintCtrl(GraphPanel, GraphHandle[PrintSetting.window_number - 1], pdf_file, 0, 1);
}

int PRINT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The number is checked only when it will be used; a wrong one does not block printing the
    // main panel.
    if (PrintSetting.single_window != 0 && (PrintSetting.window_number > NWindow || PrintSetting.window_number < 1)) {
        MessagePopup(Msg(Adc7String), Msg(Print1String));
        return 0;
    }
    // An empty name stands for the printer. Only UIE_NO_PRINTER leads on to the PDF file.
    if (PrintChosen("") != UIE_NO_PRINTER) return 0;
    // Without a printer the page goes into a PDF file the user names.
    MessagePopup(Msg(Adc8String), Msg(Print2String));
    std::string path;
    if (FileSelectPopup("", "*.pdf", "", Msg(Bitmap1String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED) return 0;
    // Prints the same choice again, this time into the named file.
    if (PrintChosen(path.c_str()) < 0) ShowWriteError(path);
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
    RegisterPanelLanguage(PRINTPNL, LanguagePRINT_PNL);
    RegisterCtrlCallback("PRINT_MODE_F", PRINT_MODE_F);
    RegisterCtrlCallback("PRINT_F", PRINT_F);
    RegisterCtrlCallback("PRNT_EXIT_F", PRNT_EXIT_F);
    // One call from outside thus registers the callbacks of both picture dialogs.
    BitmapRegisterCallbacks();
}
