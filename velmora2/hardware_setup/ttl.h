// The digital-line panel: the output word of one device set line by line,
// its input word read once or cyclically. The words live in AdcSetting and
// travel to and from the device through BoardSetTtl / BoardGetTtl.
#pragma once

#include <array>
#include <cstdint>

#include "shared/language.h"
#include "shared/language_uir.h"

inline constexpr int TtlPanelNumber = 62;

// Controls of the panel.
inline constexpr std::array<int, 16> TtlOutCtrls = {18, 19, 20, 21, 22, 23, 24, 25,
                                                    26, 27, 28, 29, 30, 31, 32, 33};
inline constexpr std::array<int, 16> TtlOutCtrls2 = {69, 52, 51, 50, 49, 48, 47, 46,
                                                     45, 44, 43, 42, 41, 40, 39, 38};
inline constexpr std::array<int, 16> TtlInCtrls = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
inline constexpr std::array<int, 16> TtlInCtrls2 = {68, 67, 66, 65, 64, 63, 62, 61,
                                                    60, 59, 58, 57, 56, 55, 54, 53};
inline constexpr std::array<int, 16> TtlUpperCtrls = {71, 72, 73, 74, 75, 76, 77, 78,
                                                      79, 80, 81, 82, 83, 84, 85, 86};
inline constexpr std::array<int, 4> TtlGroupCtrls = {114, 112, 111, 110};
inline constexpr std::array<int, 4> TtlGroupCtrls2 = {88, 87, 90, 89};
inline constexpr int TtlSingleInput = 34;
inline constexpr int TtlCyclicInput = 35;
inline constexpr int TtlExit = 36;
inline constexpr int TtlStatus = 37;
inline constexpr int TtlDeferWrite = 117;   // outputs are written by the next single input
inline constexpr int TtlOutTitle = 107, TtlLinesTitle = 108, TtlInTitle = 109;

extern MessageTable<2> Ttl1String; // "TTL input completed successfully."
extern MessageTable<2> Ttl2String; // "Cyclic TTL input"
extern MessageTable<2> Ttl3String; // "Cyclic input is off"
extern MessageTable<2> Ttl4String; // "STOP"
extern MessageTable<2> Ttl5String; // "CYCLIC INPUT"
extern MessageTable<2> Ttl6String; // "TTL set successfully."
extern MessageTable<2> Ttl7String; // "Cycle %u"
extern const LanguageItemStr LanguageTTL_P[LanguagePanelTableSize];

// Panel state, user-interface thread only.
extern std::int32_t TtlPanel;   // -1 while closed
extern std::int32_t TtlRow;     // device row; kept from one opening to the next
// Serial of the device RunTtlPanel chose; the menu command finds it again
// by it, as rows move when devices are added or deleted (-1 when gone).
extern char TtlSerial[16];
extern std::int32_t TtlLoopOn;  // cyclic input running
extern std::int32_t TtlCycle;   // cyclic reads since it was switched on

// Opens the panel for device `row` as a modal popup: 1 when the panel cannot
// be loaded, else 0.
int RunTtlPanel(int row);
void TTL_MENU_F(int menuBar, int menuItem, void* callbackData, int panel);

int TTL_EXIT_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TTL_IN_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TTL_LOOP(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GET_LED_TTL_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int KMX82_CONFIG(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int TIMER_TTL_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void ShowTtlWords();
void SetTtlPageKmx80();
void SetTtlPageKmx81();
void SetTtlPageKmx82();
void SetTtlPageBoard();

// Puts the panel's callbacks into the registry.
void TtlRegisterCallbacks();
