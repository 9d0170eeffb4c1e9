// "Discrimnator1": finds pulses of one input whose extreme lies between two
// levels set with the graph's cursors, measures their times, peaks and
// intervals. The state every entry point shares.
#pragma once

#include "plugin.h"

#include <array>
#include <vector>

constexpr int kMaxPulses = 1000;
constexpr int kInitialBufferFrames = 500000;

// Parameter indexes.
constexpr int kMaxDeviationParameter = 0;      // % of the mean interval
constexpr int kCheckDeviationParameter = 1;    // list: no, yes
constexpr int kMinDurationParameter = 2;       // in the unit of parameter 4
constexpr int kCheckDurationParameter = 3;     // list: no, yes
constexpr int kDurationUnitParameter = 4;      // list: us, ms, s
constexpr int kFilterParameter = 5;            // list: off, Butterworth, Chebyshev, inverse Chebyshev, elliptic
constexpr int kFilterOrderParameter = 6;
constexpr int kCutoffParameter = 7;            // Hz
constexpr int kDropAfterFilterParameter = 8;   // in the unit of parameter 4
constexpr int kNegativePulsesParameter = 9;    // list: off, on
constexpr int kYDecimalsParameter = 10;

// One pulse found in the current block.
struct ObjectStr {
    int32_t x1_index;      // sample at which the signal entered the window
    double y_max;          // the extreme sample (the smallest in negative mode)
    double x_max;          // its time, in the host time unit
    int32_t delta_t_good;  // the interval to the next pulse was accepted
    double delta_t;        // that interval, in the host time unit
};

// Microseconds per unit of the duration unit list.
constexpr std::array<double, 3> TminK = {1.0, 1000.0, 1000000.0};
// Microseconds per unit of the host time-axis format index; 5 and 6 (the
// relative and absolute time formats) count seconds.
constexpr std::array<double, 7> x_scale_k = {1.0, 1000.0, 1000000.0, 60000000.0, 3600000000.0, 1000000.0, 1000000.0};

extern PluginDataInfoStr DataInfoCopy;
extern PluginVisualMainStr VelmoraVisual;
// Analysed samples, high-pass output and sample times; always of equal size.
extern std::vector<double> SignalData;
extern std::vector<double> FilterData;
extern std::vector<double> TimeData;
extern int32_t AdcDataSize;
extern double Y1Level;
extern double Y2Level;
extern std::array<ObjectStr, kMaxPulses> Objects;
extern int32_t ObjectsN;
extern int32_t GoodN;
// Handed to the host by pointer, so they live as long as the library.
extern std::array<GraphObjectStr, kMaxPulses> MarkObjects;
extern std::array<TableDataRowStr, kMaxPulses> TableRows;
extern TableStr TableColumns;

// Sizes the three work arrays to `frames` each; false (arrays released,
// AdcDataSize 0) when memory runs out.
bool SizeWorkArrays(int frames);
