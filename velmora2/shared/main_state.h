// Start-up state of the main program that the user-interface modules share:
// the handles of the main window, the program directory, the version and the
// unit names copied at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display_records.h"

extern std::int32_t panelHandle;   // the main panel (MAINPANEL panel of "velmora.uir")
extern std::int32_t GraphPanel;    // tab page 0 of tab control 42: the graphs
extern std::int32_t StatPanel;     // tab page 1 of tab control 42: the statistics
extern std::int32_t MenuHandle;    // menu bar 1, the main menu
extern std::int32_t MenuHandle1;   // menu bar 2, shown during a run (0 when not loaded)

// Controls of the graph page (on GraphPanel). The graph display's layout
// builds them; the drawing during a run rebuilds the graph windows as plain
// graphs; pictures and printing take a window from them.
extern std::int32_t GraphHandle[MaxGraphWindows]; // graph control of each window, 0 none
extern std::int32_t SplitCtrlHandle[20];          // splitters between the windows, 0 none
extern std::int32_t CursorGraphHandle;            // graph whose cursor moved last, 0 none
extern std::int32_t NWindow;                      // graph windows built (1 to 8)
extern std::int32_t SpecWindow;                   // 1 while a side window is shown

// Program directory with the trailing separator; prefix of every file the
// program keeps beside itself.
extern char VelmoraPath[1024];

// major = VelmoraVersion >> 8, minor = VelmoraVersion & 0xFF.
inline constexpr std::int32_t VelmoraVersion = 548;
inline constexpr std::int32_t VelmoraBuild = 2;

// Unit names in the language of the moment they were filled.
extern char TimeScaleName[7][40];
extern char TimeNames[5][30];

// TimeScaleName from Var1String, TimeNames from Var2String, in the current language.
void FillTimeScaleName();
void FillTimeNames();

// Copies a UTF-8 text into a fixed field, cut at a character boundary and
// always terminated.
void CopyTextField(char* dst, std::size_t size, const char* src);
