// The confirmation dialog of a record being opened (CONFIRM): which of the
// present display and calibration settings the record may replace, and the
// three-button question about the calibration of an old record.
#include <string>

#include "shared/ctrl_values.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "velmora_uir.h"

// Runs two modal questions and returns their answers as plain numbers. The dialog loads its panel,
// sets the texts from this table, presets the check boxes from the caller's flags, then waits for
// Continue or Cancel and reads the boxes back. The button callback shares no variables with that
// wait: it passes the commit on through the user event queue. The old-calibration question is a
// single message popup.
const LanguageItemStr LanguageConfirmPanel[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Подтверждение перезаписи параметров", "Confirm overwriting the settings"},
    {CONFIRM_CHANNELS, ATTR_LABEL_TEXT, 9, "Не загружать графические настройки каналов",
     "Do not load graphic settings for channels"},
    {CONFIRM_WINDOWS, ATTR_LABEL_TEXT, 9, "Не загружать графические настройки окон",
     " Do not load graphic settings for windows"},
    {CONFIRM_CALIBRATION, ATTR_LABEL_TEXT, 9, "Не загружать пользовательские калибровки каналов",
     " Do not load user calibration for channels "},
    {CONFIRM_HARDWARE, 0, 5, "Внимание! Настройки оборудования в программе будут изменены!",
     "Warning! Hardware settings will be changed"},
    {CONFIRM_SAVEGRB, ATTR_LABEL_TEXT, 9, "Сохранить текущие настройки в *.grb", "Save current settings to *.grb"},
    {CONFIRM_CONTINUE, ATTR_LABEL_TEXT, 9, "Продолжить", "Continue"},
    {CONFIRM_CANCEL, ATTR_LABEL_TEXT, 9, "Отменить", "Cancel"},
    {-1, 0, 0, "", ""},
};

namespace {

// Continue and Cancel hand their commit to the waiting dialog.
int CONFIRM_DONE_F(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) QueueUserEvent(EVENT_COMMIT, panel, control);
    return 0;
}

// A box for a setting that differs starts checked and can be changed. Otherwise it is cleared and
// dimmed, so the user cannot turn it on and it reads back as 0.
void SetUpAnswer(int panel, int control, int differs)
{
    SetCtrlVal(panel, control, differs ? 1 : 0);
    SetCtrlAttribute(panel, control, ATTR_DIMMED, differs ? 0 : 1);
}

int Checked(int panel, int control) { return CtrlInt(panel, control) != 0 ? 1 : 0; }

} // namespace

ConfirmAnswer ShowConfirmPanel(int channels, int windows, int calibration, int hardware)
{
    // The presets keep every present setting that differs.
    ConfirmAnswer answer{0, channels ? 1 : 0, windows ? 1 : 0, calibration ? 1 : 0};
    const int panel = LoadPanel(0, "velmora.uir", CONFIRM);
    // Without a panel the presets are the answer: flags 1, 0, 1 give result 0, as after Continue,
    // with channels and calibration kept and windows not.
    if (panel < 0) return answer;
    SetPanelLanguage(panel, LanguageConfirmPanel);
    SetUpAnswer(panel, CONFIRM_CHANNELS, channels);
    SetUpAnswer(panel, CONFIRM_WINDOWS, windows);
    SetUpAnswer(panel, CONFIRM_CALIBRATION, calibration);
    // This flag only shows or hides the warning; it has no part in the answer.
    SetCtrlAttribute(panel, CONFIRM_HARDWARE, ATTR_VISIBLE, hardware ? 1 : 0);
    InstallPopup(panel);
    int event_panel = -1, control = -1;
    // The -1 start values force at least one wait. The panel is compared too, so an event from
    // another panel with an equal control number does not end the loop.
    while (!(event_panel == panel && (control == CONFIRM_CONTINUE || control == CONFIRM_CANCEL)))
        GetUserEvent(1, &event_panel, &control);
    answer.result = control == CONFIRM_CANCEL ? 1 : 0;
    // The boxes are read after Cancel as well, and must be read before the panel is discarded,
    // since its controls go with it.
    answer.keep_channels = Checked(panel, CONFIRM_CHANNELS);
    answer.keep_windows = Checked(panel, CONFIRM_WINDOWS);
    answer.keep_calibration = Checked(panel, CONFIRM_CALIBRATION);
    RemovePopup(0);
    DiscardPanel(panel);
    return answer;
}

int AskOldCalibration(const std::string& title, const std::string& text)
{
    const int button = GenericMessagePopup(title.c_str(), text.c_str(), Msg(File6String), Msg(File7String),
                                           Msg(File8String));
    // Closing the question counts as its Escape button: the file is not opened.
    return button == 0 ? 3 : button;
}

void FileConfirmRegisterCallbacks()
{
    RegisterPanelLanguage(CONFIRM, LanguageConfirmPanel);
    RegisterCtrlCallback("CONFIRM_DONE_F", CONFIRM_DONE_F);
    RegisterCtrlCallback("SAVE_GRB_F", SAVE_GRB_F);
}
