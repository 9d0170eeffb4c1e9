// Waits before a run: the start delay of a series and the scheduled start.
// They keep the interface alive, show what they wait for, and end early on
// a stop request.
#include <cstdio>

#include "engine/adc.h"
#include "shell/gps.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

namespace {

// Each pass of a wait rests this long after handling the events, so that a
// wait does not keep a processor busy.
constexpr std::uint32_t WaitPassMs = 10;

// Sends the text to the installed callback, or to the status line of the main panel when there is
// none. Callers often pass a buffer local to one pass of their loop, so the pointer is good only
// during the call.
void ShowStatus(const char* text)
{
    if (AdcCalls.set_status_text)
        AdcCalls.set_status_text(text);
    else
        SetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, text);
}

// The status text of both GPS waits (one text in both languages).
constexpr const char* GpsWaitText = "Ждем время от GPS";

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the month formula regular.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset moves day 0 from 1 March of year 0 to 1970-01-01. For 2000-03-01, era is 5 and
    // doe is 0, giving 5 * 146097 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

// Exact inverse of DaysFromCivil, with the same 400-year eras and years starting in March.
void CivilFromDays(std::int64_t z, std::int32_t& y, std::int32_t& m, std::int32_t& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out of doe before dividing, so that the last day of a leap year does not
    // spill into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February; the year is raised again
    // for them below.
    m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2));
}

// A period below one second has no instants of its own: every second is one.
std::uint32_t SynchroPeriod() { return GpsSynchroPeriod > 0 ? static_cast<std::uint32_t>(GpsSynchroPeriod) : 1u; }

// Compares from the year down to the second, and the first field that differs decides. A moment
// past the target also counts, so a skipped second does not miss the start.
bool ReachedTarget(const GpsRmcStr& now, const ScheduleTimeStr& target, std::int32_t target_year)
{
    const std::int32_t have[] = {now.utc_year, now.utc_month, now.utc_day, now.utc_hour, now.utc_minute,
                                 now.utc_second};
    const std::int32_t want[] = {target_year, target.month, target.day, target.hour, target.minute, target.second};
    for (int i = 0; i < 6; ++i)
        if (have[i] != want[i]) return have[i] > want[i];
    return true;
}

// Returns 0 at an instant that is a multiple of the period, or the stop code. The first new record
// is only noted, so a start needs at least two.
int WaitForPeriodInstant()
{
    bool first = true;
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        if (PollGpsForNewRmc()) {
            if (!first) {
                // Instants are counted from the full hour. With a period of 600, 25:10 gives t =
                // 1510, the remainder is 310, and 290 seconds are left.
                const auto t = static_cast<std::uint32_t>(GpsRmc.utc_minute * 60 + GpsRmc.utc_second);
                const std::uint32_t period = SynchroPeriod();
                if (t % period == 0) {
                    TakeGpsStartRecord();
                    return 0;
                }
                char text[256];
                std::snprintf(text, sizeof text, Msg(Adc13String), period - t % period, unsigned(GpsRmc.utc_hour),
                              unsigned(GpsRmc.utc_minute), unsigned(GpsRmc.utc_second));
                ShowStatus(text);
            }
            first = false;
        }
        KeepInterfaceAlive();
    }
}

int WaitForDate(std::int32_t run)
{
    ScheduleTimeStr target = GpsSynchroDate;
    // Each run of the series moves the target by one period: run 3 with a period of 60 waits for
    // 180 seconds after the set date. The product is formed in 64 bits so that it cannot overflow.
    if (GpsSynchroType == 2)
        target = AddSecondsToDate(target, static_cast<std::int64_t>(run) * static_cast<std::int64_t>(SynchroPeriod()));
    // Brings a full year to the two-digit form that is compared with the GPS year: 2024 becomes
    // 24.
    const std::int32_t target_year = target.year >= 2000 ? target.year - 2000 : target.year;
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        // The target is checked only when a new record arrives, while the status text is refreshed
        // on every pass.
        if (PollGpsForNewRmc() && ReachedTarget(GpsRmc, target, target_year)) {
            TakeGpsStartRecord();
            return 0;
        }
        char text[256];
        std::snprintf(text, sizeof text, Msg(Adc14String), unsigned(GpsRmc.utc_hour), unsigned(GpsRmc.utc_minute),
                      unsigned(GpsRmc.utc_second), unsigned(GpsRmc.utc_day), unsigned(GpsRmc.utc_month),
                      unsigned(GpsRmc.utc_year), unsigned(target.hour), unsigned(target.minute),
                      unsigned(target.second), unsigned(target.day), unsigned(target.month), unsigned(target_year));
        ShowStatus(text);
        KeepInterfaceAlive();
    }
}

} // namespace

// Goes through a count of seconds since 1970, so carries over days, months and years need no
// special cases: 2023-12-31 23:59:30 plus 45 gives 2024-01-01 00:00:15.
ScheduleTimeStr AddSecondsToDate(const ScheduleTimeStr& date, std::int64_t seconds)
{
    const std::int64_t start = DaysFromCivil(date.year, date.month, date.day) * 86400 + date.hour * 3600LL +
                               date.minute * 60LL + date.second;
    const std::int64_t t = start + seconds;
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    // C++ division rounds toward zero, so times before 1970 leave a negative rest. For t = -1, day
    // 0 and rest -1 become day -1 and 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    ScheduleTimeStr out{};
    CivilFromDays(days, out.year, out.month, out.day);
    out.hour = static_cast<std::int32_t>(rest / 3600);
    out.minute = static_cast<std::int32_t>(rest / 60 % 60);
    out.second = static_cast<std::int32_t>(rest % 60);
    return out;
}

int WaitSheduleGps(std::int32_t run)
{
    ShowStatus(GpsWaitText);
    // Type 1 waits for a multiple of the period and does not use run; other types wait for a date.
    return GpsSynchroType == 1 ? WaitForPeriodInstant() : WaitForDate(run);
}

// Resets the port and then accepts the first new record, with no target time. Returns 0, or the
// stop code if a stop comes first.
int ReadGpsData()
{
    ShowStatus(GpsWaitText);
    ResetGpsPort();
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        if (PollGpsForNewRmc()) {
            TakeGpsStartRecord();
            return 0;
        }
        KeepInterfaceAlive();
    }
}

void ProcessRunEvents()
{
    ProcessSystemEvents();
    ProcessDrawEvents();
    int panel = -1, control = -1;
    // Mode 0 does not wait for an event. One that is fetched is queued again, so that it is not
    // lost to the code that reads events later.
    GetUserEvent(0, &panel, &control);
    if (panel != -1 && control != -1) QueueUserEvent(EVENT_USER, panel, control);
}

// The wait loops read StopEvent at the top of each pass, so a stop raised while events are handled
// here is seen on the next one.
void KeepInterfaceAlive()
{
    ProcessRunEvents();
    util::SleepMs(WaitPassMs);
}

int WaitDelayBeforeInput(std::int32_t seconds, std::int32_t run)
{
    if (GlobalHardwareInitDisable.load()) return 0;
    // A monotonic clock keeps the delay right when the system time is changed during the wait.
    const double t0 = util::MonotonicSeconds();
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        const double elapsed = util::MonotonicSeconds() - t0;
        if (seconds <= elapsed) return 0;
        char text[256];
        std::snprintf(text, sizeof text, Msg(Adc23String), static_cast<unsigned>(run + 1), seconds - elapsed);
        ShowStatus(text);
        KeepInterfaceAlive();
    }
}

int WaitSheduleBeforeInput(std::int32_t run, std::int32_t runs)
{
    // A run outside the schedule table starts without waiting; the check also guards the index
    // below.
    if (run < 0 || run >= MaxScheduledStarts) return 0;
    const ScheduleTimeStr& when = ZapuskScheduleDate[run];
    char target_text[64];
    std::snprintf(target_text, sizeof target_text, "%02u:%02u:%02u %02u-%02u-%u", unsigned(when.hour),
                  unsigned(when.minute), unsigned(when.second), unsigned(when.day), unsigned(when.month),
                  unsigned(when.year));
    // Both times are read as summer time, so their difference is not
    // shifted by the change of the clocks.
    util::LocalDateTime target;
    // Accepts a full year or one counted from 1900: 124 becomes 2024.
    target.year = when.year > 1900 ? when.year : when.year + 1900;
    target.month = when.month;
    target.day = when.day;
    target.hour = when.hour;
    target.minute = when.minute;
    target.second = when.second;
    target.dst = 1;
    // A date that cannot be converted counts as 0, far in the past, so the wait ends after one
    // pass.
    const std::int64_t target_s = util::LocalDateTimeToSeconds(target).value_or(0);
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        util::LocalDateTime now = util::CurrentLocalDateTime();
        now.dst = 1;
        const std::int64_t now_s = util::LocalDateTimeToSeconds(now).value_or(util::WallTimeSeconds());
        const std::int64_t diff = target_s - now_s;
        char text[256];
        if (diff > 0) {
            // Hours are not wrapped at a day: 90061 seconds are shown as 25:01:01.
            const auto t = static_cast<std::uint64_t>(diff);
            std::snprintf(text, sizeof text, Msg(Adc22String), static_cast<unsigned>(run + 1),
                          static_cast<unsigned>(runs), static_cast<unsigned>(t / 3600),
                          static_cast<unsigned>((t / 60) % 60), static_cast<unsigned>(t % 60), target_text);
        } else {
            std::snprintf(text, sizeof text, Msg(Adc12String), static_cast<unsigned>(run + 1));
        }
        ShowStatus(text);
        KeepInterfaceAlive();
        // Tested only after the text is shown and events are handled, so the message about the
        // starting block appears even when the time has already passed.
        if (diff <= 0) return 0;
    }
}
