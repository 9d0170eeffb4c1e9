#include "platform/ui/graph/graph_labels.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ui_graph {
namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (and back).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

const std::int64_t kEpoch1900 = DaysFromCivil(1900, 1, 1);

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void AppendNumber(std::string& out, std::int64_t v, int width) {
  std::array<char, 32> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  const std::size_t len = static_cast<std::size_t>(r.ptr - buf.data());
  if (static_cast<int>(len) < width) out.append(static_cast<std::size_t>(width) - len, '0');
  out.append(buf.data(), len);
}

// Digits of the second's fraction the format asks for (%f is 3, %<n>f is n).
int FractionDigits(std::string_view format) {
  int digits = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    const char c = format[i + 1];
    if (c == 'f') digits = std::max(digits, 3);
    if (c >= '1' && c <= '6' && i + 2 < format.size() && format[i + 2] == 'f') digits = std::max(digits, c - '0');
    ++i;
  }
  return digits;
}

// Seconds a clock reading still shows as a date or a count of hours: about
// the year 9800 from 1900. Beyond it (a plug-in or a record may hand over
// any double) a time label is the number of seconds, which stays readable.
constexpr double kLongestClockSeconds = 2.5e11;

bool BeyondClock(double seconds) { return !(std::fabs(seconds) < kLongestClockSeconds); }

bool IsTimeFormat(LabelFormat format) {
  return format == LabelFormat::relative_time || format == LabelFormat::absolute_time;
}

// Digits after the point that tell any two different doubles apart in the
// exponent form.
constexpr int kAllDigits = 16;

std::string FormatNumber(double v, std::chars_format fmt, int precision) {
  // Room for the widest fixed-point double (309 digits before the point).
  std::array<char, 352> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, std::clamp(precision, 0, kAllDigits));
  if (r.ec != std::errc{}) r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, 6);
  std::string s(buf.data(), r.ptr);
  // A value that rounds to zero is printed without a sign.
  if (s.starts_with('-') && s.find_first_not_of("-0.e+") == std::string::npos) s.erase(0, 1);
  return s;
}

// Round steps for automatic divisions: 1, 2 and 5 times a power of ten; on
// time axes whole seconds, minutes, hours and days as a clock shows them.
double NiceStep(double raw, bool time) {
  if (time && raw >= 1.0) {
    static constexpr std::array<double, 17> kSteps = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
                                                      3600, 7200, 10800, 21600, 43200};
    for (double s : kSteps)
      if (s >= raw) return s;
    return 86400.0 * NiceStep(raw / 86400.0, false);
  }
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw * (1.0 - 1e-9)) return m * p;
  return 10.0 * p;
}

// The most major ticks an axis gets, whatever its range and divisions ask:
// a range a plug-in or a record hands over may be wider or finer than any
// step can walk.
constexpr int kMostMajorTicks = 1000;

void AddLinearTicks(std::vector<Tick>& ticks, const Axis& axis, Range r, int target) {
  const double span = r.max - r.min;
  // A range without a finite, positive span has no ticks to place.
  if (!std::isfinite(span) || !(span > 0.0)) return;
  const double eps = span * 1e-9;
  if (axis.divisions > 0) {
    const int n = std::min(axis.divisions, kMostMajorTicks);
    for (int i = 0; i <= n; ++i) {
      // The fraction first: a span near the top of the doubles times a
      // division's number would be infinite.
      const double v = r.min + span * (static_cast<double>(i) / n);
      ticks.push_back({v, true, FormatAxisValue(axis, v)});
      if (axis.fine_grid && i < n)
        for (int k = 1; k < 5; ++k) ticks.push_back({v + span / n * k / 5.0, false, {}});
    }
    return;
  }
  const bool time = axis.format == LabelFormat::relative_time || axis.format == LabelFormat::absolute_time;
  const double step = NiceStep(span / std::max(target, 1), time);
  // Ticks fall on round values of what the label shows (value + offset).
  const double shift = time ? axis.offset : 0.0;
  const double start = std::ceil((r.min + shift - eps) / step);
  if (!std::isfinite(step) || !std::isfinite(start)) return;
  // Counted steps, not a running value: far from zero a step can be below
  // the resolution of the values, where adding it changes nothing.
  for (int i = 0; i < kMostMajorTicks; ++i) {
    const double v = (start + i) * step - shift;
    // Compared without adding to the end, which at the top of the doubles
    // would become infinite.
    if (!std::isfinite(v) || v - eps > r.max) break;
    ticks.push_back({v, true, FormatAxisValue(axis, std::fabs(v) < eps ? 0.0 : v)});
    if (!axis.fine_grid) continue;
    for (int j = 1; j < 5; ++j) {
      const double m = v + step * j / 5.0;
      if (m <= r.max) ticks.push_back({m, false, {}});
    }
  }
  if (axis.fine_grid) {
    for (int j = 1; j < 5; ++j) {
      const double m = start * step - shift - step * j / 5.0;
      if (m >= r.min) ticks.push_back({m, false, {}});
    }
  }
}

void AddLogTicks(std::vector<Tick>& ticks, const Axis& axis, Range r) {
  if (!(r.min > 0.0) || !(r.min < r.max) || !std::isfinite(r.max)) return;
  const int lo = static_cast<int>(std::floor(std::log10(r.min)));
  const int hi = static_cast<int>(std::ceil(std::log10(r.max)));
  const bool few_decades = hi - lo < 2;
  for (int e = lo; e <= hi; ++e) {
    const double decade = std::pow(10.0, e);
    for (int m = 1; m <= 9; ++m) {
      const double v = decade * m;
      if (!std::isfinite(v) || v < r.min * (1 - 1e-12) || v / (1 + 1e-12) > r.max) continue;
      const bool major = m == 1 || few_decades;
      if (major || axis.fine_grid) ticks.push_back({v, major, major ? FormatAxisValue(axis, v) : std::string{}});
    }
  }
}

}  // namespace

double DateTimeValue(int year, int month, int day, int hour, int minute, double second) {
  const std::int64_t days = DaysFromCivil(year, month, day) - kEpoch1900;
  return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

CivilTime CivilFromDateTimeValue(double value) {
  const auto ms = static_cast<std::int64_t>(std::llround(value * 1000.0));
  const std::int64_t days = FloorDiv(ms, 86400000);
  std::int64_t rest = ms - days * 86400000;
  CivilTime t;
  CivilFromDays(days + kEpoch1900, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  t.minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  t.second = static_cast<int>(rest / 1000);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::string FormatTime(double value, std::string_view format, bool absolute) {
  if (BeyondClock(value)) return FormatNumber(value, std::chars_format::scientific, 3);
  const int digits = FractionDigits(format);
  const auto scale = static_cast<std::int64_t>(std::llround(std::pow(10.0, digits)));
  std::string out;
  if (!absolute && value < 0.0) {
    out += '-';
    value = -value;
  }
  // Round once, in the finest unit shown, so 59.9996 s never prints as 60.
  const auto total = static_cast<std::int64_t>(std::llround(value * static_cast<double>(scale)));
  const std::int64_t whole = FloorDiv(total, scale);
  const std::int64_t fraction = total - whole * scale;
  const std::int64_t days = FloorDiv(whole, 86400);
  const std::int64_t secs = whole - days * 86400;
  int year = 0, month = 0, day = 0;
  if (absolute) CivilFromDays(days + kEpoch1900, year, month, day);
  const std::int64_t hours = absolute ? secs / 3600 : whole / 3600;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char f = format[++i];
    int width = digits;
    if (f >= '1' && f <= '6' && i + 1 < format.size() && format[i + 1] == 'f') {
      width = f - '0';
      f = format[++i];
    }
    switch (f) {
      case 'H': AppendNumber(out, hours, 2); break;
      case 'M': AppendNumber(out, (secs / 60) % 60, 2); break;
      case 'S': AppendNumber(out, secs % 60, 2); break;
      case 'f': {
        std::string frac;
        AppendNumber(frac, fraction, digits);
        out += frac.substr(0, static_cast<std::size_t>(width));
        break;
      }
      case 'd': AppendNumber(out, absolute ? day : days, 2); break;
      case 'm': AppendNumber(out, month, 2); break;
      case 'Y': AppendNumber(out, year, 4); break;
      case '%': out += '%'; break;
      default: out += '%'; out += f; break;
    }
  }
  return out;
}

std::string FormatAxisValue(const Axis& axis, double value) {
  const double v = value + axis.offset;
  // Left to the shortening of long numbers (ShortenLongLabels), as a fixed
  // label is.
  if (IsTimeFormat(axis.format) && BeyondClock(v)) return FormatNumber(v, std::chars_format::fixed, axis.precision);
  switch (axis.format) {
    case LabelFormat::relative_time: return FormatTime(v, axis.time_format, false);
    case LabelFormat::absolute_time: return FormatTime(v, axis.time_format, true);
    case LabelFormat::exponential: return FormatNumber(v, std::chars_format::scientific, axis.precision);
    case LabelFormat::fixed: break;
  }
  return FormatNumber(v, std::chars_format::fixed, axis.precision);
}

namespace {

// A fixed-point label longer than this reads as a row of digits, and a
// value near the top of the doubles has over three hundred of them.
constexpr std::size_t kLongestFixedLabel = 16;

// A label written as a fixed-point number: every label of a fixed axis,
// and a time beyond what a clock shows.
bool FixedNumberLabel(const Axis& axis, const Tick& t) {
  if (!t.major) return false;
  return axis.format == LabelFormat::fixed || (IsTimeFormat(axis.format) && BeyondClock(t.value + axis.offset));
}

// Fixed-point labels too long to read get an exponent instead: the fewest
// digits that still tell every label from its neighbours. Labels that no
// short exponent form tells apart (a step below the values' resolution)
// stay as they are while they fit a row; longer ones, which far from zero
// run to hundreds of digits, take every digit of the exponent form.
void ShortenLongLabels(std::vector<Tick>& ticks, const Axis& axis) {
  const auto too_long = [&](std::size_t most) {
    return std::any_of(ticks.begin(), ticks.end(),
                       [&](const Tick& t) { return FixedNumberLabel(axis, t) && t.label.size() > most; });
  };
  if (!too_long(kLongestFixedLabel)) return;
  const auto exponent_labels = [&](int digits) {
    std::vector<std::string> labels;
    for (const Tick& t : ticks)
      if (FixedNumberLabel(axis, t))
        labels.push_back(FormatNumber(t.value + axis.offset, std::chars_format::scientific, digits));
    return labels;
  };
  const auto relabel = [&](const std::vector<std::string>& labels) {
    auto label = labels.begin();
    for (Tick& t : ticks)
      if (FixedNumberLabel(axis, t)) t.label = *label++;
  };
  for (int digits = std::clamp(axis.precision, 1, 15); digits <= 15; ++digits) {
    std::vector<std::string> labels = exponent_labels(digits);
    if (std::adjacent_find(labels.begin(), labels.end()) != labels.end()) continue;
    relabel(labels);
    return;
  }
  if (too_long(2 * kLongestFixedLabel)) relabel(exponent_labels(kAllDigits));
}

}  // namespace

std::vector<std::string> AxisValueLabels(const Axis& axis, const std::vector<double>& values) {
  std::vector<Tick> ticks;
  for (double v : values) ticks.push_back({v, true, FormatAxisValue(axis, v)});
  ShortenLongLabels(ticks, axis);
  std::vector<std::string> labels;
  for (Tick& t : ticks) labels.push_back(std::move(t.label));
  return labels;
}

std::vector<Tick> AxisTicks(const Axis& axis, Range range, int target_divisions) {
  std::vector<Tick> ticks;
  if (axis.use_label_strings) {
    for (const LabelString& s : axis.label_strings)
      if (s.value >= range.min && s.value <= range.max) ticks.push_back({s.value, true, s.text});
    return ticks;
  }
  if (axis.log) {
    AddLogTicks(ticks, axis, range);
  } else {
    AddLinearTicks(ticks, axis, range, target_divisions);
  }
  ShortenLongLabels(ticks, axis);
  return ticks;
}

}  // namespace ui_graph
