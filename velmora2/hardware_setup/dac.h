// The DAC output dialog: the two output voltages of one device, typed and
// set once through the output front end (WriteDacVolts, waited for at most
// the device call limit). The voltages live in AdcSetting.dac_volts and are
// kept in the settings file.
#pragma once

#include <cstdint>

#include "shared/language.h"
#include "shared/language_uir.h"
#include "velmora_uir.h"

inline constexpr int DacPanelNumber = DAC_P;
// Controls of the dialog.
inline constexpr int DacSet = DAC_P_SET;
inline constexpr int DacExit = DAC_P_EXIT;
inline constexpr int Dac2Volts = DAC_P_DAC2;
inline constexpr int Dac1Volts = DAC_P_DAC1;
inline constexpr int DacStatus = DAC_P_STATUS;

extern MessageTable<2> Dac1String; // "DAC value set successfully."
extern const LanguageItemStr LanguageDAC_P[LanguagePanelTableSize];

// Dialog state, user-interface thread only.
extern std::int32_t DacPanel; // -1 while closed
extern std::int32_t DacRow;   // device row the dialog acts on; 0 until RunDacPanel sets it
// Serial of the device RunDacPanel chose: rows move when devices are added
// or deleted, so the menu command finds its device again by it (-1 when it
// is gone).
extern char DacSerial[16];

// Opens the dialog for device `row` as a modal popup. Returns 1, also when
// the panel cannot be loaded (then nothing is shown).
int RunDacPanel(int row);
// The same for the row chosen last (row 0 before any).
void DAC_MENU_F(int menuBar, int menuItem, void* callbackData, int panel);

int GET_DAC_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_SET_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DAC_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Puts the dialog's and the generator pages' callbacks into the registry.
void DacRegisterCallbacks();
