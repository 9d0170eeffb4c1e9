// Drawing during a run: the graph windows show the newest samples of every
// running device as strips that scroll to the left.
//
// The acquisition thread fills each row's display ring (engine/adc.h); on the
// user-interface thread the wait loop of the run calls ChartThread(0) about
// every 10 ms. Each step takes what arrived since the last one, thins it to
// a bounded number of points, converts it to displayed values and adds one
// short plot per channel that joins the previous one. Nothing here waits for
// the acquisition thread, and nothing here allocates while drawing.
#pragma once

#include <cstdint>

#include "display_records.h"
#include "hardware_records.h"

// ---- Messages ------------------------------------------------------------
extern const char* const Strip1String[2]; // "X scale was adjusted to maximum possible resolution"
extern const char* const Strip2String[10]; // strip marks 0..4 (0 unused)
// Text of the last segment mark ("Segment   5"), drawn for strip mark 4;
// the run writes it when it adds a segment.
extern char StripSegmentText[64];

// ---- Calls into the X scale and the run ------------------------------------
// Entries of other display modules and of the run procedure. An unset entry
// falls back to the default given beside it.
struct StripChartHooks {
    void (*redraw_x_scale)() = nullptr;                // default: nothing
    void (*set_time_axe_format)(int graph, int flag) = nullptr; // default: nothing
    double (*convert_time_string_to_seconds)(const char* text) = nullptr; // default: 0
};
extern StripChartHooks StripChartCalls;

// ---- Hand-over flags (user-interface thread) ---------------------------------
extern std::int32_t XScaleChangeFlag;  // RedrawGraphs during a run: apply the new X scale
extern std::int32_t WindowChangeFlag;  // the one-window panel changed window WindowChangeIndex
extern std::int32_t WindowChangeIndex;

// ---- Drawing state of one run ------------------------------------------------
inline constexpr int PlotRealTimeRecords = 5000;
inline constexpr int StripMaxPoints = 10000;        // new points per plot
inline constexpr int StripFramePositions = 1024;

// One drawn batch of one row: a plot per drawn channel.
struct PlotRealTimeStr {
    std::int32_t plot_handle[MaxDeviceChannels]; // -1 once deleted or unused
    std::int32_t graph_handle[MaxDeviceChannels];
    double x_last;                               // X of the batch's last point
    double y_last[MaxDeviceChannels];
    std::int32_t row;
};

extern std::int64_t StripSampleIndexArray[MaxDevices]; // absolute sample index of the read position
extern std::int64_t StripStepArray[MaxDevices];        // frames per drawn point
extern std::int64_t StripStepSamplesArray[MaxDevices]; // samples per drawn point
extern std::int64_t StripLastFrameArray[MaxDevices];
extern std::int32_t StripLastPlotArray[MaxDevices];    // -1: nothing drawn yet in this run
// value = offset + scale * (zero + code), per row and frame position
extern double StripOffsetArray[MaxDevices][StripFramePositions];
extern double StripScaleArray[MaxDevices][StripFramePositions];
extern double StripZeroArray[MaxDevices][StripFramePositions];

extern std::int32_t ChannelNForWindows[MaxDevices][MaxGraphWindows];
extern std::int32_t ChannelIndexForWindows[MaxDevices][MaxGraphWindows][MaxDeviceChannels];
extern std::int32_t ChannelOffsetForWindows[MaxDevices][MaxGraphWindows][MaxDeviceChannels];

extern PlotRealTimeStr PlotRealTimeArray[PlotRealTimeRecords];
extern std::int32_t PlotRealTimeBegin; // oldest record holding plots
extern std::int32_t PlotRealTimeEnd;   // next record to fill; Begin == End: empty

extern std::int32_t StripBatchCount; // batches with new data since the first step
extern std::int32_t StripOneWindow;  // only window 0 is drawn (plug-in view)
extern std::int32_t StripWindowsN;

// ---- Drawing -------------------------------------------------------------------
// Rebuilds the graph windows as plain graphs for a drawing run.
void CreateCharts();
// 1: the first step of a run; 0: an incremental step. Returns 0.
int ChartThread(int first);
// The run's strips taken off the graph windows once the run is over, so
// that none stands behind the message that tells how it went.
void EraseStripCharts();
// 1 when a running device would show fewer than 45 frames across the screen.
int TestForMinPoints();
// Enlarges the proposed span (native units per division) so that every
// running device shows 50 frames; 1 when it changed it.
int CorrectMinPoints(std::int64_t* scale);
// Deletes the plots of the records that lie wholly left of x_left.
int DeleteOldPlots(double x_left);
int GetPlotRealArrayFree();
// Right click on a graph of the run: the one-window panel of that window.
int StripCallback(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

