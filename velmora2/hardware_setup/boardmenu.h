// The hardware-setup dialog: the device tree, the channel page and its
// table, the family option pages' callbacks, and the two exits. The dialog
// edits `DevicesTree` in place after taking a backup in `DevicesTreeCopy`;
// "Save and exit" keeps the edits, "Exit without saving" restores the backup
// and, when devices were switched, deleted or searched again, closes and
// reopens every device.
#pragma once

#include <atomic>
#include <cstdint>

#include "shared/language_uir.h"
#include "hardware_setup/menu_adc_parm.h"
#include "velmora_uir.h"

// ---- Panels of the dialog ----------------------------------------------------
inline constexpr int HardwarePanelNumber = HARDWARE;
inline constexpr int HardwarePageCount = 15; // panels the dialog itself loads when it opens

// Controls of the dialog panel.
inline constexpr int HwDuration = HARDWARE_DURATION;
inline constexpr int HwRamMode = HARDWARE_RAMMODE;
inline constexpr int HwMaxDuration = HARDWARE_MAXDURATION;
inline constexpr int HwDelete = HARDWARE_DELETE;
inline constexpr int HwRefresh = HARDWARE_REFRESH;
inline constexpr int HwServers = HARDWARE_SERVERS;
inline constexpr int HwExit = HARDWARE_EXIT;
inline constexpr int HwExitSave = HARDWARE_EXITSAVE;
inline constexpr int HwViewFormat = HARDWARE_VIEWFORMAT;
inline constexpr int HwTree = HARDWARE_TREE;
inline constexpr int HwChart = HARDWARE_CHART;
inline constexpr int HwAutofit = HARDWARE_AUTOFIT;
inline constexpr int HwFileSize = HARDWARE_FILESIZE;
inline constexpr int HwTab = HARDWARE_TAB;

// Controls of the channel pages (page 0 generic, page 1 KMX90 and KMX40).
inline constexpr int ChanTable = HARDWARE_CHAN_TABLE;
inline constexpr int Chan0Rate = HARDWARE_CHAN_RATE;
inline constexpr int Chan0Unit = HARDWARE_CHAN_UNIT;
inline constexpr int Chan0Suffix = HARDWARE_CHAN_SUFFIX;
inline constexpr int Chan0Kmx41Rate = HARDWARE_CHAN_KMX41RATE;
inline constexpr int Chan0NoFile = HARDWARE_CHAN_NOFILE;
inline constexpr int Chan1Periods = HARDWARE_CHAN1_PERIODS;
inline constexpr int Chan1Divider = HARDWARE_CHAN1_DIVIDER;
inline constexpr int Chan1MeasureRate = HARDWARE_CHAN1_MEASURERATE;
inline constexpr int Chan1SampleRate = HARDWARE_CHAN1_SAMPLERATE;
inline constexpr int Chan1Unit = HARDWARE_CHAN1_UNIT;
inline constexpr int Chan1Suffix = HARDWARE_CHAN1_SUFFIX;
inline constexpr int Chan1NoFile = HARDWARE_CHAN1_NOFILE;

// ---- State (user-interface thread unless noted) -------------------------------
extern std::int32_t HardwarePanel;    // -1 while the dialog is closed
extern std::int32_t ChanTabPanel;     // channel page shown now
extern std::int32_t TreeRows[100];    // device row of each node, in insertion order
extern std::int32_t TreeItems[100];   // tree item index of each node
extern std::int32_t TreeItemsN;
// Read by the live-view callbacks on the service thread while the preview runs.
extern std::atomic<std::int32_t> HardwareActiveRow;
extern std::int32_t HardwareActiveTab;
extern std::int32_t HardwareChanged;      // devices switched, deleted or searched again
extern std::int32_t InputSettingsChanged; // the shape of the recorded data changed
extern std::int32_t PreviewOn;
extern std::atomic<std::int32_t> PreviewChan;  // 0-based previewed channel
extern std::atomic<std::int32_t> PreviewCycle; // blocks shown since the preview started
extern std::int32_t ShowCellColor;             // normal background of a Show cell
// Pages the synchronisation-tab builder inserted (-1 none): the
// synchronisation page, the advanced page and the signal-processor page.
extern std::int32_t SyncTabPanel;
extern std::int32_t AdvTabPanel;
extern std::int32_t DspTabPanel;
// Panels loaded at opening, by position in the opening order (0 is the dialog).
extern std::int32_t HardwarePages[HardwarePageCount];
// Handle of the loaded panel `number` of "velmora.uir" (the dialog's own
// pages and those the family-page builder loads), -1 when not loaded.
int HardwarePageHandle(int panelNumber);

// The signal-processor page of the RX900 family shows the row's firmware
// settings.
void FillSignalProcessorPage(int page, int row);

// ---- Messages ---------------------------------------------------------------------
extern const char* const Board5String[2];   // "Error while starting data aquisition (error code %d)."
extern const char* const Board8String[2];   // "%.1f Hz. Band %.2f Hz"
extern const char* const Board18String[2];  // "Total file size %.2f MB"
extern const char* const Board19String[2];  // "Hardware settings were changed. ..."
extern const char* const Board21String[2];  // "Slot %1u %s (%s)"
extern const char* const Hardware6String[2]; // "Cann't connect to %s (%s)"
extern const char* const Menu1String[2];    // "ON"
extern const char* const Menu2String[2];    // "OFF"
extern const char* const Menu3String[2];    // "SHOW"
extern const char* const Menu4String[2];    // "CALIBR."
extern const char* const Menu5String[2];    // "ADC not connected."
extern const char* const Menu6String[2];    // "STOP"
extern const char* const Menu10String[2];   // "Previewing channel %u. Cycle %u."

// ---- Localisation tables -----------------------------------------------------------
extern const LanguageItemStr LanguageHardware[LanguagePanelTableSize];
extern const LanguageItemStr HardwareTabChan[LanguagePanelTableSize];
extern const LanguageItemStr HardwareTabChanKmx90[LanguagePanelTableSize];
extern const LanguageItemStr HardwareTabChanKmx40[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmxHubAdv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageRX910Dsp[LanguagePanelTableSize];   // RX910DSP panel
extern const LanguageItemStr LanguageU74Page1[LanguagePanelTableSize];   // U74PAGE1 panel
extern const LanguageItemStr LanguageU74Page2[LanguagePanelTableSize];   // U74PAGE2 panel
extern const LanguageItemStr LanguageVoraxDac[LanguagePanelTableSize];
extern const LanguageItemStr LanguageRX920Syn[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx61Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx62Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx40Adv[LanguagePanelTableSize];
// The table applied to loaded panel `number` at opening; the owners of the
// other family pages put theirs in with this (null: the panel is not localised).
void SetHardwarePageLanguage(int panelNumber, const LanguageItemStr* table);
// The table of one of the dialog's own pages; null when it has none.
const LanguageItemStr* HardwarePageLanguage(int panelNumber);

// ---- The dialog ---------------------------------------------------------------------
// Opens the dialog with `row` selected (-1: the device LastActiveDevice
// names) and page `tab` of its settings shown (only with a row).
void RunHardwareSetup(int row, int tab);
void HARDWARE_SETUP_F(int menuBar, int menuItem, void* callbackData, int panel);
int TestTabWidhtAndHeight(int panel);
// Live-view data callbacks (service thread): `count` samples in DataAdcTempPointer.
void AdcViewCallback(std::int32_t count);
void Kmx90ViewCallBack(std::int32_t count);

int HARDWARE_TABLE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int UPDATE_HARDWARE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARDWARE_DELETE_MODULE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARDWARE_EXIT_SAVE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARDWARE_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// ---- Device tree ----------------------------------------------------------------------
void CreateTree();
void ShowItemColor(int row);
int ChangeActiveState(int row);
void BoardBadConnectMessage(int row);
// Type code of the row of the active node; -1 without nodes.
std::int32_t GetActiveTreeId();
// Row of the active node; -1 without nodes.
int GetActiveTreeRow();
int HARDWARE_TREE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Output-format ring (HARDWARE_VIEWFORMAT): with `rebuild` its three items are made
// anew and localised; item 0 "ADC codes" goes for devices that deliver volts.
void RefreshViewFormatRing(bool rebuild);
// Page numbers as the dialog counts them for the selected device (0 its
// channel page, 1 the page after it) and the tab control's own indexes.
int TabIndexOfDevicePage(int page);
int ActiveDevicePage();

// ---- Channel page and table edits ---------------------------------------------------
void UpdateChanTab();
void FillChanTable();
void FillKmx90ChanTable();
void FillKmx40ChanTable();
void EditChanTable(int row, int column);
void EditKmx90ChanTable(int row, int column);
void EditKmx40ChanTable(int row, int column);
// Back to "SHOW" on the normal background in the Show cell of `channel`.
void RestoreShowCell(int channel);

// ---- Family pages -----------------------------------------------------------------------
void UpdateKmx40AdPanel(int row);
int ShowFileSize();
void SetBlackfinPanelAttr(int row);

int KMXHUB_START_MODE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMXHUB_START_OUT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int BOARD_TAB_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int BOARD_DAC_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int BOARD_TTL_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int NOFILE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int BRD_ADC_TIME_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SET_ADC_TIME_DEFAULT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ADC_TIME_MODE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RX920_SYN_MODE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RX920_REFF_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX61_SET_CUTOFF(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX61_SET_ZERO_MODE(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX61_SET_DATA_MODE(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX61_SET_CURRENT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX62_SET_DATA_MODE(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX62_SET_CURRENT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX40_SET_PARAM(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_KMX40_SetMaxFrameSize(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int cb_KMX40_SetMaxFreq(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARDWARE_RX910_BL_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int BL_SELECT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Puts the dialog's callbacks into the user interface's registry and plugs
// the family pages, the rate menu and the record length into the dialog's
// hook tables (and the dialog into theirs); call before "velmora.uir"
// panels are loaded. The dialog's panels also name the callbacks that
// MenuAdcParmRegisterCallbacks registers.
void BoardMenuRegisterCallbacks();
