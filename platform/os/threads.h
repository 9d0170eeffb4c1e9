// Threads, thread CPU time, sleeps and a monotonic timer, in place of the
// operating system's thread and timing calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace os {

// --- Threads -------------------------------------------------------------

// A thread that is joined when its owner goes out of scope, so no early
// return can leave it running unjoined.
using Thread = std::jthread;
using ThreadId = std::jthread::native_handle_type;

// Starts `body` on a new thread named `name` (at most 15 characters are
// kept; the name shows in debuggers and in top).
template <class Body>
Thread StartThread(std::string_view name, Body&& body);

// Names the calling thread.
void NameCurrentThread(std::string_view name);

ThreadId CurrentThread();

// --- CPU time of a thread ------------------------------------------------

// User plus system CPU time consumed so far by a running or not yet joined
// thread, in nanoseconds; nothing when the thread cannot be asked.
std::optional<std::uint64_t> ThreadCpuTimeNs(ThreadId thread);

// The kernel's number of the calling thread (not a ThreadId): what
// ThreadReadyToRun asks about.
std::int64_t CurrentThreadKernelId();

// Whether the thread of that number in this process is running or ready to
// run, or inside the kernel on a device's behalf, at this moment; false
// while it sleeps waiting for something, and when it is gone.
bool ThreadReadyToRun(std::int64_t kernel_id);

// Whether any thread of this process but the calling one is running or
// ready to run (or inside the kernel on a device's behalf) at this moment;
// true when it cannot be told.
bool AnotherThreadReadyToRun();

// The calling thread's CPU time split into user and system (kernel) parts.
struct CpuTimes {
    std::uint64_t user_ns = 0;
    std::uint64_t system_ns = 0;
};
CpuTimes CurrentThreadCpuTimes();

// --- Sleeps and the monotonic timer --------------------------------------

// These always use the real clock; program code that tests must control
// sleeps through util::Sleep* (platform/utility/clock.h) instead. A sleep
// of 0 only yields the processor to a thread that is ready to run and
// returns at once when there is none; it never waits for a timer.
void SleepMs(std::uint32_t ms);
void SleepUs(std::uint64_t us);

// --- The process's end -----------------------------------------------------

// From now on the process ends within `ms` milliseconds (real time) with
// exit status `code`: what its exit still runs then (a loaded library's
// destructor that waits, say) is cut short.
void EndProcessWithin(std::uint32_t ms, int code);

// Nanoseconds of a clock that never jumps, from an arbitrary origin.
std::uint64_t MonotonicNs();

template <class Body>
Thread StartThread(std::string_view name, Body&& body)
{
    return Thread([n = std::string(name), b = std::forward<Body>(body)]() mutable {
        NameCurrentThread(n);
        b();
    });
}

} // namespace os
