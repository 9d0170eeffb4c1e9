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

// SyncTabPanel and AdvTabPanel (the inserted copies of the selected
// device's synchronisation and advanced pages) belong to the dialog.

// Handles of the loaded page panels by resource number; 0 when not loaded.
inline constexpr int SetupPageSlots = 70;
extern int SetupPagePanels[SetupPageSlots];

// Resource numbers of the page panels.
inline constexpr int BoardSyncPage = 61, U72SyncPage = 60, BoardAdvPage = 4, Kmx7SyncPage = 30,
                     Kmx3SyncPage = 28, Kmx60SyncPage = 37, Kmx41CalibrPage = 33, CrateStartPage = 43,
                     Kmx7AdvPage = 29, SignalProcessorPage = 16, Kmx41AdvPage = 32, DacTtlPage = 25,
                     Kmx3AdvPage = 27, Kmx60AdvPage = 36, Kmx63AdvPage = 40, PluginPage = 52, U74PageA = 14,
                     U74PageB = 15, Rx900SyncPage = 24, Kmx90AdvPage = 42, Kmx8xAdvPage = 41, Kmx61AdvPage = 38,
                     Kmx62AdvPage = 39, Kmx40AdvPage = 31, Kmx42AdvPage = 34, Kmx42TarePage = 35;

// The tab control of the dialog panel that holds the pages.
inline constexpr int SetupTabControl = 16;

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

// Common board synchronisation page `page` (a copy of panel 61) for `row`:
// shows the row and sets which controls take input.
void UpdateBoardSynchroPage(int page, int row);
// The U72 page `page` (a copy of panel 60) shown for `row`; controls the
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
