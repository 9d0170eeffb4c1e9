// The whole program run in a test process on simulated devices: the devices
// as a fresh process finds them, and their clock paced by the run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "kmx_sim_control.h"
#include "platform/utility/clock_manual.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/let_program_run.h"

namespace testing_support {

// Replaces the simulated hardware set: every family of simulated devices is
// rebuilt from `scenario` (the default set when empty), so none keeps
// devices of the set before.
inline void UseScenario(std::string_view scenario)
{
    sim::SetScenarioText(scenario);
    kmxsim::Reset();
    sim::vorax::Reset();
    sim::rx::Reset();
}

// The devices of `scenario` (the default set when empty) on the manual
// clock, with nothing left of another test's devices or board library.
inline void FreshSimulatedDevices(const std::string& scenario)
{
    CloseVoraxDll();
    UseScenario(scenario);
    sim::UseManualClock(true);
}

// The modules deliver as their clock runs: each call moves it on by 100 ms,
// but only while the acquisition thread keeps up (within a second), so a
// busy machine never overflows the simulated crates. Rows `skip` names are
// not waited for. This one runs on after Stop, as a device's clock does:
// a test that uses it must hold it while the acquisition thread takes the
// devices' ends, as PaceModules does.
// A row whose link fails, or a plug-in device fed by one, delivers nothing
// however long it is waited for: the clock runs on, as time does, until the
// row is taken for lost.
inline bool LinkFails(const DeviceTreeStr& d, int row)
{
    if (FamilyReceiveFailing(row)) return true;
    return d.is_plugin && d.parent_row >= 0 && d.parent_row < DevicesN && FamilyReceiveFailing(d.parent_row);
}

// The pacing clock, + 1, at which each synchronised module was first seen
// past its crates' common start; 0 before.
inline std::uint64_t& SynchronisedStartSeenMs(int row)
{
    static std::array<std::uint64_t, MaxDevices> seen_ms{};
    return seen_ms[static_cast<std::size_t>(row)];
}

inline void PaceModulesOnAfterStop(std::uint64_t& sim_ms, bool (*skip)(const DeviceTreeStr&) = nullptr)
{
    // Not while the devices are being started or their ends taken, nor
    // while a device holds a read: that takes microseconds on a real
    // machine.
    if (DeviceCallsUnderWay() || AnyReadHeld()) return;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // A device whose start was given up delivers nothing by design.
        if (!d.in_run || d.kadr_period <= 0 || (skip != nullptr && skip(d)) || LinkFails(d, r) ||
            DeviceStartUnanswered(r))
            continue;
        // A synchronised module delivers nothing before its crates' common
        // start, which comes only as the clock runs on: its samples are due
        // from the moment it is first seen past it.
        double from_ms = 0.0;
        if (d.crate_synchronised) {
            std::uint64_t& seen_ms = SynchronisedStartSeenMs(r);
            if (!std::atomic_ref(const_cast<std::int32_t&>(d.start_found)).load()) {
                seen_ms = 0;
                continue;
            }
            if (seen_ms == 0) seen_ms = sim_ms + 1;
            from_ms = static_cast<double>(seen_ms - 1);
        }
        const double due = (static_cast<double>(sim_ms) - from_ms - 1000.0) * 1000.0 / d.kadr_period * d.nch;
        if (static_cast<double>(n_pointsArray[r].load()) < due) return;
    }
    sim_ms += 100;
    sim::AdvanceClockNs(100'000'000);
}

// The same, but once the run is asked to end (Stop, or a data file gone,
// which the window finds) the clock stands: the acquisition thread then
// takes every device's end, one after another in microseconds, and a step
// of a tenth of a second between two of them is no time a real device's
// clock ever jumps while the program's stands.
inline void PaceModules(std::uint64_t& sim_ms, bool (*skip)(const DeviceTreeStr&) = nullptr)
{
    if (StopEvent.load() != 0) return;
    PaceModulesOnAfterStop(sim_ms, skip);
}

// The simulated devices live on the program's clock instead of the pacing
// one, as real devices share the one time with the program: their samples
// are made, and their receives wait, as the program's clock runs. Nothing
// then keeps that clock from running ahead of a reader the machine does not
// run, so a test using it holds the user-interface thread's waits while the
// reader is behind. sim::UseManualClock ends it.
inline void DevicesOnTheProgramsClock()
{
    sim::OnClockAdvanced(nullptr);
    // The devices' start and end calls take microseconds on a real machine:
    // the program's sleeps meanwhile take no time, or a call the machine
    // runs late would seem to have answered late on the program's clock.
    util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
    sim::FollowClock([] { return util::MonotonicNs(); }, [](std::uint32_t ms) { util::SleepMs(ms); });
}

// The user-interface thread's waits move the program's clock on, 10 ms
// each, however long the machine keeps the acquisition thread from reading
// (a busy processor, a slow disk): they could run that clock far past the
// reader, which no real wait does, and a watch the program keeps on its own
// clock (a board's ring) would fire falsely. Called from those waits: once
// the reader has taken nothing of row `row` for `limit_ns` of the program's
// clock since the row's first samples, the wait is held until it takes
// more. A run that has ended, and a reader that takes nothing within a
// minute of real time, are not waited for.
class ReaderWithinReach {
public:
    void Keep(int row, std::uint64_t limit_ns)
    {
        const std::int64_t points = n_pointsArray[row].load();
        // A device in a call the program waits for (a read it holds) is
        // not read meanwhile.
        if (points == 0 || limit_ns == 0 || DeviceCallPending(row)) return;
        const std::uint64_t now = util::MonotonicNs();
        Seen& seen = seen_[static_cast<std::size_t>(row)];
        if (points != seen.points) {
            seen = Seen{points, now};
            return;
        }
        if (now - seen.ns >= limit_ns) WaitToTakeMoreThan(row, points);
    }
    void Forget() { seen_.fill(Seen{}); }

    static void WaitToTakeMoreThan(int row, std::int64_t points)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (n_pointsArray[row].load() == points && complete.load() == 0 && !DeviceCallPending(row) &&
               std::chrono::steady_clock::now() < deadline)
            testing_support::LetTheProgramRun();
    }

private:
    struct Seen {
        std::int64_t points = -1;
        std::uint64_t ns = 0;
    };
    std::array<Seen, MaxDevices> seen_{};
};

} // namespace testing_support
