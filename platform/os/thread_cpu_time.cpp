// A thread's CPU time, alone in its file: a test program that must control
// the time a plug-in's call took links its own clock in its place.
#include "platform/os/threads.h"

#include <ctime>
#include <pthread.h>

namespace os {

std::optional<std::uint64_t> ThreadCpuTimeNs(ThreadId thread)
{
    clockid_t clock;
    if (::pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
    timespec t {};
    if (::clock_gettime(clock, &t) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

} // namespace os
