// What the XY oscilloscope plug-ins share: the window length in frames, the
// set-up checks of the two inputs, the panel layout, the inter-channel delay
// compensation and the curve handed to the host.
#pragma once

#include "plugin.h"

// Largest window (and block) the XY plug-ins keep, in frames.
constexpr int kXYMaxPoints = 100000;

// `length` in `unit` (0 s, 1 ms, 2 us, 3 frames) as frames at `rate` frames
// per second, rounded; in frames it is taken as it is (truncated). Any other
// unit keeps `previous`.
int WindowPoints(double length, int unit, double rate, int previous);

// Label of the window indicator for `unit` ("T, секунды" ...), UTF-8.
const char* WindowUnitLabel(int unit);

// The window length n frames of period `period_us` in `unit`.
double WindowLength(int n, double period_us, int unit);

// Refusals of an XY set-up: no source, no channels, fewer than two inputs;
// then the record is copied into `copy` and the two inputs' channels are
// checked ("Не выбран канал " + x_name or y_name). True when accepted.
bool CheckXYSetup(PluginDataInfoStr* setup, PluginDataInfoStr& copy, const char* x_name, const char* y_name);

// Answers `objects` objects and 0.7 of the height; object 0 is the graph of
// Y over X with both axes autoscaled.
void LayoutXYGraph(PluginVisualMainStr* main_visual, PluginVisualStr* visual, int objects);
// A numeric indicator beside the graph.
void LayoutXYIndicator(const PluginVisualMainStr& main_visual, PluginVisualStr& object, const char* label, int top,
                       int precision);

// Resamples the n samples of Y to the instants of X when Y is sampled after
// X within a frame (quadratic through three neighbours). `work` holds n
// doubles. Windows shorter than three frames stay uncompensated.
void CompensateDelay(const PluginDataInfoStr& setup, double* y, int n, double* work);

// Graph 0 of the block: Y over X in red, solid, in the plot style of the
// line-type list item (thin or thick).
void SendXYCurve(PluginDataStr* data, int n, double* x, double* y, int line_item);
