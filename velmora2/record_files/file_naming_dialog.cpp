// The file-naming dialog (FILENAME_P): the data directory and the options that
// name the next record. Every committed value goes straight into the
// settings, so the dialog has no Cancel.
#include <string>

#include "shared/ctrl_values.h"
#include "shared/language_uir.h"
#include "shared/main_dialogs.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "velmora_uir.h"

// Runs the file-naming dialog as a thin layer over ShowFileNameOptions and ApplyFileNameOptions,
// which read and write the settings themselves. A commit in an option control goes through one
// callback that collects the controls, applies them and redraws the dialog from the settings, so
// the user sees what was really stored. The folder has its own callback. The panel handle is the
// shared state: it is 0 while the dialog is closed, and the callbacks then do nothing.
const LanguageItemStr LanguageFILENAME_P[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Настройка имени файла", "File naming rules"},
    {FILENAME_P_DIR, ATTR_LABEL_TEXT, 9, "Директория", "Folder"},
    {FILENAME_P_DIRSET, ATTR_LABEL_TEXT, 9, "ИЗМЕНИТЬ ДИРЕКТОРИЮ", "CHANGE FOLDER"},
    {FILENAME_P_BASE, ATTR_LABEL_TEXT, 9, "Имя файла", "Filename"},
    {FILENAME_P_COUNTER, ATTR_LABEL_TEXT, 9, "Автоинкремент имени файла", "Filename autoincrement"},
    {FILENAME_P_COUNTERSTART, ATTR_LABEL_TEXT, 9, "Добавлять, начиная с ", "Increment starting at "},
    {FILENAME_P_TIME, ATTR_LABEL_TEXT, 9, "Добавлять к имени текущее время", "Append current time to filename"},
    {FILENAME_P_DATE, ATTR_LABEL_TEXT, 9, "Добавлять к имени текущую дату", "Append current date to filename"},
    {FILENAME_P_USEBASE, ATTR_LABEL_TEXT, 9, "Использовать имя файла", "Use filename"},
    {FILENAME_P_OVERWRITE, ATTR_LABEL_TEXT, 9, "Предупреждать при перезаписи файла", "File overwrite warning"},
    {FILENAME_P_RAMSAVE, ATTR_LABEL_TEXT, 9, "Автоматически сохранять после ввода в ОЗУ",
     "Save automatically after input to RAM"},
    {FILENAME_P_AUTOLOAD, ATTR_LABEL_TEXT, 9, "Загружать последний файл при запуске",
     "Autoload the last file at start"},
    {FILENAME_P_SERIESHEAD, 0, 5, "Параметры многофайлового ввода ", "Multi-file options"},
    {FILENAME_P_SERIESDIR, ATTR_LABEL_TEXT, 9, "Создавать директорию для каждой серии ",
     "Create separate directory for each series"},
    {FILENAME_P_SIMPLENAME, ATTR_LABEL_TEXT, 9, "Простое имя файла", "Simple file name"},
    {FILENAME_P_PREVIEW, ATTR_LABEL_TEXT, 9, "Пример имени файла", "Filename preview"},
    {FILENAME_P_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

namespace {

// The base name is kept in 127 bytes: a Cyrillic letter takes two.
MessageTable<2> FileNameCutString = {
    "Имя файла длиннее 127 байт (63 русских или 127 латинских букв) и укорочено до \"%s\".",
    "The file name is longer than 127 bytes (127 Latin or 63 Cyrillic letters) and was shortened to \"%s\"."};

int FileNamePanel = 0; // the open dialog, 0 while it is closed
// Holds how ShowDialogBesideRun put the dialog up; RemoveDialog needs it to take the dialog down
// the same way.
bool FileNamePanelIsPopup = false;

// Needs FileNamePanel to be set already. It reads the settings afresh each time, so calling it
// after a change also renews the preview and the dimming.
void PutFileNameOptions()
{
    const FileNameOptionsView v = ShowFileNameOptions();
    SetCtrlVal(FileNamePanel, FILENAME_P_DIR, v.data_dir.c_str());
    SetCtrlVal(FileNamePanel, FILENAME_P_BASE, v.file_name_base.c_str());
    SetCtrlVal(FileNamePanel, FILENAME_P_COUNTER, v.use_counter);
    SetCtrlVal(FileNamePanel, FILENAME_P_COUNTERSTART, v.counter);
    SetCtrlVal(FileNamePanel, FILENAME_P_TIME, v.append_time);
    SetCtrlVal(FileNamePanel, FILENAME_P_DATE, v.append_date);
    SetCtrlVal(FileNamePanel, FILENAME_P_USEBASE, v.use_base_name);
    SetCtrlVal(FileNamePanel, FILENAME_P_OVERWRITE, v.ask_overwrite);
    SetCtrlVal(FileNamePanel, FILENAME_P_RAMSAVE, v.ram_auto_save);
    SetCtrlVal(FileNamePanel, FILENAME_P_SERIESDIR, v.dir_create_on);
    SetCtrlVal(FileNamePanel, FILENAME_P_SIMPLENAME, v.dir_simple_file);
    SetCtrlVal(FileNamePanel, FILENAME_P_AUTOLOAD, v.auto_load_file);
    // With the counter on, the name is built as base, underscore and four digits, for example
    // "test_0007", so the time, date and base-name switches have no effect and are dimmed.
    for (const int c : {FILENAME_P_TIME, FILENAME_P_DATE, FILENAME_P_USEBASE})
        SetDimmed(FileNamePanel, c, v.name_options_dimmed);
    // The series options are dimmed in single-run mode.
    for (const int c : {FILENAME_P_SERIESDIR, FILENAME_P_SIMPLENAME})
        SetDimmed(FileNamePanel, c, v.series_options_dimmed);
    SetCtrlVal(FileNamePanel, FILENAME_P_PREVIEW, v.preview.c_str());
}

int FILENAME_TESTVAR_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || FileNamePanel <= 0) return 0;
    // Starting from the present settings fills the members that are not read from a control below,
    // such as the folder.
    FileNameOptionsView v = ShowFileNameOptions();
    GetCtrlVal(FileNamePanel, FILENAME_P_BASE, &v.file_name_base);
    v.use_counter = CtrlInt(FileNamePanel, FILENAME_P_COUNTER);
    v.counter = CtrlInt(FileNamePanel, FILENAME_P_COUNTERSTART);
    v.append_time = CtrlInt(FileNamePanel, FILENAME_P_TIME);
    v.append_date = CtrlInt(FileNamePanel, FILENAME_P_DATE);
    v.use_base_name = CtrlInt(FileNamePanel, FILENAME_P_USEBASE);
    v.ask_overwrite = CtrlInt(FileNamePanel, FILENAME_P_OVERWRITE);
    v.ram_auto_save = CtrlInt(FileNamePanel, FILENAME_P_RAMSAVE);
    v.dir_create_on = CtrlInt(FileNamePanel, FILENAME_P_SERIESDIR);
    v.dir_simple_file = CtrlInt(FileNamePanel, FILENAME_P_SIMPLENAME);
    v.auto_load_file = CtrlInt(FileNamePanel, FILENAME_P_AUTOLOAD);
    ApplyFileNameOptions(v);
    // The redraw must follow the apply: it shows the stored values, among them a base name that
    // was cut to fit its field.
    PutFileNameOptions();
    // A difference between the stored and the typed name means it was cut. Of 70 Cyrillic letters,
    // 140 bytes, 63 letters or 126 bytes are kept, because half a letter is never stored.
    if (const std::string kept = ShowFileNameOptions().file_name_base; kept != v.file_name_base) {
        std::string text = Msg(FileNameCutString);
        // Both translations must contain "%s": without it find returns npos and replace throws.
        text.replace(text.find("%s"), 2, kept);
        MessagePopup(Msg(Adc8String), text.c_str());
    }
    return 0;
}

// A cancelled choice or an empty folder leaves the setting as it was. The preview needs no redraw,
// since it holds only the name and suffix.
int DIR_SET_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || FileNamePanel <= 0) return 0;
    std::string dir;
    if (DirSelectPopup(AdcSetting.data_dir, Msg(SelectDirectoryString), &dir) != VAL_DIRECTORY_SELECTED || dir.empty())
        return 0;
    CopyTextField(AdcSetting.data_dir, sizeof AdcSetting.data_dir, dir.c_str());
    // The control is filled from the setting and not from `dir`, so it shows the folder as it was
    // stored.
    SetCtrlVal(FileNamePanel, FILENAME_P_DIR, AdcSetting.data_dir);
    // A new data directory may hold less than the set record length needs.
    if (RecordFileCalls.test_and_correct_time) RecordFileCalls.test_and_correct_time(1);
    return 0;
}

// Nothing is saved here, since each commit has already been applied. Clearing the handle lets the
// dialog be opened again and makes later events return at once.
int FILENAME_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || FileNamePanel <= 0) return 0;
    RemoveDialog(FileNamePanel, FileNamePanelIsPopup);
    FileNamePanel = 0;
    // The statistics page shows the data directory and the file names.
    if (RecordFileCalls.create_stat_table) RecordFileCalls.create_stat_table(0);
    return 0;
}

} // namespace

void ShowFileNamePanel()
{
    if (FileNamePanel > 0) return; // one dialog at a time
    const int panel = LoadPanel(0, "velmora.uir", FILENAME_P);
    // A negative handle means the panel could not be loaded; FileNamePanel then stays 0 and the
    // next call can try again.
    if (panel < 0) return;
    // The handle must be stored before PutFileNameOptions, which writes to FileNamePanel and takes
    // no panel argument.
    FileNamePanel = panel;
    SetPanelLanguage(panel, LanguageFILENAME_P);
    PutFileNameOptions();
    // The statistics page offers it during a run too: Stop stays within reach.
    FileNamePanelIsPopup = ShowDialogBesideRun(panel);
}

// The callbacks have internal linkage, so code elsewhere reaches them through the names registered
// here.
void FileNamingRegisterCallbacks()
{
    RegisterPanelLanguage(FILENAME_P, LanguageFILENAME_P);
    RegisterCtrlCallback("FILENAME_TESTVAR_F", FILENAME_TESTVAR_F);
    RegisterCtrlCallback("DIR_SET_F", DIR_SET_F);
    RegisterCtrlCallback("FILENAME_EXIT_F", FILENAME_EXIT_F);
}
