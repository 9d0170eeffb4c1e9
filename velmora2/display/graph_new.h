// The graph panel layout: up to eight graph windows stacked on the graph
// page of the main panel, each with a channel ring at its right and a
// splitter under it, and optionally a side window (zoom, spectrum,
// histogram or the view of a plug-in). CreateGraphs throws the controls away
// and builds them again from the window settings.
#pragma once

#include <cstdint>

#include "display/graph.h" // NWindow, SpecWindow, GraphHandle, SplitCtrlHandle, CursorGraphHandle
#include "display_records.h"

inline constexpr double GRAPH_HOR_PERCENT = 85.0;
inline constexpr double GRAPH_VER_PERCENT = 99.0;

inline constexpr int SpecKindZoom = 0;
inline constexpr int SpecKindSpektr = 1;
inline constexpr int SpecKindGist = 2;
inline constexpr int SpecKindPlugin = 3;

extern std::int32_t ChanMenuHandle[MaxGraphWindows];
extern std::int32_t OneWindowHeight;
extern std::int32_t WindowsAllHeight; // AH: total height of the windows
extern std::int32_t WindowsTop;       // AT: top of the first window
extern std::int32_t SplitTopLimit[MaxGraphWindows];
extern std::int32_t SplitBottomLimit[MaxGraphWindows];
extern std::int32_t WindowSelector; // window shown beside the zoom (0..7)
extern std::int32_t WindowSelectorHandle;
extern std::int32_t SpektrCtrlHandle[20];
extern std::int32_t SpektrChannelHandle;
extern std::int32_t SpektrChannelHandle1;
extern std::int32_t SpecPluginCtrl[30];
extern std::int32_t SpecWindowPluginDevicesIndex; // -1 none
extern char SpecWindowPluginSerial[64];
extern std::int32_t ScreenHeight;
extern std::int32_t ScreenWidth;

extern const char* const Graph1String[2];  // "Window %1u"
extern const char* const Graph2String[2];  // "Specter"
extern const char* const Graph3String[2];  // "Harm., Hz, Vrms"
extern const char* const Graph4String[2];  // "Export"
extern const char* const Graph5String[2];  // "ADC channel"
extern const char* const Graph6String[2];  // "Histogram"
extern const char* const Graph7String[2];  // "ADC channel 1"
extern const char* const Graph8String[2];  // "ADC channel 2"
extern const char* const Graph9String[2];  // "2-channel mode"
extern const char* const Graph10String[2]; // "Zoom"
extern const char* const Graph11String[2]; // "Zoom borders"
extern const char* const Graph12String[2]; // "Snap to point"
extern const char* const Graph14String[2]; // "Window %u: the minimum of the Y axis must be below its maximum."

// keep = 1 keeps the controls of the plug-in view (only while it is shown).
void CreateGraphs(int keep);
// The window whose channels slot 0 shows: WindowSelector beside the zoom,
// else 0.
int GetFirstWindowIndex();
int DrawSpecWindow();

int SplitCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
int WINDOW_EQUAL_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int TIMER_GRAPH_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int TIME_SCALE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int WindowSelectorCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
