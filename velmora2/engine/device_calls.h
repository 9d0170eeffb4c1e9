// Calls made to many devices at one moment (their starts, their ends), so
// that one device whose call answers late holds no other device's call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// How long a device's start, end or stop call is waited for, and a Start or
// a Stop as a whole: past it the device is told as not answering and the
// run goes on without it. A crate server or a device answers such a call
// within a second even when busy.
constexpr std::uint32_t DeviceCallLimitMs = 10'000;

// A Start and a Stop each have one deadline, DeviceCallLimitMs from their
// beginning, however many stages of calls they make: each stage waits for
// what is left of it (MsLeftUntil), so that devices whose calls answer late
// in turn (an end, then a stop) hold the action no longer than one late call.
constexpr std::uint64_t DeadlineFrom(std::uint64_t began_ns)
{
    return began_ns + std::uint64_t{DeviceCallLimitMs} * 1'000'000;
}
// The wait a stage still gives calls it makes at or past its action's
// deadline: they were not under way at it, and a device that answers at
// once is not named for the time another device's late call took.
constexpr std::uint32_t DeviceCallGraceMs = 200;
// The milliseconds of the program's clock left until `deadline_ns`, at
// least DeviceCallGraceMs.
std::uint32_t MsLeftUntil(std::uint64_t deadline_ns);

// What CallEachRow does with a row whose device is still in an earlier call.
enum class WhileCallPending {
    Skip,      // nothing: the row is returned with the unanswered ones
    CallAfter, // the call is made on that call's thread once it answers, before the row is released
};

// Makes `call` for each of `rows`, every one at once: one after another on
// a thread that waits for them (PrepareDeviceCalls), microseconds apart,
// and, 20 ms after they were handed out, every one not yet made each on a
// thread of its own: a call that answers late holds only its own row,
// beyond that moment. `meanwhile` (may be empty) runs on the calling thread
// while calls are pending, a short piece of work at a time: it returns true
// when it did some and has more, and the thread then looks at the calls and
// runs it again at once; else the thread looks again a millisecond later.
// Returns when every call has answered, or once `limit_ms` of the program's
// clock have passed: then with the rows whose calls had not answered, in
// the order of `rows`. Their calls go on, on their threads (`call` must
// hold nothing of the caller's), and their devices are not called again
// while they do (DeviceCallPending): a row whose call is still pending when
// this is asked is not called now, and is returned with them; with
// WhileCallPending::CallAfter it is called once that call has answered (a
// stop owed to a device whose start or end answered after its limit, so
// that it is at rest before any run uses it again).
std::vector<int> CallEachRow(std::span<const int> rows, std::function<void(int)> call,
                             const std::function<bool()>& meanwhile, std::uint32_t limit_ms = DeviceCallLimitMs,
                             WhileCallPending while_pending = WhileCallPending::Skip);
// Makes `call` of the row's device as CallEachRow makes one (on a call
// thread, waited for at most `limit_ms` while `meanwhile` runs): its result,
// or nothing when it has not answered in time (it goes on, the row held as
// CallEachRow holds it) or an earlier call of the device is still pending
// (then it is not made).
std::optional<int> CallRowWithinLimit(int row, std::function<int(int)> call, const std::function<bool()>& meanwhile,
                                      std::uint32_t limit_ms = DeviceCallLimitMs);
// Makes `call` on a call thread as CallRowWithinLimit does, for a call that
// belongs to no row (the search asks servers, crates and board slots before
// any row is theirs): its result, or nothing when it has not answered
// within `limit_ms`. It then goes on, holding only what it owns, and counts
// in DeviceCallsLeftBehind until it answers.
std::optional<int> CallWithinLimit(std::function<int()> call, const std::function<bool()>& meanwhile,
                                   std::uint32_t limit_ms = DeviceCallLimitMs);
// Whether a call CallEachRow made to the row's device has not answered yet.
bool DeviceCallPending(int row);
// How many devices' calls have not answered yet, the calls owed to them
// (WhileCallPending::CallAfter) with them.
int DeviceCallsLeftBehind();
// Whether a CallEachRow is under way (on any thread) and the asking thread
// is not making one of its calls.
bool DeviceCallsUnderWay();
// Takes the row as if a CallEachRow call of its device were pending, for a
// call made elsewhere that has not answered in time (a read left to its
// reader): calls asked of it meanwhile are refused
// or owed, as for any pending call, until ReleaseRowAfterCall. False when
// the row was held already (by a call of its own), and not taken.
bool HoldRowInCall(int row);
// The held call has answered: makes the calls owed to the row meanwhile,
// then releases it.
void ReleaseRowAfterCall(int row);
// A call made elsewhere that has not answered in time on a row
// HoldRowInCall could not take: the row stays its own call's (which
// releases it), and the call counts in DeviceCallsLeftBehind, as the
// library's code still runs it, until CallLeftBehindAnswered.
void CountCallLeftBehind();
void CallLeftBehindAnswered();
// Has at least `threads` threads (at most one a device row) wait for such
// calls from now on: a thread that waits is given the processor at once
// when woken on a busy machine, where a thread made then would wait for its
// first turn.
void PrepareDeviceCalls(std::size_t threads);
// Runs `job` on one of the threads that wait for calls (a new one when
// none waits); false when no thread could be had, and the job not run.
bool RunOnCallThread(std::function<void()> job);
// For tests: `hook` runs on a call's thread once the call has answered and
// its row is released, before its CallEachRow counts it (null: nothing).
// Set it while no calls are under way.
void OnDeviceCallAnswered(void (*hook)(int row));
