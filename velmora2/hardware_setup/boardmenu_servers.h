// The crate-server address dialog (panel 48): edits the four rows of
// KmxServerIp, restores the default of the first, tests which servers answer,
// and keeps or drops the edits. The next crate search uses the addresses.
#pragma once

#include "shared/language_uir.h"

inline constexpr int KmxAddressPanelNumber = 48;

// Controls of one server row.
struct KmxAddressRowCtrls {
    int enabled;
    int octets[4];
    int port;
    int indicator;
};
inline constexpr KmxAddressRowCtrls KmxAddressRows[4] = {
    {35, {2, 3, 4, 5}, 6, 46},
    {7, {8, 9, 10, 11}, 12, 45},
    {13, {14, 15, 16, 17}, 18, 44},
    {19, {20, 21, 22, 23}, 24, 43},
};
inline constexpr int KmxAddressDefault = 28, KmxAddressTest = 27, KmxAddressExitSave = 26, KmxAddressExit = 25;

// Indicator colours of the test.
inline constexpr int KmxServerAnswered = 0x00FF00;
inline constexpr int KmxServerSilent = 0xFF0000;
inline constexpr int KmxServerDisabled = 0xC0C0C0;

extern const LanguageItemStr LanguageKmxAddress[LanguagePanelTableSize];

void ShowKmxAddresses();
void ReadKmxAddresses();

int HARDWARE_KMXADDRESS_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARD_GET_IP_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int HARD_DEF_ADDRESS_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TEST_KMX_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMXADDRES_EXIT_SAVE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMXADDRESS_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Puts the dialog's callbacks into the registry (the hardware-setup panel's
// button 7 opens it through HARDWARE_KMXADDRESS_F).
void KmxAddressRegisterCallbacks();
