#include "platform/os/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <pthread.h>
#include <string>

namespace {

TEST(OsThreads, ThreadIsNamedAndJoinedAtScopeEnd)
{
    std::atomic<bool> finished{false};
    std::string name;
    {
        os::Thread thread = os::StartThread("velmora-acquisition", [&] {
            char buffer[32] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            name = buffer;
            finished.store(true);
        });
    }
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(name, "velmora-acquisi");
}

constexpr std::uint64_t BusyNs = 30'000'000;

void BurnOwnCpu()
{
    volatile std::uint64_t sink = 0;
    for (;;) {
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
        const os::CpuTimes t = os::CurrentThreadCpuTimes();
        if (t.user_ns + t.system_ns >= BusyNs) return;
    }
}

// The time of one thread, not of the process: a busy thread shows its work,
// an idle one does not.
TEST(OsThreads, CpuTimeBelongsToOneThread)
{
    std::atomic<bool> busy_done{false};
    std::atomic<bool> release{false};
    os::Thread idle = os::StartThread("idle", [&] { release.wait(false); });
    os::Thread busy = os::StartThread("busy", [&] {
        BurnOwnCpu();
        busy_done.store(true);
        busy_done.notify_one();
        release.wait(false);
    });
    busy_done.wait(false);

    const auto busy_ns = os::ThreadCpuTimeNs(busy.native_handle());
    const auto idle_ns = os::ThreadCpuTimeNs(idle.native_handle());
    release.store(true);
    release.notify_all();
    ASSERT_TRUE(busy_ns.has_value());
    ASSERT_TRUE(idle_ns.has_value());
    EXPECT_GE(*busy_ns, BusyNs);
    EXPECT_LT(*idle_ns, BusyNs / 2);
}

// The thread's count of the times it gave up the processor to wait.
long VoluntarySwitches()
{
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// A sleep of 0 is a bare yield: it never waits (a wait is what the kernel
// counts as a voluntary switch; a yield to another thread is not one). A
// timed sleep would wait on every call; a few calls tell the two apart, and
// on a busy machine each yield gives the processor away for a whole turn.
TEST(OsThreads, SleepOfZeroOnlyYields)
{
    const long before = VoluntarySwitches();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 20; ++i) os::SleepMs(0);
    EXPECT_LT(VoluntarySwitches() - before, 10);
}

// A busy thread is seen ready to run by any other; a thread waiting for
// something is not, and the caller never counts itself.
TEST(OsThreads, AnotherThreadReadyToRunSeesOnlyOthersThatHaveWork)
{
    std::atomic<bool> spin{true};
    std::atomic<bool> release{false};
    os::Thread busy = os::StartThread("busy", [&] {
        while (spin.load()) {}
        release.wait(false);
    });
    EXPECT_TRUE(os::AnotherThreadReadyToRun());

    spin.store(false);
    // The thread is waiting once the kernel says so; the caller runs all
    // the while and is not counted.
    bool seen_waiting = false;
    for (int i = 0; i < 10'000 && !seen_waiting; ++i) {
        seen_waiting = !os::AnotherThreadReadyToRun();
        if (!seen_waiting) os::SleepMs(1);
    }
    EXPECT_TRUE(seen_waiting);
    release.store(true);
    release.notify_all();
}

TEST(OsThreads, MonotonicClockAdvances)
{
    const std::uint64_t before = os::MonotonicNs();
    os::SleepUs(1000);
    EXPECT_GE(os::MonotonicNs() - before, 1'000'000u);
}

} // namespace
