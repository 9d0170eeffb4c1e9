// The picture dialog (BMPPNL): the main panel or one graph window as a
// Windows bitmap.
#include <string>

#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "platform/utility/paths.h"
#include "record_files/print.h"
#include "velmora_uir.h"

// Saves the main panel or one graph window as a picture file chosen by the user. The panel and the
// saving code share BitmapSetting: a commit on a mode control copies the panel into it, and
// SavePicture works from that setting alone. The export button asks for a path, saves, and closes
// the panel only when the save returned 0.
const char* const Bitmap1String[2] = {"Выберите имя файла", "Choose file name"};
const char* const Bitmap2String[2] = {"Окна с таким номером нет", "No window with this number"};

const LanguageItemStr LanguageBMP_PNL[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Экспорт в файл BMP", "Export to BMP"},
    {BMPPNL_SINGLE, ATTR_LABEL_TEXT, 9, "Только одно окно", "Single window"},
    {BMPPNL_WINDOW, ATTR_LABEL_TEXT, 9, "Номер окна", "Window number"},
    {BMPPNL_ACTION, ATTR_LABEL_TEXT, 9, "ЭКСПОРТИРОВАТЬ", "EXPORT"},
    {BMPPNL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

PictureDialogSetting BitmapSetting;

void ShowPictureDialog(int resource, const LanguageItemStr* table, const PictureDialogSetting& s);
void ReadPictureDialog(int panel, PictureDialogSetting& s);
void ClosePictureDialog(int panel);

// Returns 0 when written, 1 for a bad window number, 2 when the write failed. The message has been
// shown by then, so the caller only decides whether the panel stays open.
int SavePicture(const char* path)
{
    if (BitmapSetting.single_window == 0) {
        int height = 0, width = 0;
        GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
        GetPanelAttribute(panelHandle, ATTR_WIDTH, &width);
        if (SavePanelDisplayToFile(panelHandle, 0, MakeRect(0, 0, height, width), -1, -1, path) >= 0) return 0;
        ShowWriteError(path);
        return 2;
    }
    // Window numbers count from 1 and the handles from 0: with NWindow 4, number 4 takes
    // GraphHandle[3], while 0 and 5 are refused before the array is read.
    if (BitmapSetting.window_number > NWindow || BitmapSetting.window_number < 1) {
        MessagePopup(Msg(Adc7String), Msg(Bitmap2String));
        return 1;
    }
    if (SaveCtrlDisplayToFile(GraphPanel, GraphHandle[BitmapSetting.window_number - 1], 0, -1, -1, path) >= 0)
        return 0;
    ShowWriteError(path);
    return 2;
}

void EXPORT_TO_BMP_F() { ShowPictureDialog(BMPPNL, LanguageBMP_PNL, BitmapSetting); }

namespace {

int BMP_MODE_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ReadPictureDialog(panel, BitmapSetting);
    return 0;
}

int BMP_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    std::string path;
    if (FileSelectPopup("", "*.bmp", "", Msg(Bitmap1String), VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED) return 0;
    path = util::WithDefaultExtension(path, ".bmp").string();
    // After a failure the panel stays up, so the user can change the number or choose another
    // path.
    if (SavePicture(path.c_str()) == 0) ClosePictureDialog(panel);
    return 0;
}

int BMP_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) ClosePictureDialog(panel);
    return 0;
}

} // namespace

void BitmapRegisterCallbacks()
{
    RegisterPanelLanguage(BMPPNL, LanguageBMP_PNL);
    RegisterCtrlCallback("BMP_MODE_F", BMP_MODE_F);
    RegisterCtrlCallback("BMP_F", BMP_F);
    RegisterCtrlCallback("BMP_EXIT_F", BMP_EXIT_F);
}
