// Reads a device holds. The acquisition thread makes every read itself, and
// the input thread proper (InputThread) watches each one: a read that has
// not answered for a while is left to the thread that made it, and a new
// thread takes the input on from where it was, reading every other device
// meanwhile, so that their drivers' rings do not overrun while one device
// keeps a read. The device is held like one in a pending call. When its
// read answers within the call limit, its block is handed to the thread
// reading then, which serves it and reads the device on: nothing is lost.
// Past the limit, the device is told as not answering its read and the input
// ends, its record ending with what was read before; the calls owed to it
// meanwhile (its stop) are made once the read answers, on the thread left
// to it, which then ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "shared/var.h"
#include "platform/os/threads.h"
#include "platform/utility/clock.h"

namespace {

// A read held this long (real time) is left to its thread: a read takes
// microseconds, and a busy machine keeps a thread from the processor for
// some milliseconds, where a driver's ring holds a second and more.
constexpr std::uint64_t TakeOverAfterNs = 200'000'000;

// The read under way: its number and state in one word, so that the thread
// reading and the one watching agree on which read they mean.
enum ReadState : std::uint64_t { Idle = 0, Reading = 1, TakenOver = 2 };
constexpr std::uint64_t StateBits = 3;
std::atomic<std::uint64_t> g_read_word{0};
std::atomic<std::uint64_t> g_reads{0};
std::atomic<int> g_read_row{-1};
std::atomic<std::uint64_t> g_read_began_real_ns{0};
thread_local std::uint64_t t_read_word = 0;
thread_local bool t_left_behind = false;

enum class Held : int {
    None,
    Pending,  // its read is left to a thread and has not answered
    Answered, // it has: its block waits to be served
    GivenUp,  // past the limit: told, and released by its thread once it answers
};
struct HeldRead {
    std::atomic<Held> state{Held::None};
    // Written before the state turns Pending (or Answered) and read after.
    std::uint64_t began_ns = 0; // the program's clock when the read began
    std::uint64_t answered_ns = 0;
    std::uint32_t count = 0;
    SetAsideBuffer buffer;
};
std::array<HeldRead, MaxDevices> g_held{};
std::atomic<int> g_rows_held{0}; // Pending or Answered
// Rows given up in this run: the reading thread's.
std::array<bool, MaxDevices> g_given_up{};
std::atomic<int> g_threads_left{0};
// A block buffer kept for the next read left to its thread, so that taking
// a read over never waits for memory, nor fails for want of it.
std::unique_ptr<std::byte[]> g_spare;

bool PastTheLimit(std::uint64_t began_ns, std::uint64_t now_ns)
{
    return now_ns - std::min(now_ns, began_ns) >= std::uint64_t{DeviceCallLimitMs} * 1'000'000;
}

// The row's read is past its limit: it is told, and left out of the run.
void GiveUp(int row)
{
    g_given_up[static_cast<std::size_t>(row)] = true;
    NoteDeviceLost(row, DeviceLoss::ReadUnanswered);
}

// The held row's read has answered: its block is served, if it answered
// within the limit and `serve` holds, and the row read on. False when the
// thread must end.
bool ServeAnswered(int row, std::vector<int>* served, bool serve)
{
    HeldRead& h = g_held[static_cast<std::size_t>(row)];
    bool go_on = true;
    const bool in_time = !PastTheLimit(h.began_ns, h.answered_ns);
    if (serve && in_time && h.count > 0) go_on = ServeHandedBlock(row, h.buffer.data, h.count);
    if (!in_time) GiveUp(row);
    PutBackSetAsideBuffer(h.buffer);
    h.state.store(Held::None, std::memory_order_release);
    g_rows_held.fetch_sub(1);
    ReleaseRowAfterCall(row);
    if (in_time && served) served->push_back(row);
    return go_on;
}

} // namespace

bool LeftBehind() { return t_left_behind; }

void BeginDeviceRead(int row)
{
    g_read_row.store(row, std::memory_order_relaxed);
    g_read_began_real_ns.store(os::MonotonicNs(), std::memory_order_relaxed);
    t_read_word = (g_reads.fetch_add(1, std::memory_order_relaxed) + 1) << 2 | Reading;
    g_read_word.store(t_read_word, std::memory_order_release);
}

bool EndDeviceRead(int row, std::uint32_t count)
{
    std::uint64_t expected = t_read_word;
    if (g_read_word.compare_exchange_strong(expected, t_read_word & ~StateBits, std::memory_order_acq_rel)) return true;
    // Taken over: the block goes to the thread reading now, and this one
    // ends once it has handed it over.
    t_left_behind = true;
    HeldRead& h = g_held[static_cast<std::size_t>(row)];
    // The watcher marks the row held right after it took the read over.
    while (h.state.load(std::memory_order_acquire) == Held::None) os::SleepMs(1);
    h.count = count;
    h.answered_ns = util::MonotonicNs();
    Held pending = Held::Pending;
    if (h.state.compare_exchange_strong(pending, Held::Answered, std::memory_order_acq_rel)) return false;
    // Given up: nobody serves the block, and the stop owed is made now.
    PutBackSetAsideBuffer(h.buffer);
    h.state.store(Held::None, std::memory_order_release);
    ReleaseRowAfterCall(row);
    return false;
}

void LeftBehindThreadEnds() { g_threads_left.fetch_sub(1); }

int InputThreadsLeftBehind() { return g_threads_left.load(); }

bool TakeOverHeldRead()
{
    std::uint64_t word = g_read_word.load(std::memory_order_acquire);
    if ((word & StateBits) != Reading) return false;
    if (os::MonotonicNs() - g_read_began_real_ns.load(std::memory_order_relaxed) < TakeOverAfterNs) return false;
    const int row = g_read_row.load(std::memory_order_relaxed);
    if (row < 0 || row >= MaxDevices) return false;
    HeldRead& h = g_held[static_cast<std::size_t>(row)];
    if (h.state.load(std::memory_order_acquire) != Held::None) return false;
    if (!g_spare) {
        try {
            g_spare = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(DataAdcTempBytesN));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!g_read_word.compare_exchange_strong(word, (word & ~StateBits) | TakenOver, std::memory_order_acq_rel))
        return false;
    // The limit counts from the moment the read began, as the real time it
    // has been held tells it: not from a reading of the program's clock
    // then, which a machine that kept the reading thread from the
    // processor may have run on before the read was seen held at all.
    const std::uint64_t now_ns = util::MonotonicNs();
    h.began_ns = now_ns - std::min(now_ns, os::MonotonicNs() - g_read_began_real_ns.load(std::memory_order_relaxed));
    h.count = 0;
    SetAsideReadBuffer(h.buffer, g_spare);
    g_rows_held.fetch_add(1);
    g_threads_left.fetch_add(1);
    HoldRowInCall(row);
    h.state.store(Held::Pending, std::memory_order_release);
    return true;
}

void ForgetHeldReads() { g_given_up.fill(false); }

bool RowReadHeld(int row)
{
    const auto i = static_cast<std::size_t>(row);
    return g_given_up[i] || g_held[i].state.load(std::memory_order_acquire) != Held::None;
}

bool ReadGivenUp(int row) { return g_given_up[static_cast<std::size_t>(row)]; }

bool AnyReadHeld() { return g_rows_held.load() != 0; }

bool ServeHeldReads(std::vector<int>* served, bool serve)
{
    if (g_rows_held.load() == 0) return true;
    const std::uint64_t now = util::MonotonicNs();
    for (int r = 0; r < MaxDevices; ++r) {
        HeldRead& h = g_held[static_cast<std::size_t>(r)];
        Held state = h.state.load(std::memory_order_acquire);
        if (state == Held::Pending && PastTheLimit(h.began_ns, now) &&
            h.state.compare_exchange_strong(state, Held::GivenUp, std::memory_order_acq_rel)) {
            g_rows_held.fetch_sub(1);
            GiveUp(r);
            continue;
        }
        if (state == Held::Answered && !ServeAnswered(r, served, serve)) return false;
    }
    return true;
}

void AwaitHeldReadsTakingNothing()
{
    while (AnyReadHeld() && !ThreadEndRequested()) {
        ServeHeldReads(nullptr, false);
        if (AnyReadHeld()) util::SleepMs(1);
    }
}

void LetGoOfHeldReads()
{
    for (int r = 0; r < MaxDevices && g_rows_held.load() != 0; ++r) {
        HeldRead& h = g_held[static_cast<std::size_t>(r)];
        Held state = Held::Pending;
        if (h.state.compare_exchange_strong(state, Held::GivenUp, std::memory_order_acq_rel)) {
            g_rows_held.fetch_sub(1);
            continue;
        }
        if (state != Held::Answered) continue;
        PutBackSetAsideBuffer(h.buffer);
        h.state.store(Held::None, std::memory_order_release);
        g_rows_held.fetch_sub(1);
        ReleaseRowAfterCall(r);
    }
}
