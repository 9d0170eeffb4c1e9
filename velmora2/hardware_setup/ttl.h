// The digital-line panel: the output word of one device set line by line,
// its input word read once or cyclically. The words live in AdcSetting and
// travel to and from the device through SetTtlOutputsWithinLimit and
// GetTtlInputsWithinLimit.
#pragma once

#include <array>
#include <cstdint>

#include "shared/language.h"
#include "shared/language_uir.h"
#include "velmora_uir.h"

inline constexpr int TtlPanelNumber = TTL_P;

// Controls of the panel.
inline constexpr std::array<int, 16> TtlOutCtrls = {TTL_P_OUT1, TTL_P_OUT2, TTL_P_OUT3, TTL_P_OUT4, TTL_P_OUT5,
                                                    TTL_P_OUT6, TTL_P_OUT7, TTL_P_OUT8, TTL_P_OUT9, TTL_P_OUT10,
                                                    TTL_P_OUT11, TTL_P_OUT12, TTL_P_OUT13, TTL_P_OUT14, TTL_P_OUT15,
                                                    TTL_P_OUT16};
inline constexpr std::array<int, 16> TtlOutCtrls2 = {TTL_P_OUTLED1, TTL_P_OUTLED2, TTL_P_OUTLED3, TTL_P_OUTLED4,
                                                     TTL_P_OUTLED5, TTL_P_OUTLED6, TTL_P_OUTLED7, TTL_P_OUTLED8,
                                                     TTL_P_OUTLED9, TTL_P_OUTLED10, TTL_P_OUTLED11, TTL_P_OUTLED12,
                                                     TTL_P_OUTLED13, TTL_P_OUTLED14, TTL_P_OUTLED15, TTL_P_OUTLED16};
inline constexpr std::array<int, 16> TtlInCtrls = {TTL_P_IN1, TTL_P_IN2, TTL_P_IN3, TTL_P_IN4, TTL_P_IN5, TTL_P_IN6,
                                                   TTL_P_IN7, TTL_P_IN8, TTL_P_IN9, TTL_P_IN10, TTL_P_IN11, TTL_P_IN12,
                                                   TTL_P_IN13, TTL_P_IN14, TTL_P_IN15, TTL_P_IN16};
inline constexpr std::array<int, 16> TtlInCtrls2 = {TTL_P_INLED1, TTL_P_INLED2, TTL_P_INLED3, TTL_P_INLED4,
                                                    TTL_P_INLED5, TTL_P_INLED6, TTL_P_INLED7, TTL_P_INLED8,
                                                    TTL_P_INLED9, TTL_P_INLED10, TTL_P_INLED11, TTL_P_INLED12,
                                                    TTL_P_INLED13, TTL_P_INLED14, TTL_P_INLED15, TTL_P_INLED16};
inline constexpr std::array<int, 16> TtlUpperCtrls = {TTL_P_UPPER1, TTL_P_UPPER2, TTL_P_UPPER3, TTL_P_UPPER4,
                                                      TTL_P_UPPER5, TTL_P_UPPER6, TTL_P_UPPER7, TTL_P_UPPER8,
                                                      TTL_P_UPPER9, TTL_P_UPPER10, TTL_P_UPPER11, TTL_P_UPPER12,
                                                      TTL_P_UPPER13, TTL_P_UPPER14, TTL_P_UPPER15, TTL_P_UPPER16};
inline constexpr std::array<int, 4> TtlGroupCtrls = {TTL_P_GROUP1, TTL_P_GROUP2, TTL_P_GROUP3, TTL_P_GROUP4};
inline constexpr std::array<int, 4> TtlGroupCtrls2 = {TTL_P_GROUPLED1, TTL_P_GROUPLED2, TTL_P_GROUPLED3,
                                                      TTL_P_GROUPLED4};
inline constexpr int TtlSingleInput = TTL_P_SINGLE;
inline constexpr int TtlCyclicInput = TTL_P_CYCLIC;
inline constexpr int TtlExit = TTL_P_EXIT;
inline constexpr int TtlStatus = TTL_P_STATUS;
inline constexpr int TtlDeferWrite = TTL_P_DEFERWRITE;   // outputs are written by the next single input
inline constexpr int TtlOutTitle = TTL_P_OUTTITLE, TtlLinesTitle = TTL_P_LINESTITLE, TtlInTitle = TTL_P_INTITLE;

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

// Writes ttl_out to the row's digital outputs / reads its inputs into
// ttl_in, the device's call waited for at most DeviceCallLimitMs with the
// window drawn (DialogCallWithinLimit): TtlDone, TtlNotOpen (the user told,
// nothing sent) or TtlNotAnswered (the user told which device did not
// answer what; ttl_in kept, the device asked nothing more until it answers).
enum : int { TtlDone = 0, TtlNotOpen = 1, TtlNotAnswered = 2 };
int SetTtlOutputsWithinLimit(int row);
int GetTtlInputsWithinLimit(int row);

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
