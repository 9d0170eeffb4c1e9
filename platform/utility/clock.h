// The clock the program reads: wall time, monotonic time, sleeps and local
// date and time. The source is injectable at the link: the program links
// the system's clock (clock_source.cpp); test programs link a manual clock
// in its place (clock_manual.h), which stands still until the test moves
// it, and under which a sleep moves it forward instead of waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// --- Reading the clock ---------------------------------------------------

// Nanoseconds since 1 January 1970 UTC.
std::int64_t WallTimeNs();
// Whole seconds since 1 January 1970 UTC, as time() gives them.
std::int64_t WallTimeSeconds();
// A clock that never jumps, from an arbitrary origin.
std::uint64_t MonotonicNs();
double MonotonicSeconds();

// Waits `ms` milliseconds.
void SleepMs(std::uint32_t ms);

// --- Local date and time -------------------------------------------------

struct LocalDateTime {
    int year = 1970;
    int month = 1;        // 1 to 12
    int day = 1;          // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;      // 0 Sunday to 6 Saturday
    int yearday = 0;      // 0 to 365
    int dst = -1;         // 1 summer time, 0 not, -1 unknown (let the system decide)
};

// The local date and time of a wall time, in the process's time zone.
LocalDateTime ToLocalDateTime(std::int64_t wall_ns);
LocalDateTime CurrentLocalDateTime();

// The wall time in seconds of a local date and time; fields out of range are
// normalised as mktime does. Nothing when it cannot be represented.
std::optional<std::int64_t> LocalDateTimeToSeconds(const LocalDateTime& local);

// Formats with strftime conversions ("%d-%m-%Y %H:%M:%S" gives
// "05-03-2024 14:07:09"); the numeric conversions read the same in every
// locale.
std::string FormatDateTime(const LocalDateTime& local, std::string_view format);

} // namespace util
