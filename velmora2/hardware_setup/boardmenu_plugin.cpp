// The plug-in device page of the hardware-setup dialog.
#include "hardware_setup/boardmenu_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "velmora_uir.h"

// Shows the settings of the active plug-in row and writes the user's edits back. UpdatePluginPanel
// fills the page from two places: the tree row, which holds the source, the number of inputs and
// their channels, and the plug-in's own record, which holds limits, names and parameter values.
// Each handler first gets both through PageTarget, stores the edit and redraws what it touched.
// Changes of an input channel or a parameter also reload the plug-in through RecheckPlugin.
// PluginTabPanel must be set by ShowPluginPage first, or PageTarget turns the calls away.
const char* const Board25String[2] = {
    "Внимание. Выбранный канал %s не включен в настройках модуля. Для успешной работы не забудьте его включить.",
    "Warning. Selected channel %s doesn't switch on in ADC modules settings. Don't forget to switch it on;"};

// For the two tables, entries with 1 or 2 in the second place give the heading of that column
// instead of an attribute. The entry with -1 ends the list and must stay last.
const LanguageItemStr LanguageBoardPlugin[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Настройки плагина", "Plugin settings"},
    {PlSourceRing, ATTR_LABEL_TEXT, 9, "Модуль, подключенный к плагину", "Module, attached to plugin"},
    {PlMaxInputs, ATTR_LABEL_TEXT, 9, "Максимум каналов плагина", "Maximum channels for plugin"},
    {PlMinInputs, ATTR_LABEL_TEXT, 9, "Минимум каналов плагина", "Minimum channels for plugin"},
    {PlParamTable, ATTR_LABEL_TEXT, 9, "Параметры плагина", "Plugins parameters"},
    {PlParamTable, 1, 3, "Название параметра", "Parameter name"},
    {PlParamTable, 2, 3, "Значение параметра", "Parameter value"},
    {PlInputTable, ATTR_LABEL_TEXT, 9, "Назначение каналов", "Channel definition"},
    {PlInputTable, 1, 3, "Название канала", "Channel name"},
    {PlInputTable, 2, 3, "Канал АЦП", "ADC channel"},
    {BOARDPLUGIN_INPUTS, ATTR_LABEL_TEXT, 0, "Число входов плагина", "Number of plugin inputs"},
    {-1, 0, 0, "", ""},
};

std::int32_t PluginTabPanel = -1;

namespace {

const char* const BoardPlugin7String[2] = {"Отключен.", "Off"};
const char* const BoardPlugin8String[2] = {"Нет каналов АЦП", "No ADC channels"};
// Added to the name of a source channel that is switched off, so that the user sees it in the
// input table.
constexpr const char* OffSuffix = " (OFF)";
// Upper limit for the counts a plug-in reports; the loops over its names and values rely on it to
// stay within the tables.
constexpr int MaxTableRows = 32; // inputs, parameters and list items of a plug-in

int Row() { return HardwareActiveRow.load(); }

// The range is tested first, because a row outside 0 to DevicesN - 1 must not be used as an index.
bool IsPluginRow(int row) { return row >= 0 && row < DevicesN && DevicesTree[row].is_plugin != 0; }

// Reads a fixed-size text field that may fill its whole array without a closing zero; strnlen
// stops at the given size.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Plug-in texts are code page 1251.
template <std::size_t N>
std::string PluginText(const char (&text)[N])
{
    return text::Cp1251ToUtf8(std::string_view(text, strnlen(text, N)));
}

// The plug-in's counts, held to the sizes of its tables.
int MaxInputs(const PluginStr& p) { return std::clamp(p.max_nch, 0, MaxTableRows); }
// The upper bound is MaxInputs, not the raw limit, so the minimum cannot exceed the maximum: a
// plug-in reporting 6 as minimum and 4 as maximum gets 4 for both. The std::clamp calls on the
// input count need that order.
int MinInputs(const PluginStr& p) { return std::clamp(p.min_nch, 0, MaxInputs(p)); }
int Parameters(const PluginStr& p) { return std::clamp(p.parameters, 0, MaxTableRows); }
int ListItems(const PluginStr& p, int i) { return std::clamp(p.max_parameters_int[i], 0, MaxTableRows); }

// The source row of a plug-in row, -1 when it has none (a plug-in is never
// its own source).
int SourceOf(int row)
{
    const int s = DevicesTree[row].parent_row;
    return s >= 0 && s < DevicesN && s != row ? s : -1;
}

// Bounds the channel count by the size of the device tables, since callers use the result to check
// an index into them.
int SourceChannels(int source) { return std::clamp(DevicesTree[source].nch_max, 0, MaxDeviceChannels); }

// The channel is not checked here: the caller has to pass one below SourceChannels(source).
std::string SourceChannelItem(int source, int channel)
{
    const DeviceTreeStr& s = DevicesTree[source];
    std::string item = ChanNameText(s, channel);
    if (s.chan_on[channel] == 0) item += OffSuffix;
    return item;
}

// A row the plug-in can take its samples from: one that holds data, or a
// switched-on device that is no plug-in and no crate.
bool OfferedAsSource(int candidate, int row)
{
    if (candidate == row) return false;
    const DeviceTreeStr& d = DevicesTree[candidate];
    if (d.type_index <= 0 && !d.data_present) return false;
    // A row with data is accepted whatever its kind. CatalogueOf is reached only for a row without
    // data, whose type index is above 0 by the test before.
    return d.data_present || (!d.is_plugin && CatalogueOf(d).kind != KindCrate && d.used);
}

void ClearTable(int control)
{
    int rows = 0;
    GetNumTableRows(PluginTabPanel, control, &rows);
    if (rows > 0) DeleteTableRows(PluginTabPanel, control, 1, -1);
}

// Rows and columns count from 1, and the Point takes the column first.
void SetCell(int control, int r, int c, const std::string& text)
{
    SetTableCellVal(PluginTabPanel, control, MakePoint(c, r), text.c_str());
}

void DimInputRow(int r, bool dimmed)
{
    for (int c = 1; c <= 2; ++c)
        SetTableCellAttribute(PluginTabPanel, PlInputTable, MakePoint(c, r), ATTR_CELL_DIMMED, dimmed ? 1 : 0);
}

// Rebuilds the parameter table with one row per parameter. The value cell depends on the type: 0
// is an integer, 1 a floating-point number and 2 a list whose current item is shown on a button.
void FillParameters(const PluginStr& p)
{
    ClearTable(PlParamTable);
    const int n = Parameters(p);
    SetCtrlAttribute(PluginTabPanel, PlParamTable, ATTR_DIMMED, n == 0 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const int r = i + 1;
        InsertTableRows(PluginTabPanel, PlParamTable, -1, 1, VAL_CELL_STRING);
        SetCell(PlParamTable, r, 1, PluginText(p.parameters_names[i]));
        const Point cell = MakePoint(2, r);
        switch (p.parameters_type[i]) {
        case 0:
            // The row was inserted with string cells, so the cell has to become numeric before a
            // number is written to it.
            SetTableCellAttribute(PluginTabPanel, PlParamTable, cell, ATTR_CELL_TYPE, VAL_CELL_NUMERIC);
            SetTableCellVal(PluginTabPanel, PlParamTable, cell, p.value_parameters_int[i]);
            break;
        case 1:
            SetTableCellAttribute(PluginTabPanel, PlParamTable, cell, ATTR_CELL_TYPE, VAL_CELL_NUMERIC);
            SetTableCellVal(PluginTabPanel, PlParamTable, cell, p.value_parameters_dbl[i]);
            break;
        case 2: {
            SetTableCellAttribute(PluginTabPanel, PlParamTable, cell, ATTR_CELL_TYPE, VAL_CELL_BUTTON);
            const int items = ListItems(p, i);
            const int shown = p.value_parameters_int[i];
            // A stored index outside the list shows as an empty button instead of reading past the
            // names; the next click then starts at item 0.
            SetCell(PlParamTable, r, 2, shown >= 0 && shown < items ? PluginText(p.ring_names[i][shown]) : "");
            break;
        }
        default: break;
        }
    }
}

// Offers the possible sources. Each item carries its tree row as its value, because rows are
// skipped and the position in the list does not match the row; the first item, for no source,
// carries -1.
void FillSourceRing(int row)
{
    ClearListCtrl(PluginTabPanel, PlSourceRing);
    InsertListItem(PluginTabPanel, PlSourceRing, -1, Msg(BoardPlugin7String), -1);
    for (int r = 0; r < DevicesN; ++r) {
        if (!OfferedAsSource(r, row)) continue;
        const DeviceTreeStr& d = DevicesTree[r];
        const HardwareStr& h = CatalogueOf(d);
        const std::string label =
            Field(h.full_name, sizeof h.full_name) + " (" + RowText(d.serial) + ")";
        InsertListItem(PluginTabPanel, PlSourceRing, -1, label.c_str(), r);
    }
    int index = 0;
    // SourceOf returns -1 for no source, which is the value of the first item. A source that is no
    // longer offered is not found and also falls back to that item.
    if (GetIndexFromValue(PluginTabPanel, PlSourceRing, &index, SourceOf(row)) < 0) index = 0;
    SetCtrlIndex(PluginTabPanel, PlSourceRing, std::max(index, 0));
}

// Lists as many inputs as the plug-in can have, not just those in use, so that changing the number
// of inputs needs only a change of dimming.
void FillInputs(int row, const PluginStr& p)
{
    ClearTable(PlInputTable);
    const DeviceTreeStr& d = DevicesTree[row];
    const int source = SourceOf(row);
    const int inputs = PluginInputs(DevicesTree[row]);
    for (int s = 0; s < MaxInputs(p); ++s) {
        const int r = s + 1;
        InsertTableRows(PluginTabPanel, PlInputTable, -1, 1, VAL_CELL_STRING);
        SetCell(PlInputTable, r, 1, PluginText(p.channel_names[s]));
        if (source < 0) {
            SetCell(PlInputTable, r, 2, Msg(BoardPlugin8String));
        } else {
            const int channel = PluginInputChannel(d, s);
            // The stored channel may lie beyond the channels of the present source; the cell then
            // stays empty.
            SetCell(PlInputTable, r, 2,
                    channel >= 0 && channel < SourceChannels(source) ? SourceChannelItem(source, channel) : "");
        }
        // With 3 inputs in use out of 8, s runs from 0 to 7 and table rows 4 to 8 are dimmed.
        DimInputRow(r, s >= inputs);
    }
}

// After an edit of an input or a parameter: the plug-in is reloaded and
// checks the new set-up; the tree colour tells whether it took it.
void RecheckPlugin(int row)
{
    // The tree is checked before the reload so that the plug-in starts from checked settings, and
    // again afterwards in case the reload altered them. The colour comes last to show the final
    // state.
    CheckDeviceTreeVars();
    PluginInit(row);
    CheckDeviceTreeVars();
    ShowItemColor(row);
}

// The record and row of the page's plug-in; false while there is none.
bool PageTarget(int& row, PluginStr*& p)
{
    // The row is written even when the result is false, so callers must go by the result and not
    // by the row.
    row = Row();
    if (PluginTabPanel <= 0 || !IsPluginRow(row)) return false;
    p = PluginOfRow(row);
    return p != nullptr;
}

} // namespace

// The handle has to be stored before the update, which does nothing while it is 0 or below.
void ShowPluginPage(int page)
{
    PluginTabPanel = page;
    UpdatePluginPanel();
}

void UpdatePluginPanel()
{
    int row = -1;
    PluginStr* p = nullptr;
    if (!PageTarget(row, p)) return;
    DeviceTreeStr& d = DevicesTree[row];
    const int maxInputs = MaxInputs(*p), minInputs = MinInputs(*p);
    // Drawing the page also corrects the row: a stored count outside the plug-in's limits is
    // changed for good, so the later steps and the input table work with a valid one.
    PluginInputs(d) = std::clamp(PluginInputs(d), minInputs, maxInputs);
    SetCtrlVal(PluginTabPanel, PlMaxInputs, maxInputs);
    SetCtrlVal(PluginTabPanel, PlMinInputs, minInputs);
    // The limits are set before the value, so the control does not get a count that its previous
    // limits would exclude.
    SetCtrlAttribute(PluginTabPanel, PlInputs, ATTR_MIN_VALUE, static_cast<double>(minInputs));
    SetCtrlAttribute(PluginTabPanel, PlInputs, ATTR_MAX_VALUE, static_cast<double>(maxInputs));
    SetCtrlVal(PluginTabPanel, PlInputs, PluginInputs(d));
    FillParameters(*p);
    FillSourceRing(row);
    FillInputs(row, *p);
}

// Connects the plug-in to another source row or disconnects it. A new source also sets the inputs,
// switches the plug-in on and loads it again.
int PLUGIN_MODULES_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int row = -1;
    PluginStr* p = nullptr;
    if (!PageTarget(row, p)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    // Taken before parent_row is overwritten; the comparison below needs the previous source.
    const int old = SourceOf(row);
    int chosen = -1;
    GetCtrlVal(panel, control, &chosen);
    // The first item's -1, a row outside the tree and the plug-in's own row all end up as no
    // source.
    if (chosen < 0 || chosen >= DevicesN || chosen == row) chosen = -1;
    d.parent_row = chosen;
    // The source's serial number is kept in step with its row number: copied with a source, zeroed
    // without one.
    if (chosen < 0) std::memset(d.parent_serial, 0, sizeof d.parent_serial);
    else std::memcpy(d.parent_serial, DevicesTree[chosen].serial, sizeof d.parent_serial);
    // Choosing the same source again stops here, which keeps the input channels the user assigned
    // by hand.
    if (chosen == old) return 0;
    if (chosen >= 0) {
        // The inputs follow the source's enabled channels in frame order.
        const DeviceTreeStr& source = DevicesTree[chosen];
        // Stops at the shortest of the source's enabled channels, the plug-in's inputs and the
        // device limit. If the source's frame holds channels 2, 5 and 7, inputs 0, 1 and 2 get
        // them and further inputs keep what they had.
        for (int i = 0; i < source.nch && i < MaxInputs(*p) && i < MaxDeviceChannels; ++i)
            SetPluginInputChannel(d, i, source.kadr_chan[i]);
        d.used = 1;
        PluginInit(row);
        char text[PluginErrorTextBytes] = {};
        ExchangePluginDataInfo(row, text);
    }
    // The rate the plug-in takes from its new source, and with it the size
    // of the recording, show on the channel page at once.
    CheckDeviceTreeVars();
    UpdateRateMenu();
    ShowItemColor(row);
    UpdatePluginPanel();
    return 0;
}

// Handles a click in the channel column; row numbers start at 1, so the heading and the name
// column are ignored.
int PLUGIN_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_COMMIT || eventData1 < 1 || eventData2 != 2) return 0;
    int row = -1;
    PluginStr* p = nullptr;
    if (!PageTarget(row, p)) return 0;
    const int source = SourceOf(row);
    const int input = eventData1 - 1;
    if (source < 0 || input >= MaxInputs(*p)) return 0;
    const int channels = SourceChannels(source);
    // Without channels there is nothing to choose, and the remainder below would divide by zero.
    if (channels <= 0) return 0;
    // The click chooses the channel after the one shown.
    DeviceTreeStr& d = DevicesTree[row];
    const int shown = PluginInputChannel(d, input);
    // Steps round the source's channels: with 8 of them, 3 leads to 4 and 7 back to 0. A stored
    // channel outside the range starts again at 0.
    const int channel = shown >= 0 && shown < channels ? (shown + 1) % channels : 0;
    SetPluginInputChannel(d, input, channel);
    SetTableCellVal(panel, control, MakePoint(2, eventData1), SourceChannelItem(source, channel).c_str());
    // A switched-off channel is assigned all the same; the user is only told to switch it on.
    if (DevicesTree[source].chan_on[channel] == 0) {
        char text[512];
        std::snprintf(text, sizeof text, Msg(Board25String),
                      ChanNameText(DevicesTree[source], channel).c_str());
        MessagePopup(Msg(Block14String), text);
    }
    RecheckPlugin(row);
    return 0;
}

int PLUGIN_PARM_TABLE_F(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    if (event != EVENT_COMMIT || eventData1 < 1 || eventData2 != 2) return 0;
    int row = -1;
    PluginStr* p = nullptr;
    if (!PageTarget(row, p)) return 0;
    const int i = eventData1 - 1;
    // Parameters can be edited only while the plug-in has a source, and only in rows that belong
    // to a parameter.
    if (SourceOf(row) < 0 || i >= Parameters(*p)) return 0;
    const Point cell = MakePoint(2, eventData1);
    switch (p->parameters_type[i]) {
    case 0: {
        double typed = 0.0;
        GetTableCellVal(panel, control, cell, &typed);
        // The cell holds a floating-point number, so it is rounded to the nearest integer;
        // infinity and NaN become 0.
        double value = std::isfinite(typed) ? std::round(typed) : 0.0;
        const int lo = p->min_parameters_int[i], hi = p->max_parameters_int[i];
        // Limits apply only when the lower is below the upper; equal or reversed ones count as
        // none, which also keeps std::clamp within its precondition. With limits 1 and 10, an
        // entry of 12.6 rounds to 13 and is stored as 10.
        if (lo < hi) value = std::clamp(value, static_cast<double>(lo), static_cast<double>(hi));
        // Without limits the value could still exceed 32 bits, and converting such a number to an
        // integer is undefined, so it is held to the integer range first.
        value = std::clamp(value, -2147483648.0, 2147483647.0);
        p->value_parameters_int[i] = static_cast<std::int32_t>(value);
        SetTableCellVal(panel, control, cell, p->value_parameters_int[i]);
        break;
    }
    case 1: {
        double value = 0.0;
        GetTableCellVal(panel, control, cell, &value);
        const double lo = p->min_parameters_dbl[i], hi = p->max_parameters_dbl[i];
        if (lo < hi) value = std::clamp(value, lo, hi);
        p->value_parameters_dbl[i] = value;
        // Writes the stored value back, so an entry beyond the limits is seen to change to the
        // nearest limit.
        SetTableCellVal(panel, control, cell, value);
        break;
    }
    case 2: {
        // The click chooses the item after the one shown.
        const int items = ListItems(*p, i);
        if (items <= 0) return 0;
        const int shown = p->value_parameters_int[i];
        // Goes round the list: with 3 items, 2 is followed by 0, and an invalid index also leads
        // to 0.
        const int item = shown >= 0 && shown < items ? (shown + 1) % items : 0;
        p->value_parameters_int[i] = item;
        SetTableCellVal(panel, control, cell, PluginText(p->ring_names[i][item]).c_str());
        break;
    }
    // A parameter of another type cannot be edited, so the plug-in is not reloaded either.
    default: return 0;
    }
    RecheckPlugin(row);
    // Comes after the reload, so that the user hears of an error the new value caused.
    InformPluginError(row);
    return 0;
}

// Stores the number of inputs, held to the plug-in's limits, and dims the rows beyond it. Channels
// assigned to dimmed inputs are kept, so raising the number brings them back. The plug-in is not
// reloaded here.
int PL_NCH_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int row = -1;
    PluginStr* p = nullptr;
    if (!PageTarget(row, p)) return 0;
    int inputs = 0;
    GetCtrlVal(panel, control, &inputs);
    inputs = std::clamp(inputs, MinInputs(*p), MaxInputs(*p));
    PluginInputs(DevicesTree[row]) = inputs;
    for (int s = 0; s < MaxInputs(*p); ++s) DimInputRow(s + 1, s >= inputs);
    return 0;
}

// Links each handler to its name as text. The text is independent of the function's identifier, so
// renaming a function does not change the name it is registered under.
void BoardPluginRegisterCallbacks()
{
    RegisterCtrlCallback("PLUGIN_MODULES_F", PLUGIN_MODULES_F);
    RegisterCtrlCallback("PLUGIN_TABLE_F", PLUGIN_TABLE_F);
    RegisterCtrlCallback("PLUGIN_PARM_TABLE_F", PLUGIN_PARM_TABLE_F);
    RegisterCtrlCallback("PL_NCH_F", PL_NCH_F);
}
