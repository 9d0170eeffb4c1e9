#include "platform/utility/clock.h"

#include "platform/os/threads.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace util {

namespace {

// Written by the test that chooses the source, read by any thread.
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manual_wall_ns{0};
std::atomic<std::uint64_t> g_manual_monotonic_ns{0};

constexpr std::int64_t NsPerSecond = 1'000'000'000;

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

std::int64_t WallTimeNs()
{
    if (g_manual.load(std::memory_order_acquire)) return g_manual_wall_ns.load(std::memory_order_acquire);
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * NsPerSecond + t.tv_nsec;
}

std::int64_t WallTimeSeconds()
{
    return FloorDiv(WallTimeNs(), NsPerSecond);
}

std::uint64_t MonotonicNs()
{
    if (g_manual.load(std::memory_order_acquire)) return g_manual_monotonic_ns.load(std::memory_order_acquire);
    return os::MonotonicNs();
}

double MonotonicSeconds()
{
    return static_cast<double>(MonotonicNs()) / 1e9;
}

void SleepMs(std::uint32_t ms)
{
    if (g_manual.load(std::memory_order_acquire)) {
        AdvanceManualClock(static_cast<std::uint64_t>(ms) * 1'000'000u);
        // A loop that polls while sleeping must still let other threads run.
        std::this_thread::yield();
        return;
    }
    os::SleepMs(ms);
}

void UseManualClock(std::int64_t wall_ns, std::uint64_t monotonic_ns)
{
    g_manual_wall_ns.store(wall_ns, std::memory_order_release);
    g_manual_monotonic_ns.store(monotonic_ns, std::memory_order_release);
    g_manual.store(true, std::memory_order_release);
}

void AdvanceManualClock(std::uint64_t ns)
{
    g_manual_monotonic_ns.fetch_add(ns, std::memory_order_acq_rel);
    g_manual_wall_ns.fetch_add(static_cast<std::int64_t>(ns), std::memory_order_acq_rel);
}

void SetManualWallTime(std::int64_t wall_ns)
{
    g_manual_wall_ns.store(wall_ns, std::memory_order_release);
}

void UseRealClock()
{
    g_manual.store(false, std::memory_order_release);
}

bool ManualClockInUse()
{
    return g_manual.load(std::memory_order_acquire);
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
            out.resize(n);
            return out;
        }
        out.resize(out.size() * 2);
    }
}

} // namespace util
