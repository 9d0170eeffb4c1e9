// The graph windows: the shared time axis and its units, the X scale with
// its history, navigation through the shown record, the redraw of every
// graph window from the record, and the time texts of the axes and cursors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shared/main_state.h"
#include "shared/graph_units.h"
#include "display_records.h"
#include "platform/ui/userint.h"
#include "shared/file_new_vars.h"

// The window and graph settings (WindowSetting, GraphSetting, ZoomType, ...)
// are settings variables (shared/file_new_vars.h); the handles of the
// graph page's controls (GraphHandle, NWindow, ...) are the main window's
// (shared/main_state.h).

// ---- Times of the shown record ------------------------------------------------
// Frame indexes and times at the rate of the shown record (par_frame_rate_khz
// of the last parameter file read); the conversions at a row's rate and the
// display units are shared/graph_units.h. Times are in the display unit,
// "10" variants in native units.
double GetTime(std::uint64_t index);
double GetTimeMan(std::uint64_t index, int unit);
std::uint64_t GetIndexFromTime(double time);
std::uint64_t GetIndexFromTime10(std::uint64_t time);
std::uint64_t GetTime10FromIndex(std::uint64_t index);
// Frames to a duration in the current X unit at the shown record's rate.
double ConvertKadrsToTimeForDataOn(std::uint64_t frames);

// ---- X scale -----------------------------------------------------------------
// Sets time_per_div (at least 10) and keeps its history and the history
// ring of the main panel; a negative span only relabels the ring. Never
// moves x_left.
void ChangeXScale(std::int64_t left, std::int64_t span);
void RedrawXScale();
// Label of a history entry in the current unit ("%.3f" or "%.3E").
std::string XScaleLabel(std::int64_t span);

int XZOOM_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int XSCALE_HISTORY_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int DIV_X_MINUS_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int DIV_X_PLUS_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SCALE1_TO_1_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int SCALE_FILE_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- Navigation ----------------------------------------------------------------
void ConfigSlaider();
void SetSlaider();
int SLAIDER_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GOTO_BEGIN_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GOTO_END_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GOTO_LEFT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);
int GOTO_RIGHT_F(int panel, int control, int event, void* data, int event_data1, int event_data2);

// ---- Redraw ----------------------------------------------------------------------
inline constexpr int MaxPlotsPerWindow = 1024;
inline constexpr int ScreenPointsMax = 1000;
inline constexpr int ScreenBufferSize = 10001;

// The plots of the last redraw per graph window, in drawing order.
struct PlotSettingStr {
    std::int32_t plot_count[MaxGraphWindows];
    std::int32_t plot_handle[MaxGraphWindows][MaxPlotsPerWindow];
    std::int32_t plot_channel[MaxGraphWindows][MaxPlotsPerWindow];
    std::int32_t plot_row[MaxGraphWindows][MaxPlotsPerWindow];
};
extern PlotSettingStr PlotSetting;

// Screen buffers of the redraw: raw values per frame position, X values in
// the display unit, display values of one channel. A screen narrower than
// its frames shows each pixel column's lowest and highest sample per frame
// position, each at its own frame, so every position has X values of its
// own (ArrayKadrX); ArrayX holds those of position 0.
extern double ArrayKadrY[32][ScreenBufferSize];
extern double ArrayKadrX[32][ScreenBufferSize];
extern double ArrayX[ScreenBufferSize];
extern double ArrayY[ScreenBufferSize];

// The first frame of pixel column `k` of `columns` over `count` frames from
// `first`, exact and without overflow.
constexpr std::uint64_t ColumnStart(std::uint64_t first, std::uint64_t count, std::uint64_t columns, std::uint64_t k)
{
    return first + k * (count / columns) + k * (count % columns) / columns;
}

extern std::int32_t PluginRectangleHandle; // plug-in span rectangle, -1 none

void RedrawGraphs();
std::uint64_t FillScreenBufferNewKadr(int row);

// ---- Fixed Y ranges ----------------------------------------------------------------
// A window's fixed Y range must have its minimum below its maximum; the
// layout refuses any other, and the window scales itself.
// Tells the user that a fixed Y range of `window` (0-based) was refused.
void TellEmptyYRange(int window);
// The left-axis range that the graph of `window` shows now; false when no
// graph shows the window.
bool ShownYRange(int window, double& min, double& max);

// ---- Time texts ----------------------------------------------------------------
// Date-time value (seconds from 1900-01-01 00:00, local calendar) of a
// record's start-time text; 0.0 when it cannot be read.
double ConvertTimeStringToSeconds(const char* text);
void SetTimeAxeFormat(int graph, int format_only);
// The labels of an absolute-time axis from xmin to xmax (seconds from the
// record start): divisions + 1 wall-clock texts with their X values.
std::vector<std::pair<std::string, double>> AbsoluteTimeLabels(double xmin, double xmax, int divisions);
// Writes the cursor text of `x` (display unit) into `text` (64 characters).
void MakeTextTimeFromCursor(double x, char* text);

// ---- Calls into the other parts of the display and the analysis windows ----------
// A null entry is a part that is not linked in: it does nothing (questions
// answer 0).
struct SideWindowValues {
    std::int32_t spektr_channel = 0;
    std::int32_t gist_bin_mode = 0; // 0 by interval width, else by count
    std::int32_t gist_channel1 = 0;
    std::int32_t gist_channel2 = 0;
    std::int32_t gist_x_auto = 0;
    std::int32_t gist_two_channels = 0;
    std::int32_t zoom_snap = 0;
};
// The side windows' settings as the layout reads them (SpektrSetting,
// GistSetting).
SideWindowValues SideWindowSettings();

struct GraphDisplayHooks {
    int (*correct_min_points)(std::int64_t* span) = nullptr;
    void (*update_graph_channels)() = nullptr;
    void (*update_chanel_menu)() = nullptr;
    void (*enable_cursor)() = nullptr;
    void (*update_cursor_info)(int mode) = nullptr;
    void (*update_block_info)() = nullptr;
    // A block border dragged with the mouse was let go: the block's new
    // interval goes to the side windows.
    void (*block_size_change_event)() = nullptr;
    void (*show_segments_borders)() = nullptr;
    void (*create_panel_segments)(int keep_list) = nullptr;
    void (*set_sync_led)() = nullptr;
    void (*set_series_led)() = nullptr;
    void (*draw_spektr)() = nullptr;
    void (*draw_gist)() = nullptr;
    void (*draw_and_test_hyst_values)() = nullptr;
    void (*zoom_init)() = nullptr;
    // A spectrum or histogram channel index at or beyond n falls back to 0.
    void (*clamp_side_window_channels)(int n) = nullptr;
    // Mouse events of the main graph while the plug-in view is shown (the
    // plug-in span): left button down/up and pointer moves.
    void (*plugin_span_mouse)(int panel, int graph, int event, int y, int x) = nullptr;
    // Plug-in host.
    void (*plugin_redraw_graphs)() = nullptr;
    void (*plugin_block_init)() = nullptr;
    void (*clear_plugin_cursors)() = nullptr;
    int (*test_plugin_index)(const char* serial) = nullptr; // device row, -1 none
    // Display-object count and panel height of the plug-in of a row.
    void (*plugin_view_size)(int row, int* objects_n, int* panel_height) = nullptr;
    void (*discard_plugin_view_controls)() = nullptr;
    void (*create_plugin_graph_spec_window)(int main_height, int view_height, int top, int width) = nullptr;
    // Callbacks of the controls the layout creates.
    CtrlCallbackPtr graph_callback = nullptr;
    CtrlCallbackPtr chan_menu_callback = nullptr;
    CtrlCallbackPtr zoomer_window1_callback = nullptr;
    CtrlCallbackPtr cursor_callback = nullptr;
    CtrlCallbackPtr mf_zyd = nullptr;
    CtrlCallbackPtr mf_zyx = nullptr;
    CtrlCallbackPtr snap_callback = nullptr;
    CtrlCallbackPtr spektr_callback = nullptr;
    CtrlCallbackPtr spektr_channel_callback = nullptr;
    CtrlCallbackPtr spektr_export = nullptr;
    CtrlCallbackPtr spektr_get_time_left = nullptr;
    CtrlCallbackPtr spektr_get_time_right = nullptr;
    CtrlCallbackPtr gist_callback = nullptr;
    CtrlCallbackPtr gist_channel_callback1 = nullptr;
    CtrlCallbackPtr gist_channel_callback2 = nullptr;
    CtrlCallbackPtr gist_get_time_left = nullptr;
    CtrlCallbackPtr gist_get_time_right = nullptr;
    CtrlCallbackPtr gist_var_n = nullptr;
    CtrlCallbackPtr gist_var_width = nullptr;
    CtrlCallbackPtr gist_var_get_x = nullptr;
    CtrlCallbackPtr gist_two_channel_callback = nullptr;
    CtrlCallbackPtr gist_var_export = nullptr;
    CtrlCallbackPtr spec_index_callback = nullptr;
};
extern GraphDisplayHooks GraphDisplayCalls;

// Registers the callbacks the panels file names for the graph display; call
// before the main panel is loaded.
void DisplayRegisterCallbacks();
// Binds the display's commands of the main menu bar (View > Cursor); call
// after the menu bar is loaded.
void DisplayInstallMenuCallbacks(int menu_bar);
