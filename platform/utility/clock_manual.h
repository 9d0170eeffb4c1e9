// The manual clock of the test programs (library platform_utility_manual_clock,
// which takes the place of the system's clock at the link; the program never
// links it). Until UseManualClock it reads the system's clock.
#pragma once

#include "platform/utility/clock.h"

namespace util {

// From now on time is what the test says: wall time `wall_ns`, monotonic
// time `monotonic_ns`, both standing still until advanced; a sleep advances
// both and returns at once, or after a moment of real time where another
// thread of the process is ready to run, so that a polling loop does not
// run the clock on past it.
void UseManualClock(std::int64_t wall_ns, std::uint64_t monotonic_ns = 0);
// Moves the manual wall and monotonic time forward together.
void AdvanceManualClock(std::uint64_t ns);
// Sets the manual wall time alone, as when the user changes the system
// clock; the monotonic time does not move.
void SetManualWallTime(std::int64_t wall_ns);
// While held, a sleep leaves the manual clock standing: it gives up the
// processor for a moment of real time and returns. For a test that moves
// the program's clock with its devices' own, so that the program's moments
// and the devices' samples tell one time.
void HoldManualClockInSleeps(bool hold);
// The same while `hold` answers true (null: never), read at each sleep.
void HoldManualClockInSleepsWhile(bool (*hold)());
void UseRealClock();
bool ManualClockInUse();

// Uses the manual clock for the lifetime of the object (a test's scope).
class ManualClockScope {
public:
    explicit ManualClockScope(std::int64_t wall_ns, std::uint64_t monotonic_ns = 0)
    {
        UseManualClock(wall_ns, monotonic_ns);
    }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
    ~ManualClockScope() { UseRealClock(); }
};

} // namespace util
