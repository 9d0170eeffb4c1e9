// What the XY oscilloscope plug-ins share: their inputs and common
// parameters, the work arrays, the window length in frames, the set-up
// checks of the two inputs, the panel layout, the inter-channel delay
// compensation and the curve handed to the host.
#pragma once

#include "plugin.h"

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

// Largest window (and block) the XY plug-ins keep, in frames.
constexpr int kXYMaxPoints = 100000;

// ---- Description ----------------------------------------------------------

// The identity of a scope with its two inputs, named "Канал <letter>".
void DeclareXYInputs(PluginInfoStr* info, std::string_view name, std::string_view x_letter,
                     std::string_view y_letter);
// A list of the units of a time length: seconds, milliseconds,
// microseconds, frames (default seconds).
void DeclareUnitParameter(PluginInfoStr* info, int index, std::string_view caption);
// The window of the scopes that draw one window a block: its unit and its
// length in that unit (default 0.1).
void DeclareWindowParameters(PluginInfoStr* info, int unit_index, int length_index);
// Digits after the decimal point of the indicators, 1 to 10 (default 3).
void DeclareDecimalsParameter(PluginInfoStr* info, int index);
// Thin or thick curve (default thin).
void DeclareLineParameter(PluginInfoStr* info, int index);

// A work array and the doubles it holds.
struct XYWorkArray {
    std::vector<double>* array;
    std::size_t size;
};
// Allocates the work arrays unless the first one already is. When one
// cannot be had none is kept, so that a later description tries again, and
// the description's error says "Не хватает памяти".
void AllocateXYArrays(PluginInfoStr* info, std::initializer_list<XYWorkArray> arrays);

// ---- Set-up ---------------------------------------------------------------

// `length` in `unit` (0 s, 1 ms, 2 us, 3 frames) as frames at `rate` frames
// per second, rounded; in frames it is taken as it is (truncated). Any other
// unit keeps `previous`.
int WindowPoints(double length, int unit, double rate, int previous);

// Refusals of an XY set-up: no source, no channels, fewer than two inputs;
// then the record is copied into `copy` and the two inputs' channels are
// checked ("Не выбран канал " + x_letter or y_letter). True when accepted.
bool CheckXYSetup(PluginDataInfoStr* setup, PluginDataInfoStr& copy, const char* x_letter, const char* y_letter);

// "Слишком мало точек" below `minimum`, "Слишком много точек" above
// kXYMaxPoints; true when `points` lies between.
bool WindowPointsFit(PluginDataInfoStr* setup, int points, int minimum);

// The set-up of a scope of inputs X and Y that draws one window a block:
// the XY checks, then `points` = the window of the unit and length
// parameters in frames, 3 to kXYMaxPoints of them; every call then gets
// exactly one window and frames not yet taken wait for the next call.
void AcceptXYWindow(PluginDataInfoStr* setup, PluginDataInfoStr& copy, int32_t& points, int unit_parameter,
                    int length_parameter);

// ---- Display --------------------------------------------------------------

// A numeric indicator beside the graph.
struct XYIndicator {
    const char* label;
    int top;
};

// Answers the graph (object 0, Y over X with both axes autoscaled) and the
// indicators (objects 1 on) in 0.7 of the height, the last one the window
// length labelled by `unit`; every indicator shows `precision` digits.
void LayoutXYScope(PluginVisualMainStr* main_visual, PluginVisualStr* visual, std::span<const XYIndicator> indicators,
                   int unit, int precision);

// The window n frames of period `period_us` long, in `unit`.
double WindowLength(int n, double period_us, int unit);

// ---- Blocks ---------------------------------------------------------------

// The frames of the block a scope takes, at most `most`; 0 when the call
// brings none (the host's call after a cursor moved: what is shown stays)
// or the scope's work arrays could not be allocated.
int XYBlockFrames(const PluginDataStr* data, const std::vector<double>& work, int most);

// The n samples of both inputs out of the block's frames.
void GatherXY(const PluginDataInfoStr& setup, const double* frames, int n, double* x, double* y);

// AC and DC estimates of the n samples into indicators `first` and
// `first` + 1.
void ShowACDC(PluginDataStr* data, int first, const double* samples, int n);

// Resamples the n samples of Y to the instants of X when Y is sampled after
// X within a frame (quadratic through three neighbours). `work` holds n
// doubles. Windows shorter than three frames stay uncompensated.
void CompensateDelay(const PluginDataInfoStr& setup, double* y, int n, double* work);

// Graph 0 of the block: Y over X in red, solid, in the plot style of the
// line-type list item (thin or thick).
void SendXYCurve(PluginDataStr* data, int n, double* x, double* y, int line_item);
