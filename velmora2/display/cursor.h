// The graph cursors and the mouse on the graph windows: one cursor per
// plotted channel, all at one common X position; the block markers dragged
// with the right button; zoom and axis edits; edits made in the legend.
#pragma once

#include <cstdint>

#include "display_records.h"
#include "platform/ui/userint.h"

// Position of the active cursor in axis units (X in the display unit, Y on
// the left axis of the graph of CursorGraphHandle).
extern double CursorXPosition;
extern double CursorYPosition;

// ---- Block markers ---------------------------------------------------------
// The block (analysis/block.h) marks its borders on the graph windows; the
// right button drags them here. The plot handles of the markers on the
// graph windows (-1: no plot) and the state of the borders under the right
// mouse button:
struct BlockPlotSettingStr {
    std::int32_t area_plot[MaxGraphWindows]; // reserved: nothing fills it
    std::int32_t dragging;                   // a border follows the right button
    std::int32_t start_line[MaxGraphWindows];
    std::int32_t end_line[MaxGraphWindows];
    std::int32_t start_caption[MaxGraphWindows];
    std::int32_t end_caption[MaxGraphWindows];
    std::int32_t start_time_label; // window 0 only
    std::int32_t end_time_label;
    std::int32_t near_start; // the pointer is near the start border
    std::int32_t near_end;
    std::int32_t drag_start; // the start border follows the pointer
    std::int32_t drag_end;
    std::int32_t start_values[MaxGraphWindows][1024]; // channel values at the borders
    std::int32_t end_values[MaxGraphWindows][1024];
    std::int32_t start_values_n[MaxGraphWindows];
    std::int32_t end_values_n[MaxGraphWindows];
};
// Every handle -1, every flag and count 0.
BlockPlotSettingStr NoBlockPlots();
extern BlockPlotSettingStr BlockPlotSetting;

extern std::uint8_t BlockStartReady; // the start border was marked
extern std::uint8_t BlockEndReady;   // the end border was marked

// Point styles of the cursor kinds of `cursor_type`.
inline constexpr int CursorPointStyles[3] = {0, 4, 1};

// Sets the cursors up after a layout, a record load or a run.
void EnableCursor();
// mode 1: read cursor 1 of CursorGraphHandle first; 0: the caller stored the
// active cursor's position; 2: the caller set CursorXPosition and every
// cursor follows it.
void UpdateCursorInfo(int mode);
// Legend text of a channel at the cursor: the value with `precision`
// decimals (0..9), a blank and the name.
void CursorLegendText(double value, int precision, const char* name, char* text, int size);

int GraphCallback(int panel, int control, int event, void* data, int event_data1, int event_data2);
// 0 handled, 1 when the graph or the plot is not one of the graph windows'.
int LegendCallback(int panel, int control, int event, void* data, int plot_handle, int legend_event);
void CURSOR_ENABLE_F(int menu_bar, int item, void* data, int panel);
