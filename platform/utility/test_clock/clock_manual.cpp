// The test programs' clock: the system's until a test chooses the manual
// one. Linked in place of clock_source.cpp, which the program links.
#include "platform/utility/clock_manual.h"

#include "platform/os/threads.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace util {
namespace {

// Written by the test that chooses the source, read by any thread.
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manual_wall_ns{0};
std::atomic<std::uint64_t> g_manual_monotonic_ns{0};
std::atomic<bool> g_sleeps_held{false};
std::atomic<bool (*)()> g_sleeps_held_while{nullptr};

bool SleepsHeld()
{
    if (g_sleeps_held.load(std::memory_order_acquire)) return true;
    const auto hold = g_sleeps_held_while.load(std::memory_order_acquire);
    return hold != nullptr && hold();
}

// Lets the process's other threads run before a polling loop goes on, where
// one is ready to: the loop must not run the clock on past a thread that
// has work to do. It steps aside for a moment's sleep, which leaves the
// processor to them; a yield would hand a busy machine's processor to
// another process for the rest of its turn, on every pass. Where no thread
// is ready, it goes straight on. Asking the kernel costs more than a pass
// of a tight loop, so an answer serves the calling thread's sleeps for a
// few microseconds of real time.
void LetReadyThreadsRun()
{
    constexpr std::uint64_t AnswerServesNs = 50'000;
    struct Answer {
        std::uint64_t at_ns = 0;
        bool ready = false;
    };
    thread_local Answer last;
    const std::uint64_t now = os::MonotonicNs();
    if (last.at_ns == 0 || now - last.at_ns >= AnswerServesNs) last = Answer{now, os::AnotherThreadReadyToRun()};
    if (last.ready) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace

std::int64_t WallTimeNs()
{
    if (g_manual.load(std::memory_order_acquire)) return g_manual_wall_ns.load(std::memory_order_acquire);
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::uint64_t MonotonicNs()
{
    if (g_manual.load(std::memory_order_acquire)) return g_manual_monotonic_ns.load(std::memory_order_acquire);
    return os::MonotonicNs();
}

void SleepMs(std::uint32_t ms)
{
    if (g_manual.load(std::memory_order_acquire) && SleepsHeld()) {
        // A polling loop still lets other threads run, without spinning.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        else
            LetReadyThreadsRun();
        return;
    }
    if (g_manual.load(std::memory_order_acquire)) {
        AdvanceManualClock(static_cast<std::uint64_t>(ms) * 1'000'000u);
        LetReadyThreadsRun();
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

void HoldManualClockInSleeps(bool hold) { g_sleeps_held.store(hold, std::memory_order_release); }

void HoldManualClockInSleepsWhile(bool (*hold)()) { g_sleeps_held_while.store(hold, std::memory_order_release); }

void UseRealClock()
{
    g_sleeps_held.store(false, std::memory_order_release);
    g_sleeps_held_while.store(nullptr, std::memory_order_release);
    g_manual.store(false, std::memory_order_release);
}

bool ManualClockInUse()
{
    return g_manual.load(std::memory_order_acquire);
}

} // namespace util
