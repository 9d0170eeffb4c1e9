// Callbacks of the family pages of the hardware-setup dialog: the crate
// start page, the settings tab, the no-file switch, the board conversion
// time, the RX900 synchronisation and signal-processor pages, the KMX61,
// KMX62 and KMX40 advanced pages, and the file size of the next recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx40.h"
#include "drivers/kmx61.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/synchro.h"
#include "hardware_setup/dac.h"
#include "platform/ui/userint.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/ttl.h"
#include "velmora_uir.h"


namespace {

// Reads the shared row index afresh on each call and does no range check.
int Row() { return HardwareActiveRow.load(); }
// Indexes the device table directly, so a caller needs the active row to be a valid index before
// using it.
DeviceTreeStr& Dev() { return DevicesTree[Row()]; }

// Multiplier from a displayed unit to the base frequency: 2.5 in unit 1 is 2500, and 2500 divided
// by the same factor is shown as 2.5. An index other than 1 or 2 counts as the base unit.
double UnitFactor(int unit) { return unit == 1 ? 1000.0 : unit == 2 ? 1'000'000.0 : 1.0; }

int TestAndCorrectTimeNow(int mode)
{
    return TestAndCorrectTime(mode);
    return 0;
}

int EnabledChannels(const DeviceTreeStr& d)
{
    int n = 0;
    // The clamp bounds the scan when nch_max is negative or larger than the channel table; a
    // negative count gives 0.
    for (int c = 0; c < std::clamp(d.nch_max, 0, MaxDeviceChannels); ++c)
        if (d.chan_on[c]) ++n;
    return n;
}

// Shown when a size check answers -1: the acquisition settings are wrong and the user is asked to
// check them.
constexpr const char* Kmx40Invalid =
    "Ошибка в задании параметров сбора!Проверьте правильность задания параметров!";
// Shown when a size check answers 0: the settings were adjusted because the requested ones do not
// guarantee complete data.
constexpr const char* Kmx40Corrected =
    "Сбор данных с заданными параметрами не гарантирует целостность данных!Параметры были скорректированны!";
constexpr const char* Kmx40WarningTitle = "Предупреждение!";

} // namespace

// ---- Frame-capture module ----------------------------------------------------------

void UpdateKmx40AdPanel(int row)
{
    // The row's fields are taken as the requested settings, run through the driver's calculations
    // and written back to both row and page. A handler therefore stores its raw input in the row
    // first and calls this last.
    if (row < 0 || row >= MaxDevices) return;
    DeviceTreeStr& d = DevicesTree[row];
    const int panel = AdvTabPanel;
    // At least one channel, because the memory is divided by this number further down.
    const int n = std::max(d.nch, 1);

    // Work on copies of the divider pair: the pair is turned into a frequency, and that frequency
    // back into a pair which the driver returns through the pointers. The row and the page then
    // both take the returned pair.
    std::int32_t div = rowf::RateCode(d), dcm = rowf::Kmx40Dcm(d);
    const double f = KMX40_CalcFreq(row, KMX40_CalcFreqByDiv(row, div, dcm), &div, &dcm);
    rowf::RateCode(d) = div;
    rowf::Kmx40Dcm(d) = dcm;
    SetCtrlVal(panel, KMX40ADV_DIV, div);
    SetCtrlVal(panel, KMX40ADV_DCM, dcm);
    // Period in microseconds from a frequency in hertz: 250,000 gives 4.0. A zero frequency is
    // stored as period 0 instead of being divided by.
    d.kadr_period = f > 0 ? 1'000'000.0 / f : 0.0;
    UpdateRateMenu();

    // The frame divider makes the same round trip through its frequency as the sampling dividers
    // above.
    std::int32_t frameDiv = rowf::RateCount(d);
    const double ff = KMX40_CalcFrameFreq(row, KMX40_CalcFrameFreqByDiv(row, frameDiv), &frameDiv);
    rowf::RateCount(d) = frameDiv;
    SetCtrlVal(panel, KMX40ADV_FRAMEDIV, frameDiv);
    // Shown in the unit chosen on the page; KMX40_SET_PARAM multiplies a typed value by the same
    // factor, so the two must stay matched.
    SetCtrlVal(panel, KMX40ADV_FRAMEFREQ, ff / UnitFactor(rowf::Kmx40FrameRateUnit(d)));

    const int kind = rowf::SyncKind(d);
    SetCtrlVal(panel, KMX40ADV_START, kind);
    SetCtrlVal(panel, KMX40ADV_GROUP, d.sync_mode);
    // The frame divider, frequency and unit can be edited for start kind 7 and are dimmed for the
    // other kinds.
    const bool periodic = kind == 7;
    SetDimmed(panel, KMX40ADV_FRAMEDIV, !periodic);
    SetDimmed(panel, KMX40ADV_FRAMEFREQ, !periodic);
    SetDimmed(panel, KMX40ADV_FRAMEUNIT, !periodic);
    const int flags = rowf::Kmx40Flags(d);
    SetCtrlVal(panel, KMX40ADV_TESTMODE, (flags & rowf::Kmx40TestModeFlag) != 0 ? 1 : 0);
    SetCtrlVal(panel, KMX40ADV_AUTOSTOP, (flags & rowf::Kmx40AutostopFlag) != 0 ? 1 : 0);
    SetCtrlVal(panel, KMX40ADV_SPEED, rowf::Kmx40IfSpeed(d));

    // Corrects both sizes in the row itself, so the rate checks below start from sizes already
    // adjusted to the channel count.
    KMX40_TestAndCorrectFrameSize(n, &rowf::Kmx40FrameSize(d), &rowf::Kmx40HistorySize(d));
    // Starts at the whole memory so that, when the checks below are skipped, the history limit is
    // set by the frame size alone.
    std::int32_t largestHistory = Kmx40MemoryWords;
    bool failed = false;
    // The checks against sampling rate and interface speed are skipped for autostop and for the
    // continuous stream.
    if ((flags & rowf::Kmx40AutostopFlag) == 0 && kind != Kmx40ContinuousStream) {
        const int speed = rowf::Kmx40IfSpeed(d);
        // The history is checked first because the frame check takes the history size as this call
        // leaves it in the row.
        const int h = KMX40_CheckHstSize(n, f, speed, &rowf::Kmx40HistorySize(d), &largestHistory);
        const int k = KMX40_CheckFrameSize(n, f, speed, &rowf::Kmx40FrameSize(d), rowf::Kmx40HistorySize(d));
        // One -1 is enough to reject the settings, and it takes precedence over a 0 from the other
        // check, so at most one message appears.
        if (h == -1 || k == -1) {
            MessagePopup(Kmx40WarningTitle, Kmx40Invalid);
            failed = true;
        } else if (h == 0 || k == 0) {
            MessagePopup(Kmx40WarningTitle, Kmx40Corrected);
        }
    }
    // After a rejection the two size controls and their limits stay as they are, leaving the
    // user's entry on the page to be corrected.
    if (!failed) {
        const int frame = rowf::Kmx40FrameSize(d);
        // The channels share the memory, so the limit is per channel: with 4 channels it is a
        // quarter of Kmx40MemoryWords, rounded down.
        SetCtrlAttribute(panel, KMX40ADV_FRAMESIZE, ATTR_MAX_VALUE, static_cast<double>(Kmx40MemoryWords / n));
        // The history is part of a frame and cannot be longer: a largest history of 5000 with a
        // frame of 2000 gives a limit of 2000. Both limits are set before the values that have to
        // fit them.
        SetCtrlAttribute(panel, KMX40ADV_HISTORY, ATTR_MAX_VALUE, static_cast<double>(std::min(largestHistory, frame)));
        SetCtrlVal(panel, KMX40ADV_FRAMESIZE, frame);
        SetCtrlVal(panel, KMX40ADV_HISTORY, std::min(rowf::Kmx40HistorySize(d), frame));
    }
    // Comes after the rate and the sizes have been settled in the row.
    TestAndCorrectTimeNow(0);
    ShowMenuTime();
}

// Any commit on the page copies all its controls into the row, not just the one that changed.
// Dividers are then derived from a typed frequency if a frequency field was the source, and
// UpdateKmx40AdPanel corrects and redisplays the result.
int KMX40_SET_PARAM(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    rowf::SyncKind(d) = CtrlIndex(panel, KMX40ADV_START);
    rowf::RateCode(d) = CtrlInt(panel, KMX40ADV_DIV);
    rowf::Kmx40Dcm(d) = CtrlInt(panel, KMX40ADV_DCM);
    rowf::RateCount(d) = CtrlInt(panel, KMX40ADV_FRAMEDIV);
    rowf::Kmx40FrameSize(d) = CtrlInt(panel, KMX40ADV_FRAMESIZE);
    rowf::Kmx40HistorySize(d) = CtrlInt(panel, KMX40ADV_HISTORY);
    d.sync_mode = CtrlIndex(panel, KMX40ADV_GROUP);
    rowf::Kmx40IfSpeed(d) = CtrlIndex(panel, KMX40ADV_SPEED);
    rowf::RateUnit(d) = CtrlIndex(panel, KMX40ADV_ADCUNIT);
    rowf::Kmx40FrameRateUnit(d) = CtrlIndex(panel, KMX40ADV_FRAMEUNIT);
    // The flag word is rebuilt from the two check boxes, so any other bit it held is cleared.
    rowf::Kmx40Flags(d) = (CtrlInt(panel, KMX40ADV_TESTMODE) != 0 ? rowf::Kmx40TestModeFlag : 0) |
                          (CtrlInt(panel, KMX40ADV_AUTOSTOP) != 0 ? rowf::Kmx40AutostopFlag : 0);
    // Both frequency fields are read before UpdateKmx40AdPanel overwrites them with the
    // frequencies actually reached.
    const double adcEntry = CtrlDouble(panel, KMX40ADV_ADCFREQ);
    const double frameEntry = CtrlDouble(panel, KMX40ADV_FRAMEFREQ);
    // Control 3 makes the typed frequency the source of the divider pair. For any other control
    // the divider fields count, and the frequency follows from them.
    if (control == 3) {
        KMX40_CalcFreq(row, adcEntry * UnitFactor(rowf::RateUnit(d)), &rowf::RateCode(d), &rowf::Kmx40Dcm(d));
    } else {
        // Upper limits of the two dividers: an entry of 12 becomes 9, and 300 becomes 255.
        rowf::RateCode(d) = std::min(rowf::RateCode(d), 9);
        rowf::Kmx40Dcm(d) = std::min(rowf::Kmx40Dcm(d), 255);
    }
    // Control 2 does the same for the frame rate: the typed frequency replaces the frame divider
    // read above.
    if (control == 2)
        KMX40_CalcFrameFreq(row, frameEntry * UnitFactor(rowf::Kmx40FrameRateUnit(d)), &rowf::RateCount(d));
    UpdateKmx40AdPanel(row);
    return 0;
}

int cb_KMX40_SetMaxFrameSize(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    // Without a switched-on channel the size is that of one channel.
    const int channels = std::max(EnabledChannels(d), 1);
    // With either flag set the memory is simply split among the channels, without regard to rate
    // or interface speed.
    if (rowf::Kmx40Flags(d) != 0) {
        rowf::Kmx40FrameSize(d) = Kmx40MemoryWords / channels;
    } else {
        // The history is taken from the page, since the largest frame depends on the history the
        // user sees there.
        rowf::Kmx40HistorySize(d) = CtrlInt(panel, KMX40ADV_HISTORY);
        // Turns the period in microseconds back into hertz: 4.0 gives 250,000, and an unset period
        // gives 0.
        const double rate = d.kadr_period > 0 ? 1'000'000.0 / d.kadr_period : 0.0;
        rowf::Kmx40FrameSize(d) = KMX40_GetMaxFrameSize(rowf::Kmx40HistorySize(d), channels, rate, rowf::Kmx40IfSpeed(d));
    }
    // The computed size still passes through the same corrections as a typed one.
    UpdateKmx40AdPanel(row);
    return 0;
}

// The counterpart of cb_KMX40_SetMaxFrameSize: here the frame and history sizes are given and the
// highest frequency for them is sought.
int cb_KMX40_SetMaxFreq(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    rowf::Kmx40FrameSize(d) = CtrlInt(panel, KMX40ADV_FRAMESIZE);
    rowf::Kmx40HistorySize(d) = CtrlInt(panel, KMX40ADV_HISTORY);
    const int channels = std::max(EnabledChannels(d), 1);
    const double f = KMX40_GetMaxFreq(rowf::Kmx40FrameSize(d), rowf::Kmx40HistorySize(d), channels, rowf::Kmx40IfSpeed(d));
    // The row stores dividers, not a frequency, so the maximum is converted to a pair;
    // UpdateKmx40AdPanel then shows the frequency that this pair gives.
    KMX40_CalcFreq(row, f, &rowf::RateCode(d), &rowf::Kmx40Dcm(d));
    UpdateKmx40AdPanel(row);
    return 0;
}

// ---- Crate start page and the settings tab --------------------------------------------

int KMXHUB_START_MODE_F(int panel, int control, int event, void*, int, int)
{
    (void)control;
    if (event == EVENT_COMMIT) Dev().sync_mode = CtrlInt(panel, KMXHUBADV_STARTMODE);
    return 0;
}

int KMXHUB_START_OUT_F(int panel, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) rowf::KmxhubStartOut(Dev()) = CtrlInt(panel, KMXHUBADV_STARTOUT);
    return 0;
}

int BOARD_TAB_F(int panel, int control, int event, void*, int, int)
{
    // Other tab controls and panels can raise the same event, so the source is checked before the
    // active page is recorded.
    if (event != EVENT_ACTIVE_TAB_CHANGE || panel != HardwarePanel || control != HwTab) return 0;
    HardwareActiveTab = ActiveDevicePage();
    return 0;
}

int BOARD_DAC_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) RunDacPanel(Row());
    return 0;
}

int BOARD_TTL_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) RunTtlPanel(Row());
    return 0;
}

int ShowFileSize()
{
    // A panel handle of -1 means there is no dialog to show the size in.
    if (HardwarePanel == -1) return 0;
    char text[96];
    // The format comes from the language table and must take exactly one double, the size in units
    // of 1,048,576 bytes: 3,145,728 bytes is passed as 3.0.
    std::snprintf(text, sizeof text, Msg(Board18String), static_cast<double>(TotalFileBytes) / 1'048'576.0);
    SetCtrlVal(HardwarePanel, HwFileSize, text);
    return 0;
}

// ---- No-file switch and board conversion time ----------------------------------------

int NOFILE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    DeviceTreeStr& d = Dev();
    d.no_disk = static_cast<std::uint8_t>(CtrlInt(panel, control) != 0 ? 1 : 0);
    const std::int32_t code = CatalogueOf(d).type_code;
    // KMX90 and KMX40 pages have their file suffix in a different control from the other families,
    // so the type code decides which one is dimmed.
    const int suffix = code == TypeCodeKmx90 || code == TypeCodeKmx40 ? Chan1Suffix : Chan0Suffix;
    SetDimmed(panel, suffix, d.no_disk != 0);
    return 0;
}

namespace {

// Common last step of the three conversion-time handlers. The field is written after the device
// check, so it shows the period as the check leaves it and not necessarily as typed.
void RefreshAdcTime(int panel)
{
    CheckDeviceTreeVars();
    UpdateChanTab();
    UpdateRateMenu();
    SetCtrlVal(panel, ADV1_ADCTIME, Dev().chan_period_set);
}

} // namespace

int BRD_ADC_TIME_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    Dev().chan_period_set = CtrlDouble(panel, ADV1_ADCTIME);
    RefreshAdcTime(panel);
    return 0;
}

int SET_ADC_TIME_DEFAULT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The default is the shortest period the catalogue lists for this board.
    Dev().chan_period_set = CatalogueOf(Dev()).min_period;
    RefreshAdcTime(panel);
    return 0;
}

int ADC_TIME_MODE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    Dev().chan_period_fixed = static_cast<std::uint8_t>(CtrlIndex(panel, ADV1_TIMEMODE) != 0 ? 1 : 0);
    RefreshAdcTime(panel);
    // In automatic mode the period is not the user's to set, so both the field and the default
    // button are dimmed.
    const bool automatic = Dev().chan_period_fixed == 0;
    SetDimmed(panel, ADV1_ADCTIME, automatic);
    SetDimmed(panel, ADV1_DEFAULT, automatic);
    return 0;
}

// ---- RX900 family -------------------------------------------------------------------------

int RX920_SYN_MODE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    DeviceTreeStr& d = Dev();
    d.sync_mode = CtrlIndex(panel, RX920SYN_STARTSYNC);
    rowf::Rx900ClockMode(d) = CtrlIndex(panel, RX920SYN_CLOCKMODE);
    // Clock mode 0 uses the base frequency ring and any other mode the external frequency field,
    // so exactly one of the two is usable.
    SetDimmed(panel, RX920SYN_BASEFREQ, rowf::Rx900ClockMode(d) != 0);
    SetDimmed(panel, RX920SYN_EXTFREQ, rowf::Rx900ClockMode(d) == 0);
    UpdateRateMenu();
    return 0;
}

int RX920_REFF_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    DeviceTreeStr& d = Dev();
    // Both frequencies are stored whichever control changed, so the dimmed one keeps its value for
    // a later change of clock mode.
    rowf::Rx900BaseFreq(d) = CtrlIndex(panel, RX920SYN_BASEFREQ);
    rowf::Rx900ExtFreq(d) = CtrlDouble(panel, RX920SYN_EXTFREQ);
    UpdateRateMenu();
    return 0;
}

void SetBlackfinPanelAttr(int row)
{
    // Also does nothing until the signal-processor page exists.
    if (row < 0 || row >= MaxDevices || DspTabPanel <= 0) return;
    const DeviceTreeStr& d = DevicesTree[row];
    const bool load = d.dsp_load != 0;
    SetDimmed(DspTabPanel, RX910DSP_OWNRATE, !load);
    SetDimmed(DspTabPanel, RX910DSP_FIRMWARE, !load);
    SetDimmed(DspTabPanel, RX910DSP_SELECT, !load);
    // The frame frequency needs both loading switched on and the own-rate switch; dsp_mode is the
    // word that rowf::DspOwnRate names.
    SetDimmed(DspTabPanel, RX910DSP_FRAMEFREQ, !(load && d.dsp_mode != 0));
}

int HARDWARE_RX910_BL_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    d.dsp_load = CtrlInt(panel, RX910DSP_DSPLOAD) != 0 ? 1 : 0;
    rowf::DspOwnRate(d) = CtrlInt(panel, RX910DSP_OWNRATE) != 0 ? 1 : 0;
    rowf::DspFrameFreq(d) = CtrlDouble(panel, RX910DSP_FRAMEFREQ);
    // SetBlackfinPanelAttr works on the stored handle and returns early without one, so the page
    // that sent the event is adopted first.
    if (DspTabPanel <= 0) DspTabPanel = panel;
    SetBlackfinPanelAttr(row);
    return 0;
}

int BL_SELECT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = GetActiveTreeRow();
    if (row < 0) return 0;
    std::string path;
    // Cancelling, or naming a file that does not exist, leaves the stored firmware path as it was.
    if (FileSelectPopup("", "*.ldr", "*.ldr", "", VAL_LOAD_BUTTON, &path) != VAL_EXISTING_FILE_SELECTED) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    // One byte of the fixed field is kept for the terminating NUL; a longer path is cut to fit.
    const std::size_t n = std::min(path.size(), sizeof d.dsp_firmware - 1);
    std::copy_n(path.data(), n, d.dsp_firmware);
    d.dsp_firmware[n] = '\0';
    // Shows the stored copy, so a path that was cut is seen as cut.
    SetCtrlVal(panel, RX910DSP_FIRMWARE, d.dsp_firmware);
    return 0;
}

// ---- KMX61 and KMX62 ------------------------------------------------------------------------

namespace {

// Channel types a KMX61 offers: the ICP type only with its support.
int Kmx61TypeItems(int row) { return Kmx61_IsIcpSupport(row) == 1 ? 2 : 1; }

} // namespace

int KMX61_SET_CUTOFF(int panel, int control, int event, void*, int eventData1, int eventData2)
{
    // The event data carry the table row and column counted from 1; smaller values do not belong
    // to a cell.
    if (event != EVENT_COMMIT || eventData1 < 1 || eventData2 < 1) return 0;
    const int row = GetActiveTreeRow();
    const int k = eventData1 - 1;
    // The page has four channels, so k runs from 0 to 3.
    if (row < 0 || k >= 4) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const Point cell = MakePoint(eventData2, eventData1);
    std::string text;
    GetTableCellVal(panel, control, cell, &text);
    // Steps to the item after the one shown and wraps at the end: with two items, the second leads
    // back to index 0. A text that matches none leaves -1, which also gives index 0.
    auto next = [&](const char* const* items, int count) {
        int shown = -1;
        for (int i = 0; i < count; ++i)
            if (text == items[i]) shown = i;
        return (shown + 1) % count;
    };
    const Point cutoffCell = MakePoint(3, eventData1);
    switch (eventData2) {
    case 1: StoreRowText(d.chan_name[k], text); break;
    // A new type also resets the cutoff and its cell, because the cutoffs on offer depend on the
    // type.
    case 2: {
        // Only a module with ICP support offers the second type.
        rowf::Kmx61ChanType(d, k) = next(Kmx61Types, Kmx61TypeItems(row));
        SetTableCellVal(panel, control, cell, Kmx61Types[rowf::Kmx61ChanType(d, k)]);
        // The first item offered: "DC+AC" for type 0, the only one, "AC", otherwise.
        rowf::Kmx61Cutoff(d, k) = rowf::Kmx61ChanType(d, k) == 0 ? 0 : Kmx61CutoffAc;
        SetTableCellVal(panel, control, cutoffCell, Kmx61Modes[rowf::Kmx61Cutoff(d, k)]);
        break;
    }
    // Type 0 alternates between two modes; any other type has a single one, so a click leaves it
    // unchanged.
    case 3:
        // The row keeps the item's value, not its place in the ring.
        rowf::Kmx61Cutoff(d, k) = rowf::Kmx61ChanType(d, k) == 0 ? next(Kmx61Modes, 2) : Kmx61CutoffAc;
        SetTableCellVal(panel, control, cell, Kmx61Modes[rowf::Kmx61Cutoff(d, k)]);
        break;
    default: break;
    }
    return 0;
}

int KMX61_SET_ZERO_MODE(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) rowf::Kmx61TestMode(Dev()) = CtrlInt(panel, control);
    return 0;
}
int KMX61_SET_DATA_MODE(int panel, int control, int event, void*, int, int)
{
    // The ring position itself is stored, so reordering the ring's items would change what
    // existing rows mean. KMX62_SET_DATA_MODE writes the same word.
    if (event == EVENT_COMMIT) rowf::Kmx6xDataFormat(Dev()) = CtrlIndex(panel, control);
    return 0;
}
int KMX61_SET_CURRENT(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) rowf::Kmx6xCurrent(Dev()) = CtrlIndex(panel, control);
    return 0;
}
int KMX62_SET_DATA_MODE(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) rowf::Kmx6xDataFormat(Dev()) = CtrlIndex(panel, control);
    return 0;
}
int KMX62_SET_CURRENT(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) rowf::Kmx6xCurrent(Dev()) = CtrlIndex(panel, control);
    return 0;
}
