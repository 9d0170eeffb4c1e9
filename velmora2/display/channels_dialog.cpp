// The channel settings dialog: every enabled channel of the devices in two
// tables ("Graph options", "Other options") that edit the device rows in
// place. The rows are backed up when the dialog opens; "Exit (discard
// changes)" puts the backup back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

// Runs the dialog by mapping table rows to a device row and channel through the shared Dialog
// state. ChannelGraphSetting makes the backup, gets the panel and page handles, then fills the
// filter ring and the tables, in that order, because the table fill depends on the handles and the
// filter. A cell commit arrives in CHAN_TABLE1 or CHAN_TABLE2_F, changes DevicesTree at once and
// redraws its row from the stored values. CloseDialog resets Dialog, so later cell commits are
// ignored, and then rebuilds the graphs.
const char* const Chan1String[2] = {"Окно %1u", "Window %1u"};
const char* const Chan2String[2] = {"Не выводить", "Do not show"};
const char* const Chan9String[2] = {"Показывать все каналы", "Show all channels"};
// The Russian pair comes first, then the English one; within a pair, 0 is left and 1 is right, as
// in chan_right_axis.
const char* const Chan10String[4] = {"Левая", "Правая", "Left", "Right"};
const char* const Kmx90ModeNames[6] = {"Частота", "Счет имп.", "Диаграмма", "Freq", "Pulse count", "Diagram"};

const LanguageItemStr LanguageCHANNELS[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Настройка отображения каналов", "Channels view settings"},
    {CHANSET_FILTER, ATTR_LABEL_TEXT, 0, "Фильтр каналов", "Channels filter"},
    {CHANSET_APPLY, ATTR_LABEL_TEXT, 0, "Применить", "Apply"},
    {CHANSET_SAVE, ATTR_LABEL_TEXT, 0, "Сохранить и выйти", "Save and exit"},
    {CHANSET_NOSAVE, ATTR_LABEL_TEXT, 0, "Выйти без сохранения", "Exit (discard changes)"},
    {CHANSET_TABS, CHANSET_GRAPH, 7, "Графические параметры", "Graph options"},
    {CHANSET_TABS, CHANSET_OTHER, 7, "Прочие параметры", "Other options"},
    {-1, 0, 0, nullptr, nullptr},
};

// The second number of an entry is the table column and has to agree with GraphColumn: 3 is "Axis
// Y" here and GAxisY there.
const LanguageItemStr LanguageCHANNELS_GRAPH[LanguagePanelTableSize] = {
    {CHANSET_GRAPH_TABLE, 1, 3, "Название", "Name"},
    {CHANSET_GRAPH_TABLE, 2, 3, "Окно", "Window"},
    {CHANSET_GRAPH_TABLE, 3, 3, "Ось Y", "Axis Y"},
    {CHANSET_GRAPH_TABLE, 4, 3, "Линия", "Line"},
    {CHANSET_GRAPH_TABLE, 5, 3, "Цвет", "Color"},
    {CHANSET_GRAPH_TABLE, 6, 3, "Модуль", "Module"},
    {CHANSET_GRAPH_TABLE, 7, 3, "Крейт", "Crate"},
    {-1, 0, 0, nullptr, nullptr},
};

// The column numbers follow OtherColumn in the same way: 6 is "High threshold" and OHigh.
const LanguageItemStr LanguageCHANNELS_OTHER[LanguagePanelTableSize] = {
    {CHANSET_OTHER_TABLE, 1, 3, "Название", "Name"},
    {CHANSET_OTHER_TABLE, 2, 3, "Формат", "Format"},
    {CHANSET_OTHER_TABLE, 3, 3, "Разрядов", "Precision"},
    {CHANSET_OTHER_TABLE, 4, 3, "Масштаб калибр.", "Scale calibr"},
    {CHANSET_OTHER_TABLE, 5, 3, "Смещение нуля", "Baseline shift"},
    {CHANSET_OTHER_TABLE, 6, 3, "Верхний порог", "High threshold"},
    {CHANSET_OTHER_TABLE, 7, 3, "Нижний порог", "Low threshold"},
    {CHANSET_OTHER_TABLE, 8, 3, "Модуль", "Module"},
    {CHANSET_OTHER_TABLE, 9, 3, "Крейт", "Crate"},
    {-1, 0, 0, nullptr, nullptr},
};

namespace {

constexpr int MaxDialogRows = 200;
constexpr int RecordBackground = 0xFFFF99; // rows of a device that holds data
// ChooseColour looks at the panel of an event and not at its number, so this value just has to be
// passed along with the popup's panel.
constexpr int ColourClosedEvent = 1000;    // the colour popup's close box
constexpr int MaxPrecision = 9;            // the cursor legends print one digit

// Columns of the "Graph options" table.
enum GraphColumn { GName = 1, GWindow, GAxisY, GLine, GColor, GModule, GCrate };
// Columns of the "Other options" table.
enum OtherColumn { OName = 1, OFormat, OPrecision, OScale, OShift, OHigh, OLow, OModule, OCrate };

// The open dialog (one at a time) and the channel each table row shows.
struct ChannelDialogState {
    // 0 means no dialog is open; the table callbacks and CloseDialog test this before touching a
    // row.
    int panel = 0;
    int graph_page = 0;
    int other_page = 0;
    bool filter_on = false;
    // A DevicesTree row, meaningful only while filter_on is set.
    int filter_row = 0;
    int rows = 0;
    // Table rows count from 1, so element 0 stays unused and the extra element gives row 200 its
    // place.
    int row_device[MaxDialogRows + 1] = {};
    int row_channel[MaxDialogRows + 1] = {};
};
ChannelDialogState Dialog;

// Channel kinds whose "Other options" cells mean something else.
bool IsKmx90(const DeviceTreeStr& d) { return CatalogueOf(d).type_code == TypeCodeKmx90; }
// Both type codes use the threshold cells, but just the Kmx90 one also changes the format items
// and blanks scale and shift.
bool HasThresholds(const DeviceTreeStr& d)
{
    const std::int32_t code = CatalogueOf(d).type_code;
    return code == TypeCodeKmx90 || code == TypeCodeKmx40;
}
bool IsCrate(const DeviceTreeStr& d) { return CatalogueOf(d).kind == KindCrate; }

// The family words of the frequency and two-channel crate modules.
std::int32_t& CountMode(DeviceTreeStr& d, int ch) { return d.chan_int_a[ch]; }
// Returning a reference lets the same helper serve the display in FillOtherRow and the assignment
// in CommitOtherCell.
double& ThresholdHigh(DeviceTreeStr& d, int ch) { return d.chan_real_a[ch]; }
double& ThresholdLow(DeviceTreeStr& d, int ch) { return d.chan_real_b[ch]; }

// The text comes from a fixed-size array; strnlen stops at its end even when no terminator is
// found there.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string ModuleText(const DeviceTreeStr& d)
{
    return Field(CatalogueOf(d).full_name, sizeof CatalogueOf(d).full_name) + " (" + RowText(d.serial) +
           ")";
}

// "Crate" text of a crate module that is not from a file; empty otherwise.
std::string CrateText(const DeviceTreeStr& d)
{
    if (CatalogueOf(d).kind != KindCrateModule || d.from_file) return {};
    // A parent row outside the current device rows yields an empty text, which the callers show as
    // a dimmed crate cell or leave out of the filter item.
    if (d.parent_row < 0 || d.parent_row >= std::min(DevicesN, MaxDevices)) return {};
    return ModuleText(DevicesTree[d.parent_row]);
}

std::string WindowItem(int index)
{
    // Index 0 and values out of range read as "Do not show"; 3 reads as "Window 3" if that many
    // windows exist.
    if (index <= 0 || index > MaxGraphWindows) return Msg(Chan2String);
    char text[32];
    std::snprintf(text, sizeof text, Msg(Chan1String), static_cast<unsigned>(index));
    return text;
}

// ---- Ring cells: a click steps to the next item ----------------------------

int WindowItems() { return MaxGraphWindows + 1; }
std::string AxisItem(int index) { return Msg(Chan10String, index == 1 ? 1 : 0); }
std::string StyleItem(int index) { return index >= 0 && index < 10 ? PlotStyleNames[index] : ""; }
std::string FormatItem(const DeviceTreeStr& d, int index)
{
    if (index < 0 || index > 2) return "";
    const int lang = Language == 1 ? 1 : 0;
    // Msg picks the language by itself, while FormatNames is indexed by hand: English item 2 is 1
    // * 3 + 2 = 5, "Calibration".
    return IsKmx90(d) ? Msg(Kmx90ModeNames, static_cast<std::size_t>(index)) : FormatNames[lang * 3 + index];
}

// With count 3 the values run 0, 1, 2, 0. A negative or too large stored value also goes to 0, so
// one click brings it back into range.
int Next(int value, int count) { return value >= 0 && value < count - 1 ? value + 1 : 0; }

// ---- Cells -------------------------------------------------------------------

// Each page holds its table as the same control.
constexpr int TableCtrl = CHANSET_GRAPH_TABLE;
// SetText, SetNumber and the reading helpers pass one control id for both pages, which works only
// while the two constants are equal.
static_assert(CHANSET_OTHER_TABLE == TableCtrl);

void SetText(int page, Point cell, const std::string& text) { SetTableCellVal(page, TableCtrl, cell, text.c_str()); }
void SetNumber(int page, Point cell, double value) { SetTableCellVal(page, TableCtrl, cell, value); }
void SetCellAttribute(int page, Point cell, int attribute, int value)
{
    SetTableCellAttribute(page, TableCtrl, cell, attribute, value);
}

void FillGraphRow(int r, const DeviceTreeStr& d, int ch)
{
    const int p = Dialog.graph_page;
    SetText(p, MakePoint(GName, r), ChanNameText(d, ch));
    SetText(p, MakePoint(GWindow, r), WindowItem(d.chan_window[ch]));
    SetText(p, MakePoint(GAxisY, r), AxisItem(d.chan_right_axis[ch]));
    SetText(p, MakePoint(GLine, r), StyleItem(d.chan_plot_style[ch]));
    // The colour is shown as the cell's background, which is why the tinting loop below has to
    // leave this column out.
    SetCellAttribute(p, MakePoint(GColor, r), ATTR_CELL_BGCOLOR, d.chan_color[ch]);
    SetText(p, MakePoint(GModule, r), ModuleText(d));
    const std::string crate = CrateText(d);
    SetText(p, MakePoint(GCrate, r), crate);
    // Set to 0 as well as 1, so redrawing a row gives the right state whatever the cell had
    // before.
    SetCellAttribute(p, MakePoint(GCrate, r), ATTR_CELL_DIMMED, crate.empty() ? 1 : 0);
    // A device without data keeps the plain look: no bold name and no tint.
    if (!d.data_present) return;
    SetCellAttribute(p, MakePoint(GName, r), ATTR_TEXT_BOLD, 1);
    for (int c = GName; c <= GModule; ++c)
        if (c != GColor) SetCellAttribute(p, MakePoint(c, r), ATTR_CELL_BGCOLOR, RecordBackground);
}

void FillOtherRow(int r, DeviceTreeStr& d, int ch)
{
    const int p = Dialog.other_page;
    const bool kmx90 = IsKmx90(d);
    const bool thresholds = HasThresholds(d);
    SetText(p, MakePoint(OName, r), ChanNameText(d, ch));
    // A Kmx90 channel shows its counting mode from chan_int_a here; its chan_format is neither
    // shown nor changed by this table.
    SetText(p, MakePoint(OFormat, r), FormatItem(d, kmx90 ? CountMode(d, ch) : d.chan_format[ch]));
    SetNumber(p, MakePoint(OPrecision, r), d.chan_precision[ch]);
    // The zeros are for display. A Kmx90 channel with a stored scale of 2.5 shows 0 and still
    // holds 2.5.
    SetNumber(p, MakePoint(OScale, r), kmx90 ? 0.0 : d.chan_scale[ch]);
    SetNumber(p, MakePoint(OShift, r), kmx90 ? 0.0 : d.chan_offset[ch]);
    SetNumber(p, MakePoint(OHigh, r), thresholds ? ThresholdHigh(d, ch) : 0.0);
    SetNumber(p, MakePoint(OLow, r), thresholds ? ThresholdLow(d, ch) : 0.0);
    for (int c : {OScale, OShift}) SetCellAttribute(p, MakePoint(c, r), ATTR_CELL_DIMMED, kmx90 ? 1 : 0);
    for (int c : {OHigh, OLow}) SetCellAttribute(p, MakePoint(c, r), ATTR_CELL_DIMMED, thresholds ? 0 : 1);
    SetText(p, MakePoint(OModule, r), ModuleText(d));
    const std::string crate = CrateText(d);
    SetText(p, MakePoint(OCrate, r), crate);
    SetCellAttribute(p, MakePoint(OCrate, r), ATTR_CELL_DIMMED, crate.empty() ? 1 : 0);
    if (!d.data_present) return;
    SetCellAttribute(p, MakePoint(OName, r), ATTR_TEXT_BOLD, 1);
    // The loop ends at OLow, so the module column stays untinted here, unlike in the graph table.
    for (int c = OName; c <= OLow; ++c) SetCellAttribute(p, MakePoint(c, r), ATTR_CELL_BGCOLOR, RecordBackground);
}

// Whether device row r has its channels listed.
bool Listed(int r)
{
    const DeviceTreeStr& d = DevicesTree[r];
    // A row that is no longer in use is still listed if it holds data. Crates are skipped; their
    // modules are listed as rows of their own.
    if (!(d.used || d.data_present) || IsCrate(d)) return false;
    return !Dialog.filter_on || r == Dialog.filter_row;
}

// Both tables afresh: one row per enabled channel in frame order. The
// tables hold at most 200 channels; further channels are not listed.
void FillTables()
{
    // Both tables are emptied from row 1 on before the count restarts, so that new table rows and
    // the entries of row_device and row_channel number alike.
    DeleteTableRows(Dialog.graph_page, TableCtrl, 1, -1);
    DeleteTableRows(Dialog.other_page, TableCtrl, 1, -1);
    Dialog.rows = 0;
    for (int r = 0; r < std::min(DevicesN, MaxDevices); ++r) {
        if (!Listed(r)) continue;
        DeviceTreeStr& d = DevicesTree[r];
        for (int i = 0; i < std::min(d.nch, MaxDeviceChannels) && Dialog.rows < MaxDialogRows; ++i) {
            const int ch = d.kadr_chan[i];
            // Frame entries outside the channel arrays or naming a switched-off channel are
            // skipped and take no table row.
            if (ch < 0 || ch >= MaxDeviceChannels || !d.chan_on[ch]) continue;
            // The increment comes first, so the first channel gets row 1. The loop condition lets
            // this reach 200 at most, the last element of the arrays.
            const int row = ++Dialog.rows;
            Dialog.row_device[row] = r;
            Dialog.row_channel[row] = ch;
            // A row is appended to both tables in the same pass, so row n shows the same channel
            // on either page and one mapping serves both.
            InsertTableRows(Dialog.graph_page, TableCtrl, -1, 1, VAL_CELL_STRING);
            InsertTableRows(Dialog.other_page, TableCtrl, -1, 1, VAL_CELL_STRING);
            FillGraphRow(row, d, ch);
            FillOtherRow(row, d, ch);
        }
    }
}

void FillFilterRing(int row)
{
    const int panel = Dialog.panel;
    ClearListCtrl(panel, CHANSET_FILTER);
    // The value -1 stands for no filter; the other items carry a device row.
    InsertListItem(panel, CHANSET_FILTER, -1, Msg(Chan9String), -1);
    bool row_listed = false;
    for (int r = 0; r < std::min(DevicesN, MaxDevices); ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // Stricter than Listed: a row that has data but is not in use appears in the tables
        // without having a filter item.
        if (!d.used || d.nch <= 0 || IsCrate(d)) continue;
        std::string text = ModuleText(d);
        if (const std::string crate = CrateText(d); !crate.empty()) text += ", " + crate;
        InsertListItem(panel, CHANSET_FILTER, -1, text.c_str(), r);
        row_listed = row_listed || r == row;
    }
    // The filter is set from the argument even if the ring has no item for that row. Opening for
    // row 3 then shows the channels of row 3 while the ring keeps its own selection.
    Dialog.filter_on = row != -1;
    Dialog.filter_row = row;
    if (Dialog.filter_on && row_listed) SetCtrlVal(panel, CHANSET_FILTER, row);
}

// With 12 rows filled, 1 to 12 pass; 0, negative numbers and 13 are refused before they can index
// row_device.
bool ValidTableRow(int row) { return row >= 1 && row <= Dialog.rows; }

// The name typed in either table, stored (at most 23 letters) and shown in both.
void TakeName(int page, int row)
{
    DeviceTreeStr& d = DevicesTree[Dialog.row_device[row]];
    const int ch = Dialog.row_channel[row];
    std::string typed;
    // Column 1 holds the name in both tables, so one position fits whichever page the name was
    // typed on.
    GetTableCellVal(page, TableCtrl, MakePoint(1, row), &typed);
    StoreRowText(d.chan_name[ch], typed);
    // The name is read back from the device row, so a shortened one appears in the tables as it
    // was kept.
    const std::string stored = RowText(d.chan_name[ch]);
    SetText(Dialog.graph_page, MakePoint(GName, row), stored);
    SetText(Dialog.other_page, MakePoint(OName, row), stored);
}

double CellNumber(int page, Point cell)
{
    double v = 0.0;
    GetTableCellVal(page, TableCtrl, cell, &v);
    return v;
}

// Any commit of the colour popup ends the choice.
int ChooseColour(int current)
{
    const int panel = LoadPanel(0, "velmora.uir", COLORPNL);
    // When the popup cannot be loaded the channel keeps its colour.
    if (panel < 0) return current;
    SetPanelLanguage(panel, LanguageCOLOR);
    SetCtrlVal(panel, COLORPNL_COLOR, current);
    SetActiveCtrl(panel, COLORPNL_COLOR);
    InstallPopup(panel);
    // Waits until an event names this popup; events of other panels are taken from the queue and
    // dropped. CHANS_COLOR_F and COLOR_F queue the events that end the wait.
    int event_panel = -1, control = -1;
    while (event_panel != panel) GetUserEvent(1, &event_panel, &control);
    int chosen = current;
    // The colour has to be read before the panel is discarded, and closing the popup therefore
    // returns the colour it was showing.
    GetCtrlVal(panel, COLORPNL_COLOR, &chosen);
    RemovePopup(0);
    DiscardPanel(panel);
    return chosen;
}

void CommitGraphCell(int row, int column)
{
    DeviceTreeStr& d = DevicesTree[Dialog.row_device[row]];
    const int ch = Dialog.row_channel[row];
    switch (column) {
    case GName: TakeName(Dialog.graph_page, row); return;
    // The count includes item 0, so clicking on from the last window reaches "Do not show" and
    // then "Window 1".
    case GWindow: d.chan_window[ch] = Next(d.chan_window[ch], WindowItems()); break;
    case GAxisY: d.chan_right_axis[ch] = Next(d.chan_right_axis[ch], 2); break;
    case GLine: d.chan_plot_style[ch] = Next(d.chan_plot_style[ch], 10); break;
    // This blocks until the popup ends, so the row is redrawn below with the colour already
    // stored.
    case GColor: d.chan_color[ch] = ChooseColour(d.chan_color[ch]); break;
    default: return; // module and crate only name the device
    }
    FillGraphRow(row, d, ch);
}

void CommitOtherCell(int row, int column)
{
    DeviceTreeStr& d = DevicesTree[Dialog.row_device[row]];
    const int ch = Dialog.row_channel[row];
    const int page = Dialog.other_page;
    // Reading is put off until a numeric case asks for it, as the name and format cells hold text
    // and not numbers.
    const auto value = [&] { return CellNumber(page, MakePoint(column, row)); };
    // Dimmed cells take no input, so the calibration of a frequency channel
    // and the thresholds of other channels are never written here.
    switch (column) {
    case OName: TakeName(page, row); return;
    case OFormat:
        // One column steps two different fields: the counting mode for a Kmx90 channel,
        // chan_format for the others. Both have three items.
        if (IsKmx90(d)) CountMode(d, ch) = Next(CountMode(d, ch), 3);
        else d.chan_format[ch] = Next(d.chan_format[ch], 3);
        break;
    // The fraction is cut off before the clamp: 4.7 gives 4, 12 gives 9 and -1 gives 0.
    case OPrecision: d.chan_precision[ch] = std::clamp(static_cast<int>(value()), 0, MaxPrecision); break;
    case OScale: d.chan_scale[ch] = value(); break;
    case OShift: d.chan_offset[ch] = value(); break;
    case OHigh: ThresholdHigh(d, ch) = value(); break;
    case OLow: ThresholdLow(d, ch) = value(); break;
    default: return;
    }
    // Redrawing from the device row replaces what was typed by what was stored, such as 9 after a
    // precision of 12.
    FillOtherRow(row, d, ch);
}

// The display settings the dialog edits, put back from the backup row. Only
// these: a run may go on while the dialog is open, and its counters in the
// same rows must not be turned back.
void RestoreChannelSettings(DeviceTreeStr& d, const DeviceTreeStr& saved)
{
    // Arrays are restored whole, including channels without a table row. A field that becomes
    // editable in the dialog must be added to this list, or discarding would leave its edits in
    // place.
    std::memcpy(d.chan_name, saved.chan_name, sizeof d.chan_name);
    std::memcpy(d.chan_window, saved.chan_window, sizeof d.chan_window);
    std::memcpy(d.chan_right_axis, saved.chan_right_axis, sizeof d.chan_right_axis);
    std::memcpy(d.chan_plot_style, saved.chan_plot_style, sizeof d.chan_plot_style);
    std::memcpy(d.chan_color, saved.chan_color, sizeof d.chan_color);
    std::memcpy(d.chan_format, saved.chan_format, sizeof d.chan_format);
    std::memcpy(d.chan_precision, saved.chan_precision, sizeof d.chan_precision);
    std::memcpy(d.chan_scale, saved.chan_scale, sizeof d.chan_scale);
    std::memcpy(d.chan_offset, saved.chan_offset, sizeof d.chan_offset);
    // These last three arrays hold the counting mode and the high and low thresholds.
    std::memcpy(d.chan_int_a, saved.chan_int_a, sizeof d.chan_int_a);
    std::memcpy(d.chan_real_a, saved.chan_real_a, sizeof d.chan_real_a);
    std::memcpy(d.chan_real_b, saved.chan_real_b, sizeof d.chan_real_b);
}

void CloseDialog(bool discard)
{
    // The handle is copied first because Dialog is reset before the work is finished.
    const int panel = Dialog.panel;
    if (panel <= 0) return;
    RemovePopup(0);
    DiscardPanel(panel);
    // From here on the panel is 0, so a table commit or a second close request returns without
    // effect.
    Dialog = ChannelDialogState{};
    if (discard)
        for (int r = 0; r < std::min(DevicesN, MaxDevices); ++r) RestoreChannelSettings(DevicesTree[r], DevicesTreeCopy[r]);
    // The graphs are rebuilt after a discard too, since "Apply" may already have drawn the
    // settings that were just put back.
    CreateGraphs(1);
    // The one-channel popup can be open underneath, as CHAN_ONE_CHAN_F starts this dialog from it,
    // and may show outdated values.
    ShowChanOneMenuValues();
}

} // namespace

int ChannelDialogPanel() { return Dialog.panel; }

void ChannelGraphSetting(int row)
{
    // 1. The backup for "Exit (discard changes)".
    const int n = std::clamp(DevicesN, 0, MaxDevices);
    // The copy is made before anything can be edited and keeps row numbers unchanged, so
    // CloseDialog can pair rows by index.
    std::copy_n(DevicesTree, n, DevicesTreeCopy);
    // 2. The panel and its pages.
    const int panel = LoadPanel(0, "velmora.uir", CHANSET);
    if (panel < 0) return;
    // Starting from a fresh state clears the filter and the row mapping of an earlier dialog
    // before the new handles are set.
    Dialog = ChannelDialogState{};
    Dialog.panel = panel;
    // The cell helpers address the tables through these page handles, so both must be known before
    // FillTables runs.
    GetPanelHandleFromTabPage(panel, CHANSET_TABS, CHANSET_GRAPH, &Dialog.graph_page);
    GetPanelHandleFromTabPage(panel, CHANSET_TABS, CHANSET_OTHER, &Dialog.other_page);
    SetPanelLanguage(panel, LanguageCHANNELS);
    SetPanelLanguage(Dialog.graph_page, LanguageCHANNELS_GRAPH);
    SetPanelLanguage(Dialog.other_page, LanguageCHANNELS_OTHER);
    // Precision is a whole number and shows no decimals; the calibration and threshold columns
    // below get six.
    SetTableColumnAttribute(Dialog.other_page, TableCtrl, OPrecision, ATTR_PRECISION, 0);
    for (int c : {OScale, OShift, OHigh, OLow})
        SetTableColumnAttribute(Dialog.other_page, TableCtrl, c, ATTR_PRECISION, 6);
    // 3, 4. The filter, on for one device row.
    FillFilterRing(row);
    // 5. The tables, and the dialog shown.
    FillTables();
    // The hook is optional; without it the dialog is shown at the size it was loaded with.
    if (WindowCalls.maximize_window) WindowCalls.maximize_window(panel);
    InstallPopup(panel);
}

void MENU_CHANS_F(int, int, void*, int) { ChannelGraphSetting(-1); }

int CHAN_FILTER_F(int panel, int control, int event, void*, int, int)
{
    // Comparing the panel also rejects events once the dialog is closed, when Dialog.panel is 0.
    if (event != EVENT_COMMIT || panel != Dialog.panel) return 0;
    int v = -1;
    GetCtrlVal(panel, control, &v);
    // The mask keeps the low 15 bits, so a ring value of 3 stays row 3. For -1 the old row is left
    // alone, as filter_on is switched off next.
    if (v != -1) Dialog.filter_row = v & 0x7FFF;
    Dialog.filter_on = v != -1;
    // Refilling loses no edits, because a committed cell is already in DevicesTree.
    FillTables();
    return 0;
}

// For a table event the last two arguments are the cell's row and column, both counted from 1.
int CHAN_TABLE1(int, int, int event, void*, int row, int column)
{
    if (event != EVENT_COMMIT || Dialog.panel <= 0 || !ValidTableRow(row) || column < 1) return 0;
    CommitGraphCell(row, column);
    return 0;
}

int CHAN_TABLE2_F(int, int, int event, void*, int row, int column)
{
    if (event != EVENT_COMMIT || Dialog.panel <= 0 || !ValidTableRow(row) || column < 1) return 0;
    CommitOtherCell(row, column);
    return 0;
}

int CHANNELS_APPLY_F(int, int, int event, void*, int, int)
{
    // The dialog stays open and the backup is not renewed, so a later discard also undoes settings
    // that were applied.
    if (event == EVENT_COMMIT) CreateGraphs(1);
    return 0;
}

int CHANNELS_EXIT_SAVE_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) CloseDialog(false);
    return 0;
}

int CHANNELS_EXIT_NO_SAVE_(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) CloseDialog(true);
    return 0;
}

int COLOR_F(int panel, int event, void*, int, int)
{
    // Our popups have no other way to end: the close box counts as a choice
    // of the colour shown.
    if (event == EVENT_CLOSE) QueueUserEvent(ColourClosedEvent, panel, 0);
    return 0;
}

int CHANS_COLOR_F(int panel, int control, int event, void*, int, int)
{
    // The commit ends the colour choice waiting in ChooseColour.
    if (event == EVENT_COMMIT) QueueUserEvent(EVENT_COMMIT, panel, control);
    return 0;
}

void ChannelsDialogRegisterLanguage()
{
    RegisterPanelLanguage(CHANSET, LanguageCHANNELS);
    // The pages are given by position, 0 and 1, whereas ChannelGraphSetting applies the same
    // tables to the handles of the open pages.
    RegisterPageLanguage(CHANSET, CHANSET_TABS, 0, LanguageCHANNELS_GRAPH);
    RegisterPageLanguage(CHANSET, CHANSET_TABS, 1, LanguageCHANNELS_OTHER);
}
