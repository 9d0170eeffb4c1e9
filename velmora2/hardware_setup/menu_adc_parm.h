// The arithmetic that fits a panel to the screen; the rate fitting of every
// device row and the rate controls; the record length and its free-space
// check. The frame and time conversions are shared/menu_adc_parm_units.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/hardware.h" // the Time* modes and results of TestAndCorrectTime
#include "shared/language_uir.h"
#include "shared/menu_adc_parm_units.h"
#include "settings_records.h"
#include "velmora_uir.h"

// New size and place of a panel that is larger than the screen.
struct PanelFit {
    int changed; // 0 when the panel fits and nothing changes
    int width, height, left, top;
};

// width, height: the panel; menu_height, title_height: its menu bar and
// title bar. The panel shrinks by one factor and is centred.
PanelFit FitPanelToScreen(int width, int height, int menu_height, int title_height, int screen_width,
                          int screen_height);
// Fits a loaded panel to the screen (ScreenWidth, ScreenHeight of the graph
// display, read at start-up): 0 when it fits and is left alone, 1 when it
// was shrunk and centred.
int MaximizeWindow(int panel);

// ===========================================================================
// Rate fitting, record length, start modes and the single-board options.
// ===========================================================================


// ---- Links to the hardware-setup dialog -------------------------------------
// The dialog (boardmenu) owns these values; it points the links at them when
// it starts. Unlinked, the dialog reads as closed with no row selected.
struct HardwareDialogLinks {
    int* panel = nullptr;                  // HardwarePanel: -1 while closed
    std::atomic<std::int32_t>* active_row = nullptr; // HardwareActiveRow: the row every page edits
    int* chan_tab_panel = nullptr;         // ChanTabPanel: the channel page shown
    int* input_settings_changed = nullptr; // InputSettingsChanged: OK closes a loaded record
};
extern HardwareDialogLinks HardwareDialog;

int SetupPanel();      // -1 while the dialog is closed
int SetupActiveRow();  // -1 when none
int SetupChanTabPanel();

// The platform queries of the settings dialogs (free disk space, free memory,
// the data volume's file system) are MenuAdcParmCalls of
// shared/menu_adc_parm_units.h.

// ---- Rate fitting and the rate controls (menu_adc_parm_rate.cpp) -------------
// Rate unit factors: the shown rate is factor / kadr_period (µs); 0 for a
// unit other than 0 Hz, 1 kHz, 2 MHz.
double RateUnitFactor(std::int32_t unit);

extern const char* const Board34String[2]; // a device did not answer its rate check (%s, %s, %u s)
extern const char* const Board35String[2]; // a device still in an earlier call: the rate entered not taken (%s, %s)

// The rows whose rates a check left as they were: their devices were still
// in an earlier call (and were asked nothing), or did not answer this one
// within the limit, in the order asked.
struct UncheckedRates {
    std::vector<int> busy;
    std::vector<int> unanswered;
};
// Fits the requested frame periods of `rows` to what their families can
// make. The checks that ask a device (a board's driver correction, an
// RX920's or RX910's rate setting, a KMX42's filter proposal) are made of
// every device at once, each on a call thread, and waited for at most
// DeviceCallLimitMs in all while the window is drawn; a row takes what its
// device answered on this thread. A device that does not answer in time
// goes on alone, its row keeps its rate, and it is asked nothing more until
// it answers (DeviceCallPending). Tells the user nothing.
UncheckedRates CheckRatesWithinLimit(std::span<const int> rows);
// The same, telling the user in one box of each device that did not answer
// in time; a device still in an earlier call was told of then and is not
// named again. Returns the number of rows left unchecked.
int TestRates(std::span<const int> rows);
int TestRate(int row);
// CheckRatesWithinLimit for a run's start (AdcCalls.test_rates): every row
// left unchecked, told to nobody, since the run names them.
std::vector<int> CheckRatesOfRun(std::span<const int> rows);
// The board fitting: searches the conversion period whose frame period
// comes nearest the requested one, as TestRate fits a board. Returns 0.
int TestAndCorrectRate1(int row);
// One evaluation of the board formulas for the row's kadr_period and
// chan_period, without the driver's correction; rebuilds the frame order.
// Returns 0.
int CalculateRate1(int row);
// The frame rate of `row` in its unit; 0 for a zero period or unknown unit.
double GetRateForMenu(int row);
// Fits the dialog's selected row and shows its rate.
void UpdateRateMenu();
// Shows the row's rate in the dialog's rate controls.
void ShowRateOfRow(int row);

int RATE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int RATE_FORMAT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);

// ---- Record length and the free-space check (menu_adc_parm_time.cpp) --------

// Bytes the next recording writes (one period in periodic mode).
extern std::uint64_t TotalFileBytes;

// Milliseconds per shown unit of `time_unit` (1 ms, 2 s, 3 min, 4 h).
double TimeUnitFactor(std::int32_t time_unit);

// mode 0 an edit in the dialogs, 1 a new data directory, 2 the start-mode
// dialog, 3 the recording before its first run, 4 set the longest that
// fits, 5 the device check (never asks). The result is one of the Time*
// codes of shared/hardware.h. A recording that fits shorter than one second
// (or one frame of the slowest device) is not proposed: modes 0 to 2 and 4
// say so, mode 3 leaves the telling to the recording (TimeNoRoom).
int TestAndCorrectTime(int mode);
void ShowMenuTime();
// Free bytes of the data directory's volume; nothing when it cannot be asked.
std::optional<std::uint64_t> DataDirFreeBytes();
void FillKadrDeviceRing();
void SelectKadrDevice();

int GET_TIME_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int TIME_FORMAT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int GET_KADR_MODE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int GET_KADRS_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int HARD_KADR_DEVICE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int HARD_MAX_TIME_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int RAM_MODE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);

// The megabyte the dialogs give a recording's sizes in.
inline constexpr double BytesPerMegabyte = 1048576.0;

// ---- Start-mode dialog (menu_adc_parm_zapusk.cpp) ----------------------------
// Main-panel indicators: a start mode is chosen (series), hardware
// synchronisation is on (GlobalSync).
inline constexpr int SeriesLedControl = MAINPANEL_SERIESLED;
inline constexpr int SyncLedControl = MAINPANEL_SYNCLED;
inline constexpr int ZapuskPanelNumber = ZAPUSK;
// Its texts: the panel, then its pages (schedule, synchro start, periodic saving).
extern const LanguageItemStr LanguageExtended[LanguagePanelTableSize];
extern const LanguageItemStr LanguageExtendedTime[LanguagePanelTableSize];
extern const LanguageItemStr LanguageExtendedAsynchro[LanguagePanelTableSize];
extern const LanguageItemStr LanguageExtendedPeriod[LanguagePanelTableSize];

void SeriesPanel();
void SetAdvancedVar();
void GetAdvancedVar();
void SetSeriesLed();
void SetSyncLed();
// The row the hardware-synchronisation commands open the dialog on: the
// first synchronised row, else the first switched on, else row 0; -1 with
// no rows.
int SynchronisedDeviceRow();

void ADVANVCEDSTART_F(int menuBar, int menuItem, void* data, int panel);
int LED_SERIES_CALLBACK(int panel, int control, int event, void* data, int eventData1, int eventData2);
int LED_SYNC_CALLBACK(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADVANMCED_MODE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int GET_ADVANCED_ZAPUSK_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int GET_ADVANCED_ZAPUSK1_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADVANCED_TABLE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADVANCED_SET_DATE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADVANCED_SET_COPY_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int S_FILE_START(int panel, int control, int event, void* data, int eventData1, int eventData2);
int S_START_MENY_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int S_ADV_EXIT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);

// Parses a typed schedule cell into `time` (column 1 the date "%u.%u.%u",
// any other the time "%02u:%02u:%02u"); fields the text lacks stay, then
// every field is limited to its range.
void ParseScheduleCell(int column, const char* text, ScheduleTimeStr& time);

// ---- Single-board options and general settings (menu_adc_parm_options.cpp) -----
// The legacy board catalogue of the single-board settings (AdcSetting's
// board_type, legacy_chan_on, legacy_range, legacy_chan_period).
inline constexpr int BoardRangeNameSize = 16;
struct BoardSettingStr {
    const char* name;
    std::int32_t ranges_n;
    char range_names[8][BoardRangeNameSize]; // UTF-8; start-up may rewrite the volt letter
    double min_period; // µs
    double max_period; // µs
};
inline constexpr int BoardSettingRows = 44;
extern BoardSettingStr BoardSetting[BoardSettingRows];
// Start-up in English: the Cyrillic volt letter of every range name becomes
// the Latin "V".
void ConvertBoardRangeNamesToLatin();

// Channel lists derived from the single-board settings.
struct CurrentBoardSettingStr {
    std::int32_t nch;
    std::int32_t chan_kadr_offset[LegacyChannels];
    std::int32_t kadr_chan[LegacyChannels];
    double adc_rate;   // kHz
    double kadr_delay; // ms
};
extern CurrentBoardSettingStr CurrentBoardSetting;

inline constexpr int GeneralPanelNumber = GENERAL;
inline constexpr int AdcOptionsPanelNumber = ADCOPT;
inline constexpr int CalibrColor = 0xFFFFFF;

extern const char* const Menu7String[2]; // "Maximum ADC rate per channel ..."
extern const char* const HertzNames[6];

void CalculateRate();
void TestAndCorrectRate();
void FillAdcParmTable();
void ShowAdcParmInfo();
// The information line of the options panel for the current settings.
std::string AdcParmInfoText();

void GENERAL_F(int menuBar, int menuItem, void* data, int panel);
void ADC_MENU_RATE_F(int menuBar, int menuItem, void* data, int panel);
int ADC_OPT2_EXIT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADC_PARM_TABLE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int OPT_MAXTIME_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ADC_OPT_EXIT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
// Binds "General settings" and "ADC options" of the main menu bar.
void MenuAdcParmInstallMenuCallbacks(int menuBar);

// ---- Registration --------------------------------------------------------------
// Registers every callback of this module and of synchro by name, and plugs
// TestAndCorrectTime into the device check and TestRate into the run
// preparation. Start-up calls it once before any panel is loaded.
void MenuAdcParmRegisterCallbacks();
// The tables of the general settings, ADC options and start-mode dialogs by panel number.
void AdcOptionsRegisterLanguage();
void ZapuskRegisterLanguage();
