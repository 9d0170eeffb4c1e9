// Calls made to many devices at one moment (their starts, their ends), so
// that one device whose call answers late holds no other device's call.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

// Makes `call` for each of `rows`, every one at once, each on a thread of
// its own that waits for it (PrepareDeviceCalls): a call that answers late
// holds only its own row, and a busy machine that holds one thread holds no
// other row's call. `meanwhile` (may be empty) runs on the calling thread
// while calls are pending, a short piece of work at a time: it returns true
// when it did some and has more, and the thread then looks at the calls and
// runs it again at once; else the thread looks again a millisecond later.
// Returns when every call has answered.
void CallEachRow(std::span<const int> rows, const std::function<void(int)>& call,
                 const std::function<bool()>& meanwhile);
// Whether a CallEachRow is under way (on any thread) and the asking thread
// is not making one of its calls.
bool DeviceCallsUnderWay();
// Has at least `threads` threads (at most one a device row) wait for such
// calls from now on: a thread that waits is given the processor at once
// when woken on a busy machine, where a thread made then would wait for its
// first turn.
void PrepareDeviceCalls(std::size_t threads);
