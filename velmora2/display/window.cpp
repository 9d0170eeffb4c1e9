// The window settings dialog: the number of graph windows, each
// window's axes, grid and colours, and the options shared by all windows.
#include "display/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "platform/os/resources.h"
#include "platform/utility/text_cp1251.h"
#include "velmora_uir.h"

// Loads the settings popup, fills it from WindowSetting and a few separate globals, and writes
// edits straight back into those globals. WindowMenu has to run first, because it sets the panel
// handles that the fill, read and dimming functions share. Table edits arrive through TableEvent,
// which commits a single cell, while the simple controls are read as a group through SimpleFields.
// A copy button spreads the axis settings of the window last touched in a table. Closing the
// dialog reads the simple controls once more, discards the panel and asks for new graphs through
// WindowCalls.
const char* const Window1String[2] = {"включен", "ON"};
const char* const Window2String[2] = {"выключен", "OFF"};
const char* const Window3String[2] = {"Копировать настройки окна %1u на все окна",
                                      "Copy the settings of window %1u to all windows"};
const char* const Window4String[2] = {"Вы действительно хотите копировать нстройки на все окна?",
                                      "Do you really want to copy settings to all windows?"};
const char* const Window5String[2] = {"Настройка окна %u", "Settings of window %u"};
const char* const Window6String[2] = {"Свободно ОЗУ: %u Мб", "Free RAM: %u Mb"};
const char* const Window7String[2] = {".   Выделенного буфера хватит на %.2f секунд",
                                      ".   Allocated buffer enough for %.2f seconds"};
// Two Russian items come first, then the same two in English. The position within a language is
// the stored value, 0 for off and 1 for on, so the order must stay as it is.
const char* const Window8String[4] = {"выключен", "включен", "off", "on"};
// Laid out like Window8String but with three items per language: the stored grid value 0 is
// "large", 1 is "detailed" and 2 is "off".
const char* const Window9String[6] = {"крупная", "мелкая", "не показывать", "large", "detailed", "off"};
const char* const Window10String[2] = {"Автоподбор", "Auto"};

// The row with control -1 ends the list and has to stay last. In the WINDOWSET_ZOOMTYPE item rows
// the second field is the item's index, and in the WINDOWSET_AXES rows it is the tab page's index.
const LanguageItemStr LanguageWINDOW[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Настройка окон просмотра графиков", "Main window settings"},
    {WINDOWSET_SHOWMS, ATTR_LABEL_TEXT, 9, "Показывать мс на оси времени", "Display ms for X axis labels"},
    {WINDOWSET_NAMERIGHT, ATTR_LABEL_TEXT, 9, "Название окна справа", "Windows' names at right"},
    {WINDOWSET_LASTXAXE, ATTR_LABEL_TEXT, 9, "Ось X только в нижнем окне", "Draw X axis only under bottom window"},
    {WINDOWSET_LEGEND, ATTR_LABEL_TEXT, 9, "Показывать легенду", "Show legend"},
    {WINDOWSET_AXEYLEFT, ATTR_LABEL_TEXT, 0, "Расстояние до оси Y", "Space for Y labels"},
    {WINDOWSET_YDIGITS, ATTR_LABEL_TEXT, 0, "Разрядов после запятой по оси Y", "Y axis decimal precision"},
    {WINDOWSET_XDIGITS, ATTR_LABEL_TEXT, 0, "Разрядов после запятой по оси X", "X axis decimal precision"},
    {WINDOWSET_XDIVN, ATTR_LABEL_TEXT, 0, "Число делений по оси X", "Number of divisions per X axis"},
    {WINDOWSET_TARGET, ATTR_LABEL_TEXT, 0, "Вид пересечения", "Target"},
    {WINDOWSET_CHANCOLOR, ATTR_LABEL_TEXT, 9, "Цвет курсора совпадает с цветом графика",
     "Cursor color = channel color"},
    {WINDOWSET_CURSORTYPE, ATTR_LABEL_TEXT, 0, "Вид курсора", "Cursor type"},
    {WINDOWSET_CURSORCOLOR, ATTR_LABEL_TEXT, 0, "Цвет курсора", "Cursor color"},
    {WINDOWSET_WINDOWSN, ATTR_LABEL_TEXT, 0, "Число окон на экране", "Number of windows"},
    {WINDOWSET_NOSERIAL, ATTR_LABEL_TEXT, 9, "Не добавлять номер модуля к названию канала",
     "No serial in channel name"},
    {WINDOWSET_SHOWATWRITE, ATTR_LABEL_TEXT, 9, "Отображать данные во время ввода", "Show data during input"},
    {WINDOWSET_ZOOMTYPE, ATTR_LABEL_TEXT, 0, "Режим zoom ", "Zoom mode"},
    {WINDOWSET_ZOOMTYPE, 0, 1, "Вокруг точки", "Around the point"},
    {WINDOWSET_ZOOMTYPE, 1, 1, "Прямоугольник", "Rectanglar"},
    {WINDOWSET_ZOOMTYPE, 2, 1, "Только ось X", "X axis only"},
    {WINDOWSET_ZOOMTYPE, 3, 1, "Только ось Y", "Y axis only"},
    {WINDOWSET_COPY, ATTR_LABEL_TEXT, 9, "Копировать настройки окна 1 на все окна",
     "Copy window 1 settings to all windows"},
    {WINDOWSET_OK, ATTR_LABEL_TEXT, 9, "__OK", "__OK"},
    {WINDOWSET_CURSORFRAME, ATTR_LABEL_TEXT, 0, "Курсор", "Cursor"},
    {WINDOWSET_GLOBALFRAME, ATTR_LABEL_TEXT, 0, "Общие параметры", "Global parameters"},
    {WINDOWSET_DRAWFRAME, ATTR_LABEL_TEXT, 0, "Настройка параметров просмотра", "Draw settings options"},
    {WINDOWSET_PRELOOK, ATTR_LABEL_TEXT, 0, "Размер буфера просмотра, МБ", "Preview buffer size"},
    {WINDOWSET_AXES, 0, 7, "Основные настройки оси Y", "Main Y axis settings"},
    {WINDOWSET_AXES, 1, 7, "Настройки правой оси Y", "Right Y axis settings"},
    {-1, 0, 0, "", ""},
};

// The second field is the table column. These numbers have to agree with the columns written by
// FillMainRow and the cases of CommitMainCell; moving a column means changing all three.
const LanguageItemStr LanguageAxe1Panel[LanguagePanelTableSize] = {
    {WINDOWSET_MAINAXIS_TABLE, 1, 3, "Номер ", "Number"},
    {WINDOWSET_MAINAXIS_TABLE, 2, 3, "Название окна", "Window name"},
    {WINDOWSET_MAINAXIS_TABLE, 3, 3, "Название оси", "Axis label"},
    {WINDOWSET_MAINAXIS_TABLE, 4, 3, "Автомасштаб", "Autofit"},
    {WINDOWSET_MAINAXIS_TABLE, 5, 3, "Максимум", "Maximum"},
    {WINDOWSET_MAINAXIS_TABLE, 6, 3, "Минимум", "Minimum"},
    {WINDOWSET_MAINAXIS_TABLE, 7, 3, "Логарифмический масштаб", "Log scale"},
    {WINDOWSET_MAINAXIS_TABLE, 8, 3, "Сетка", "Grid"},
    {WINDOWSET_MAINAXIS_TABLE, 9, 3, "Число делений", "Divisions"},
    {WINDOWSET_MAINAXIS_TABLE, 10, 3, "Цвет сетки", "Grid color"},
    {WINDOWSET_MAINAXIS_TABLE, 11, 3, "Фон", "Background"},
    {-1, 0, 0, "", ""},
};

// Columns 4 to 9 hold the same kinds of setting as in the main table, which lets both tables share
// the ring and dimming code. Columns 2 and 3 differ: here they are the on/off switch and the axis
// name.
const LanguageItemStr LanguageAxe2Panel[LanguagePanelTableSize] = {
    {WINDOWSET_RIGHTAXIS_TABLE, 1, 3, "Номер ", "Number"},
    {WINDOWSET_RIGHTAXIS_TABLE, 2, 3, "Правая ось Y", "Right Axis Y"},
    {WINDOWSET_RIGHTAXIS_TABLE, 3, 3, "Название оси", "Axis name"},
    {WINDOWSET_RIGHTAXIS_TABLE, 4, 3, "Автомасштаб", "Autofit"},
    {WINDOWSET_RIGHTAXIS_TABLE, 5, 3, "Максимум", "Maximum"},
    {WINDOWSET_RIGHTAXIS_TABLE, 6, 3, "Минимум", "Minimum"},
    {WINDOWSET_RIGHTAXIS_TABLE, 7, 3, "Логарифмический масштаб", "Log scale"},
    {WINDOWSET_RIGHTAXIS_TABLE, 8, 3, "Сетка", "Grid"},
    {WINDOWSET_RIGHTAXIS_TABLE, 9, 3, "Число делений", "Divisions"},
    {-1, 0, 0, "", ""},
};

// PickColour reads entry 0 directly for the popup's title, so the title has to stay first.
const LanguageItemStr LanguageCOLOR[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Активизируйте прямоугольник для выбора цвета", "Click rectangle to select color"},
    {-1, 0, 0, "", ""},
};

// WindowMenu inserts these with their index as the item value, and that value is what cursor_type
// stores. Reordering the names would change the meaning of settings already stored.
const char* const CursorTypeNames[3] = {"LONG CROSS", "SHORT CROSS", "VERTICAL LINE"};
// As with the cursor types, the index is the stored cursor_target. The insert loop in WindowMenu
// runs to a literal 25, so a change in length has to be made there too.
const char* const CursorTargetNames[25] = {
    "EMPTY_SQUARE",        "SOLID_SQUARE",        "ASTERISK",           "DOTTED_EMPTY_SQUARE",
    "DOTTED_SOLID_SQUARE", "SOLID_DIAMOND",       "EMPTY_SQUARE_WITH_X", "EMPTY_SQUARE_WITH_CROSS",
    "BOLD_X",              "SMALL_SOLID_SQUARE",  "SIMPLE_DOT",         "EMPTY_CIRCLE",
    "SOLID_CIRCLE",        "DOTTED_SOLID_CIRCLE", "DOTTED_EMPTY_CIRCLE", "BOLD_CROSS",
    "CROSS",               "SMALL_CROSS",         "X",                  "SMALL_X",
    "DOTTED_SOLID_DIAMOND", "EMPTY_DIAMOND",      "DOTTED_EMPTY_DIAMOND", "SMALL_EMPTY_SQUARE",
    "NO_POINT",
};

// Entry points supplied by other modules. Each one is tested before it is called here, so an unset
// entry just skips that step.
WindowHooks WindowCalls;
// Nine tenths of the physical memory available when the dialog was opened, in megabytes. It is not
// measured again while the dialog stays open.
std::uint32_t FreeRamMb = 0;
// Handle of the open dialog, set back to 0 on exit. GetWindowParm, SetWindowParm and
// UpdateWindowDimming use it without a check, so they may be called only while the dialog is
// loaded.
std::int32_t SettingsPanel = 0;

namespace {

// Handles of the two tab pages, valid from WindowMenu until WINDOW_EXIT_F. The tables sit on these
// pages, so table calls need these handles and not SettingsPanel.
int Axe1Panel = 0;
int Axe2Panel = 0;
// Window count when the dialog was opened; WINDOW_EXIT_F compares against it to see whether the
// count was changed.
std::int32_t WindowsNAtOpen = 1;
int CopySourceWindow = 0; // 0-based: the window named on the copy button

constexpr int WindowPanelNumber = WINDOWSET;
// One constant serves both tables because they have the same control number on their own pages.
// The assertion below stops the build if the resource file ever breaks that.
constexpr int TableCtrl = WINDOWSET_MAINAXIS_TABLE; // on each tab page
static_assert(WINDOWSET_RIGHTAXIS_TABLE == TableCtrl);
constexpr int AxesTab = WINDOWSET_AXES;
constexpr int CopyButton = WINDOWSET_COPY;
constexpr int FreeMemoryText = WINDOWSET_FREEMEM;
constexpr int PreLookCtrl = WINDOWSET_PRELOOK;
constexpr int CursorColorCtrl = WINDOWSET_CURSORCOLOR;
constexpr int CursorTypeCtrl = WINDOWSET_CURSORTYPE;
constexpr int TargetCtrl = WINDOWSET_TARGET;
// Highest division count offered; 0 stands for automatic. TakeRingCell stores the item in a
// std::uint8_t, so this limit has to stay at 255 or below.
constexpr int MaxDivisions = 50;

// A control of the dialog and the value it edits.
struct IntField {
    int control;
    // Points at the live setting, not at a working copy, so a value read from the dialog is in
    // force at once and there is nothing to roll back.
    std::int32_t* value;
};

// The simple controls in the order they are read.
const IntField SimpleFields[] = {
    {WINDOWSET_WINDOWSN, &WindowSetting.windows_n},
    {WINDOWSET_LEGEND, &WindowSetting.show_legend},
    {WINDOWSET_YDIGITS, &WindowSetting.y_label_digits},
    {WINDOWSET_XDIGITS, &WindowSetting.x_label_digits},
    {WINDOWSET_CURSORCOLOR, &WindowSetting.cursors_color},
    {WINDOWSET_SHOWATWRITE, &WindowSetting.show_at_write},
    {WINDOWSET_XDIVN, &WindowSetting.x_div_n},
    {WINDOWSET_TARGET, &WindowSetting.cursor_target},
    {WINDOWSET_CURSORTYPE, &WindowSetting.cursor_type},
    {WINDOWSET_CHANCOLOR, &WindowSetting.cursor_chan_color},
    {WINDOWSET_ZOOMTYPE, &ZoomType},
    {WINDOWSET_LASTXAXE, &WindowLastXAxe},
    {WINDOWSET_NAMERIGHT, &WindowNameRight},
    {WINDOWSET_PRELOOK, &PreLookSizeMb},
    {WINDOWSET_AXEYLEFT, &AxeYLeft},
    {WINDOWSET_SHOWMS, &ShowTimeMs},
};
// Kept out of SimpleFields because its setting is a std::uint8_t, which a std::int32_t pointer
// cannot address.
constexpr int NoSerialCtrl = WINDOWSET_NOSERIAL;

// Names are stored in code page 1251 while the table cells take UTF-8, so stored text passes
// through here on its way to the screen and through StoreText on its way back.
std::string Utf8(const char* cp1251) { return text::Cp1251ToUtf8(cp1251); }

// Stores a typed UTF-8 text into a code-page field, cut to fit.
void StoreText(char* field, std::size_t size, const std::string& utf8)
{
    // Converting before cutting matters: code page 1251 uses one byte per character, so the cut
    // cannot split a letter. Ten Cyrillic letters are 20 bytes in UTF-8 but 10 here; a field of 8
    // bytes keeps 7 of them and the terminator.
    const std::string cp = text::Utf8ToCp1251(utf8);
    // One byte is held back for the terminator. The size must be at least 1, or the unsigned
    // subtraction would wrap round.
    const std::size_t n = std::min(cp.size(), size - 1);
    std::memcpy(field, cp.data(), n);
    field[n] = '\0';
}

std::string OnOffText(int on) { return Msg(on ? Window1String : Window2String); }

std::string DivisionsText(int item)
{
    // 0 and values outside 1..50 are shown as the automatic item. A stored 12 gives "12"; a stored
    // 0 or 60 gives "Auto" in English.
    if (item <= 0 || item > MaxDivisions) return Msg(Window10String);
    char text[8];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(item));
    return text;
}

// A ring column shows the item's text; a typed text selects the item of
// that text. -1 when no item has it.
int ItemOfText(const std::string& typed, int column)
{
    // Columns 7, 8 and 9 are log scale, grid and divisions in both tables, so one lookup serves
    // both. The comparison uses the current language, the same one the cells were filled in.
    switch (column) {
    case 7:
        for (int i = 0; i < 2; ++i)
            if (typed == Msg(Window8String, i)) return i;
        return -1;
    case 8:
        for (int i = 0; i < 3; ++i)
            if (typed == Msg(Window9String, i)) return i;
        return -1;
    case 9:
        // Starts at 0 so that the automatic text is found as item 0. "Auto" returns 0, "12"
        // returns 12, and "51" matches nothing and returns -1.
        for (int i = 0; i <= MaxDivisions; ++i)
            if (typed == DivisionsText(i)) return i;
        return -1;
    default: return -1;
    }
}

void SetCell(int panel, Point cell, const std::string& text) { SetTableCellVal(panel, TableCtrl, cell, text.c_str()); }
void SetCell(int panel, Point cell, double value) { SetTableCellVal(panel, TableCtrl, cell, value); }
// The window's number is a whole number: no decimals.
void SetNumberCell(int panel, int row)
{
    SetTableColumnAttribute(panel, TableCtrl, 1, ATTR_PRECISION, 0);
    SetCell(panel, MakePoint(1, row), static_cast<double>(row));
}

void FillMainRow(int w)
{
    const WindowSettingStr& s = WindowSetting;
    // Table rows count from 1 and the setting arrays from 0, so window 0 is in row 1.
    const int row = w + 1;
    SetNumberCell(Axe1Panel, row);
    SetCell(Axe1Panel, MakePoint(2, row), Utf8(s.window_name[w]));
    SetCell(Axe1Panel, MakePoint(3, row), Utf8(s.y_name[w]));
    SetCell(Axe1Panel, MakePoint(4, row), OnOffText(s.autoscale[w]));
    SetCell(Axe1Panel, MakePoint(5, row), s.y_max[w]);
    SetCell(Axe1Panel, MakePoint(6, row), s.y_min[w]);
    // The stored value is used directly as an item index, so log_scale has to be 0 or 1 and, in
    // the next line, grid has to be 0 to 2.
    SetCell(Axe1Panel, MakePoint(7, row), Msg(Window8String, s.log_scale[w]));
    SetCell(Axe1Panel, MakePoint(8, row), Msg(Window9String, s.grid[w]));
    SetCell(Axe1Panel, MakePoint(9, row), DivisionsText(s.divisions[w]));
    // The two colour cells carry no text; their background is the value shown. PickColour repaints
    // the same attribute after a choice.
    SetTableCellAttribute(Axe1Panel, TableCtrl, MakePoint(10, row), ATTR_CELL_BGCOLOR, s.grid_colors[w]);
    SetTableCellAttribute(Axe1Panel, TableCtrl, MakePoint(11, row), ATTR_CELL_BGCOLOR, s.back_color[w]);
}

void FillRightRow(int w)
{
    const WindowSettingStr& s = WindowSetting;
    const int row = w + 1;
    SetNumberCell(Axe2Panel, row);
    SetCell(Axe2Panel, MakePoint(2, row), Msg(Window8String, s.right_axis_on[w]));
    SetCell(Axe2Panel, MakePoint(3, row), Utf8(s.right_y_name[w]));
    SetCell(Axe2Panel, MakePoint(4, row), OnOffText(s.right_autoscale[w]));
    SetCell(Axe2Panel, MakePoint(5, row), s.right_y_max[w]);
    SetCell(Axe2Panel, MakePoint(6, row), s.right_y_min[w]);
    SetCell(Axe2Panel, MakePoint(7, row), Msg(Window8String, s.right_log_scale[w]));
    SetCell(Axe2Panel, MakePoint(8, row), Msg(Window9String, s.right_grid[w]));
    SetCell(Axe2Panel, MakePoint(9, row), DivisionsText(s.right_divisions[w]));
}

void ShowCopySource(int row)
{
    // Rows outside the window range, such as a header row, leave the previous source and its label
    // in place. This keeps CopySourceWindow a valid array index for WINDOW_COPY_F.
    if (row < 1 || row > MaxGraphWindows) return;
    CopySourceWindow = row - 1;
    char label[160];
    std::snprintf(label, sizeof label, Msg(Window3String), static_cast<unsigned>(row));
    SetCtrlAttribute(SettingsPanel, CopyButton, ATTR_LABEL_TEXT, label);
}

// Colour dialog for one colour member; the cell shows the new colour.
void PickColour(int panel, Point cell, std::int32_t* colour)
{
    int chosen = *colour;
    const std::string title = ConvertRussian(LanguageCOLOR[0].ru, LanguageCOLOR[0].en);
    // A result other than 1 means no colour was chosen, and both the setting and the cell stay as
    // they were.
    if (ColorSelectPopup(title.c_str(), *colour, &chosen) != 1) return;
    *colour = chosen;
    SetTableCellAttribute(panel, TableCtrl, cell, ATTR_CELL_BGCOLOR, chosen);
}

// A ring column's commit: the item of the typed text, or the old text back.
bool TakeRingCell(int panel, Point cell, std::uint8_t* member)
{
    std::string typed;
    GetTableCellVal(panel, TableCtrl, cell, &typed);
    // An unknown text gives -1 and leaves the member alone. The cell is not restored here: the
    // commit functions refill the row afterwards, which puts the old item's text back.
    const int item = ItemOfText(typed, cell.x);
    if (item >= 0) *member = static_cast<std::uint8_t>(item);
    return item >= 0;
}

void CommitMainCell(int panel, int row, int column)
{
    WindowSettingStr& s = WindowSetting;
    // No range check here: TableEvent has already limited the row to 1..MaxGraphWindows, so w is a
    // valid index.
    const int w = row - 1;
    const Point cell = MakePoint(column, row);
    std::string text;
    switch (column) {
    case 2:
        GetTableCellVal(panel, TableCtrl, cell, &text);
        StoreText(s.window_name[w], sizeof s.window_name[w], text);
        break;
    case 3:
        GetTableCellVal(panel, TableCtrl, cell, &text);
        StoreText(s.y_name[w], sizeof s.y_name[w], text);
        break;
    case 4:
        // The cell's text is not read; a commit simply flips the setting. The flip relies on the
        // stored value being 0 or 1, and the new text is then written to the cell.
        s.autoscale[w] ^= 1;
        SetCell(panel, cell, OnOffText(s.autoscale[w]));
        break;
    case 5: GetTableCellVal(panel, TableCtrl, cell, &s.y_max[w]); break;
    case 6: GetTableCellVal(panel, TableCtrl, cell, &s.y_min[w]); break;
    case 7: TakeRingCell(panel, cell, &s.log_scale[w]); break;
    case 8: TakeRingCell(panel, cell, &s.grid[w]); break;
    case 9: TakeRingCell(panel, cell, &s.divisions[w]); break;
    case 10: PickColour(panel, cell, &s.grid_colors[w]); break;
    case 11: PickColour(panel, cell, &s.back_color[w]); break;
    default: break;
    }
    if (column >= 7 && column <= 9) FillMainRow(w); // an unknown text goes back to the item
}

void CommitRightCell(int panel, int row, int column)
{
    WindowSettingStr& s = WindowSetting;
    const int w = row - 1;
    const Point cell = MakePoint(column, row);
    std::string text;
    switch (column) {
    case 2:
        GetTableCellVal(panel, TableCtrl, cell, &text);
        // ItemOfText knows only columns 7 to 9, so the on/off switch in column 2 is matched here.
        // A text that matches neither item changes nothing.
        for (int i = 0; i < 2; ++i)
            if (text == Msg(Window8String, i)) s.right_axis_on[w] = static_cast<std::uint8_t>(i);
        break;
    case 3:
        GetTableCellVal(panel, TableCtrl, cell, &text);
        StoreText(s.right_y_name[w], sizeof s.right_y_name[w], text);
        break;
    case 4:
        s.right_autoscale[w] ^= 1;
        SetCell(panel, cell, OnOffText(s.right_autoscale[w]));
        break;
    case 5: GetTableCellVal(panel, TableCtrl, cell, &s.right_y_max[w]); break;
    case 6: GetTableCellVal(panel, TableCtrl, cell, &s.right_y_min[w]); break;
    case 7: TakeRingCell(panel, cell, &s.right_log_scale[w]); break;
    case 8: TakeRingCell(panel, cell, &s.right_grid[w]); break;
    case 9: TakeRingCell(panel, cell, &s.right_divisions[w]); break;
    default: break;
    }
    // Column 2 is included because it is matched by text as well; refilling the row brings back
    // the stored item after an unknown text.
    if (column == 2 || (column >= 7 && column <= 9)) FillRightRow(w);
}

using CommitFn = void (*)(int panel, int row, int column);

// Shared by both tables; commit is the part that differs. On a commit the row comes from the event
// itself. On other events it is taken from the active cell, so merely moving through a table
// changes which window the copy button names.
int TableEvent(int panel, int control, int event, int row, int column, CommitFn commit)
{
    Point active{0, 0};
    if (event == EVENT_COMMIT)
        ShowCopySource(row);
    else if (GetActiveTableCell(panel, control, &active) >= 0)
        ShowCopySource(active.y);
    // Filters out other events and header cells before the row is used as an index. For example,
    // row 0 would become window -1 in the commit functions.
    if (event != EVENT_COMMIT || row < 1 || column < 1 || row > MaxGraphWindows) return 0;
    commit(panel, row, column);
    // A commit may have flipped autoscale, which decides whether the limit cells of that row are
    // dimmed.
    UpdateWindowDimming();
    return 0;
}

// Copies colours, limits, autoscale, grid, divisions, log scale and the right axis switch. The
// window name and both Y axis names are left out, so windows keep their own titles. A new
// per-window setting has to be added here by hand to be copied.
void CopyWindowSettings(int from, int to)
{
    WindowSettingStr& s = WindowSetting;
    s.grid_colors[to] = s.grid_colors[from];
    s.back_color[to] = s.back_color[from];
    s.y_max[to] = s.y_max[from];
    s.y_min[to] = s.y_min[from];
    s.autoscale[to] = s.autoscale[from];
    s.grid[to] = s.grid[from];
    s.divisions[to] = s.divisions[from];
    s.log_scale[to] = s.log_scale[from];
    s.right_y_max[to] = s.right_y_max[from];
    s.right_y_min[to] = s.right_y_min[from];
    s.right_autoscale[to] = s.right_autoscale[from];
    s.right_grid[to] = s.right_grid[from];
    s.right_divisions[to] = s.right_divisions[from];
    s.right_log_scale[to] = s.right_log_scale[from];
    s.right_axis_on[to] = s.right_axis_on[from];
}

// Reads the whole group of simple controls, whichever one sent the event, and then updates the
// dimming, since the cursor colour control depends on one of them.
int CommitThenDim(int event)
{
    if (event != EVENT_COMMIT) return 0;
    GetWindowParm();
    UpdateWindowDimming();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------

void GetWindowParm()
{
    for (const IntField& f : SimpleFields) {
        // Starting from the current value means that a read which leaves v untouched writes the
        // old setting back instead of an undefined number.
        int v = *f.value;
        GetCtrlVal(SettingsPanel, f.control, &v);
        *f.value = v;
    }
    int no_serial = WindowSetting.no_serial_in_name;
    GetCtrlVal(SettingsPanel, NoSerialCtrl, &no_serial);
    WindowSetting.no_serial_in_name = static_cast<std::uint8_t>(no_serial);
}

void SetWindowParm()
{
    // The limit has to be in place before the values are written, because the size read back
    // further down depends on it.
    SetCtrlAttribute(SettingsPanel, PreLookCtrl, ATTR_MAX_VALUE, static_cast<double>(FreeRamMb));
    for (const IntField& f : SimpleFields) SetCtrlVal(SettingsPanel, f.control, static_cast<int>(*f.value));
    SetCtrlVal(SettingsPanel, NoSerialCtrl, static_cast<int>(WindowSetting.no_serial_in_name));
    // A stored size above the free memory comes back lowered to it.
    int prelook = PreLookSizeMb;
    GetCtrlVal(SettingsPanel, PreLookCtrl, &prelook);
    PreLookSizeMb = prelook;
    char text[256];
    // Comes after the size was read back, since the text works out its seconds from PreLookSizeMb.
    MakeFreeMemoryText(text, sizeof text);
    SetCtrlVal(SettingsPanel, FreeMemoryText, text);
}

void MakeFreeMemoryText(char* text, std::size_t size)
{
    std::snprintf(text, size, Msg(Window6String), static_cast<unsigned>(FreeRamMb));
    // A zero stream would be a division by zero, so the text then stops after the free memory.
    if (DataStream != 0.0) {
        const std::size_t used = std::strlen(text);
        // Megabytes are turned into bytes and divided by the bytes per second: a buffer of 100 MB
        // at a DataStream of 1048576 gives 100.00 seconds.
        const double seconds = static_cast<double>(PreLookSizeMb) * 1024.0 * 1024.0 / DataStream;
        // Appends behind the first part. snprintf has terminated that part within size, so at
        // least one byte remains for this call.
        std::snprintf(text + used, size - used, Msg(Window7String), seconds);
    }
}

void FillAxeTables()
{
    for (int panel : {Axe1Panel, Axe2Panel}) {
        int rows = 0;
        GetNumTableRows(panel, TableCtrl, &rows);
        // Removes the rows from the first to the last, so that filling again does not add a second
        // set below the old one.
        if (rows > 0) DeleteTableRows(panel, TableCtrl, 1, -1);
    }
    // All eight rows, whatever the number of windows: later windows can be
    // set up ahead.
    for (int w = 0; w < MaxGraphWindows; ++w) {
        // Position -1 appends, so the new row is number w + 1, exactly the row FillMainRow writes.
        // The row has to exist before it is filled.
        InsertTableRows(Axe1Panel, TableCtrl, -1, 1, VAL_CELL_STRING);
        FillMainRow(w);
        InsertTableRows(Axe2Panel, TableCtrl, -1, 1, VAL_CELL_STRING);
        FillRightRow(w);
    }
}

void UpdateWindowDimming()
{
    const WindowSettingStr& s = WindowSetting;
    for (int w = 0; w < MaxGraphWindows; ++w) {
        for (int column : {5, 6}) {
            // The limits in columns 5 and 6 are dimmed while autoscale is on. Their values stay
            // stored and can be edited again once it is switched off.
            SetTableCellAttribute(Axe1Panel, TableCtrl, MakePoint(column, w + 1), ATTR_CELL_DIMMED, s.autoscale[w] != 0);
            SetTableCellAttribute(Axe2Panel, TableCtrl, MakePoint(column, w + 1), ATTR_CELL_DIMMED,
                                  s.right_autoscale[w] != 0);
        }
    }
    // The cursor takes the channel's colour when this option is set, so a separate cursor colour
    // would have no effect.
    SetCtrlAttribute(SettingsPanel, CursorColorCtrl, ATTR_DIMMED, s.cursor_chan_color != 0 ? 1 : 0);
}

void WindowMenu(int, int, void*, int)
{
    WindowsNAtOpen = WindowSetting.windows_n;
    const int panel = LoadPanel(0, "velmora.uir", WindowPanelNumber);
    // A failed load returns before SettingsPanel or the page handles are changed.
    if (panel < 0) return;
    SettingsPanel = panel;
    GetPanelHandleFromTabPage(panel, AxesTab, WINDOWSET_MAINAXIS, &Axe1Panel);
    GetPanelHandleFromTabPage(panel, AxesTab, WINDOWSET_RIGHTAXIS, &Axe2Panel);
    SetPanelLanguage(panel, LanguageWINDOW);
    SetPanelLanguage(Axe1Panel, LanguageAxe1Panel);
    SetPanelLanguage(Axe2Panel, LanguageAxe2Panel);
    // Matches the button text just set from LanguageWINDOW, which names window 1. The two have to
    // be reset together.
    CopySourceWindow = 0;
    FillAxeTables();
    // Both lists have to be filled before SetWindowParm, which selects their items by value.
    for (int i = 0; i < 3; ++i) InsertListItem(panel, CursorTypeCtrl, -1, CursorTypeNames[i], i);
    for (int i = 0; i < 25; ++i) InsertListItem(panel, TargetCtrl, -1, CursorTargetNames[i], i);
    // The byte count goes past 4 GiB on any machine of today: only the
    // megabytes fit 32 bits.
    const std::uint64_t available = os::AvailablePhysicalMemory().value_or(0);
    // With 8 GiB available, 8192 MB times 0.9 gives 7372 after the fraction is dropped. The upper
    // bound keeps the conversion to 32 bits defined, and an unknown amount counts as 0.
    FreeRamMb = static_cast<std::uint32_t>(std::min(static_cast<double>(available) * 0.9 / 1048576.0, 4294967295.0));
    SetWindowParm();
    UpdateWindowDimming();
    if (WindowCalls.maximize_window) WindowCalls.maximize_window(panel);
    InstallPopup(panel);
}

// For a commit, the two event values are the row and the column of the cell.
int AXE1_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    return TableEvent(panel, control, event, eventData1, eventData2, CommitMainCell);
}

int AXE2_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    return TableEvent(panel, control, event, eventData1, eventData2, CommitRightCell);
}

// This handler and the three after it do the same work, because the read covers the simple
// controls as a group.
int SCALE2_ENABLE_F(int, int, int event, void*, int, int) { return CommitThenDim(event); }
int AUTOSCALE_RIGHT_F(int, int, int event, void*, int, int) { return CommitThenDim(event); }
int AUTOSCALE_LEFT_F(int, int, int event, void*, int, int) { return CommitThenDim(event); }
int SHOW_AT_WRITE_F(int, int, int event, void*, int, int) { return CommitThenDim(event); }

int WINDOW_BUF_SIZE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The typed size goes into PreLookSizeMb first; writing it back then applies the memory limit
    // and renews the text with the seconds. In the reverse order the old size would overwrite the
    // typed one.
    GetWindowParm();
    SetWindowParm();
    return 0;
}

int WINDOW_COPY_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (ConfirmPopup(Msg(Adc8String), Msg(Window4String)) != 1) return 0;
    const int from = CopySourceWindow;
    // Covers windows beyond the number now on screen too, so they have the same settings when the
    // count is raised later.
    for (int w = 0; w < MaxGraphWindows; ++w) {
        if (w == from) continue;
        CopyWindowSettings(from, w);
        FillMainRow(w);
        FillRightRow(w);
    }
    UpdateWindowDimming();
    return 0;
}

int WINDOW_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Has to come before the panel is discarded, because it reads the controls. It also catches
    // values whose controls sent no commit to the handlers here.
    GetWindowParm();
    // Cleared only if the count differs from the one at opening: going from 4 to 6 clears it,
    // while closing with 4 again leaves it alone.
    if (WindowSetting.windows_n != WindowsNAtOpen) NotEqualWindows = 0;
    RemovePopup(0);
    DiscardPanel(SettingsPanel);
    SettingsPanel = 0;
    Axe1Panel = Axe2Panel = 0;
    // The graphs are rebuilt after the settings are read and the dialog is gone, so they are made
    // from the final values.
    if (WindowCalls.create_graphs) WindowCalls.create_graphs(1);
    // Puts the stored unit back into the main panel's control after the rebuild, so that the
    // control and x_units agree.
    SetCtrlVal(panelHandle, MAINPANEL_XUNITS, static_cast<int>(WindowSetting.x_units));
    if (WindowCalls.create_plugin_graph_panels) WindowCalls.create_plugin_graph_panels();
    return 0;
}
