// The general settings dialog (GENERAL) and the single-board ADC options
// dialog (ADCOPT): board catalogue, channel table, channel lists and the
// information line.
#include "hardware_setup/menu_adc_parm.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/var.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_preview.h"
#include "platform/ui/userint.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "velmora_uir.h"

namespace {

// The position of a name in its array is the range number kept in legacy_range, so reordering an
// array or inserting into it changes what a stored setting means. Names can be added at the end
// without that effect, as Row takes the count from the array itself.
constexpr const char* RangesPm10[] = {"±10 В", "±2.5 В", "±0.625 В", "±0.156 В"};
constexpr const char* RangesP13[] = {"±5 В", "±2.5 В", "±1.25 В", "±0.625 В"};
constexpr const char* RangesP11[] = {"±5 В", "±1.25 В", "±0.3125 В", "±0.078 В"};
constexpr const char* RangesU72[] = {"±3 В", "±1.0 В", "±0.3 В"};

// Copies the names byte by byte into zeroed fixed-size arrays and stops one byte short of
// BoardRangeNameSize, so a name stays zero-terminated even when it is cut. The limit counts bytes,
// not letters: "±10 В" takes seven, because "±" and "В" are two bytes each in UTF-8.
constexpr BoardSettingStr Row(const char* name, const auto& ranges, double min_period, double max_period)
{
    BoardSettingStr row{name, static_cast<std::int32_t>(std::size(ranges)), {}, min_period, max_period};
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        const std::string_view text = ranges[i];
        for (std::size_t k = 0; k < text.size() && k + 1 < BoardRangeNameSize; ++k) row.range_names[i][k] = text[k];
    }
    return row;
}

// The first channels of a differential board; the rest take part only with
// single-ended inputs.
constexpr int DifferentialChannels = 16;

// Table 11 columns.
constexpr int ColNumber = 1, ColRange = 2, ColOn = 3, ColShow = 4, ColCalibr = 5;

// In the entries with 1 in the third place, the second number is the index of a ring item, not an
// attribute. The entry with control -1 ends the table and has to stay last.
const LanguageItemStr LanguageADCOPT2[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Общие настройки", "General settings"},
    {GENERAL_CPU, ATTR_LABEL_TEXT, 9, "Загрузка процессора", "CPU usage"},
    {GENERAL_CPU, 0, 1, "Полная", "Full"},
    {GENERAL_CPU, 1, 1, "Частичная", "Partial"},
    {GENERAL_BUFFER, ATTR_LABEL_TEXT, 9, "Минимальный интервал между запросами, мс",
     "Shortest interrequest interval, msec"},
    {GENERAL_AUTOLOAD, ATTR_LABEL_TEXT, 9, "Автозагрузка файлов данных", "Autoload data files"},
    {GENERAL_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

// The ADC options panel: the unit rings keep their values (the index is the unit).
const LanguageItemStr LanguageADCOPT[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Параметры АЦП", "ADC options"},
    {ADCOPT_RATE, ATTR_LABEL_TEXT, 0, "Частота кадров", "Frame rate"},
    {ADCOPT_RATEUNIT, ATTR_LABEL_TEXT, 0, "Единицы", "Units"},
    {ADCOPT_RATEUNIT, 0, 1, "Гц", "Hz"},
    {ADCOPT_RATEUNIT, 1, 1, "кГц", "kHz"},
    {ADCOPT_RATEUNIT, 2, 1, "МГц", "MHz"},
    {ADCOPT_TIME, ATTR_LABEL_TEXT, 0, "Длительность", "Duration"},
    {ADCOPT_TIMEUNIT, ATTR_LABEL_TEXT, 0, "Единицы времени", "Time units"},
    {ADCOPT_TIMEUNIT, 0, 1, "кадры", "frames"},
    {ADCOPT_TIMEUNIT, 1, 1, "мс", "ms"},
    {ADCOPT_TIMEUNIT, 2, 1, "с", "s"},
    {ADCOPT_TIMEUNIT, 3, 1, "мин", "min"},
    {ADCOPT_TIMEUNIT, 4, 1, "ч", "h"},
    {ADCOPT_MAXTIME, ATTR_LABEL_TEXT, 9, "макс. длительность", "max. duration"},
    {ADCOPT_RAMMODE, ATTR_LABEL_TEXT, 9, "Запись в память", "Record to memory"},
    {ADCOPT_FORMAT, ATTR_LABEL_TEXT, 0, "Формат просмотра", "Preview format"},
    {ADCOPT_FORMAT, 0, 1, "Коды", "Codes"},
    {ADCOPT_FORMAT, 1, 1, "Вольты", "Volts"},
    {ADCOPT_FORMAT, 2, 1, "Калибр.", "Calibr."},
    {ADCOPT_AUTOFIT, ATTR_LABEL_TEXT, 9, "Автомасштаб", "Autofit"},
    {ADCOPT_TABLE, 1, 3, "Канал", "Channel"},
    {ADCOPT_TABLE, 2, 3, "Диапазон", "Range"},
    {ADCOPT_TABLE, 3, 3, "Включение", "Enabled"},
    {ADCOPT_TABLE, 4, 3, "Показать", "Show"},
    {ADCOPT_TABLE, 5, 3, "Калибровка", "Calibration"},
    {ADCOPT_EXIT, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

// Negative while the dialog is closed. FillAdcParmTable and ShowAdcParmInfo test it and return, so
// they may be called at any time.
int OptionsPanel = -1;
int GeneralPanel = -1;
// Replaced in FillAdcParmTable by the background the table really has; the white here is only the
// starting value.
int NoCalibrColor = 0xFFFFFF;

// Divided by a period in microseconds, this gives the rate in the chosen unit: with kHz the factor
// is 1000, and a period of 100 gives 10 kHz.
double RateFactor() { return RateUnitFactor(AdcSetting.rate_unit); }

// A board number outside the catalogue gives an empty row instead of a bad index. Its zero
// conversion period then leads AdcParmInfoText to the text without a rate, and its zero range
// count makes RangeName return an empty name.
const BoardSettingStr& Board()
{
    const int row = AdcSetting.board_type;
    static constexpr BoardSettingStr empty{};
    return row >= 0 && row < BoardSettingRows ? BoardSetting[row] : empty;
}

// The stored count is clamped because it bounds both the loops over the channel arrays and the row
// check in ADC_PARM_TABLE_F.
int ChannelRows() { return std::clamp<int>(AdcSetting.legacy_chan_n, 0, LegacyChannels); }

// A scale of exactly 1 with an offset of exactly 0 changes nothing and counts as no calibration; a
// difference in either one is enough.
bool ChannelCalibrated(int c)
{
    return ChannelSetting.chan_calibr_scale[c] != 1.0 || ChannelSetting.chan_calibr_offset[c] != 0.0;
}

// Takes the table row, which starts at 1, while the channel arrays start at 0. The Show and
// Calibration cells are dimmed for a channel that is off.
void ShowChannelOn(int panel, int row)
{
    const bool on = AdcSetting.legacy_chan_on[row - 1] != 0;
    SetTableCellVal(panel, ADCOPT_TABLE, MakePoint(ColOn, row), Msg(on ? Menu1String : Menu2String));
    SetTableCellAttribute(panel, ADCOPT_TABLE, MakePoint(ColShow, row), ATTR_CELL_DIMMED, on ? 0 : 1);
    SetTableCellAttribute(panel, ADCOPT_TABLE, MakePoint(ColCalibr, row), ATTR_CELL_DIMMED, on ? 0 : 1);
}

std::string RangeName(int c)
{
    const BoardSettingStr& b = Board();
    const int r = AdcSetting.legacy_range[c];
    return r >= 0 && r < b.ranges_n && r < 8 ? RangeNameText(b.range_names[r]) : "";
}

} // namespace

// AdcSetting.board_type is an index into this table, so the order of the rows must be kept. Row 0
// stands for no board: its zero period means no highest rate can be given. The last two numbers
// are the shortest and longest conversion period in microseconds; 1000.0 / 120.0 is about 8.33, or
// 120 kHz.
BoardSettingStr BoardSetting[BoardSettingRows] = {
    Row("", RangesPm10, 0.0, 0.0),
    Row("U70", RangesPm10, 2.5, 10000.0),
    Row("U71", RangesPm10, 10.0, 10000.0),
    Row("P13", RangesP13, 0.3, 10000.0),
    Row("P11", RangesP11, 8.0, 10000.0),
    Row("P12", RangesP11, 2.5, 10000.0),
    Row("P12", RangesP11, 2.5, 10000.0),
    Row("P21", std::array{"±10 В", "±5.0 В", "±2.5 В", "±1.25 В", "±0.625 В", "±0.312 В", "±0.156 В", "±0.0078 В"},
        2.5, 10000.0),
    Row("U72", RangesU72, 0.1, 10000.0),
    Row("U73", std::array{"±5.0 В", "±1.6 В", "±0.5 В", "±0.160 В"}, 1000.0 / 120.0, 60000.0),
    Row("U72B", RangesU72, 0.1, 10000.0),
};

CurrentBoardSettingStr CurrentBoardSetting{};

// Rewrites the catalogue in place. A second call finds no Cyrillic letter left and changes
// nothing.
void ConvertBoardRangeNamesToLatin()
{
    // "В" is two bytes in UTF-8 and "V" one: the rest of the name moves up.
    constexpr std::string_view Cyrillic = "В";
    for (BoardSettingStr& row : BoardSetting) {
        for (auto& name : row.range_names) {
            const std::string_view cyrillic_text(name, strnlen(name, sizeof name));
            std::string text;
            for (std::size_t at = 0; at < cyrillic_text.size();) {
                // Both bytes of the letter must match. The bytes of "±" do not, and are copied one
                // at a time.
                const bool letter = cyrillic_text.substr(at, Cyrillic.size()) == Cyrillic;
                text += letter ? 'V' : cyrillic_text[at];
                at += letter ? Cyrillic.size() : 1;
            }
            // The new name is shorter, so the old tail has to be cleared first: "±10 В" goes from
            // seven bytes to six, and the seventh would otherwise stay behind the "V".
            std::memset(name, 0, sizeof name);
            std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
        }
    }
}

// One snprintf call serves both languages, so the two texts must keep the same conversions in the
// same order.
const char* const Menu7String[2] = {
    "Максимальная частота АЦП на канал %.4f %s (число активных каналов %u, межканальная задержка %.1f мкс), "
    "размер файла %.2f МБ",
    "Maximum ADC rate per channel %.4f %s (number of active channels %u, interchannel delay %.1f mcs), file size "
    "%.2f MB"};
const char* const HertzNames[6] = {"Гц", "кГц", "МГц", "Hz", "kHz", "MHz"};

namespace {

// The information line when no highest rate exists: no board with a
// conversion period, or no channel on.
const char* const Menu7NoRateString[2] = {"Максимальная частота АЦП на канал: %s, размер файла %.2f МБ",
                                          "Maximum ADC rate per channel: %s, file size %.2f MB"};
const char* const NoBoardChosenString[2] = {"плата не выбрана", "no board chosen"};
const char* const NoChannelOnString[2] = {"нет включенных каналов", "no channel on"};

} // namespace

// Builds the frame order in both directions. With channels 0, 2 and 5 on, kadr_chan begins 0, 2,
// 5, chan_kadr_offset[5] is 2 and nch is 3. Entries of channels that are off, and those of
// kadr_chan from nch up, keep old values and must not be read.
void CalculateRate()
{
    int count = 0;
    for (int c = 0; c < ChannelRows(); ++c) {
        if (AdcSetting.legacy_common_ground == 0 && c >= DifferentialChannels) break;
        if (AdcSetting.legacy_chan_on[c] == 0) continue;
        CurrentBoardSetting.chan_kadr_offset[c] = count;
        CurrentBoardSetting.kadr_chan[count] = c;
        ++count;
    }
    CurrentBoardSetting.nch = count;
}

// Sets the two values whose product AdcParmInfoText uses as the period per channel, so it has to
// run before the information line is first shown.
void TestAndCorrectRate()
{
    CalculateRate();
    AdcSetting.legacy_chan_period = Board().min_period;
}

// The highest rate per channel comes from nch conversions in a row: 4 channels at 2.5 µs take 10
// µs, which is 100 kHz.
std::string AdcParmInfoText()
{
    const double factor = RateFactor();
    const int nch = CurrentBoardSetting.nch;
    const double per_channel_period = nch * AdcSetting.legacy_chan_period;
    const double frame_bytes = static_cast<double>(nch) * PointBytes;
    double bytes = frame_bytes * AdcSetting.input_time_ms;
    // With unit 0 input_time_ms holds a number of frames and the product is already the size.
    // Otherwise it holds milliseconds, which are turned into frames: 2000 ms at a frame period of
    // 100 µs is 20000 frames. A zero period gives size 0 instead of a division by zero.
    if (AdcSetting.time_unit != 0)
        bytes = AdcSetting.legacy_kadr_period > 0.0 ? bytes * 1000.0 / AdcSetting.legacy_kadr_period : 0.0;
    // Keeps the index inside HertzNames, which holds three Russian names followed by three English
    // ones.
    const int unit = AdcSetting.rate_unit >= 0 && AdcSetting.rate_unit <= 2 ? AdcSetting.rate_unit : 1;
    const char* unit_name = HertzNames[unit + 3 * (Language == 1 ? 1 : 0)];
    char text[512];
    // With neither a channel on nor a board chosen, the text names the channels, because nch is
    // tested first.
    if (per_channel_period > 0.0) {
        std::snprintf(text, sizeof text, Msg(Menu7String), factor / per_channel_period, unit_name,
                      static_cast<unsigned>(nch), AdcSetting.legacy_chan_period, bytes / 1048576.0);
    } else {
        // A rate of 0 would read as a board that cannot record at all.
        const char* why = nch == 0 ? Msg(NoChannelOnString) : Msg(NoBoardChosenString);
        std::snprintf(text, sizeof text, Msg(Menu7NoRateString), why, bytes / 1048576.0);
    }
    return text;
}

// Shows the stored settings and reads nothing from the controls, so a setting must be changed
// before this call to appear.
void ShowAdcParmInfo()
{
    if (OptionsPanel < 0) return;
    const double rate = AdcSetting.legacy_kadr_period > 0.0 ? RateFactor() / AdcSetting.legacy_kadr_period : 0.0;
    SetCtrlVal(OptionsPanel, ADCOPT_RATE, rate);
    SetCtrlVal(OptionsPanel, ADCOPT_RATEUNIT, AdcSetting.rate_unit);
    SetCtrlVal(OptionsPanel, ADCOPT_INFO, AdcParmInfoText().c_str());
    // The length the record size above is computed from, in its own unit.
    SetCtrlVal(OptionsPanel, ADCOPT_TIME, AdcSetting.input_time_ms / TimeUnitFactor(AdcSetting.time_unit));
    SetCtrlVal(OptionsPanel, ADCOPT_TIMEUNIT, AdcSetting.time_unit);
}

void FillAdcParmTable()
{
    if (OptionsPanel < 0) return;
    const int panel = OptionsPanel;
    // The count of -1 deletes through the last row, so a refill does not add to the old rows.
    DeleteTableRows(panel, ADCOPT_TABLE, 1, -1);
    const int rows = ChannelRows();
    if (rows == 0) return;
    InsertTableRows(panel, ADCOPT_TABLE, -1, rows, VAL_CELL_STRING);
    for (int c = 0; c < rows; ++c) {
        const int row = c + 1;
        char number[16];
        std::snprintf(number, sizeof number, "%d", row);
        SetTableCellVal(panel, ADCOPT_TABLE, MakePoint(ColNumber, row), number);
        SetTableCellVal(panel, ADCOPT_TABLE, MakePoint(ColRange, row), RangeName(c).c_str());
        SetTableCellVal(panel, ADCOPT_TABLE, MakePoint(ColShow, row), Msg(Menu3String));
        SetTableCellVal(panel, ADCOPT_TABLE, MakePoint(ColCalibr, row), Msg(Menu4String));
        // Taken from a Show cell, whose background is not changed here, and before the first
        // Calibration cell is coloured.
        if (c == 0) GetTableCellAttribute(panel, ADCOPT_TABLE, MakePoint(ColShow, 1), ATTR_CELL_BGCOLOR, &NoCalibrColor);
        SetTableCellAttribute(panel, ADCOPT_TABLE, MakePoint(ColCalibr, row), ATTR_CELL_BGCOLOR,
                              ChannelCalibrated(c) ? CalibrColor : NoCalibrColor);
        ShowChannelOn(panel, row);
    }
}

// The controls get copies of the settings; edits reach the variables only in ADC_OPT2_EXIT_F.
void GENERAL_F(int, int, void*, int)
{
    const int panel = LoadPanel(0, "velmora.uir", GeneralPanelNumber);
    if (panel < 0) return;
    GeneralPanel = panel;
    SetPanelLanguage(panel, LanguageADCOPT2);
    SetCtrlVal(panel, GENERAL_CPU, ProcessorLoad);
    SetCtrlVal(panel, GENERAL_BUFFER, VoraxBufferSizeMs);
    SetCtrlVal(panel, GENERAL_AUTOLOAD, Autoload);
    InstallPopup(panel);
}

int ADC_OPT2_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The values must be read before DiscardPanel destroys the controls.
    GetCtrlVal(panel, GENERAL_AUTOLOAD, &Autoload);
    GetCtrlVal(panel, GENERAL_CPU, &ProcessorLoad);
    GetCtrlVal(panel, GENERAL_BUFFER, &VoraxBufferSizeMs);
    RemovePopup(0);
    DiscardPanel(panel);
    GeneralPanel = -1;
    return 0;
}

void ADC_MENU_RATE_F(int, int, void*, int)
{
    const int panel = LoadPanel(0, "velmora.uir", AdcOptionsPanelNumber);
    if (panel < 0) return;
    // Must be set before the fill and show calls below, which return at once while it is negative.
    OptionsPanel = panel;
    SetPanelLanguage(panel, LanguageADCOPT);
    MaximizeWindow(panel);
    FillAdcParmTable();
    TestAndCorrectRate();
    ShowAdcParmInfo();
    ShowMenuTime();
    SetCtrlVal(panel, ADCOPT_FORMAT, AdcSetting.preview_mode);
    SetCtrlVal(panel, ADCOPT_AUTOFIT, AdcSetting.preview_autoscale);
    SetCtrlVal(panel, ADCOPT_RAMMODE, AdcSetting.ram_mode);
    SetCtrlVal(panel, ADCOPT_RATEUNIT, AdcSetting.rate_unit);
    // In periodic mode the duration controls are dimmed, so the length cannot be edited here.
    const int periodic = ZapuskMode == Periodic ? 1 : 0;
    for (const int control : {ADCOPT_TIMEUNIT, ADCOPT_TIME, ADCOPT_MAXTIME})
        SetCtrlAttribute(panel, control, ATTR_DIMMED, periodic);
    InstallPopup(panel);
}

int ADC_PARM_TABLE_F(int panel, int control, int event, void*, int row, int column)
{
    // Row 0 is the column header, and would give channel -1 below.
    if (event != EVENT_COMMIT || row <= 0 || row > ChannelRows()) return 0;
    const int c = row - 1;
    switch (column) {
    case ColRange: {
        // The range cell steps through the board's ranges on each click.
        const int n = Board().ranges_n;
        // With four ranges, 3 steps back to 0. The remainder also brings a stored number that is
        // too large for this board into range: 7 with three ranges becomes 2.
        AdcSetting.legacy_range[c] = static_cast<std::uint8_t>(n > 0 ? (AdcSetting.legacy_range[c] + 1) % n : 0);
        SetTableCellVal(panel, control, MakePoint(ColRange, row), RangeName(c).c_str());
        break;
    }
    case ColOn:
        AdcSetting.legacy_chan_on[c] = AdcSetting.legacy_chan_on[c] ? 0 : 1;
        ShowChannelOn(panel, row);
        // Comes before ShowAdcParmInfo so that the line shows the length this call leaves.
        TestAndCorrectTime(0);
        ShowAdcParmInfo();
        break;
    case ColShow: MessagePopup("INFO", Msg(Menu5String)); break;
    case ColCalibr:
        PausePreviewMenuAdc();
        break;
    default: break;
    }
    return 0;
}

int OPT_MAXTIME_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    TestAndCorrectTime(4);
    ShowAdcParmInfo();
    ShowMenuTime();
    return 0;
}

// Unlike the general dialog, nothing is read back from the controls here. Resetting OptionsPanel
// keeps later refreshes away from the discarded panel.
int ADC_OPT_EXIT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    RemovePopup(0);
    DiscardPanel(panel);
    OptionsPanel = -1;
    return 0;
}

void MenuAdcParmInstallMenuCallbacks(int menuBar)
{
    InstallMenuCallback(menuBar, MAINBAR_SETTINGS_GENERAL, GENERAL_F, nullptr);
    InstallMenuCallback(menuBar, MAINBAR_SETTINGS_ADCOPTIONS, ADC_MENU_RATE_F, nullptr);
}

// These are the same tables the dialogs pass to SetPanelLanguage when they open, so a text is
// changed in one place for both uses.
void AdcOptionsRegisterLanguage()
{
    RegisterPanelLanguage(GeneralPanelNumber, LanguageADCOPT2);
    RegisterPanelLanguage(AdcOptionsPanelNumber, LanguageADCOPT);
}
