#pragma once
// What a test program controls of the simulated hardware beyond its
// scenario: the pacing clock and the record of every library call. Only
// test programs link these (library velmora_sim_test_controls): they take
// the place of the simulated library's own clock and record, which the
// program uses.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The manual clock moves only when AdvanceClockNs is called, and nothing
// waits on it; without it the pacing is the real clock.
void UseManualClock(bool manual);
void AdvanceClockNs(std::uint64_t ns);
// Each AdvanceClockNs also calls `also` with its step (null: nothing): a
// test that moves another clock with this one sets it.
void OnClockAdvanced(void (*also)(std::uint64_t ns));
// The manual clock reads `now_ns` instead, and a receive that finds nothing
// waits up to its time-out on it, a millisecond at a time through
// `sleep_ms`, as a real receive waits: the devices then live on the same
// clock as the program, and their waits take its time. UseManualClock ends
// it.
void FollowClock(std::uint64_t (*now_ns)(), void (*sleep_ms)(std::uint32_t));

// The newest 50,000 to 100,000 calls are kept.
std::vector<std::string> CallLog();
void ClearCallLog();

} // namespace sim
