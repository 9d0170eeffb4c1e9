// The main window in two languages: its texts, the menu switch between
// Russian and English.
#include "shell/language_uir_main.h"

#include <cstdio>

#include "analysis/segments.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/main_texts.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

// Lays pairs of Russian and English strings, keyed by control or menu item id, over the loaded
// main panel, statistics page and menu bars. The shared Language value picks the side: the code
// here takes 1 as English and any other value as Russian. A menu command stores the new value and
// runs LanguageInit, which rewrites the window from the tables. The title and status line are
// composed while the program runs, so functions that make them are kept and called again.
// LanguageInit writes straight to the panel and menu handles, so these must be loaded before it
// runs.
const LanguageItemStr LanguageMain[LanguagePanelTableSize] = {
    {MAINPANEL_STARTREC_RU, 641, 0, "Старт записи", "Start recording"},
    {MAINPANEL_PAUSE_RU, 641, 0, "Пауза", "Pause"},
    {MAINPANEL_STOP_RU, 641, 0, "Стоп", "Stop"},
    {MAINPANEL_PREVIEW_RU, 641, 0, "Просмотр", "Start preview"},
    {MAINPANEL_STARTREC_EN, 641, 9, "Старт записи", "Start recording"},
    {MAINPANEL_PAUSE_EN, 641, 9, "Пауза", "Pause"},
    {MAINPANEL_STOP_EN, 641, 9, "Стоп", "Stop"},
    {MAINPANEL_PREVIEW_EN, 641, 9, "Просмотр", "Start preview"},
    {MAINPANEL_TAB, 0, 7, "Графики", "Graphs"},
    {MAINPANEL_TAB, 1, 7, "Статистика", "Statistics"},
    {MAINPANEL_XUNITS, 641, 9, "Единицы по X", "X units"},
    {MAINPANEL_XUNITS, 0, 1, "мкс", "us"},
    {MAINPANEL_XUNITS, 1, 1, "мс", "ms"},
    {MAINPANEL_XUNITS, 2, 1, "с", "s"},
    {MAINPANEL_XUNITS, 3, 1, "мин", "min"},
    {MAINPANEL_XUNITS, 4, 1, "ч", "h"},
    {MAINPANEL_XUNITS, 5, 1, "Отн. время", "Relative time"},
    {MAINPANEL_XUNITS, 6, 1, "Абс. время", "Absolute time"},
    {MAINPANEL_TOBEGIN, 0, 8, "В начало записи", "Jump to beginning"},
    {MAINPANEL_SCREENLEFT, 0, 8, "На экран влево", "One screen left"},
    {MAINPANEL_SCREENRIGHT, 0, 8, "На экран вправо", "One screen right"},
    {MAINPANEL_TOEND, 0, 8, "В конец записи", "Jump to end"},
    {MAINPANEL_FITFILE, 641, 9, "Весь файл", "Fit file"},
    {MAINPANEL_ONEPOINT, 641, 9, "1 точка/пиксель", "1 sample/pixel"},
    {MAINPANEL_PROGRESS, 641, 9, "Ввод", "Input"},
    {MAINPANEL_SERIESLED, 641, 9, "Серия", "Series"},
    {MAINPANEL_SEGLIST, 641, 9, "Текущий сегмент", "Current segment"},
    {MAINPANEL_SEGFIT, 641, 9, "Сегмент в окно", "Fit segment to window"},
    {MAINPANEL_SEGSAVE, 641, 9, "Сохранить сегмент", "Save the segment"},
    {MAINPANEL_SEGERASE, 641, 9, "Удалить сегмент", "Delete the segment"},
    {MAINPANEL_BLOCKLEN, 641, 9, "Длительность блока", "Block duration"},
    {MAINPANEL_BLOCKLEN, 0, 8, "Длительность блока", "Block duration"},
    {MAINPANEL_BLOCKSAVE, 0, 8, "Сохранить блок в файл", "Save block to file"},
    {MAINPANEL_BLOCKERASE, 0, 8, "Удалить блок", "Delete block"},
    {MAINPANEL_BLOCKFIT, 0, 8, "Блок на весь экран", "Fit block to screen"},
    {MAINPANEL_XSCALEHISTORY, 0, 8, "История масштабов по X", "X scale logging"},
    {MAINPANEL_XSCALE, 0, 8, "Масштаб по X", "X scale value"},
    {MAINPANEL_DIVXMINUS, 0, 8, "Уменьшить масштаб по X в два раза", "Decrease X scale twice"},
    {MAINPANEL_DIVXPLUS, 0, 8, "Увеличить масштаб по X в два раза", "Increase X scale twice"},
    {MAINPANEL_SLIDER, 0, 8, "Положение окна в записи", "Window position in the record"},
    {-1, 0, 0, "", ""},
};

// Kept apart from LanguageMain because these controls sit on the statistics page, which has a
// panel handle of its own, StatPanel. The STAT_TABLE rows share one control and are told apart by
// the second field, 1 to 10.
const LanguageItemStr LanguageMainTabStat[LanguagePanelTableSize] = {
    {MAINPANEL_STAT_TABLE, 1, 3, "Модуль", "Module"},
    {MAINPANEL_STAT_TABLE, 2, 3, "Крейт", "Crate"},
    {MAINPANEL_STAT_TABLE, 3, 3, "Число каналов", "Number of channels"},
    {MAINPANEL_STAT_TABLE, 4, 3, "SYNC", "SYNC"},
    {MAINPANEL_STAT_TABLE, 5, 3, "Принято данных Мбайт", "Data received Mbytes"},
    {MAINPANEL_STAT_TABLE, 6, 3, "Степень выполнения %", "Completion %"},
    {MAINPANEL_STAT_TABLE, 7, 3, "Состояние буфера, %", "Buffer status, %"},
    {MAINPANEL_STAT_TABLE, 8, 3, "Настройки модуля", "Module options"},
    {MAINPANEL_STAT_TABLE, 9, 3, "Графические настройки", "Graphic options"},
    {MAINPANEL_STAT_TABLE, 10, 3, "Имя файла", "Filename"},
    {MAINPANEL_STAT_DATADIR, 641, 9, "Директория данных", "Data dir"},
    {MAINPANEL_STAT_DATADIRBUTTON, 641, 9, "Настройка", " Change dir"},
    {MAINPANEL_STAT_FREERAM, 641, 9, "Свободно ОЗУ, Мбайт", "Free RAM, Mbytes"},
    {MAINPANEL_STAT_FREEDISK, 641, 9, "Свободно на диске, Мбайт", "Free disk space, Mbytes"},
    {-1, 0, 0, "", ""},
};

// Menu titles only: SetBarLanguage writes this table with ATTR_MENU_NAME and the commands below
// with ATTR_ITEM_NAME, so a new row must go into the table of its kind.
const LanguageMenuItemStr LanguageBar[LanguageMenuTableSize] = {
    {MAINBAR_FILE, "Файл", "File"},
    {MAINBAR_VIEW, "Вид", "View"},
    {MAINBAR_BLOCK, "Блок", "Block"},
    {MAINBAR_SEGMENTS, "Сегменты", "Segments"},
    {MAINBAR_SETTINGS, "Настройки", "Settings"},
    {MAINBAR_ANALYSIS, "Анализ", "Analysis"},
    {MAINBAR_UTILITIES, "Утилиты", "Utilities"},
    {MAINBAR_LANGUAGE, "Язык", "Language"},
    {MAINBAR_HELP, "Помощь", "Help"},
    {-1, "", ""},
};

// Row order carries no meaning, since each row is addressed by its id; the File commands, for one,
// stand in two places. The -1 row must stay last, as nothing after it is applied.
const LanguageMenuItemStr LanguageBarItems[LanguageMenuTableSize] = {
    {MAINBAR_FILE_QUIT, "Выход", "Quit"},
    {MAINBAR_VIEW_NORMAL, "Стандартный", "Main window"},
    {MAINBAR_VIEW_NORMALPLUGIN, "Стандартный + плагин", "Main + plugin"},
    {MAINBAR_VIEW_ZOOM, "Лупа", "Zoom window"},
    {MAINBAR_VIEW_SPECTRUM, "Спектр", "Spectral window"},
    {MAINBAR_VIEW_HISTOGRAM, "Гистограмма", "Histogram window"},
    {MAINBAR_VIEW_CURSOR, "Курсор", "Cursor"},
    {MAINBAR_BLOCK_CONTROLS, "Управление блоком", "Block controls"},
    {MAINBAR_BLOCK_SHOWMARKERS, "Показать границы блока", "Show block markers"},
    {MAINBAR_BLOCK_HIDEMARKERS, "Скрыть границы блока", "Hide block markers"},
    {MAINBAR_BLOCK_ONSET, "Начало блока", "Mark block onset"},
    {MAINBAR_BLOCK_END, "Конец блока", "Mark block end"},
    {MAINBAR_BLOCK_CANCEL, "Отменить блок", "Cancel block"},
    {MAINBAR_SEGMENTS_MANAGEMENT, "Управление", "Management"},
    {MAINBAR_SEGMENTS_INSERTMARK, "Вставить метку", "Insert a mark"},
    {MAINBAR_SETTINGS_WINDOWS, "Настройка окон", "Windows settings"},
    {MAINBAR_SETTINGS_CHANNELS, "Настройка каналов", "Channels settings"},
    {MAINBAR_SETTINGS_ZOOM, "Настройка лупы", "Zoom settings"},
    {MAINBAR_SETTINGS_GENERAL, "Общие настройки", "General settings"},
    {MAINBAR_SETTINGS_ADVANCEDSTART, "Расширенные настройки синхронизации", "Advanced synchro options"},
    {MAINBAR_SETTINGS_ADCOPTIONS, "Параметры АЦП", "ADC options"},
    {MAINBAR_SETTINGS_HARDWARE, "Настройка оборудования", "Hardware settings"},
    {MAINBAR_SETTINGS_U74, "Подключить модуль U74", "Connect a U74 module"},
    {MAINBAR_SETTINGS_GPS, "GPS", "GPS"},
    {MAINBAR_SETTINGS_MATHTABLE, "Таблица математических каналов", "Math channels table"},
    {MAINBAR_SETTINGS_ADDPLUGIN, "Добавить плагин", "Add plugin"},
    {MAINBAR_SETTINGS_ADDRX910, "Добавить RX910 по IP адресу", "Add RX910 by IP address"},
    {MAINBAR_SETTINGS_PLUGINVIEW, "Параметры вида плагина", "Plugin view options"},
    {MAINBAR_ANALYSIS_SPECTRUM, "Параметры спектра", "Spectrum settings"},
    {MAINBAR_ANALYSIS_HISTOGRAM, "Параметры гистограммы", "Histogram settings"},
    {MAINBAR_ANALYSIS_SEARCH, "Поиск события", "Event search"},
    {MAINBAR_FILE_OPEN, "Открыть", "Open"},
    {MAINBAR_FILE_NEW, "Новый", "New"},
    {MAINBAR_FILE_SAVE, "Сохранить", "Save"},
    {MAINBAR_FILE_IMPORT, "Импорт ", "Import"},
    {MAINBAR_FILE_EXPORT, "Экспорт данных", "Export data"},
    {MAINBAR_FILE_MATLAB, "Экспорт в MATLAB", "Export to MATLAB"},
    {MAINBAR_FILE_BMP, "Сохранить как BMP", "Save as BMP"},
    {MAINBAR_FILE_PRINT, "Печать", "Print"},
    {MAINBAR_FILE_FILENAMES, "Настройка имени файла", "File naming rules"},
    {MAINBAR_FILE_LOADSETTINGS, "Загрузить настройки", "Load settings"},
    {MAINBAR_FILE_SAVESETTINGS, "Сохранить настройки", "Save settings"},
    {MAINBAR_FILE_SAVEDEFAULT, "Сохранить настройки по умолчанию", "Save default settings"},
    {MAINBAR_UTILITIES_INFO, "Информация", "Information"},
    {MAINBAR_LANGUAGE_RUSSIAN, "Русский", "Russian"},
    {MAINBAR_LANGUAGE_ENGLISH, "English", "English"},
    {MAINBAR_HELP_ABOUT, "О программе", "About"},
    {MAINBAR_HELP_HOMEPAGE, "Домашняя страница", "Home page"},
    {MAINBAR_HELP_FORUM, "Форум технической поддержки", "Support forum"},
    {-1, "", ""},
};

// The <Ins> in the text names the Insert key, which P_F turns into AddRunSegment while a run is
// under way; change the key and both texts together.
const LanguageMenuItemStr LanguageBar1[LanguageMenuTableSize] = {
    {RUNBAR_ADDSEGMENT, "Добавить сегмент <Ins>", "Add a segment <Ins>"},
    {-1, "", ""},
};

LanguageHooks LanguageCalls;

namespace {

// Writes one table into a menu bar, a text per row, in the current language. The attribute says
// whether the ids are menus or items, and it holds for the whole table.
void ApplyMenuTable(int menuBar, const LanguageMenuItemStr* table, int attribute)
{
    // The rest of a short table is zero-filled, so without the -1 row the loop would go on into
    // rows with id 0. The size check ends a table that is full to its last row.
    for (int i = 0; i < LanguageMenuTableSize && table[i].id != -1; ++i)
        SetMenuBarAttribute(menuBar, table[i].id, attribute, Language == 1 ? table[i].en : table[i].ru);
}

// The run buttons exist once per language at separate controls, so a switch swaps two sets rather
// than renaming one.
void ShowRunButtons()
{
    // Used directly as the visibility of the first set, and as 1 - russian for the second: with
    // Language 1 the first set gets 0 and the second 1, so exactly one set is shown.
    const int russian = Language == 1 ? 0 : 1;
    for (const int control : {26, 27, 32})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, russian);
    for (const int control : {29, 28, 31})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, 1 - russian);
}

} // namespace

// Both marks are written every time, so the one left from the previous language is cleared.
void LanguageCheckMark()
{
    SetMenuBarAttribute(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN, ATTR_CHECKED, Language == 1 ? 0 : 1);
    SetMenuBarAttribute(MenuHandle, MAINBAR_LANGUAGE_ENGLISH, ATTR_CHECKED, Language == 1 ? 1 : 0);
}

void SetBarLanguage()
{
    ApplyMenuTable(MenuHandle, LanguageBar, ATTR_MENU_NAME);
    ApplyMenuTable(MenuHandle, LanguageBarItems, ATTR_ITEM_NAME);
}

// LanguageInit does not call this: the second bar has its own handle and takes its texts only when
// this is called.
void SetBar1Language() { ApplyMenuTable(MenuHandle1, LanguageBar1, ATTR_MENU_NAME); }

namespace {

// Both makers outlive the call that set them, so whatever they capture must still be valid at a
// later language switch, or until ForgetMainTexts drops them.
MainTextMaker TitleMaker;
MainTextMaker StatusMaker;

// Title used when no maker is set. The message must take three unsigned values: the high part of
// the version, its low byte and the build.
std::string ProgramTitle()
{
    char title[128];
    // The version packs two numbers: 0x0203 would print as 2 and 3. A text longer than 127 bytes
    // is cut to fit.
    std::snprintf(title, sizeof title, Msg(Main3String), static_cast<unsigned>(VelmoraVersion >> 8),
                  static_cast<unsigned>(VelmoraVersion & 0xFF), static_cast<unsigned>(VelmoraBuild));
    return title;
}

// The string made here lives until the end of the whole statement, so the pointer from c_str()
// stays valid during the call.
void PutTitle() { SetPanelAttribute(panelHandle, ATTR_TITLE, (TitleMaker ? TitleMaker() : ProgramTitle()).c_str()); }

} // namespace

// The maker is stored first and then called through PutTitle, so showing a title and remaking it
// after a switch take the same path.
void ShowMainTitle(MainTextMaker make)
{
    TitleMaker = std::move(make);
    PutTitle();
}

// An empty maker clears the line, and LanguageInit then has nothing to write there.
void ShowStatusLine(MainTextMaker make)
{
    StatusMaker = std::move(make);
    SetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, StatusMaker ? StatusMaker().c_str() : "");
}

// A string literal or char pointer picks this overload, a lambda the one above.
void ShowStatusLine(const char* text)
{
    // Without this, the next language switch would overwrite the fixed text with the one an
    // earlier maker gives.
    StatusMaker = nullptr;
    SetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, text);
}

// StartUp calls this before LanguageInit, which would otherwise call makers left by an earlier
// session in the same process; ExitFrom calls it once the panel is gone.
void ForgetMainTexts()
{
    TitleMaker = nullptr;
    StatusMaker = nullptr;
}

// Reads Language but does not set it, so the caller stores the new value first. It can be repeated
// at will: StartUp runs it once, and SwitchLanguage on each switch.
void LanguageInit()
{
    // The toolkit's own dialogs and buttons speak the user's language too.
    SetToolkitLanguage(Language == 1 ? "en" : "ru");
    LanguageCheckMark();
    SetBarLanguage();
    SetPanelLanguage(panelHandle, LanguageMain);
    SetPanelLanguage(StatPanel, LanguageMainTabStat);
    // The units first: a status line may name one.
    FillTimeScaleName();
    PutTitle();
    // With no maker the line is left as it is: its text was given ready-made and has no second
    // language.
    if (StatusMaker) SetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, StatusMaker().c_str());
    ShowRunButtons();
}

namespace {

// The segment count is a text the segment list writes in the language of
// the moment: written again after a switch.
void SwitchLanguage(int language)
{
    // Must come first, because everything called below chooses its texts by this value.
    Language = language;
    LanguageInit();
    CreatePanelSegments(0);
    // Runs last, when the main window is already in the new language; the hook may be unset.
    if (LanguageCalls.localise_main_pages) LanguageCalls.localise_main_pages();
}

} // namespace

void LanguageToRussian_F(int, int, void*, int) { SwitchLanguage(0); }

void LanguageToEnglish_F(int, int, void*, int) { SwitchLanguage(1); }

// LoadAndRun reaches this through RegisterMainCallbacks before it loads the panel and menu bar.
// Callbacks are registered by name, so the strings must match the names used in the panels file.
void LanguageRegisterCallbacks()
{
    RegisterMenuCallback("LanguageToRussian_F", LanguageToRussian_F);
    RegisterMenuCallback("LanguageToEnglish_F", LanguageToEnglish_F);
    RegisterPanelLanguage(46, LanguageMain);
    RegisterPageLanguage(MAINPANEL, MAINPANEL_TAB, MAINPANEL_STAT, LanguageMainTabStat);
}
