/*
 * Puts the main window and its menu bar into Russian or English from constant tables, and switches
 * between the two while the program runs. The global Language selects the text: 1 means English
 * and other values mean Russian. LanguageInit applies the tables to the main panel, the statistics
 * panel and the menu bar, so their handles have to be loaded first. The menu callbacks go through
 * SwitchLanguage, which sets Language before it calls LanguageInit and the hooks for parts built
 * elsewhere. Title and status line are kept as functions that can be called again for the new
 * language. A separate registry maps panel and tab page numbers to their tables, for code that
 * loads a panel by number.
 */
#include "core/language_uir.h"

#include "core/language.h"
#include "core/main_state.h"
#include "core/main_texts.h"
#include "core/run.h"
#include "platform/ui/userint.h"

#include <cstdio>
#include <map>
#include <tuple>

// ---------------------------------------------------------------------------
// Texts of the main window.

const LanguageItemStr LanguageMain[LanguagePanelTableSize] = {
    {26, 641, 0, "Старт записи", "Start recording"},
    {25, 641, 0, "Пауза", "Pause"},
    {27, 641, 0, "Стоп", "Stop"},
    {32, 641, 0, "Просмотр", "Start preview"},
    {29, 641, 9, "Старт записи", "Start recording"},
    {30, 641, 9, "Пауза", "Pause"},
    {28, 641, 9, "Стоп", "Stop"},
    {31, 641, 9, "Просмотр", "Start preview"},
    {42, 0, 7, "Графики", "Graphs"},
    {42, 1, 7, "Статистика", "Statistics"},
    {8, 641, 9, "Единицы по X", "X units"},
    {8, 0, 1, "мкс", "us"},
    {8, 1, 1, "мс", "ms"},
    {8, 2, 1, "с", "s"},
    {8, 3, 1, "мин", "min"},
    {8, 4, 1, "ч", "h"},
    {8, 5, 1, "Отн. время", "Relative time"},
    {8, 6, 1, "Абс. время", "Absolute time"},
    {5, 0, 8, "В начало записи", "Jump to beginning"},
    {4, 0, 8, "На экран влево", "One screen left"},
    {3, 0, 8, "На экран вправо", "One screen right"},
    {2, 0, 8, "В конец записи", "Jump to end"},
    {15, 641, 9, "Весь файл", "Fit file"},
    {16, 641, 9, "1 точка/пиксель", "1 sample/pixel"},
    {6, 641, 9, "Ввод", "Input"},
    {39, 641, 9, "Серия", "Series"},
    {41, 641, 9, "Текущий сегмент", "Current segment"},
    {21, 641, 9, "Сегмент в окно", "Fit segment to window"},
    {13, 641, 9, "Сохранить сегмент", "Save the segment"},
    {23, 641, 9, "Удалить сегмент", "Delete the segment"},
    {12, 641, 9, "Длительность блока", "Block duration"},
    {12, 0, 8, "Длительность блока", "Block duration"},
    {14, 0, 8, "Сохранить блок в файл", "Save block to file"},
    {24, 0, 8, "Удалить блок", "Delete block"},
    {22, 0, 8, "Блок на весь экран", "Fit block to screen"},
    {17, 0, 8, "История масштабов по X", "X scale logging"},
    {18, 0, 8, "Масштаб по X", "X scale value"},
    {19, 0, 8, "Уменьшить масштаб по X в два раза", "Decrease X scale twice"},
    {20, 0, 8, "Увеличить масштаб по X в два раза", "Increase X scale twice"},
    {33, 0, 8, "Положение окна в записи", "Window position in the record"},
    {-1, 0, 0, "", ""},
};

// Applied to StatPanel. The kind 3 rows address the columns of table control 2 by number, counted
// from 1.
const LanguageItemStr LanguageMainTabStat[LanguagePanelTableSize] = {
    {2, 1, 3, "Модуль", "Module"},
    {2, 2, 3, "Крейт", "Crate"},
    {2, 3, 3, "Число каналов", "Number of channels"},
    {2, 4, 3, "SYNC", "SYNC"},
    {2, 5, 3, "Принято данных Мбайт", "Data received Mbytes"},
    {2, 6, 3, "Степень выполнения %", "Completion %"},
    {2, 7, 3, "Состояние буфера, %", "Buffer status, %"},
    {2, 8, 3, "Настройки модуля", "Module options"},
    {2, 9, 3, "Графические настройки", "Graphic options"},
    {2, 10, 3, "Имя файла", "Filename"},
    {3, 641, 9, "Директория данных", "Data dir"},
    {4, 641, 9, "Настройка", " Change dir"},
    {6, 641, 9, "Свободно ОЗУ, Мбайт", "Free RAM, Mbytes"},
    {7, 641, 9, "Свободно на диске, Мбайт", "Free disk space, Mbytes"},
    {-1, 0, 0, "", ""},
};

// Menu titles are kept apart from the items below because SetBarLanguage writes them through a
// different attribute, ATTR_MENU_NAME instead of ATTR_ITEM_NAME.
const LanguageMenuItemStr LanguageBar[LanguageMenuTableSize] = {
    {20, "Файл", "File"},
    {40, "Вид", "View"},
    {46, "Блок", "Block"},
    {56, "Сегменты", "Segments"},
    {60, "Настройки", "Settings"},
    {86, "Анализ", "Analysis"},
    {90, "Утилиты", "Utilities"},
    {72, "Язык", "Language"},
    {75, "Помощь", "Help"},
    {-1, "", ""},
};

// Rows are matched by id, so their order is free. Ids 73 and 74 are also used as literals in
// LanguageCheckMark and have to stay in step with it.
const LanguageMenuItemStr LanguageBarItems[LanguageMenuTableSize] = {
    {23, "Выход", "Quit"},
    {41, "Стандартный", "Main window"},
    {42, "Стандартный + плагин", "Main + plugin"},
    {43, "Лупа", "Zoom window"},
    {44, "Спектр", "Spectral window"},
    {45, "Гистограмма", "Histogram window"},
    {37, "Курсор", "Cursor"},
    {47, "Управление блоком", "Block controls"},
    {49, "Показать границы блока", "Show block markers"},
    {50, "Скрыть границы блока", "Hide block markers"},
    {52, "Начало блока", "Mark block onset"},
    {53, "Конец блока", "Mark block end"},
    {55, "Отменить блок", "Cancel block"},
    {57, "Управление", "Management"},
    {59, "Вставить метку", "Insert a mark"},
    {61, "Настройка окон", "Windows settings"},
    {68, "Настройка каналов", "Channels settings"},
    {69, "Настройка лупы", "Zoom settings"},
    {62, "Общие настройки", "General settings"},
    {63, "Расширенные настройки синхронизации", "Advanced synchro options"},
    {64, "Параметры АЦП", "ADC options"},
    {65, "Настройка оборудования", "Hardware settings"},
    {92, "Подключить модуль U74", "Connect a U74 module"},
    {66, "GPS", "GPS"},
    {67, "Таблица математических каналов", "Math channels table"},
    {93, "Добавить плагин", "Add plugin"},
    {94, "Добавить RX910 по IP адресу", "Add RX910 by IP address"},
    {95, "Параметры вида плагина", "Plugin view options"},
    {87, "Параметры спектра", "Spectrum settings"},
    {88, "Параметры гистограммы", "Histogram settings"},
    {89, "Поиск события", "Event search"},
    {21, "Открыть", "Open"},
    {22, "Новый", "New"},
    {80, "Сохранить", "Save"},
    {81, "Импорт ", "Import"},
    {82, "Экспорт данных", "Export data"},
    {83, "Экспорт в MATLAB", "Export to MATLAB"},
    {84, "Сохранить как BMP", "Save as BMP"},
    {85, "Печать", "Print"},
    {24, "Настройка имени файла", "File naming rules"},
    {25, "Загрузить настройки", "Load settings"},
    {26, "Сохранить настройки", "Save settings"},
    {27, "Сохранить настройки по умолчанию", "Save default settings"},
    {91, "Информация", "Information"},
    {73, "Русский", "Russian"},
    {74, "English", "English"},
    {79, "О программе", "About"},
    {76, "Домашняя страница", "Home page"},
    {77, "Форум технической поддержки", "Support forum"},
    {-1, "", ""},
};

const LanguageMenuItemStr LanguageBar1[LanguageMenuTableSize] = {
    {1, "Добавить сегмент <Ins>", "Add a segment <Ins>"},
    {-1, "", ""},
};

LanguageHooks LanguageCalls;

// ---------------------------------------------------------------------------

namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "Графики"
// takes 14 bytes but counts as 7, so Russian and English lengths can be compared.
std::size_t CharacterCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The test is for 1 alone, as in ConvertRussian and the menu code, so an unexpected value of
// Language falls back to Russian throughout.
const char* TextOf(const LanguageItemStr& e) { return Language == 1 ? e.en : e.ru; }

// Writes one table row to the panel; the kind decides how the attribute field is read: as an
// attribute number, an item index, a column, a tab page or an on/off selector. A row of unknown
// kind is skipped silently.
void ApplyEntry(int panel, const LanguageItemStr& e)
{
    const char* text = TextOf(e);
    switch (e.kind) {
    case 0:
        // Kinds 0 and 7 pass both texts to ConvertRussian instead of using the chosen one, because
        // the padding depends on the length of the Russian text.
        if (e.attribute == ATTR_LABEL_TEXT)
            SetCtrlAttribute(panel, e.control, ATTR_LABEL_TEXT, ConvertRussian(e.ru, e.en).c_str());
        break;
    // The index is passed again as the item's value, so the value read from the list stays the
    // same in both languages.
    case 1: ReplaceListItem(panel, e.control, e.attribute, text, e.attribute); break;
    case 2:
        // Either attribute number in the table ends up as a write to ATTR_TITLE.
        if (e.attribute == ATTR_LABEL_TEXT || e.attribute == ATTR_TITLE)
            SetPanelAttribute(panel, ATTR_TITLE, text);
        break;
    case 3: SetTableColumnAttribute(panel, e.control, e.attribute, ATTR_LABEL_TEXT, text); break;
    case 4: SetCtrlAttribute(panel, e.control, e.attribute == 0 ? ATTR_OFF_TEXT : ATTR_ON_TEXT, text); break;
    case 5: SetCtrlVal(panel, e.control, text); break;
    case 6: SetCtrlAttribute(panel, e.control, ATTR_GRAPH_TITLE, text); break;
    case 7:
        SetTabPageAttribute(panel, e.control, e.attribute, ATTR_LABEL_TEXT, ConvertRussian(e.ru, e.en).c_str());
        break;
    case 8:
        // The tool tip is enabled here as well as filled, so a control needs no tool tip set up
        // beforehand.
        SetCtrlToolTipAttribute(panel, e.control, CTRL_TOOLTIP_ATTR_ENABLE, 1);
        SetCtrlToolTipAttribute(panel, e.control, CTRL_TOOLTIP_ATTR_TEXT, text);
        break;
    case 9: SetCtrlAttribute(panel, e.control, ATTR_LABEL_TEXT, text); break;
    default: break;
    }
}

void ApplyMenuTable(int menuBar, const LanguageMenuItemStr* table, int attribute)
{
    // The tables are shorter than their declared size, and the rows after the -1 row are
    // zero-filled, with id 0 and null texts. The -1 row is what keeps the loop from passing those
    // to the toolkit.
    for (int i = 0; i < LanguageMenuTableSize && table[i].id != -1; ++i)
        SetMenuBarAttribute(menuBar, table[i].id, attribute, Language == 1 ? table[i].en : table[i].ru);
}

// The main panel has two sets of run buttons, and LanguageMain labels both. Controls 26, 27 and 32
// show in Russian, 29, 28 and 31 in English; both loops derive from one flag, so the two sets are
// never shown together.
void ShowRunButtons()
{
    const int russian = Language == 1 ? 0 : 1;
    for (const int control : {26, 27, 32})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, russian);
    for (const int control : {29, 28, 31})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, 1 - russian);
}

} // namespace

std::string ConvertRussian(std::string_view ru, std::string_view en, int language)
{
    if (language != 1)
        return std::string(ru);
    const std::size_t ruChars = CharacterCount(ru);
    const std::size_t enChars = CharacterCount(en);
    // The comparison guards the unsigned subtraction: "Просмотр" has 8 characters and "Start
    // preview" 13, and 8 - 13 would wrap to a huge length. "Графики" (7) against "Graphs" (6)
    // gives one leading blank.
    std::string out(ruChars > enChars ? ruChars - enChars : 0, ' ');
    out += en;
    return out;
}

std::string ConvertRussian(std::string_view ru, std::string_view en) { return ConvertRussian(ru, en, Language); }

void SetPanelLanguage(int panel, const LanguageItemStr* table)
{
    // The lookup functions below return null for an unregistered panel, so their result can be
    // passed here unchecked.
    if (table == nullptr)
        return;
    // As with the menus, the -1 row has to end the table before its zero-filled remainder.
    for (int i = 0; i < LanguagePanelTableSize && table[i].control != -1; ++i)
        ApplyEntry(panel, table[i]);
}

namespace {

// Key (panel number, tab control, page); tab control 0 is the panel itself.
using PanelKey = std::tuple<int, int, int>;

// The map is built on the first call, so a registration made during another file's static
// initialisation still finds it constructed.
std::map<PanelKey, const LanguageItemStr*>& PanelTables()
{
    static std::map<PanelKey, const LanguageItemStr*> tables;
    return tables;
}

// Uses find instead of operator[], which would insert a null entry for each number that was looked
// up in vain.
const LanguageItemStr* FindTable(const PanelKey& key)
{
    const auto found = PanelTables().find(key);
    return found == PanelTables().end() ? nullptr : found->second;
}

} // namespace

// Stores the pointer, not a copy, so the table has to outlive the registry. Registering the same
// number again replaces the earlier table.
void RegisterPanelLanguage(int resourceNumber, const LanguageItemStr* table)
{
    PanelTables()[PanelKey{resourceNumber, 0, 0}] = table;
}

// A page shares the map with whole panels; a tabControl of 0 with page 0 would overwrite the
// panel's own entry.
void RegisterPageLanguage(int resourceNumber, int tabControl, int page, const LanguageItemStr* table)
{
    PanelTables()[PanelKey{resourceNumber, tabControl, page}] = table;
}

const LanguageItemStr* PanelLanguageTable(int resourceNumber) { return FindTable(PanelKey{resourceNumber, 0, 0}); }

const LanguageItemStr* PageLanguageTable(int resourceNumber, int tabControl, int page)
{
    return FindTable(PanelKey{resourceNumber, tabControl, page});
}

// Both items are written each time, from the same test, so exactly one of them ends up checked.
void LanguageCheckMark()
{
    SetMenuBarAttribute(MenuHandle, 73, ATTR_CHECKED, Language == 1 ? 0 : 1);
    SetMenuBarAttribute(MenuHandle, 74, ATTR_CHECKED, Language == 1 ? 1 : 0);
}

void SetBarLanguage()
{
    ApplyMenuTable(MenuHandle, LanguageBar, ATTR_MENU_NAME);
    ApplyMenuTable(MenuHandle, LanguageBarItems, ATTR_ITEM_NAME);
}

// LanguageInit does not cover this bar; it is localised by calling this function.
void SetBar1Language() { ApplyMenuTable(MenuHandle1, LanguageBar1, ATTR_MENU_NAME); }

namespace {

// main_wiring.cpp writes to the same control through a constant of its own, so the two numbers
// have to change together.
constexpr int StatusLineCtrl = 10; // main panel

MainTextMaker TitleMaker;
// Empty both for a blank line and for a fixed text; in either case LanguageInit leaves the line as
// it is.
MainTextMaker StatusMaker;

// The version holds the major number above the low byte and the minor number in it: 0x0224 gives 2
// and 36. The message has to take three unsigned values in both languages, and the result is cut
// to 127 bytes.
std::string ProgramTitle()
{
    char title[128];
    std::snprintf(title, sizeof title, Msg(Main3String), static_cast<unsigned>(VelmoraVersion >> 8),
                  static_cast<unsigned>(VelmoraVersion & 0xFF), static_cast<unsigned>(VelmoraBuild));
    return title;
}

// The temporary string lives until the end of the statement, so the pointer from c_str() stays
// valid during the call.
void PutTitle() { SetPanelAttribute(panelHandle, ATTR_TITLE, (TitleMaker ? TitleMaker() : ProgramTitle()).c_str()); }

} // namespace

void ShowMainTitle(MainTextMaker make)
{
    TitleMaker = std::move(make);
    PutTitle();
}

// The maker is stored before it is called, so the text shown now and the one made after a switch
// come from the same function. An empty maker blanks the line.
void ShowStatusLine(MainTextMaker make)
{
    StatusMaker = std::move(make);
    SetCtrlVal(panelHandle, StatusLineCtrl, StatusMaker ? StatusMaker().c_str() : "");
}

void ShowStatusLine(const char* text)
{
    // Dropping the maker keeps the next LanguageInit from replacing this text with an older
    // message.
    StatusMaker = nullptr;
    SetCtrlVal(panelHandle, StatusLineCtrl, text);
}

// Also destroys whatever the makers captured. The window itself is not touched; a later
// LanguageInit falls back to the program title.
void ForgetMainTexts()
{
    TitleMaker = nullptr;
    StatusMaker = nullptr;
}

// Can be repeated at will, since it rewrites texts and visibility from Language and the kept
// makers without accumulating anything.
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
    if (StatusMaker) SetCtrlVal(panelHandle, StatusLineCtrl, StatusMaker().c_str());
    ShowRunButtons();
}

namespace {

// The segment count is a text the segment list writes in the language of
// the moment: written again after a switch.
void SwitchLanguage(int language)
{
    // Has to come first: the tables, the makers and the run buttons all read Language while they
    // are applied.
    Language = language;
    LanguageInit();
    if (RunCalls.create_panel_segments) RunCalls.create_panel_segments(0);
    if (LanguageCalls.localise_main_pages) LanguageCalls.localise_main_pages();
}

} // namespace

// Choosing the language already in use is not filtered out; it simply applies all the texts again.
void LanguageToRussian_F(int, int, void*, int) { SwitchLanguage(0); }

void LanguageToEnglish_F(int, int, void*, int) { SwitchLanguage(1); }

void LanguageRegisterCallbacks()
{
    RegisterMenuCallback("LanguageToRussian_F", LanguageToRussian_F);
    RegisterMenuCallback("LanguageToEnglish_F", LanguageToEnglish_F);
    RegisterPanelLanguage(46, LanguageMain);
    // Page 1 of tab control 42 is the one LanguageMain labels "Statistics"; the three numbers have
    // to match the panel resource.
    RegisterPageLanguage(46, 42, 1, LanguageMainTabStat);
}
