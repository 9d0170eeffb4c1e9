// Axis ticks and label texts of the graph control, without any toolkit.
//
// Date-time values on absolute-time axes count seconds from midnight,
// 1 January 1900, on the local calendar (no time zone or daylight-saving
// shift is applied): DateTimeValue and CivilFromDateTimeValue convert both ways,
// so code that produces such values and the axis labels agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/graph/graph_model.h"

namespace ui_graph {

struct CivilTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

double DateTimeValue(int year, int month, int day, int hour, int minute, double second);
CivilTime CivilFromDateTimeValue(double value);

// Formats a time value with %H %M %S %f (milliseconds, or %<n>f for n
// digits), %d %m %Y and %%. Absolute: the value is a date-time value;
// relative: a duration in seconds whose hours are not limited to 24. A
// value beyond what a clock shows (about the year 9800) is written as a
// number of seconds.
std::string FormatTime(double value, std::string_view format, bool absolute);

// The label of one axis value in the axis' format (offset applied).
std::string FormatAxisValue(const Axis& axis, double value);

// The labels of the given values as the axis' ticks write them: numbers too
// long to read (and times beyond a clock) take an exponent.
std::vector<std::string> AxisValueLabels(const Axis& axis, const std::vector<double>& values);

struct Tick {
  double value = 0.0;
  bool major = true;  // major ticks carry a label and a grid line
  std::string label;
};
// Ticks between min and max: the label strings when they are on, else
// `divisions` equal steps, or round steps when automatic (decades on a
// logarithmic axis) about `target_divisions` apart. Minor ticks (fine grid)
// lie between the major ones.
std::vector<Tick> AxisTicks(const Axis& axis, Range range, int target_divisions = 8);

}  // namespace ui_graph
