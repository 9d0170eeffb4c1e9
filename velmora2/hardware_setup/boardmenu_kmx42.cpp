// The KMX42 strain-gauge module in the hardware-setup dialog: the advanced
// page that turns the user's entries into the row's settings, the tare page
// (offset, scale, save into the module, read back), and the KMX3 module's
// self-calibration on its advanced page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx3.h"
#include "drivers/kmx42.h"
#include "hardware_setup/boardmenu_preview.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/dialog_calls.h"
#include "hardware_setup/menu_adc_parm.h"
#include "engine/device_calls.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

// Moves the settings of one device row between the device tree and two dialog pages. A commit on
// the advanced page reads its controls into the row, then the pages are redrawn from the row. A
// tare button runs a module call through DialogCallWithinLimit, reports the outcome on the status
// line and shows coefficients from the module's descriptor; saving first copies the edited table
// into that descriptor. AdvTabPanel and TarePanel hold the page handles, where 0 or below means no
// page, so FillKmx42Pages has to set them before the update functions can draw. The KMX3 handlers
// at the end work on the active row alone.
std::int32_t TarePanel = -1;

const char* const Board6String[2] = {"Калибровка проведена успешно.", "Calibration completed succesfully."};
const char* const Board7String[2] = {"Калибровка закончилась неудачно.", "Calibration failed."};

namespace {

// Controls of the advanced page.
constexpr int CtrlFreq = KMX42ADV_ADCFREQ;
constexpr int CtrlUnit = KMX42ADV_ADCUNIT;
constexpr int CtrlSingle = KMX42ADV_OPMODE;
constexpr int CtrlFilterType = KMX42ADV_FLTTYPE;
constexpr int CtrlFilterList = KMX42ADV_FLTLIST;
constexpr int CtrlFilterDiv = KMX42ADV_FLTDIV;
constexpr int CtrlManual = KMX42ADV_MANUALFLT;
constexpr int CtrlOptimal = KMX42ADV_OPTIMAL;
constexpr int CtrlSupply = KMX42ADV_SUPPLY;
constexpr int CtrlRefWiring = KMX42ADV_REFCONN;
constexpr int CtrlUseTare = KMX42ADV_USETARE;
constexpr int CtrlMeasureMode = KMX42ADV_MEASMODE;
constexpr int CtrlSwitchTime = KMX42ADV_SWITCHTIME;
constexpr int CtrlSwitchUsed = KMX42ADV_SWITCHUSED;
constexpr int CtrlDerived = KMX42ADV_FLTRATE;
constexpr int CtrlWireResistance = KMX42ADV_WIRERES;
constexpr int CtrlShortThreshold = KMX42ADV_SHORTTHR;
constexpr int CtrlCableLength = KMX42ADV_CABLELEN;
constexpr int CtrlCableCapacity = KMX42ADV_CABLECAP;
constexpr int CtrlNoFactory = KMX42ADV_NOFACTORY;
// The position in this array is the flag number passed to rowf::Kmx42BgCheck, both when drawing
// and when reading back, so reordering the entries would attach the check boxes to other flags.
constexpr int BgCheckCtrls[12] = {KMX42ADV_BG0, KMX42ADV_BG1, KMX42ADV_BG2, KMX42ADV_BG3, KMX42ADV_BG4, KMX42ADV_BG5,
                                  KMX42ADV_BG6, KMX42ADV_BG7, KMX42ADV_BG8, KMX42ADV_BG9, KMX42ADV_BG10, KMX42ADV_BG11};
// Controls of the tare page.
constexpr int TareStatus = KMX42TARE_STATUS, TareTable = KMX42TARE_TABLE;
// Sets the number of table rows, the loop limit over the descriptor's coefficient arrays and the
// number of bits tested in the tare mask.
constexpr int Kmx42Channels = 16;

// The row stores the index into this list, not the rate. The single-channel list has the same 21
// places but other values in the first seven, so index 0 means 50000 here and 250000 there.
const char* const FilterListMulti[21] = {"50000", "41667", "31250", "27778", "20833", "17857", "12500",
                                         "10000", "5000",  "2500",  "1000",  "500",   "397.5", "200",
                                         "100.2", "59.98", "49.96", "20",    "16.66", "10",    "5"};
const char* const FilterListSingle[21] = {"250000", "125000", "62500", "50000", "31250", "25000", "15625",
                                          "10000",  "5000",   "2500",  "1000",  "500",   "397.5", "200",
                                          "100.2",  "59.98",  "49.96", "20",    "16.66", "10",    "5"};
// Choices of filter type 2; their index is kept in filter parameter 2, apart from the index for
// type 0.
const char* const FilterList2[4] = {"27.27", "25", "20", "16.667"};

// The tare messages are Russian in both languages.
const char* const TareOffsetOk = "Тарировка смещения прошла успешно";
// The failure texts are format strings for Status, which passes the code and then its description,
// so each must keep %i before %s.
const char* const TareOffsetFailed = "Ошибка тарировки смещения, код %i: %s";
const char* const TareScaleOk = "Тарировка масштаба прошла успешно";
const char* const TareScaleFailed = "Ошибка тарировки масштаба, код %i: %s";
const char* const TareSaveOk = "Сохранение тарировочных коэффициентов завершено успешно";
const char* const TareSaveFailed = "Ошибка сохранения тарировочных коэффициентов, код %i: %s";
const char* const TareReadOk = "Чтение тарировочных коэффициентов завершено успешно";
const char* const TareReadFailed = "Ошибка чтения тарировочных коэффициентов, код %i: %s";

int TestAndCorrectTimeNow(int mode)
{
    return TestAndCorrectTime(mode);
}

// Turns the unit index into a multiplier to Hz: 4 in the frequency field with unit 1 is 4000 Hz.
// An index other than 1 or 2 counts as plain Hz.
double UnitFactor(int unit) { return unit == 1 ? 1000.0 : unit == 2 ? 1'000'000.0 : 1.0; }

// Enabled channels of the row; a row without one counts as one channel.
int FrameChannels(const DeviceTreeStr& d) { return std::max(d.nch, 1); }

// Replaces the items of a list and selects one. The index is clamped, so a position left from a
// longer list still selects something: 15 in the four-item FilterList2 becomes 3.
template <std::size_t N>
void FillRing(int panel, int control, const char* const (&items)[N], int index)
{
    ClearListCtrl(panel, control);
    for (std::size_t i = 0; i < N; ++i) InsertListItem(panel, control, -1, items[i], static_cast<int>(i));
    SetCtrlIndex(panel, control, std::clamp(index, 0, static_cast<int>(N) - 1));
}

// Writes the outcome of a tare call to the status line; code 0 is success. For other codes, failed
// serves as the format, and a missing description is replaced by an empty one because %s must not
// get a null pointer.
void Status(int code, const char* ok, const char* failed)
{
    if (TarePanel <= 0) return;
    if (code == 0) {
        SetCtrlVal(TarePanel, TareStatus, ok);
        return;
    }
    const char* what = KMX42_GetErrorString(code);
    char text[512];
    std::snprintf(text, sizeof text, failed, code, what ? what : "");
    SetCtrlVal(TarePanel, TareStatus, text);
}

// Table cells count from 1 and a Point takes the column first, so channel 0 lies in table row 1.
Point Cell(int ch, int column) { return MakePoint(column, ch + 1); }

} // namespace

// ---- Supply current ------------------------------------------------------------

std::int32_t Kmx42SupplyCodeOfMa(double milliamps)
{
    // Infinity and NaN have no usable code; they are turned into 0 before the arithmetic and the
    // integer cast.
    if (!std::isfinite(milliamps)) return 0;
    // The factor comes to 66.4 codes per milliampere, less one: 10 mA gives 664 - 1 = 663.
    // Truncation drops the fraction, so 10.01 mA also gives 663 and is shown as 10 after the
    // redraw.
    const double code = std::trunc(33.2 * 4096.0 * milliamps / 2048.0 - 1.0);
    // Clamping comes before the cast, so a huge or negative entry cannot overflow the integer. The
    // top code 4095 corresponds to about 61.7 mA.
    return static_cast<std::int32_t>(std::clamp(code, 0.0, 4095.0));
}

// Inverse of Kmx42SupplyCodeOfMa: 135987.2 is 33.2 * 4096, so code 663 gives 664 / 66.4 = 10 mA.
// Both formulas must change together.
double Kmx42SupplyMaOfCode(std::int32_t code) { return 2048.0 * (code + 1) / 135987.2; }

// ---- Advanced page ------------------------------------------------------------------

void UpdateKmx42AdPanel(int row)
{
    const int panel = AdvTabPanel;
    if (panel <= 0 || !IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    const int n = FrameChannels(d);
    // The row keeps the frame period in microseconds, while the page shows the rate over all
    // enabled channels: a period of 1000 with 4 channels is 1000 frames a second, or 4000 Hz. A
    // period of 0 or less shows as 0 instead of dividing by it.
    const double hz = d.kadr_period > 0 ? 1'000'000.0 / d.kadr_period * n : 0.0;
    SetCtrlVal(panel, CtrlFreq, hz / UnitFactor(rowf::RateUnit(d)));
    SetCtrlIndex(panel, CtrlUnit, std::clamp(rowf::RateUnit(d), 0, 2));
    SetCtrlIndex(panel, CtrlSingle, rowf::Kmx42SingleChannel(d) != 0 ? 1 : 0);
    const int type = rowf::Kmx42FilterType(d);
    SetCtrlIndex(panel, CtrlFilterType, std::clamp(type, 0, 2));
    // Type 1 takes a number as its divider, the other types pick from a list, so one of the two
    // controls is shown and the other hidden.
    const bool divided = type == 1;
    SetCtrlAttribute(panel, CtrlFilterList, ATTR_VISIBLE, divided ? 0 : 1);
    SetCtrlAttribute(panel, CtrlFilterDiv, ATTR_VISIBLE, divided ? 1 : 0);
    if (type == 0) {
        if (rowf::Kmx42SingleChannel(d) != 0) FillRing(panel, CtrlFilterList, FilterListSingle, rowf::Kmx42FilterParam(d, 0));
        else FillRing(panel, CtrlFilterList, FilterListMulti, rowf::Kmx42FilterParam(d, 0));
    } else if (type == 2) {
        FillRing(panel, CtrlFilterList, FilterList2, rowf::Kmx42FilterParam(d, 2));
    } else {
        // A divider below 1 is shown as 1; the row itself is not changed here.
        SetCtrlVal(panel, CtrlFilterDiv, std::max(rowf::Kmx42FilterParam(d, 1), 1));
    }
    const bool manual = rowf::Kmx42ManualFilter(d) != 0;
    // The filter controls accept input only while the manual filter is switched on. CtrlManual is
    // left out of the list, or it could not be switched back on.
    for (int c : {CtrlOptimal, CtrlFilterType, CtrlFilterList, CtrlFilterDiv}) SetInputMode(panel, c, manual);
    SetCtrlVal(panel, CtrlSwitchTime, rowf::Kmx42SwitchTime(d));
    SetCtrlVal(panel, CtrlSupply, Kmx42SupplyMaOfCode(rowf::Kmx42SupplyCode(d)));
    SetCtrlIndex(panel, CtrlRefWiring, rowf::RefSensorWiring(d) != 0 ? 1 : 0);
    SetCtrlVal(panel, CtrlUseTare, rowf::Kmx42UseTare(d) != 0 ? 1 : 0);
    SetCtrlIndex(panel, CtrlMeasureMode, std::clamp(rowf::Kmx42MeasureMode(d), 0, 2));
    SetCtrlVal(panel, CtrlManual, manual ? 1 : 0);
    SetCtrlVal(panel, CtrlWireResistance, rowf::Kmx42WireResistance(d));
    SetCtrlVal(panel, CtrlShortThreshold, rowf::Kmx42ShortThreshold(d));
    SetCtrlVal(panel, CtrlCableLength, rowf::Kmx42CableLength(d));
    SetCtrlVal(panel, CtrlCableCapacity, rowf::Kmx42CableCapacity(d));
    // This value and the derived one below are results for display: cb_kmx42_setparam does not
    // read either control back.
    SetCtrlVal(panel, CtrlSwitchUsed, rowf::Kmx42SwitchTimeUsed(d));
    SetCtrlVal(panel, CtrlDerived, rowf::Kmx42Derived(d));
    for (int i = 0; i < 12; ++i) SetCtrlVal(panel, BgCheckCtrls[i], rowf::Kmx42BgCheck(d, i) != 0 ? 1 : 0);
    SetCtrlVal(panel, CtrlNoFactory, rowf::Kmx42NoFactoryCoef(d) != 0 ? 1 : 0);
    TestAndCorrectTimeNow(0);
    ShowMenuTime();
}

// One handler for the whole page: whichever control was committed, all the settings are read
// again. Which control it was matters only for the optimal-filter request.
int cb_kmx42_setparam(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const int n = FrameChannels(d);
    // The unit is stored before the frequency is read because the conversion uses it. Changing
    // just the unit therefore rescales the number on the page: 4 in kHz becomes 4 MHz.
    rowf::RateUnit(d) = CtrlIndex(panel, CtrlUnit);
    const double hz = CtrlDouble(panel, CtrlFreq) * UnitFactor(rowf::RateUnit(d));
    // A typed 0 keeps the period the row has: there is no frame at 0 Hz.
    if (hz > 0 && std::isfinite(hz)) d.kadr_period = 1'000'000.0 / hz * n;
    rowf::Kmx42SwitchTime(d) = CtrlDouble(panel, CtrlSwitchTime);
    rowf::Kmx42FilterType(d) = CtrlIndex(panel, CtrlFilterType);
    // Each filter type has its own parameter slot: types 0 and 2 store a list index, type 1 the
    // divider. The slots of the types not selected stay as they were.
    switch (rowf::Kmx42FilterType(d)) {
    case 0: rowf::Kmx42FilterParam(d, 0) = CtrlIndex(panel, CtrlFilterList); break;
    case 1: rowf::Kmx42FilterParam(d, 1) = CtrlInt(panel, CtrlFilterDiv); break;
    default: rowf::Kmx42FilterParam(d, 2) = CtrlIndex(panel, CtrlFilterList); break;
    }
    rowf::Kmx42SingleChannel(d) = CtrlIndex(panel, CtrlSingle);
    rowf::Kmx42SupplyCode(d) = Kmx42SupplyCodeOfMa(CtrlDouble(panel, CtrlSupply));
    rowf::RefSensorWiring(d) = CtrlIndex(panel, CtrlRefWiring);
    rowf::Kmx42UseTare(d) = CtrlInt(panel, CtrlUseTare) != 0 ? 1 : 0;
    rowf::Kmx42WireResistance(d) = CtrlDouble(panel, CtrlWireResistance);
    rowf::Kmx42ShortThreshold(d) = CtrlDouble(panel, CtrlShortThreshold);
    rowf::Kmx42CableLength(d) = CtrlDouble(panel, CtrlCableLength);
    rowf::Kmx42CableCapacity(d) = CtrlDouble(panel, CtrlCableCapacity);
    rowf::Kmx42ManualFilter(d) = CtrlInt(panel, CtrlManual) != 0 ? 1 : 0;
    rowf::Kmx42MeasureMode(d) = CtrlIndex(panel, CtrlMeasureMode);
    // A one-time request: it is set when the optimal button itself was committed, and a commit of
    // another control clears it.
    rowf::Kmx42SetOptimal(d) = control == CtrlOptimal ? 1 : 0;
    for (int i = 0; i < 12; ++i) rowf::Kmx42BgCheck(d, i) = CtrlInt(panel, BgCheckCtrls[i]) != 0 ? 1 : 0;
    rowf::Kmx42NoFactoryCoef(d) = CtrlInt(panel, CtrlNoFactory) != 0 ? 1 : 0;
    // The row must be complete by now, since the calls from here on work from the stored settings
    // and no longer from the controls.
    UpdateRateMenu();
    UpdateChanTab();
    UpdateKmx42AdPanel(row);
    UpdateKmx42TarePanel(row);
    return 0;
}

// ---- Tare page -------------------------------------------------------------------------

void UpdateKmx42TarePanel(int row)
{
    const int panel = TarePanel;
    if (panel <= 0 || !IsRow(row)) return;
    const DeviceTreeStr& d = DevicesTree[row];
    int rows = 0;
    GetNumTableRows(panel, TareTable, &rows);
    // Deletes from row 1 to the end, and is skipped for an empty table, which has no row 1.
    if (rows > 0) DeleteTableRows(panel, TareTable, 1, -1);
    InsertTableRows(panel, TareTable, -1, Kmx42Channels, VAL_CELL_STRING);
    for (int ch = 0; ch < Kmx42Channels; ++ch) {
        SetTableCellVal(panel, TareTable, Cell(ch, 1),
                        ChanNameText(d, ch).c_str());
        for (int column = 1; column <= 4; ++column)
            SetTableCellAttribute(panel, TareTable, Cell(ch, column), ATTR_CELL_DIMMED, d.chan_on[ch] == 0 ? 1 : 0);
    }
}

namespace {

// Shows one tare column of every switched-on channel: the coefficient of a
// tared channel, 0 for one whose tare failed.
void ShowTareColumn(int row, int column, bool withDac)
{
    const int panel = TarePanel;
    if (panel <= 0 || !IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    const KMX42_DESC& desc = Kmx42State.hkmx42[row];
    // Bit ch of the mask is set for a tared channel, so a mask of 5 marks channels 0 and 2.
    const int mask = rowf::Kmx42TareMask(d);
    for (int ch = 0; ch < Kmx42Channels; ++ch) {
        if (d.chan_on[ch] == 0) continue;
        const bool tared = (mask & (1 << ch)) != 0;
        // Offsets are shown times 1000 and scales as they are: 0.0025 appears as 2.5. The save
        // handler divides by 1000 again, so the two factors must stay in step.
        const double value = column == 3 ? 1000.0 * desc.tare_offset[ch] : desc.tare_scale[ch];
        SetTableCellVal(panel, TareTable, Cell(ch, column), tared ? value : 0.0);
        // Column 2 is left alone for a channel that is not tared, unlike the requested column,
        // which gets a 0.
        if (withDac && tared) SetTableCellVal(panel, TareTable, Cell(ch, 2), 1000.0 * desc.tare_dac_offset[ch]);
    }
}

double TareCell(int ch, int column)
{
    double v = 0.0;
    GetTableCellVal(TarePanel, TareTable, Cell(ch, column), &v);
    return v;
}

} // namespace

void UpdateKmx42TarePanelOffset(int row) { ShowTareColumn(row, 3, true); }
void UpdateKmx42TarePanelScale(int row) { ShowTareColumn(row, 4, true); }

// Takes over the two page handles and fills the pages. The handles are stored even for an invalid
// row; TestRate runs before drawing so that the page shows the row as that call leaves it.
void FillKmx42Pages(int advPage, int tarePage, int row)
{
    AdvTabPanel = advPage;
    TarePanel = tarePage;
    if (!IsRow(row)) return;
    TestRate(row);
    UpdateKmx42AdPanel(row);
    UpdateKmx42TarePanel(row);
}

// These pairs name the operation in Russian and English for DialogCallWithinLimit.
const char* const TareOffsetCall[2] = {"тарировку смещения", "its offset tare"};
const char* const TareScaleCall[2] = {"тарировку масштаба", "its scale tare"};
const char* const TareSaveCall[2] = {"сохранение тарировочных коэффициентов", "the storing of its tare coefficients"};
const char* const TareReadCall[2] = {"чтение тарировочных коэффициентов", "the reading of its tare coefficients"};
const char* const Kmx3CalibrCall[2] = {"самокалибровку", "its self-calibration"};

// Runs the offset tare and shows its result. An empty answer means there is no result code, so the
// status line and table stay as they are. With an answer the column is redrawn even for a failure
// code, because the mask tells channel by channel what succeeded.
int cb_kmx42_tare_offset(int, int, int event, void*, int, int)
{
    const int row = GetActiveTreeRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    const std::optional<int> answer = DialogCallWithinLimit(row, TareOffsetCall, Kmx42_TareOffset);
    if (!answer) return 0;
    const int code = *answer;
    Status(code, TareOffsetOk, TareOffsetFailed);
    UpdateKmx42TarePanelOffset(row);
    return code;
}

int cb_kmx42_tare_scale(int, int, int event, void*, int, int)
{
    const int row = GetActiveTreeRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    const std::optional<int> answer = DialogCallWithinLimit(row, TareScaleCall, Kmx42_TareScale);
    if (!answer) return 0;
    const int code = *answer;
    Status(code, TareScaleOk, TareScaleFailed);
    UpdateKmx42TarePanelScale(row);
    return code;
}

// Stores the coefficients in the module. It needs the tare page open, since the values are taken
// from its table.
int cb_kmx42_tare_save(int, int, int event, void*, int, int)
{
    const int row = GetActiveTreeRow();
    if (event != EVENT_COMMIT || !IsRow(row) || TarePanel <= 0) return 0;
    // The coefficients are the descriptor's, which a call of the module
    // still under way holds: such a module is only told.
    if (DeviceCallPending(row)) return DialogCallWithinLimit(row, TareSaveCall, Kmx42_TareWrite).value_or(0);
    DeviceTreeStr& d = DevicesTree[row];
    // A reference, so the edited values go straight into the module's shared descriptor and stay
    // there even if the write then fails or gives no answer.
    KMX42_DESC& desc = Kmx42State.hkmx42[row];
    const int mask = rowf::Kmx42TareMask(d);
    // The table as the user may have edited it, for the tared channels.
    for (int ch = 0; ch < Kmx42Channels; ++ch) {
        // Channels that are off or not tared keep the coefficients already in the descriptor; the
        // 0 shown for a failed tare is not taken as a value.
        if (d.chan_on[ch] == 0 || (mask & (1 << ch)) == 0) continue;
        desc.tare_dac_offset[ch] = TareCell(ch, 2) / 1000.0;
        desc.tare_offset[ch] = TareCell(ch, 3) / 1000.0;
        desc.tare_scale[ch] = TareCell(ch, 4);
    }
    const std::optional<int> answer = DialogCallWithinLimit(row, TareSaveCall, Kmx42_TareWrite);
    if (!answer) return 0;
    const int code = *answer;
    Status(code, TareSaveOk, TareSaveFailed);
    return code;
}

// Reading can bring new offsets and scales alike, so both columns are redrawn, again whatever the
// code was.
int cb_kmx42_tare_read(int, int, int event, void*, int, int)
{
    const int row = GetActiveTreeRow();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    const std::optional<int> answer = DialogCallWithinLimit(row, TareReadCall, Kmx42_TareRead);
    if (!answer) return 0;
    const int code = *answer;
    Status(code, TareReadOk, TareReadFailed);
    UpdateKmx42TarePanelOffset(row);
    UpdateKmx42TarePanelScale(row);
    return code;
}

// ---- KMX3 self-calibration ------------------------------------------------------------------

int KMX3_GET_AUTO_F(int panel, int control, int event, void*, int, int)
{
    const int row = HardwareActiveRow.load();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    PausePreviewMenuAdc();
    rowf::Kmx3Autocalibr(DevicesTree[row]) = CtrlInt(panel, control) != 0 ? 1 : 0;
    UpdateRateMenu();
    ContinuePrevieMenuAdc();
    return 0;
}

int KMX3_FIRST_CALIBR_F(int panel, int control, int event, void*, int, int)
{
    const int row = HardwareActiveRow.load();
    if (event == EVENT_COMMIT && IsRow(row)) rowf::Kmx3CalibrMode(DevicesTree[row]) = CtrlInt(panel, control);
    return 0;
}

// Runs the calibration with the preview paused. Both the pause and the wait cursor are undone
// whether or not an answer came.
int RUN3_CALIBR_F(int, int, int event, void*, int, int)
{
    const int row = HardwareActiveRow.load();
    if (event != EVENT_COMMIT || !IsRow(row)) return 0;
    SetWaitCursor(1);
    PausePreviewMenuAdc();
    const std::optional<int> answer = DialogCallWithinLimit(row, Kmx3CalibrCall, Kmx3Calibr);
    SetWaitCursor(0);
    // Without an answer there is no outcome to report, so neither the success nor the failure text
    // appears.
    if (answer) MessagePopup(Msg(Adc8String), Msg(*answer == 0 ? Board6String : Board7String));
    ContinuePrevieMenuAdc();
    return 0;
}
