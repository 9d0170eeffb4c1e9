// Settings of the graph windows: the window layout, the X scale and the
// window options saved with every record.
#pragma once

#include <cstdint>

#include "display_records.h"

extern WindowSettingStr WindowSetting;
extern GraphSettingStr GraphSetting;

extern std::int32_t ZoomType;        // 0 around the point, 1 rectangle, 2 X only, 3 Y only
extern std::int32_t WindowLastXAxe;  // X axis only under the bottom window
extern std::int32_t WindowNameRight; // window names at the right side
extern std::int32_t PreLookSizeMb;   // preview buffer, MB
extern std::int32_t AxeYLeft;        // pixels kept for the Y labels
extern std::int32_t ShowTimeMs;      // milliseconds in the time labels
extern std::int32_t NotEqualWindows; // 1: the windows have individual heights
extern double NotEqualK[MaxGraphWindows];

// Controls of the graph page (on GraphPanel). The layout builds them; the
// drawing during a run rebuilds the graph windows as plain graphs.
extern std::int32_t GraphHandle[MaxGraphWindows]; // graph control of each window, 0 none
extern std::int32_t SplitCtrlHandle[20];          // splitters between the windows, 0 none
extern std::int32_t CursorGraphHandle;            // cursor table, 0 none
extern std::int32_t NWindow;                      // graph windows built (1 to 8)
extern std::int32_t SpecWindow;                   // 1 while a side window is shown
