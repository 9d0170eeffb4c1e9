// Waits before a run: the start delay of a series and the scheduled start.
// They keep the interface alive, show what they wait for, and end early on
// a stop request.
#include <cstdio>

#include "core/adc.h"
#include "core/language.h"
#include "core/main_state.h"
#include "core/run.h"
#include "core/var.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"

namespace {

constexpr int StatusLine = 10;
// Each pass of a wait rests this long after handling the events, so that a
// wait does not keep a processor busy.
constexpr std::uint32_t WaitPassMs = 10;

void ShowStatus(const char* text)
{
    if (AdcCalls.set_status_text)
        AdcCalls.set_status_text(text);
    else
        SetCtrlVal(panelHandle, StatusLine, text);
}

} // namespace

void ProcessRunEvents()
{
    ProcessSystemEvents();
    ProcessDrawEvents();
    int panel = -1, control = -1;
    GetUserEvent(0, &panel, &control);
    if (panel != -1 && control != -1) QueueUserEvent(EVENT_USER, panel, control);
}

void KeepInterfaceAlive()
{
    ProcessRunEvents();
    util::SleepMs(WaitPassMs);
}

int WaitDelayBeforeInput(std::int32_t seconds, std::int32_t run)
{
    if (GlobalHardwareInitDisable.load()) return 0;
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
    if (run < 0 || run >= MaxScheduledStarts) return 0;
    const ScheduleTimeStr& when = ZapuskScheduleDate[run];
    char target_text[64];
    std::snprintf(target_text, sizeof target_text, "%02u:%02u:%02u %02u-%02u-%u", unsigned(when.hour),
                  unsigned(when.minute), unsigned(when.second), unsigned(when.day), unsigned(when.month),
                  unsigned(when.year));
    // Both times are read as summer time, so their difference is not
    // shifted by the change of the clocks.
    util::LocalDateTime target;
    target.year = when.year > 1900 ? when.year : when.year + 1900;
    target.month = when.month;
    target.day = when.day;
    target.hour = when.hour;
    target.minute = when.minute;
    target.second = when.second;
    target.dst = 1;
    const std::int64_t target_s = util::LocalDateTimeToSeconds(target).value_or(0);
    for (;;) {
        if (const int stop = StopEvent.load()) return stop;
        util::LocalDateTime now = util::CurrentLocalDateTime();
        now.dst = 1;
        const std::int64_t now_s = util::LocalDateTimeToSeconds(now).value_or(util::WallTimeSeconds());
        const std::int64_t diff = target_s - now_s;
        char text[256];
        if (diff > 0) {
            const auto t = static_cast<std::uint64_t>(diff);
            std::snprintf(text, sizeof text, Msg(Adc22String), static_cast<unsigned>(run + 1),
                          static_cast<unsigned>(runs), static_cast<unsigned>(t / 3600),
                          static_cast<unsigned>((t / 60) % 60), static_cast<unsigned>(t % 60), target_text);
        } else {
            std::snprintf(text, sizeof text, Msg(Adc12String), static_cast<unsigned>(run + 1));
        }
        ShowStatus(text);
        KeepInterfaceAlive();
        if (diff <= 0) return 0;
    }
}
