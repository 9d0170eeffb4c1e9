// The system's clock, alone in its file: test programs link their manual
// clock (test_clock/clock_manual.cpp) in its place.
#include "platform/utility/clock.h"

#include "platform/os/threads.h"

#include <ctime>

namespace util {

std::int64_t WallTimeNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::uint64_t MonotonicNs() { return os::MonotonicNs(); }

void SleepMs(std::uint32_t ms) { os::SleepMs(ms); }

} // namespace util
