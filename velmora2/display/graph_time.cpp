// Time axis labels and the time texts of records and cursors.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "display/graph.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/ui/graph/graph_labels.h"

namespace {

// Turns positions on the X axis into time text, with X unit 5 giving relative time and unit 6
// wall-clock time. Axis labels add the shared SecondsOffset to each axis value, so it must be set
// before SetTimeAxeFormat builds them. The cursor text does not use that offset: it finds the
// segment under the cursor and counts from that segment's start. ShowTimeMs adds milliseconds on
// both paths.
constexpr const char* EnglishMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
constexpr const char* RussianMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                           "июл", "авг", "сен", "окт", "ноя", "дек"};

// Compares ignoring the case of Latin letters only.
bool EqualLatinCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The first `letters` characters of a UTF-8 word.
std::string_view FirstLetters(std::string_view word, int letters)
{
    std::size_t at = 0;
    for (int n = 0; n < letters && at < word.size(); ++n) {
        // Steps over the lead byte, then over continuation bytes (10xxxxxx), so a two-byte
        // Cyrillic letter counts once and is never cut in half.
        ++at;
        while (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80) ++at;
    }
    return word.substr(0, at);
}

// 1..12, or 0 when the word names no month.
int MonthFromWord(std::string_view word)
{
    for (int m = 0; m < 12; ++m)
        if (EqualLatinCase(word, EnglishMonths[m])) return m + 1;
    // English names must match in full, but a Russian word is cut to three letters first: "января"
    // becomes "янв" and gives 1.
    const std::string_view three = FirstLetters(word, 3);
    for (int m = 0; m < 12; ++m)
        if (EqualLatinCase(three, RussianMonths[m])) return m + 1;
    return 0;
}

std::string AxisTimeFormat(int units)
{
    std::string format = "%H:%M:%S";
    if (ShowTimeMs) format += ".%f";
    if (units == 6) format += "\n%d-%m-%Y";
    return format;
}

void AppendMilliseconds(char* text, unsigned ms)
{
    if (!ShowTimeMs) return;
    const std::size_t used = std::strlen(text);
    // The limit assumes that text points to a buffer of at least 64 bytes, as in
    // MakeTextTimeFromCursor.
    std::snprintf(text + used, 64 - used, ".%03u", ms % 1000);
}

} // namespace

double ConvertTimeStringToSeconds(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0.0;
    unsigned day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    // Two layouts are accepted: "04-03-2024 10:20:30" here, or "2024 Monday March 4 10:20:30"
    // below. The weekday is read only to get past it.
    if (std::sscanf(text, "%u-%u-%u %u:%u:%u", &day, &month, &year, &hours, &minutes, &seconds) != 6) {
        char weekday[64] = {}, month_word[64] = {};
        if (std::sscanf(text, "%u %63s %63s %u %u:%u:%u", &year, weekday, month_word, &day, &hours, &minutes,
                        &seconds) != 7)
            return 0.0;
        month = static_cast<unsigned>(MonthFromWord(month_word));
        // An unknown month yields 0.0, the same result as empty or unparsable text.
        if (month == 0) return 0.0;
    }
    return ui_graph::DateTimeValue(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                                   static_cast<int>(hours), static_cast<int>(minutes), static_cast<double>(seconds));
}

std::vector<std::pair<std::string, double>> AbsoluteTimeLabels(double xmin, double xmax, int divisions)
{
    std::vector<std::pair<std::string, double>> labels;
    if (divisions <= 0) return labels;
    const std::string format = AxisTimeFormat(6);
    // Both edges get a label, so 5 divisions over 0..10 give six: 0, 2, 4, 6, 8 and 10.
    for (int i = 0; i <= divisions; ++i) {
        const double x = xmin + i * (xmax - xmin) / divisions;
        std::string label = ui_graph::FormatTime(SecondsOffset + x, format, true);
        if (label.size() > 63) label.resize(63);
        labels.emplace_back(std::move(label), x);
    }
    return labels;
}

void SetTimeAxeFormat(int graph, int format_only)
{
    const int units = WindowSetting.x_units;
    // Turns off label strings that an earlier absolute-time setup may have left on. Unit 5 still
    // goes on to set its format.
    if (units < 6) SetCtrlAttribute(GraphPanel, graph, ATTR_XUSE_LABEL_STRINGS, 0);
    if (units < 5) return;
    const std::string format = AxisTimeFormat(units);
    SetCtrlAttribute(GraphPanel, graph, ATTR_XFORMAT, units == 5 ? VAL_RELATIVE_TIME_FORMAT : VAL_ABSOLUTE_TIME_FORMAT);
    SetCtrlAttribute(GraphPanel, graph, ATTR_XTIME_FORMAT, format.c_str());
    if (format_only != 0 || units == 5) return;

    // Absolute time: the labels are wall-clock times of the record.
    SetCtrlAttribute(GraphPanel, graph, ATTR_XUSE_LABEL_STRINGS, 1);
    // Items are inserted anew on each call, so the old ones must go first or they would pile up.
    ClearAxisItems(GraphPanel, graph, VAL_XAXIS);
    int mode = 0, divisions = 0;
    double xmin = 0.0, xmax = 0.0;
    GetAxisScalingMode(GraphPanel, graph, VAL_XAXIS, &mode, &xmin, &xmax);
    GetCtrlAttribute(GraphPanel, graph, ATTR_XDIVISIONS, &divisions);
    // AbsoluteTimeLabels returns nothing for a count of zero or less, so a positive one is ensured
    // here.
    if (divisions <= 0) divisions = WindowSetting.x_div_n > 0 ? WindowSetting.x_div_n : 1;
    for (const auto& [label, x] : AbsoluteTimeLabels(xmin, xmax, divisions))
        InsertAxisItem(GraphPanel, graph, VAL_XAXIS, -1, label.c_str(), x);
}

void MakeTextTimeFromCursor(double x, char* text)
{
    // This plain number remains the result whenever a later check returns early.
    std::snprintf(text, 64, "%.4f", x);
    const int units = WindowSetting.x_units;
    const int segments = SegmentsN.load();
    const int row = SegmentIndex;
    if ((units != 5 && units != 6) || segments <= 0 || row < 0 || row >= MaxDevices) return;

    const double period_us = DevicesTree[row].kadr_period;
    const auto frame = static_cast<std::int64_t>(WindowConvertTimeToKadrs(x, units, period_us));
    // A frame past the end of every segment falls to the last one.
    int j = segments - 1;
    for (int s = 0; s < segments; ++s) {
        const SegmentStr* seg = SegmentsNew[s][row].get();
        // The segment end is exclusive: with first frame 0 and length 100, frame 100 belongs to
        // the next segment.
        if (seg && seg->seg_first_frame + seg->seg_length > frame) {
            j = s;
            break;
        }
    }
    const SegmentStr* seg = SegmentsNew[j][row].get();
    if (!seg) return;
    const double t = static_cast<double>(frame - seg->seg_first_frame) * period_us / 1000000.0;

    if (units == 5) {
        // Rounding comes before the split so that it carries: 59.9996 s becomes 60000 ms and shows
        // as 00:01:00.
        const auto m = static_cast<std::uint32_t>(t * 1000.0 + 0.5);
        const std::uint32_t s = m / 1000;
        std::snprintf(text, 64, "%02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
        AppendMilliseconds(text, m % 1000);
        return;
    }
    // Truncated, not rounded, to agree with the whole seconds cut off below: 1.9996 s gives 1 s
    // and 999 ms.
    const auto ms = static_cast<unsigned>(1000.0 * (t - std::trunc(t)));
    const std::time_t instant =
        static_cast<std::time_t>(static_cast<std::uint32_t>(seg->seg_start_time)) + static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&instant, &local);
    std::snprintf(text, 64, "%02u:%02u:%02u", static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec));
    AppendMilliseconds(text, ms);
}
