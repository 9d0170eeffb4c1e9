// The channel page of the hardware-setup dialog and the edits of its table.
// Ring cells of the table step to their next item on a click; "ON"/"OFF",
// "SHOW" and "CALIBR." cells act as buttons.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx40.h"
#include "drivers/kmx41.h"
#include "drivers/kmx90.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/boardmenu_preview.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "display/calibr_dialog.h"

namespace {

// Background of an on/off cell whose channel is on; OffColor is its counterpart, and OnOffCell
// applies both.
constexpr int OnColor = 0x00FF00;
constexpr int OffColor = 0xC0C0C0;
// Background of the "SHOW" cell while its channel is being previewed. The colour to go back to is
// not a constant: it is read from the table into ShowCellColor.
constexpr int StopColor = 0xFFFFFF;

// In these tables the first half is Russian and the second half repeats the same items in English.
// Both halves need the same length and order, because the row stores only the item's index: edge 1
// is "СПАД" or "FALLING".
const char* const EdgeStrings[4] = {"ФРОНТ", "СПАД", "RISING", "FALLING"};
const char* const Kmx90Modes[6] = {"Частота", "Счет имп.", "Имп.", "Freq", "Pulse count", "Pulse"};
const char* const Kmx40Modes[6] = {"AC+DC", "AC", "Изм.нуля", "AC+DC", "AC", "Zero"};
const char* const DigBitModes[10] = {"Не исп.", "Вход синхр.", "Синхр.канал1", "Синхр.канал2", "Внутр.синхр",
                                     "Not use", "Sync in",     "Ch1 sync",     "Ch2 sync",     "Int sync"};

// Gives the items in one language only, hence N / 2: the ten DigBitModes strings make a list of
// five.
template <std::size_t N>
std::vector<std::string> Items(const char* const (&table)[N])
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < N / 2; ++i) out.emplace_back(Msg(table, i));
    return out;
}

// Row, Dev and Code work on the row in HardwareActiveRow and do not check it, so it must hold a
// valid device row before any of them is used. UpdateChanTab sets it before filling a table.
int Row() { return HardwareActiveRow.load(); }
DeviceTreeStr& Dev() { return DevicesTree[Row()]; }
std::int32_t Code() { return CatalogueOf(Dev()).type_code; }

// The helpers take row, then column, both counted from 1, while MakePoint wants the column first.
void Cell(int r, int c, const std::string& text) { SetTableCellVal(ChanTabPanel, ChanTable, MakePoint(c, r), text.c_str()); }
void Cell(int r, int c, double value) { SetTableCellVal(ChanTabPanel, ChanTable, MakePoint(c, r), value); }
void CellColor(int r, int c, int color)
{
    SetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(c, r), ATTR_CELL_BGCOLOR, color);
}
void Dim(int r, int c, bool dimmed)
{
    SetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(c, r), ATTR_CELL_DIMMED, dimmed ? 1 : 0);
}
void DimCells(int r, int first, int last, bool dimmed)
{
    for (int c = first; c <= last; ++c) Dim(r, c, dimmed);
}
std::string CellText(int r, int c)
{
    std::string text;
    GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(c, r), &text);
    return text;
}
double CellNumber(int r, int c)
{
    double v = 0.0;
    GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(c, r), &v);
    return v;
}

// Ring cell: shows item `index` of `items` (empty outside).
void RingCell(int r, int c, const std::vector<std::string>& items, int index)
{
    Cell(r, c, index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)] : "");
}

// The item a click on a ring cell chooses: the one after the item shown.
int NextRingItem(int r, int c, const std::vector<std::string>& items)
{
    // With no items there is nothing to step to, and the remainder below would divide by zero.
    if (items.empty()) return 0;
    // The current item is found by its text, so the texts within one list must differ from each
    // other.
    const auto at = std::find(items.begin(), items.end(), CellText(r, c));
    const int shown = at == items.end() ? -1 : static_cast<int>(at - items.begin());
    // Wraps after the last item: with three items and the last one shown, (2 + 1) % 3 gives 0. A
    // blank or unknown cell counts as -1 and so also leads to item 0.
    const int next = (shown + 1) % static_cast<int>(items.size());
    RingCell(r, c, items, next);
    return next;
}

std::vector<std::string> CatalogueRanges(const DeviceTreeStr& d, int count)
{
    const HardwareStr& h = CatalogueOf(d);
    std::vector<std::string> out;
    // The length is limited to the size of the field, so a name that fills it without a
    // terminating NUL is not read past its end.
    for (int i = 0; i < std::min(count, MaxRanges); ++i)
        out.push_back(RangeNameText(std::string_view(h.range_names[i], strnlen(h.range_names[i], sizeof h.range_names[i]))));
    return out;
}

// Range names offered to channel `ch`: a KMX3 input pair partner offers only
// the voltage ranges.
std::vector<std::string> RangeItems(const DeviceTreeStr& d, int ch)
{
    const int n = CatalogueOf(d).ranges_n;
    // The list is cut at its end, so indexes 0 to 2 mean the same ranges for both halves of a
    // pair.
    if (CatalogueOf(d).type_code == TypeCodeKmx3 && ch >= 8) return CatalogueRanges(d, std::min(n, 3));
    return CatalogueRanges(d, n);
}

void OnOffCell(int r, int c, bool on)
{
    Cell(r, c, Msg(on ? Menu1String : Menu2String));
    CellColor(r, c, on ? OnColor : OffColor);
}

void ReadShowCellColor(int r, int showColumn)
{
    // Has to run right after row 1 is inserted, before a preview can recolour the cell.
    // RestoreShowCell puts this colour back later, on whichever row was previewed.
    if (r == 1) GetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(showColumn, 1), ATTR_CELL_BGCOLOR, &ShowCellColor);
}

// Must agree with the column that the edit functions pass to EditShow, otherwise RestoreShowCell
// would overwrite a different cell.
int ShowColumn() { return Code() == TypeCodeKmx90 || Code() == TypeCodeKmx40 ? 8 : 6; }

void SuffixAndNoFile(int suffixCtrl, int noFileCtrl)
{
    const DeviceTreeStr& d = Dev();
    SetCtrlVal(ChanTabPanel, suffixCtrl, RowText(d.file_suffix).c_str());
    SetCtrlVal(ChanTabPanel, noFileCtrl, static_cast<int>(d.no_disk));
    // The suffix is dimmed when the device writes no file, but its text stays in the row and is
    // still shown.
    SetCtrlAttribute(ChanTabPanel, suffixCtrl, ATTR_DIMMED, d.no_disk != 0 ? 1 : 0);
    InformPluginError(Row());
}

void ClearTable()
{
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    // Row 1 to -1 means through to the last row. The count is checked first because an empty table
    // has no row 1.
    if (rows > 0) DeleteTableRows(ChanTabPanel, ChanTable, 1, -1);
    SetCtrlAttribute(ChanTabPanel, ChanTable, ATTR_DIMMED, Dev().nch_max == 0 ? 1 : 0);
}

// The limit keeps the loops and the click handlers inside the per-channel arrays, whatever count
// the row holds.
int Channels() { return std::clamp(Dev().nch_max, 0, MaxDeviceChannels); }

void FillKmx41RateList()
{
    const DeviceTreeStr& d = Dev();
    const bool bridge = CatalogueOf(d).type_code == TypeCodeKmx41;
    SetCtrlAttribute(ChanTabPanel, Chan0Kmx41Rate, ATTR_VISIBLE, bridge ? 1 : 0);
    SetCtrlAttribute(ChanTabPanel, Chan0Rate, ATTR_VISIBLE, bridge ? 0 : 1);
    SetCtrlAttribute(ChanTabPanel, Chan0Unit, ATTR_VISIBLE, bridge ? 0 : 1);
    // For other modules the list is merely hidden, and the ordinary rate and unit controls take
    // its place.
    if (!bridge) return;
    ClearListCtrl(ChanTabPanel, Chan0Kmx41Rate);
    for (int i = 0; i < Kmx41FreqRows; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, Msg(Board8String), FreqKmx41[i].frequency, FreqKmx41[i].band);
        // Each item's value equals its position, so the stored rate index can select it directly.
        InsertListItem(ChanTabPanel, Chan0Kmx41Rate, -1, text, i);
    }
    SetCtrlIndex(ChanTabPanel, Chan0Kmx41Rate, std::clamp(rowf::BridgeFreqIndex(DevicesTree[Row()]), 0, 15));
}

// Shows the current page (0 or 1) of the tab control, hiding the other.
void ShowChannelPage(int page)
{
    // Pages 0 and 1 are the two layouts of the channel page, and 1 - page is the other one. The
    // wanted page is made visible before the other is hidden.
    SetTabPageAttribute(HardwarePanel, HwTab, page, ATTR_VISIBLE, 1);
    SetTabPageAttribute(HardwarePanel, HwTab, 1 - page, ATTR_VISIBLE, 0);
    int active = 0;
    GetActiveTabPage(HardwarePanel, HwTab, &active);
    // Switches tabs only if the user was on the page now hidden; someone on one of the later
    // device pages stays there.
    if (active == 1 - page) SetActiveTabPage(HardwarePanel, HwTab, page);
    // The cell helpers write to ChanTabPanel, so this must be updated before a table is filled.
    GetPanelHandleFromTabPage(HardwarePanel, HwTab, page, &ChanTabPanel);
}

void AllowInput(bool allowed)
{
    for (int ctrl = 2; ctrl <= 9; ++ctrl) SetCtrlAttribute(ChanTabPanel, ctrl, ATTR_ACCEPTS_INPUT, allowed ? 1 : 0);
}

} // namespace

// ---- The page -----------------------------------------------------------------------

int TabIndexOfDevicePage(int page)
{
    const std::int32_t code = GetActiveTreeId();
    const int chanPage = code == TypeCodeKmx90 || code == TypeCodeKmx40 ? 1 : 0;
    // Tabs 0 and 1 are both channel pages, so they share device page 0 and later pages move up by
    // one: device page 1 is tab 2. ActiveDevicePage does the reverse.
    return page <= 0 ? chanPage : page + 1;
}

int ActiveDevicePage()
{
    int raw = 0;
    GetActiveTabPage(HardwarePanel, HwTab, &raw);
    return raw <= 1 ? 0 : raw - 1;
}

void RefreshViewFormatRing(bool rebuild)
{
    if (rebuild) {
        ClearListCtrl(HardwarePanel, HwViewFormat);
        // The items go in blank because their texts come from the language table. They have to
        // exist before SetPanelLanguage can name them and before a value can be selected.
        for (int i = 0; i < 3; ++i) InsertListItem(HardwarePanel, HwViewFormat, -1, "", i);
        SetPanelLanguage(HardwarePanel, LanguageHardware);
        SetCtrlVal(HardwarePanel, HwViewFormat, AdcSetting.preview_mode);
    }
    const int row = GetActiveTreeRow();
    if (row < 0) return;
    const HardwareStr& h = CatalogueOf(DevicesTree[row]);
    const bool volts = h.kind == KindCrate || h.kind == KindCrateModule || h.kind == KindPciExpressBoard ||
                       h.kind == KindPlugin || h.type_code == TypeCodeRx910;
    int count = 0;
    GetNumListItems(HardwarePanel, HwViewFormat, &count);
    // Removes the first item for rows of these kinds. The count test stops a repeated call from
    // removing a second one, and only a rebuild brings the item back.
    if (volts && count == 3) DeleteListItem(HardwarePanel, HwViewFormat, 0, 1);
}

void UpdateChanTab()
{
    const std::int32_t code = GetActiveTreeId();
    if (code == TypeCodeKmx90 || code == TypeCodeKmx40) {
        ShowChannelPage(1);
        SetCtrlAttribute(HardwarePanel, HwViewFormat, ATTR_VISIBLE, code == TypeCodeKmx90 ? 0 : 1);
        SetPanelLanguage(ChanTabPanel, code == TypeCodeKmx90 ? HardwareTabChanKmx90 : HardwareTabChanKmx40);
    } else {
        ShowChannelPage(0);
        SetCtrlAttribute(HardwarePanel, HwViewFormat, ATTR_VISIBLE, 1);
        SetPanelLanguage(ChanTabPanel, HardwareTabChan);
    }
    // ClearTable can't be used here, since it looks at the device in the active row and there is
    // none.
    if (GetActiveTreeRow() < 0) {
        // No device: an empty, dimmed table.
        int rows = 0;
        GetNumTableRows(ChanTabPanel, ChanTable, &rows);
        if (rows > 0) DeleteTableRows(ChanTabPanel, ChanTable, 1, -1);
        SetCtrlAttribute(ChanTabPanel, ChanTable, ATTR_DIMMED, 1);
        return;
    }
    // Must come before the calls below, which reach the device through HardwareActiveRow.
    HardwareActiveRow = GetActiveTreeRow();
    AllowInput(Dev().from_file == 0);
    UpdatePreviewAxis();
    if (code == TypeCodeKmx90) FillKmx90ChanTable();
    else if (code == TypeCodeKmx40) FillKmx40ChanTable();
    else FillChanTable();
}

void FillChanTable()
{
    DeviceTreeStr& d = Dev();
    const std::int32_t code = Code();
    ClearTable();
    FillKmx41RateList();
    const int n = Channels();
    for (int ch = 0; ch < n; ++ch) {
        const int r = ch + 1;
        InsertTableRows(ChanTabPanel, ChanTable, -1, 1, VAL_CELL_STRING);
        ReadShowCellColor(r, 6);
        bool rowDimmed = false;
        if (code == TypeCodeKmx63) {
            const bool present = d.submodule_chan_on[std::min(ch, 15)] != 0;
            // Filling the table also changes the row: a channel whose submodule is absent is
            // switched off in the settings, not just dimmed.
            if (!present) d.chan_on[ch] = 0;
            // Two neighbouring channels share a submodule, so channels 4 and 5 both take their
            // range text from submodule 2.
            const int kind = d.submodules[std::min(ch / 2, 7)];
            Cell(r, 2, present && kind >= 0 && kind < M63Kinds ? Msg(M63RangesNames, static_cast<std::size_t>(kind)) : "");
            rowDimmed = !present;
        } else if (code == TypeCodePlugin) {
            Cell(r, 2, "");
        } else {
            RingCell(r, 2, RangeItems(d, ch), d.range[ch]);
            // Channel ch serves as the second half of the pair when channel ch - 8 has a
            // resistance range, index 3 or higher. With range[1] at 3, channel 9 in table row 10
            // is dimmed.
            if (code == TypeCodeKmx3 && ch >= 8 && d.range[ch - 8] > 2) rowDimmed = true;
        }
        Cell(r, 1, ChanNameText(d, ch));
        Cell(r, 3, d.chan_scale[ch]);
        Cell(r, 4, d.chan_offset[ch]);
        OnOffCell(r, 5, d.chan_on[ch] != 0);
        Cell(r, 6, Msg(Menu3String));
        Cell(r, 7, Msg(Menu4String));
        Dim(r, 6, d.chan_on[ch] == 0);
        Dim(r, 7, d.chan_on[ch] == 0);
        // Comes last so that it overrides the dimming set for single cells just above.
        if (rowDimmed) DimCells(r, 1, 7, true);
    }
    // With any reference wiring other than 0, which the options page calls double-wire, the last
    // channel's row is dimmed.
    if (code == TypeCodeKmx42 && n > 0) DimCells(n, 1, 7, rowf::RefSensorWiring(d) != 0);
    const bool plugin = d.is_plugin != 0;
    SetCtrlAttribute(ChanTabPanel, Chan0Rate, ATTR_CTRL_MODE, plugin ? VAL_INDICATOR : VAL_HOT);
    // Only name, scale, offset and the on/off cell stay undimmed for a plug-in; EditChanTable then
    // accepts just scale and offset.
    if (plugin)
        for (int r = 1; r <= n; ++r) {
            Dim(r, 2, true);
            Dim(r, 6, true);
            Dim(r, 7, true);
        }
    SuffixAndNoFile(Chan0Suffix, Chan0NoFile);
}

namespace {

// The rows both pages 1 share; `kmx90` adds the channel-present check and
// keeps the larger threshold in "Hi threshold".
void FillPage1Rows(bool kmx90)
{
    DeviceTreeStr& d = Dev();
    ClearTable();
    const int n = Channels();
    for (int ch = 0; ch < n; ++ch) {
        const int r = ch + 1;
        InsertTableRows(ChanTabPanel, ChanTable, -1, 1, VAL_CELL_STRING);
        ReadShowCellColor(r, 8);
        RingCell(r, 2, RangeItems(d, ch), d.range[ch]);
        const bool present = !kmx90 || d.submodule_chan_on[std::min(ch, 15)] != 0;
        if (!present) d.chan_on[ch] = 0;
        Cell(r, 1, ChanNameText(d, ch));
        // The swap is made in the row itself and before the two cells are written, so table and
        // settings agree on which threshold is the higher.
        if (kmx90 && rowf::ThresholdLo(d, ch) > rowf::ThresholdHi(d, ch))
            std::swap(rowf::ThresholdLo(d, ch), rowf::ThresholdHi(d, ch));
        Cell(r, 3, rowf::ThresholdHi(d, ch));
        Cell(r, 4, rowf::ThresholdLo(d, ch));
        if (kmx90) {
            RingCell(r, 5, Items(EdgeStrings), rowf::ChanEdge(d, ch));
            RingCell(r, 6, Items(Kmx90Modes), rowf::ChanMode(d, ch));
        } else {
            RingCell(r, 5, Items(DigBitModes), rowf::ChanEdge(d, ch));
            RingCell(r, 6, Items(Kmx40Modes), rowf::ChanMode(d, ch));
        }
        OnOffCell(r, 7, d.chan_on[ch] != 0);
        Cell(r, 8, Msg(Menu3String));
        Cell(r, 9, Msg(Menu4String));
        Dim(r, 8, d.chan_on[ch] == 0);
        // KMX90 has no calibration from this table, so the cell stays dimmed even when the channel
        // is on; EditPage1 ignores a click on it too.
        Dim(r, 9, kmx90 || d.chan_on[ch] == 0);
        if (!present) DimCells(r, 1, 6, true);
    }
    SuffixAndNoFile(Chan1Suffix, Chan1NoFile);
}

} // namespace

void FillKmx90ChanTable() { FillPage1Rows(true); }
void FillKmx40ChanTable() { FillPage1Rows(false); }

void RestoreShowCell(int channel)
{
    if (ChanTabPanel <= 0) return;
    const int column = ShowColumn();
    const int r = channel + 1;
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    // The channel may lie outside the table now shown, for instance after a device with fewer
    // channels was selected.
    if (r < 1 || r > rows) return;
    CellColor(r, column, ShowCellColor);
    Cell(r, column, Msg(Menu3String));
}

// ---- Edits ---------------------------------------------------------------------------

namespace {

void RefreshPreviewAxis() { UpdatePreviewAxis(); }

void EditName(int r, int ch)
{
    DeviceTreeStr& d = Dev();
    StoreRowText(d.chan_name[ch], CellText(r, 1));
    // The name is read back from the row, so the cell shows what was actually stored rather than
    // what was typed.
    Cell(r, 1, RowText(d.chan_name[ch]));
}

// A KMX3 resistance range uses channel ch + 8 as its pair.
void Kmx3PairRange(int ch, int before, int after)
{
    DeviceTreeStr& d = Dev();
    // Does nothing when the device has no channel eight places further on.
    if (ch + 8 >= Channels()) return;
    // Table row of the partner, counted from 1: for channel 2 the partner is channel 10, in row
    // 11.
    const int pr = ch + 9;
    // Only crossing between voltage ranges (0 to 2) and resistance ranges (3 and up) matters.
    // Going to resistance switches the partner off and dims its row. Going back makes the row
    // available but leaves the channel off, so its "SHOW" and "CALIBR." cells are dimmed again.
    if (before < 3 && after > 2) {
        DimCells(pr, 1, 7, true);
        d.chan_on[ch + 8] = 0;
        OnOffCell(pr, 5, false);
    } else if (before > 2 && after < 3) {
        DimCells(pr, 1, 7, false);
        if (d.chan_on[ch + 8] == 0) {
            Dim(pr, 6, true);
            Dim(pr, 7, true);
        }
    }
}

void RestartPreviewOn(int ch)
{
    // A preview of some other channel is left running undisturbed.
    if (!PreviewOn || ch != PreviewChan.load()) return;
    PausePreviewMenuAdc();
    ContinuePrevieMenuAdc();
}

// Range for KMX90 (`threshold` 90) and KMX40 (40) rows: both thresholds go
// through the family's correction for the new range.
double CorrectThreshold(int family, int range, double level)
{
    return family == 90 ? KMX90_TestAndCorrectThreshold(static_cast<unsigned>(range), level)
                        : KMX40_TestAndCorrectThreshold(range, level);
}

void EditRange(int r, int ch, int family)
{
    DeviceTreeStr& d = Dev();
    // Taken before the new index is stored, because Kmx3PairRange needs both values to see whether
    // the range type changed.
    const int before = d.range[ch];
    const int after = NextRingItem(r, 2, RangeItems(d, ch));
    d.range[ch] = static_cast<std::uint8_t>(after);
    if (family == 0 && Code() == TypeCodeKmx3) {
        Kmx3PairRange(ch, before, after);
        UpdateRateMenu();
    }
    // On the threshold pages, columns 3 and 4 hold levels, not scale and offset. The levels shown
    // are corrected for the new range and written to both row and cells, while scale and offset
    // return to 1 and 0.
    if (family != 0) {
        double hi = CellNumber(r, 3), lo = CellNumber(r, 4);
        d.chan_scale[ch] = 1.0;
        d.chan_offset[ch] = 0.0;
        hi = CorrectThreshold(family, after, hi);
        lo = CorrectThreshold(family, after, lo);
        rowf::ThresholdHi(d, ch) = hi;
        rowf::ThresholdLo(d, ch) = lo;
        Cell(r, 3, hi);
        Cell(r, 4, lo);
    }
    RestartPreviewOn(ch);
    RefreshPreviewAxis();
    InputSettingsChanged = 1;
}

void EditThreshold(int r, int column, int ch, int family)
{
    DeviceTreeStr& d = Dev();
    // The typed level is adjusted to the channel's present range first, and the adjusted value is
    // what gets stored and shown.
    const double level = CorrectThreshold(family, d.range[ch], CellNumber(r, column));
    if (column == 3) {
        rowf::ThresholdHi(d, ch) = level;
        d.chan_scale[ch] = 1.0;
    } else {
        rowf::ThresholdLo(d, ch) = level;
        d.chan_offset[ch] = 0.0;
    }
    Cell(r, column, level);
    // Keeps the higher KMX90 level in column 3. With 2.0 there and 3.0 accepted in column 4, the
    // two trade places and the cells show 3.0 and 2.0. KMX40 levels stay in the columns where they
    // were entered.
    if (family == 90 && rowf::ThresholdLo(d, ch) > rowf::ThresholdHi(d, ch)) {
        std::swap(rowf::ThresholdLo(d, ch), rowf::ThresholdHi(d, ch));
        Cell(r, 3, rowf::ThresholdHi(d, ch));
        Cell(r, 4, rowf::ThresholdLo(d, ch));
    }
}

void EditTurnOn(int r, int ch, int column, int family)
{
    DeviceTreeStr& d = Dev();
    d.chan_on[ch] = d.chan_on[ch] != 0 ? 0 : 1;
    InputSettingsChanged = 1;
    const bool on = d.chan_on[ch] != 0;
    OnOffCell(r, column, on);
    Dim(r, column + 1, !on);
    Dim(r, column + 2, family == 90 || !on);
    // The preview is halted before the settings are checked and the dependent pages are refreshed,
    // and resumes only at the end.
    PausePreviewMenuAdc();
    CheckDeviceTreeVars();
    if (family == 40) UpdateKmx40AdPanel(Row());
    UpdateRateMenu();
    if (family == 0 && Code() == TypeCodeKmx42) {
        UpdateKmx42AdPanel(Row());
        UpdateKmx42TarePanel(Row());
    }
    // Switching the previewed channel ends its preview and restores its cell. Switching another
    // channel merely interrupts the preview, which then continues.
    if (PreviewOn && ch == PreviewChan.load()) {
        RestoreShowCell(ch);
        PreviewOn = 0;
    } else if (PreviewOn) {
        ContinuePrevieMenuAdc();
    }
}

void EditShow(int r, int ch, int column)
{
    // A click while a preview runs first stops it. On the previewed channel that is all it does;
    // on another channel the code goes on and starts a preview there.
    if (PreviewOn) {
        PausePreviewMenuAdc();
        const int previewed = PreviewChan.load();
        RestoreShowCell(previewed);
        if (previewed == ch) {
            PreviewOn = 0;
            return;
        }
    }
    if (!Dev().opened) {
        MessagePopup(Msg(Adc8String), Msg(Menu5String));
        PreviewOn = 0;
        return;
    }
    // The channel and a fresh cycle count are set before acquisition continues, so it starts on
    // the new channel.
    PreviewOn = 1;
    PreviewCycle = 0;
    PreviewChan = ch;
    RefreshPreviewAxis();
    ClearStripChart(HardwarePanel, HwChart);
    // The cell becomes a stop button only after a start that returned 0.
    if (ContinuePrevieMenuAdc() != 0) return;
    CellColor(r, column, StopColor);
    Cell(r, column, Msg(Menu6String));
}

void EditCalibr(int ch)
{
    // Acquisition is paused before the calibration dialog opens for this channel.
    PausePreviewMenuAdc();
    RunCalibr(ch, Row());
    InputSettingsChanged = 1;
    // The dialog resumes the preview when it closes; one that did not open
    // never will.
    if (CalibrPanel() <= 0) ContinuePrevieMenuAdc();
}

// Table row r (1-based) of a channel the row has, or -1.
int ChannelOf(int r, int column, int columns)
{
    if (r < 1 || column < 1 || column > columns || ChanTabPanel <= 0) return -1;
    const int ch = r - 1;
    // Table row 5 is channel 4. Clicks below the last channel give -1, and the callers then do
    // nothing.
    return ch < Channels() ? ch : -1;
}

} // namespace

void EditChanTable(int r, int column)
{
    const int ch = ChannelOf(r, column, 7);
    if (ch < 0) return;
    DeviceTreeStr& d = Dev();
    const bool plugin = d.is_plugin != 0;
    // Leaves columns 3 and 4, scale and offset, as the only ones that can be edited for a plug-in.
    if (plugin && (column == 1 || column == 2 || column >= 5)) return; // the plug-in's own
    switch (column) {
    case 1: EditName(r, ch); break;
    case 2:
        // For these two types column 2 is no ring: KMX63 shows the range of the installed
        // submodule there, and a plug-in's cell is blank.
        if (Code() != TypeCodeKmx63 && Code() != TypeCodePlugin) EditRange(r, ch, 0);
        break;
    case 3:
        d.chan_scale[ch] = CellNumber(r, 3);
        RefreshPreviewAxis();
        break;
    case 4:
        d.chan_offset[ch] = CellNumber(r, 4);
        RefreshPreviewAxis();
        break;
    case 5: EditTurnOn(r, ch, 5, 0); break;
    case 6: EditShow(r, ch, 6); break;
    case 7: EditCalibr(ch); break;
    default: break;
    }
}

namespace {

void EditPage1(int r, int column, int family)
{
    const int ch = ChannelOf(r, column, 9);
    if (ch < 0) return;
    DeviceTreeStr& d = Dev();
    switch (column) {
    case 1: EditName(r, ch); break;
    case 2: EditRange(r, ch, family); break;
    case 3:
    case 4: EditThreshold(r, column, ch, family); break;
    // The index of the new item is stored as it is, so the strings offered here must be the ones
    // FillPage1Rows uses for the same family.
    case 5: rowf::ChanEdge(d, ch) = NextRingItem(r, 5, family == 90 ? Items(EdgeStrings) : Items(DigBitModes)); break;
    case 6: rowf::ChanMode(d, ch) = NextRingItem(r, 6, family == 90 ? Items(Kmx90Modes) : Items(Kmx40Modes)); break;
    case 7: EditTurnOn(r, ch, 7, family); break;
    case 8: EditShow(r, ch, 8); break;
    case 9:
        if (family == 40) EditCalibr(ch);
        break;
    default: break;
    }
}

} // namespace

// The family number, 90 or 40, selects the ring texts, the threshold correction and whether column
// 9 calibrates.
void EditKmx90ChanTable(int r, int column) { EditPage1(r, column, 90); }
void EditKmx40ChanTable(int r, int column) { EditPage1(r, column, 40); }
