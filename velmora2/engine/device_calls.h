// Calls made to many devices at one moment (their starts, their ends), so
// that one device whose call answers late holds no other device's call.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

// Makes `call` for each of `rows`. The calls go one after another on a
// thread of their own, which on a busy machine most often makes them all in
// one turn on the processor; when a call has not answered within
// HandOffAfterMs, the next rows' calls go on from a further thread, and so
// on, so that a slow call holds only its own row. `meanwhile` (may be
// empty) runs on the calling thread while calls are pending, a short piece
// of work at a time: it returns true when it did some and has more, and
// the thread then looks at the calls and runs it again at once; else the
// thread looks again a millisecond later. Returns when every call has
// answered.
inline constexpr unsigned HandOffAfterMs = 10;
void CallEachRow(std::span<const int> rows, const std::function<void(int)>& call,
                 const std::function<bool()>& meanwhile);
// Has at least `threads` threads (at most 32) wait for such calls from now
// on: a thread that waits is given the processor at once when woken on a
// busy machine, where a thread made then would wait for its first turn.
void PrepareDeviceCalls(std::size_t threads);
