// The test programs' clock and call record. These definitions take the place
// of the simulated library's own (sim_core.cpp) in every test program that
// links them: the executable's symbols come first in the dynamic lookup.
#include "sim/sim_test_controls.h"
#include "sim/sim_core.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace sim {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manual_ns{0};
std::atomic<std::uint64_t (*)()> g_followed_now{nullptr};
std::atomic<void (*)(std::uint32_t)> g_followed_sleep{nullptr};
std::atomic<void (*)(std::uint64_t)> g_on_advance{nullptr};
std::mutex g_log_mutex;
std::vector<std::string> g_log;

} // namespace

void UseManualClock(bool manual)
{
    g_followed_now.store(nullptr, std::memory_order_release);
    g_followed_sleep.store(nullptr, std::memory_order_release);
    g_manual_ns.store(0, std::memory_order_release);
    g_manual.store(manual, std::memory_order_release);
}

bool ManualClock() { return g_manual.load(std::memory_order_acquire); }

std::uint64_t NowNs()
{
    if (ManualClock()) {
        if (const auto followed = g_followed_now.load(std::memory_order_acquire)) return followed();
        return g_manual_ns.load(std::memory_order_acquire);
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

void FollowClock(std::uint64_t (*now_ns)(), void (*sleep_ms)(std::uint32_t))
{
    g_followed_sleep.store(sleep_ms, std::memory_order_release);
    g_followed_now.store(now_ns, std::memory_order_release);
    g_manual.store(true, std::memory_order_release);
}

bool WaitForWords(std::uint64_t deadline_ns)
{
    if (NowNs() >= deadline_ns) return false;
    if (ManualClock()) {
        const auto sleep = g_followed_sleep.load(std::memory_order_acquire);
        if (!sleep) return false;
        sleep(1);
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void AdvanceClockNs(std::uint64_t ns)
{
    g_manual_ns.fetch_add(ns, std::memory_order_acq_rel);
    if (const auto also = g_on_advance.load(std::memory_order_acquire)) also(ns);
}

void OnClockAdvanced(void (*also)(std::uint64_t ns)) { g_on_advance.store(also, std::memory_order_release); }

bool CallsLogged() { return true; }

void LogCall(std::string line)
{
    // A long test run keeps only the newest calls so the log cannot grow
    // without bound. Tests read far fewer than this.
    constexpr std::size_t kMaxLoggedCalls = 100000;
    std::lock_guard lock(g_log_mutex);
    if (g_log.size() >= kMaxLoggedCalls)
        g_log.erase(g_log.begin(), g_log.begin() + kMaxLoggedCalls / 2);
    g_log.push_back(std::move(line));
}

std::vector<std::string> CallLog()
{
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

void ClearCallLog()
{
    std::lock_guard lock(g_log_mutex);
    g_log.clear();
}

} // namespace sim
