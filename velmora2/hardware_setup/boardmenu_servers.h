// The crate-server address dialog (KMXADDRESS): edits the four rows of
// KmxServerIp, restores the default of the first, tests which servers answer,
// and keeps or drops the edits. The next crate search uses the addresses.
#pragma once

#include "shared/language_uir.h"
#include "velmora_uir.h"

inline constexpr int KmxAddressPanelNumber = KMXADDRESS;

extern const char* const Board32String[2]; // a crate server did not answer its test (%s server, %u s)

// Controls of one server row.
struct KmxAddressRowCtrls {
    int enabled;
    int octets[4];
    int port;
    int indicator;
};
inline constexpr KmxAddressRowCtrls KmxAddressRows[4] = {
    {KMXADDRESS_ENABLED1, {KMXADDRESS_IP1_1, KMXADDRESS_IP1_2, KMXADDRESS_IP1_3, KMXADDRESS_IP1_4}, KMXADDRESS_PORT1,
     KMXADDRESS_TEST1},
    {KMXADDRESS_ENABLED2, {KMXADDRESS_IP2_1, KMXADDRESS_IP2_2, KMXADDRESS_IP2_3, KMXADDRESS_IP2_4}, KMXADDRESS_PORT2,
     KMXADDRESS_TEST2},
    {KMXADDRESS_ENABLED3, {KMXADDRESS_IP3_1, KMXADDRESS_IP3_2, KMXADDRESS_IP3_3, KMXADDRESS_IP3_4}, KMXADDRESS_PORT3,
     KMXADDRESS_TEST3},
    {KMXADDRESS_ENABLED4, {KMXADDRESS_IP4_1, KMXADDRESS_IP4_2, KMXADDRESS_IP4_3, KMXADDRESS_IP4_4}, KMXADDRESS_PORT4,
     KMXADDRESS_TEST4},
};
inline constexpr int KmxAddressDefault = KMXADDRESS_DEFAULT;
inline constexpr int KmxAddressTest = KMXADDRESS_TEST;
inline constexpr int KmxAddressExitSave = KMXADDRESS_EXITSAVE;
inline constexpr int KmxAddressExit = KMXADDRESS_EXIT;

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

// Puts the dialog's callbacks into the registry (the servers button of the
// hardware-setup panel opens it through HARDWARE_KMXADDRESS_F).
void KmxAddressRegisterCallbacks();
