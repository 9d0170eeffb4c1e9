// The calling thread's CPU time, alone in its file: a test program that must
// control the time a plug-in's call took links its own clock in its place.
#include "platform/os/threads.h"

#include <sys/resource.h>

namespace os {
namespace {

std::uint64_t ToNs(const timeval& t)
{
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_usec) * 1000u;
}

} // namespace

CpuTimes CurrentThreadCpuTimes()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return CpuTimes{ToNs(usage.ru_utime), ToNs(usage.ru_stime)};
}

} // namespace os
