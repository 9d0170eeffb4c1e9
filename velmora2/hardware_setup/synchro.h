// The family pages of the hardware-setup dialog from tab page 2 on: the
// synchronisation pages of the boards and the U72 (with their edits), the
// advanced pages, the DAC and digital-line page and the signal-processor
// page, chosen by the type code of the selected device and filled from its
// row; and the small commit callbacks of these pages.
//
// The dialog loads the page panels once when it opens (LoadSynchroPagePanels
// loads and localises the ones this module defines; the dialog puts the
// handles of the others into SetupPagePanels by their resource numbers) and
// calls CreateSynchroTab whenever another device is selected.
#pragma once

#include <cstdint>

#include "shared/language_uir.h"
#include "hardware_setup/boardmenu.h"
#include "velmora_uir.h"

// SyncTabPanel and AdvTabPanel (the inserted copies of the selected
// device's synchronisation and advanced pages) belong to the dialog.

// Handles of the loaded page panels by resource number; 0 when not loaded.
inline constexpr int SetupPageSlots = 70;
extern int SetupPagePanels[SetupPageSlots];

// Resource numbers of the page panels.
inline constexpr int BoardSyncPage = SYNCHRO_P;
inline constexpr int U72SyncPage = SYNCHROU72;
inline constexpr int BoardAdvPage = ADV1;
inline constexpr int Kmx7SyncPage = KMX7SYN;
inline constexpr int Kmx3SyncPage = KMX3SYN;
inline constexpr int Kmx60SyncPage = KMX60SYN;
inline constexpr int Kmx41CalibrPage = KMX41CALIBR;
inline constexpr int CrateStartPage = KMXHUBADV;
inline constexpr int Kmx7AdvPage = KMX7ADV;
inline constexpr int SignalProcessorPage = RX910DSP;
inline constexpr int Kmx41AdvPage = KMX41ADV;
inline constexpr int DacTtlPage = VORAXDAC;
inline constexpr int Kmx3AdvPage = KMX3ADV;
inline constexpr int Kmx60AdvPage = KMX60ADV;
inline constexpr int Kmx63AdvPage = KMX63ADV;
inline constexpr int PluginPage = BOARDPLUGIN;
inline constexpr int U74PageA = U74PAGE1;
inline constexpr int U74PageB = U74PAGE2;
inline constexpr int Rx900SyncPage = RX920SYN;
inline constexpr int Kmx90AdvPage = KMX90ADV;
inline constexpr int Kmx8xAdvPage = KMX8XADV;
inline constexpr int Kmx61AdvPage = KMX61ADV;
inline constexpr int Kmx62AdvPage = KMX62ADV;
inline constexpr int Kmx40AdvPage = KMX40ADV;
inline constexpr int Kmx42AdvPage = KMX42ADV;
inline constexpr int Kmx42TarePage = KMX42TARE;

// The tab control of the dialog panel that holds the pages.
inline constexpr int SetupTabControl = HARDWARE_TAB;

extern const LanguageItemStr LanguageSYNCHRO_P[LanguagePanelTableSize];
extern const LanguageItemStr LanguageSynchroU72[LanguagePanelTableSize];
extern const LanguageItemStr LanguageAdv1[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx7Syn[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx7Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx3Syn[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx3Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx60Syn[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx60Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx63Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx90Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx8xAdv[LanguagePanelTableSize];

extern const char* const Board22String[2]; // "Empty slot"
extern const char* const Board26String[2]; // "Available"
extern const char* const Board27String[2]; // "Unavailable"
extern const char* const Board28String[2]; // "Mezzonin %u, channel %u"
// KMX61 table items: channel types, and the cutoff items by their value
// (0 passes the constant component, 1 cuts it; an ICP channel offers only 1).
extern const char* const Kmx61Types[2];
extern const char* const Kmx61Modes[2];
inline constexpr int Kmx61CutoffAc = 1;

// Loads the page panels this module defines from "velmora.uir", localises
// them and records their handles in SetupPagePanels. Returns 0, or the
// failing load's negative code (the panels loaded so far stay recorded).
int LoadSynchroPagePanels();
// Discards what LoadSynchroPagePanels loaded and clears their slots.
void DiscardSynchroPagePanels();

// Rebuilds the pages from index 2 on for the dialog's selected row.
void CreateSynchroTab();

// Common board synchronisation page `page` (a copy of SYNCHRO_P) for `row`:
// shows the row and sets which controls take input.
void UpdateBoardSynchroPage(int page, int row);
// The U72 page `page` (a copy of SYNCHROU72) shown for `row`; controls the
// U72 (not the U72B) lacks are dimmed.
void ShowU72SynchroPage(int page, int row);
// Reads every control of the common page, or of the U72 page, into `row`.
void ReadBoardSynchroPage(int page, int row);
void ReadU72SynchroPage(int page, int row);

// The main-panel indicators of the start modes live in the start-mode
// module; the board page's commit refreshes the synchronisation one.
int S_GET_VAR_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int U72S_GET_VAR_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int HARDWARE_SETCHAN_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int HARDWARE_SETCHAN_KMX7_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX7_SYN_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX3_GET_CONV_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX60_MASTER_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX60_CUT_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int GET_DEVICE_SUFFIX_F(int panel, int control, int event, void* data, int eventData1, int eventData2);

void SynchroRegisterCallbacks();
