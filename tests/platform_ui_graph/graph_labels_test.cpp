/*
 * Pins down how an axis turns a range of doubles into ticks and label text. An Axis holds the
 * settings, AxisTicks combines it with a Range into values and labels, and FormatTime and
 * FormatAxisValue are also checked on single values. The first tests use everyday times and
 * numbers with exact expected text. The later ones feed ranges at the limits of double and check
 * properties instead: bounded counts, finite values, short rows and neighbours that read
 * differently.
 */
#include "platform/ui/graph/graph_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace ui_graph {
namespace {

TEST(GraphTimeLabels, AbsoluteAxisAcrossMidnightAndYearEnd) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::vector<std::string> labels;
  };
  // The rows cross midnight, the end of a year and 28 February of a leap year, so a carry has to
  // pass from seconds up to the date. In the first row, 23:59:58 plus a tick value of 2 gives
  // 00:00:00 on the next day.
  const Case cases[] = {
      {2012, 3, 5, 23, 59, 58, {"23:59:58\n05-03-2012", "23:59:59\n05-03-2012", "00:00:00\n06-03-2012", "00:00:01\n06-03-2012", "00:00:02\n06-03-2012"}},
      {2011, 12, 31, 23, 59, 59, {"23:59:59\n31-12-2011", "00:00:00\n01-01-2012", "00:00:01\n01-01-2012", "00:00:02\n01-01-2012", "00:00:03\n01-01-2012"}},
      {2012, 2, 28, 23, 59, 59, {"23:59:59\n28-02-2012", "00:00:00\n29-02-2012", "00:00:01\n29-02-2012", "00:00:02\n29-02-2012", "00:00:03\n29-02-2012"}},
  };
  for (const Case& c : cases) {
    Axis axis;
    axis.format = LabelFormat::absolute_time;
    axis.time_format = "%H:%M:%S\n%d-%m-%Y";
    axis.offset = DateTimeValue(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // Four divisions of 0..4 put ticks at 0, 1, 2, 3 and 4, one more tick than divisions. Each
    // value is added to the offset as seconds.
    axis.divisions = 4;
    const std::vector<Tick> ticks = AxisTicks(axis, {0.0, 4.0});
    // Must stop the test on a mismatch, because the loop below indexes the expected labels by
    // tick.
    ASSERT_EQ(ticks.size(), c.labels.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].label, c.labels[i]);
  }
}

TEST(GraphTimeLabels, DateTimeValuesCountFrom1900) {
  EXPECT_EQ(DateTimeValue(1900, 1, 1, 0, 0, 0), 0.0);
  // One day is 86400 seconds, and the seconds argument keeps its fraction: 86400 + 1.5.
  EXPECT_EQ(DateTimeValue(1900, 1, 2, 0, 0, 1.5), 86401.5);
  // A quarter of a second is exact in binary and survives the addition to a count of some 3.5e9
  // seconds, so 7.25 comes back as exactly 7 seconds and 250 milliseconds.
  const CivilTime t = CivilFromDateTimeValue(DateTimeValue(2012, 3, 5, 14, 20, 7.25));
  EXPECT_EQ(t.year, 2012);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.millisecond, 250);
}

TEST(GraphTimeLabels, FormatsOfTimesAndNumbers) {
  struct Case {
    double value;
    const char* format;
    bool absolute;
    const char* text;
  };
  // 3725.25 is 1 x 3600 + 2 x 60 + 5.25. Rounding has to come before the split into fields:
  // 59.9996 becomes 60.000 first and then carries into the minutes. A negative duration gets one
  // sign in front of the whole text.
  const Case cases[] = {
      {3725.25, "%H:%M:%S.%f", false, "01:02:05.250"},
      {90000.0, "%H:%M:%S", false, "25:00:00"},  // durations pass 24 hours
      {59.9996, "%H:%M:%S.%f", false, "00:01:00.000"},  // rounds once, never "60"
      {1.24, "%S.%1f s", false, "01.2 s"},
      {-1.5, "%H:%M:%S.%f", false, "-00:00:01.500"},
      {0.0, "%d-%m-%Y %H:%M", true, "01-01-1900 00:00"},
      {1.0, "100%%", false, "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(c.value, c.format, c.absolute), c.text) << c.format;

  Axis axis;
  axis.precision = 3;
  EXPECT_EQ(FormatAxisValue(axis, 1.5), "1.500");
  // A value that rounds to zero loses its minus sign, so an axis does not show "-0.000".
  EXPECT_EQ(FormatAxisValue(axis, -0.0001), "0.000");
  axis.format = LabelFormat::exponential;
  axis.precision = 2;
  EXPECT_EQ(FormatAxisValue(axis, 0.000123), "1.23e-04");
  axis.format = LabelFormat::relative_time;
  // The offset counts for relative times too: 60 + 1 is 61 seconds, written in the axis's default
  // time format.
  axis.offset = 60.0;
  EXPECT_EQ(FormatAxisValue(axis, 1.0), "00:01:01");
}

TEST(GraphTicks, DivisionsLabelStringsAndLogDecades) {
  Axis axis;
  axis.precision = 1;
  axis.divisions = 4;
  // The step is 2.0 / 4 = 0.5, so the fourth tick stands at 1.5.
  std::vector<Tick> t = AxisTicks(axis, {0.0, 2.0});
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[3].label, "1.5");

  axis.divisions = -1;  // automatic: round steps
  // Automatic ticks sit on multiples of a round step inside the range, not on its ends. The
  // expected 2 and 8 fit a step of 2, giving 2, 4, 6 and 8.
  t = AxisTicks(axis, {0.3, 9.7}, 5);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().value, 2.0);
  EXPECT_EQ(t.back().value, 8.0);

  axis.use_label_strings = true;
  // Given strings take the place of computed ticks, and the one at 50 is dropped because it lies
  // outside 0..10.
  axis.label_strings = {{1.0, "one"}, {5.0, "five"}, {50.0, "outside"}};
  t = AxisTicks(axis, {0.0, 10.0});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].label, "five");

  Axis log;
  log.log = true;
  log.precision = 0;
  t = AxisTicks(log, {1.0, 1000.0});
  std::vector<double> majors;
  // Only major ticks are compared, so minor ticks between the decades do not disturb the result.
  for (const Tick& k : t)
    if (k.major) majors.push_back(k.value);
  EXPECT_EQ(majors, (std::vector<double>{1.0, 10.0, 100.0, 1000.0}));
}

// Ranges no autoscale makes but a manual range, a strip chart or a record
// can hand over: each gives a bounded set of ticks whose labels are numbers.
TEST(GraphAxisTicks, AnyRangeGivesABoundedSetOfTicks) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Range range;
    bool log;
    int divisions;
  };
  // Each row breaks a simple tick loop in its own way. The span from -kMax to kMax overflows to
  // infinity. At 1e20 neighbouring doubles are 16384 apart, so adding a smaller step may never
  // move the value. The last row covers about 632 decades, and the ratio of its ends overflows.
  const Case cases[] = {{"span beyond the doubles", {-kMax, kMax}, false, 0},
                        {"infinite ends", {-kInf, kInf}, false, 0},
                        {"NaN ends", {nan, nan}, false, 0},
                        {"a step below the values' resolution", {1e20, 1e20 + 16384.0}, false, 0},
                        {"the largest values, fixed labels", {kMax / 2, kMax}, false, 0},
                        {"divisions beyond reason", {0.0, 1.0}, false, 1 << 30},
                        {"a logarithmic axis up to infinity", {1.0, kInf}, true, 0},
                        {"a logarithmic axis over all doubles", {4.9e-324, kMax}, true, 0}};
  for (const Case& c : cases) {
    Axis axis;
    axis.log = c.log;
    axis.divisions = c.divisions;
    axis.fine_grid = true;
    const std::vector<Tick> ticks = AxisTicks(axis, c.range, 8);
    // Nine ticks in each of some 632 decades come to about 5700, which still fits. A range that
    // yields no ticks passes as well.
    EXPECT_LE(ticks.size(), 6000u) << c.what;
    for (const Tick& t : ticks) {
      EXPECT_TRUE(std::isfinite(t.value)) << c.what;
      if (!t.major) continue;
      EXPECT_FALSE(t.label.empty()) << c.what;
      // Allows only the characters of a plain or exponent number, which rules out "inf" and "nan".
      // An empty label would slip through this search, hence the check before it.
      EXPECT_EQ(t.label.find_first_not_of("-+.0123456789e"), std::string::npos) << c.what << ": " << t.label;
    }
  }
}

// Fixed labels too long to read beside a plot take an exponent, with the
// fewest digits that still tell them apart; short ones, and long ones no
// exponent form tells apart, stay as they are.
TEST(GraphAxisTicks, LabelsTooLongToReadTakeAnExponent) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char* what;
    Range range;
    bool exponent;
    int divisions;
  };
  // The first ranges stop at kMax / 4 so that their span stays finite. Written out with two
  // decimals, such ends would run to more than 300 characters. The values near 1e20 need only 21
  // digits before the point and differ first at the 17th, so they are expected in full.
  const Case cases[] = {{"the widest range an axis draws", {-kMax / 4, kMax / 4}, true, 0},
                        {"the same in four divisions", {-kMax / 4, kMax / 4}, true, 4},
                        {"the largest values", {kMax / 8, kMax / 4}, true, 0},
                        {"ordinary values", {0.0, 10.0}, false, 0},
                        {"a step below the values' resolution", {1e20, 1e20 + 16384.0}, false, 0}};
  for (const Case& c : cases) {
    Axis axis;
    axis.precision = 2;
    axis.divisions = c.divisions;
    std::vector<std::string> labels;
    for (const Tick& t : AxisTicks(axis, c.range, 8))
      if (t.major) labels.push_back(t.label);
    // With fewer than two labels the comparison of neighbours below would check nothing.
    ASSERT_GE(labels.size(), 2u) << c.what;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].find('e') != std::string::npos, c.exponent) << c.what << ": " << labels[i];
      if (!c.exponent) continue;
      EXPECT_LE(labels[i].size(), 16u) << c.what << ": " << labels[i];
      if (i > 0) {
        EXPECT_NE(labels[i], labels[i - 1]) << c.what;
      }
    }
  }
}

// Whatever range and label format an axis is given (a plug-in may set any
// double and any format), every label stays a short row that tells its
// value from its neighbours': times beyond a clock and values near the top
// of the doubles are written as numbers with an exponent.
TEST(GraphAxisTicks, EveryFormatLabelsTheLargestRangesReadably) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Two units of the last place wide: no exponent form short of every digit
  // tells its labels apart.
  const auto two_ulps_from = [](double x) { return Range{x, std::nextafter(std::nextafter(x, kInf), kInf)}; };
  struct Case {
    const char* what;
    LabelFormat format;
    Range range;
    int precision;
    int divisions;
    bool log;
  };
  const Case cases[] = {
      {"relative time up to the widest span", LabelFormat::relative_time, {0.0, kMax / 4}, 2, 0, false},
      {"relative time across zero", LabelFormat::relative_time, {-kMax / 4, kMax / 4}, 2, 4, false},
      {"absolute time up to the widest span", LabelFormat::absolute_time, {0.0, kMax / 4}, 2, 0, false},
      {"absolute time in ten divisions", LabelFormat::absolute_time, {-kMax / 4, kMax / 4}, 3, 10, false},
      {"relative time of a thousand years and more", LabelFormat::relative_time, {0.0, 1e15}, 0, 0, false},
      {"fixed, most decimals", LabelFormat::fixed, {-kMax / 4, kMax / 4}, 15, 0, false},
      {"fixed, no decimals", LabelFormat::fixed, {0.0, kMax / 4}, 0, 7, false},
      {"fixed, a step below the values' resolution", LabelFormat::fixed, {kMax / 2, kMax / 2 + 1e293}, 2, 0, false},
      {"exponential", LabelFormat::exponential, {-kMax / 4, kMax / 4}, 3, 0, false},
      {"logarithmic up to the largest double", LabelFormat::fixed, {1.0, kMax}, 2, 0, true},
      {"logarithmic, relative time", LabelFormat::relative_time, {1.0, kMax}, 2, 0, true},
      {"fixed, two units of the last place at 1e308", LabelFormat::fixed, two_ulps_from(1e308), 2, 0, false},
      {"fixed, two units of the last place at -1e308", LabelFormat::fixed, two_ulps_from(-1e308), 2, 0, false},
      {"fixed, two units of the last place at 1e300", LabelFormat::fixed, two_ulps_from(1e300), 2, 4, false},
      {"fixed, two units of the last place at -1e300", LabelFormat::fixed, two_ulps_from(-1e300), 2, 0, false},
      {"relative time, two units of the last place at 1e308", LabelFormat::relative_time, two_ulps_from(1e308), 2, 0,
       false}};
  // Room for a double with all the digits it can need: a sign, 17 digits, a point and an exponent
  // such as "e+308" make 1 + 17 + 1 + 5 = 24.
  constexpr std::size_t kLongestRow = 24;
  for (const Case& c : cases) {
    Axis axis;
    axis.format = c.format;
    axis.precision = c.precision;
    axis.divisions = c.divisions;
    axis.log = c.log;
    axis.time_format = "%H:%M:%S.%f\n%d-%m-%Y";
    std::vector<double> values;
    std::vector<std::string> labels;
    for (const Tick& t : AxisTicks(axis, c.range, 8)) {
      if (!t.major) continue;
      values.push_back(t.value);
      labels.push_back(t.label);
    }
    ASSERT_GE(labels.size(), 2u) << c.what;
    // The two ends a strip chart writes under its plot are labelled alike.
    const std::vector<std::string> ends = AxisValueLabels(axis, {c.range.min, c.range.max});
    labels.insert(labels.end(), ends.begin(), ends.end());
    values.push_back(c.range.min);
    values.push_back(c.range.max);
    EXPECT_NE(ends[0], ends[1]) << c.what << ": the two ends read alike";
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].find("inf"), std::string::npos) << c.what << ": " << labels[i];
      EXPECT_EQ(labels[i].find("nan"), std::string::npos) << c.what << ": " << labels[i];
      // The time format has a line break in it, so the limit applies to each row of a label and
      // not to the whole text.
      std::istringstream rows(labels[i]);
      for (std::string row; std::getline(rows, row);)
        EXPECT_LE(row.size(), kLongestRow) << c.what << ": " << labels[i];
      // The last two entries are the appended ends, which do not follow the ticks in order and may
      // repeat one, so they are left out. Ticks may also fall on the same double in a range two
      // units wide, and equal values may read alike.
      if (i > 0 && i + 2 < labels.size() && values[i] != values[i - 1]) {
        EXPECT_NE(labels[i], labels[i - 1]) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace ui_graph
