/*
 * Turns the nanosecond wall clock into whole seconds, local calendar fields and text, and calendar
 * fields back into seconds. Time is read only through WallTimeNs and MonotonicNs, so whichever
 * clock is linked behind them governs everything here. ToTm prepares the fields for both mktime
 * and strftime, and drops the milliseconds.
 */
#include "platform/utility/clock.h"

#include <ctime>

namespace util {

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

// Rounds down where / truncates towards zero, so times before 1970 fall in the right second: -1 ns
// gives q = 0 with remainder -1, hence -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::tm ToTm(const LocalDateTime& local)
{
    std::tm t{};
    t.tm_year = local.year - 1900;
    t.tm_mon = local.month - 1;
    t.tm_mday = local.day;
    t.tm_hour = local.hour;
    t.tm_min = local.minute;
    t.tm_sec = local.second;
    t.tm_wday = local.weekday;
    t.tm_yday = local.yearday;
    t.tm_isdst = local.dst;
    return t;
}

} // namespace

std::int64_t WallTimeSeconds()
{
    return FloorDiv(WallTimeNs(), NsPerSecond);
}

double MonotonicSeconds()
{
    return static_cast<double>(MonotonicNs()) / 1e9;
}

LocalDateTime ToLocalDateTime(std::int64_t wall_ns)
{
    const std::int64_t seconds = FloorDiv(wall_ns, NsPerSecond);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    LocalDateTime local;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec;
    // Stays within 0 to 999 because seconds was floored: wall_ns = -1 gives 999'999'999 /
    // 1'000'000 = 999.
    local.millisecond = static_cast<int>((wall_ns - seconds * NsPerSecond) / 1'000'000);
    local.weekday = tm.tm_wday;
    local.yearday = tm.tm_yday;
    local.dst = tm.tm_isdst;
    return local;
}

LocalDateTime CurrentLocalDateTime()
{
    return ToLocalDateTime(WallTimeNs());
}

std::optional<std::int64_t> LocalDateTimeToSeconds(const LocalDateTime& local)
{
    std::tm t = ToTm(local);
    t.tm_wday = -1;  // mktime sets it on success; -1 left means failure
    const std::time_t seconds = std::mktime(&t);
    // -1 is also a valid time, the last second before 1970 UTC, so the result alone cannot show
    // failure.
    if (seconds == static_cast<std::time_t>(-1) && t.tm_wday == -1) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::string FormatDateTime(const LocalDateTime& local, std::string_view format)
{
    const std::tm t = ToTm(local);
    const std::string fmt(format);
    std::string out(64, '\0');
    for (;;) {
        const std::size_t n = std::strftime(out.data(), out.size(), fmt.c_str(), &t);
        // strftime gives 0 both for an empty result and for too small a
        // buffer; a generous buffer settles which.
        if (n > 0 || out.size() > 64 * (fmt.size() + 1)) {
            // An empty format ends here on the second round, once 128 > 64 * 1.
            out.resize(n);
            return out;
        }
        out.resize(out.size() * 2);
    }
}

} // namespace util
