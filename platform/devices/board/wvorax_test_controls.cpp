// The test programs' controls of the simulated board driver library and its
// record of calls. The library refers to CallsRecorded and RecordCall
// weakly and defines neither: in a test program the library finds these
// definitions, in the program none, and keeps no record.
#include "board/wvorax_sim_control.h"
#include "board/sim_codes.h"
#include "sim/bounded_record.h"
#include "sim/sim_core.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sim::vorax {
namespace {

// A long run keeps only the newest calls; tests read far fewer.
sim::BoundedRecord<Call> g_calls{4096};

// Runs f on the board in the slot under the library's lock; `none` when the
// slot holds no board.
template <class F, class R>
R WithBoard(int slot, R none, F&& f)
{
    // One hold of the lock covers both the lookup and f, so a Reset on another thread cannot
    // replace the board while f uses it. The mutex is recursive, so a thread that already holds it
    // may come in here again.
    std::lock_guard lock(LibraryMutex());
    VoraxBoard* b = BoardInSlot(slot);
    // The type of `none` sets the return type, which is why callers spell out std::uint64_t{0} or
    // 0u. Setters return a dummy 0 that nobody reads.
    return b ? f(*b) : none;
}

} // namespace

bool CallsRecorded() { return true; }

void RecordCall(std::string_view name, int slot, std::string_view args, std::span<const unsigned char> record)
{
    // Name, arguments and record bytes are copied, because the views point into memory of the
    // caller that need not outlive the call.
    Call c;
    c.name = std::string(name);
    c.slot = slot;
    c.args = std::string(args);
    c.record.assign(record.begin(), record.end());
    // Logged before c is moved away on the next line. Empty args add no trailing space.
    sim::LogCall("wvorax " + c.name + " slot=" + std::to_string(c.slot) + (c.args.empty() ? "" : " " + c.args));
    g_calls.Add(std::move(c));
}

std::vector<Call> Calls() { return g_calls.Items(); }

void ClearCalls() { g_calls.Clear(); }

void Reset()
{
    std::lock_guard lock(LibraryMutex());
    ClearCalls();
    ReloadBoards();
}

void SetDriverMissing(bool missing)
{
    std::lock_guard lock(LibraryMutex());
    DriverMissing() = missing;
}

void SetFault(int slot, Fault fault, bool on)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        // Faults combine freely: Open (bit 1) and Descriptor (bit 3) together give 10, and
        // clearing Open leaves 8.
        if (on) b.faults |= FaultBit(fault);
        else b.faults &= ~FaultBit(fault);
        return 0;
    });
}

void SlowPosition(int slot, std::uint32_t ms)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.position_delay_ms = ms;
        return 0;
    });
}

void SlowIo(int slot, std::uint32_t ms)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.io_delay_ms = ms;
        return 0;
    });
}

void SlowClose(int slot, std::uint32_t ms)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.close_delay_ms = ms;
        return 0;
    });
}

void SlowStop(int slot, std::uint32_t ms)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.stop_delay_ms = ms;
        return 0;
    });
}

void SlowParameters(int slot, std::uint32_t ms)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.params_delay_ms = ms;
        return 0;
    });
}

bool IsDriverLoaded()
{
    std::lock_guard lock(LibraryMutex());
    return DriverLoaded();
}

// A plain function pointer carries no state, so whatever `wait` needs must be reachable without a
// capture. The atomic stands in for the library's lock.
void OnLateAnswer(void (*wait)(std::uint32_t ms)) { LateAnswerWait().store(wait, std::memory_order_release); }

void OnCopyWritten(void (*hook)(int slot)) { CopyWrittenHook().store(hook, std::memory_order_release); }

void SetBufferLimit(int slot, std::uint32_t samples)
{
    WithBoard(slot, 0, [&](VoraxBoard& b) {
        b.buffer_limit = samples;
        return 0;
    });
}

void FireStartEdge(int slot)
{
    WithBoard(slot, 0, [](VoraxBoard& b) {
        if (!b.streaming) return 0;
        BringUpToPresent(b); // what the last burst converted comes before the pulse
        // Tested after the catch-up, so a change that makes to waiting_edge already counts. A
        // board not waiting for an edge ignores the pulse.
        if (b.waiting_edge) BeginBurst(b, sim::NowNs());
        return 0;
    });
}

void ForceOverrun(int slot)
{
    WithBoard(slot, 0, [](VoraxBoard& b) {
        // One frame more than the ring holds: 4096 samples with 4 channels add 4100. Repeated
        // calls add up, and the cast keeps the sum in 64 bits.
        if (b.streaming) b.skip += b.ring_len + static_cast<std::uint64_t>(b.nch);
        return 0;
    });
}

void StopMakingSamples(int slot)
{
    WithBoard(slot, 0, [](VoraxBoard& b) {
        // 0 means not silenced, so a second call keeps the first moment.
        if (b.streaming && b.silent_ns == 0) b.silent_ns = sim::NowNs();
        return 0;
    });
}

std::uint64_t Overruns(int slot)
{
    return WithBoard(slot, std::uint64_t{0}, [](VoraxBoard& b) { return b.overruns; });
}

std::uint64_t SamplesWritten(int slot)
{
    // The count as it stands, without catching up, so it can lag behind the clock;
    // SamplesMadeByNow catches up first.
    return WithBoard(slot, std::uint64_t{0}, [](VoraxBoard& b) { return b.written; });
}

std::uint64_t SamplesMadeByNow(int slot)
{
    return WithBoard(slot, std::uint64_t{0}, [](VoraxBoard& b) {
        BringUpToPresent(b);
        return b.written;
    });
}

void MakeSamplesAhead(int slot)
{
    WithBoard(slot, 0, [](VoraxBoard& b) {
        // The argument picks the overload for a VoraxBoard, not this function again.
        MakeSamplesAhead(b);
        return 0;
    });
}

std::uint64_t SamplesMadeAhead(int slot)
{
    // The min keeps the unsigned difference from wrapping: 1200 made and 800 written give 400,
    // while 500 made and 800 written give 0.
    return WithBoard(slot, std::uint64_t{0},
                     [](VoraxBoard& b) { return b.made_ahead - std::min(b.made_ahead, b.written); });
}

bool IsOpen(int slot) { return WithBoard(slot, false, [](VoraxBoard& b) { return b.open; }); }

bool IsStreaming(int slot) { return WithBoard(slot, false, [](VoraxBoard& b) { return b.streaming; }); }

bool BiosLoaded(int slot) { return WithBoard(slot, false, [](VoraxBoard& b) { return b.bios; }); }

std::int32_t DacCode(int slot, int channel)
{
    // A channel other than 0 or 1 reads as 0, just like an empty slot or an output not yet
    // written.
    return WithBoard(slot, std::int32_t{0},
                     [&](VoraxBoard& b) { return channel >= 0 && channel < 2 ? b.dac[channel] : 0; });
}

std::uint32_t TtlOut(int slot) { return WithBoard(slot, 0u, [](VoraxBoard& b) { return b.ttl_out; }); }

bool CorrectionEnabled(int slot) { return WithBoard(slot, false, [](VoraxBoard& b) { return b.correction; }); }

float FactoryOffset(int slot, int index)
{
    return WithBoard(slot, 0.0f, [&](VoraxBoard& b) { return FactoryOffsetOf(b, index); });
}

float FactoryScale(int slot, int index)
{
    return WithBoard(slot, 0.0f, [&](VoraxBoard& b) { return FactoryScaleOf(b, index); });
}

std::uint32_t SerialNumber(const std::string& serial_text) { return SerialNumberOf(serial_text); }

BoardAdcParams Call::block() const
{
    // Zeroed first, so a record shorter than the block leaves the remaining fields 0; the min cuts
    // a longer one. Copying bytes avoids reading the vector's storage through a pointer of the
    // struct's type.
    BoardAdcParams p{};
    std::memcpy(&p, record.data(), std::min(record.size(), sizeof p));
    return p;
}

BoardIoRequest Call::io() const
{
    // Zero-filled and cut like block(). The record does not say which kind it holds, so the caller
    // chooses between the two by the call's name.
    BoardIoRequest r{};
    std::memcpy(&r, record.data(), std::min(record.size(), sizeof r));
    return r;
}

} // namespace sim::vorax
