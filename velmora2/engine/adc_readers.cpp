// Each device of a run is read by a reader of its own: the one thread that
// makes that device's reads, into a block buffer of its own. The
// acquisition thread asks a row's reader for a block and waits a moment
// for it; a read that takes longer stays with its reader, the row held,
// and the acquisition thread reads the other devices meanwhile, so that
// their drivers' rings do not overrun while one device keeps a read. The
// held device is held like one in a pending call. When its read answers
// within the call limit, the acquisition thread serves its block and reads
// the device on: nothing is lost, and the reader, the same thread that
// made every earlier read of the device, goes on from where it was. Past
// the limit, the device is told as not answering its read and the input
// ends, its record ending with what was read before; the calls owed to it
// meanwhile (its stop) are made by its reader once the read answers, after
// which the reader ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "drivers/family.h"
#include "engine/adc.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "platform/os/threads.h"
#include "platform/utility/clock.h"
#include "shared/hardware.h"
#include "shared/var.h"

namespace {

// How long (real time) the acquisition thread waits for a read before it
// leaves the read to its reader and reads the other devices: a read takes
// microseconds, and a busy machine keeps a thread from the processor for
// some milliseconds, where a driver's ring holds a second and more.
constexpr auto LeaveReadAfter = std::chrono::milliseconds(200);

enum class Held : int {
    None,
    Pending, // its read is left to its reader and has not been served
    GivenUp, // past the limit: told; the reader releases the row once it answers
};

// A row's reader and what it shares with the acquisition thread. The
// reader's thread keeps it alive while it runs: a reader whose read never
// answers outlives its run.
struct RowReader {
    int row = -1;
    std::mutex lock;
    std::condition_variable asked_cv;
    std::condition_variable answered_cv;
    // Under `lock`.
    bool asked = false;    // a read is asked and not answered yet
    bool answered = false; // its block waits in `buffer`
    bool quit = false;     // the run is over: the reader ends once idle
    bool waiting = false;  // it has had its first turn and waits to be asked
    std::uint32_t limit = 0;
    std::uint32_t count = 0;
    std::uint64_t answered_ns = 0;   // the program's clock at the answer
    bool holds_row = false;          // the held read took the row (HoldRowInCall)
    std::uint64_t began_ns = 0;      // the program's clock when the held read began
    std::uint64_t began_real_ns = 0; // real time when the read was asked
    std::unique_ptr<std::byte[]> buffer;
    os::Thread thread;
};

std::array<std::shared_ptr<RowReader>, MaxDevices> g_readers{};
// Each row's held read: written under its reader's lock, read by any thread.
std::array<std::atomic<Held>, MaxDevices> g_held{};
std::atomic<int> g_rows_held{0}; // Pending
// Rows given up in this run: written by the acquisition thread.
std::array<std::atomic<bool>, MaxDevices> g_given_up{};

std::atomic<Held>& HeldOf(int row) { return g_held[static_cast<std::size_t>(row)]; }

std::uint32_t ReadDevice(int row, std::byte* into, std::uint32_t limit)
{
    // Boards deliver raw int16 codes into the same block buffer.
    const int got = FamilyDeliversCodes(row)
                        ? FamilyAdcThreadCodes(1, reinterpret_cast<std::int16_t*>(into), limit, row)
                        : FamilyAdcThread(1, reinterpret_cast<double*>(into), static_cast<int>(limit), row);
    return got > 0 ? std::min(static_cast<std::uint32_t>(got), limit) : 0;
}

// The held read has answered: the row is released if the read took it,
// else only the read's count of calls in the library.
void ReleaseAfterRead(int row, bool holds_row)
{
    if (holds_row)
        ReleaseRowAfterCall(row);
    else
        CallLeftBehindAnswered();
}

void ReaderLoop(const std::shared_ptr<RowReader>& reader)
{
    RowReader& r = *reader;
    std::unique_lock hold(r.lock);
    r.waiting = true;
    r.answered_cv.notify_all();
    for (;;) {
        r.asked_cv.wait(hold, [&r] { return r.asked || r.quit; });
        if (!r.asked) return;
        const std::uint32_t limit = r.limit;
        hold.unlock();
        const std::uint32_t count = ReadDevice(r.row, r.buffer.get(), limit);
        const std::uint64_t answered_ns = util::MonotonicNs();
        hold.lock();
        r.asked = false;
        if (HeldOf(r.row).load() == Held::GivenUp) {
            // Nobody serves the block: the calls owed to the device are
            // made now, and the reader is done with the run.
            const bool holds_row = r.holds_row;
            HeldOf(r.row) = Held::None;
            hold.unlock();
            ReleaseAfterRead(r.row, holds_row);
            return;
        }
        r.count = count;
        r.answered_ns = answered_ns;
        r.answered = true;
        r.answered_cv.notify_all();
    }
}

bool PastTheLimit(std::uint64_t began_ns, std::uint64_t now_ns)
{
    return now_ns - std::min(now_ns, began_ns) >= std::uint64_t{DeviceCallLimitMs} * 1'000'000;
}

// A read left to its reader is waited for at most the call limit from its
// beginning, and once the input has ended no longer than the Stop's
// deadline: the Stop is over within the limit however many reads its
// devices hold in turn.
bool HeldPastItsTime(std::uint64_t began_ns, std::uint64_t now_ns)
{
    return PastTheLimit(began_ns, now_ns) || (InputEndedAtNs() != 0 && now_ns >= StopDeadlineNs());
}

// The row's read is past its limit: it is told, and left out of the run.
void GiveUp(int row)
{
    g_given_up[static_cast<std::size_t>(row)] = true;
    NoteDeviceLost(row, DeviceLoss::ReadUnanswered);
}

// The read was not answered in time: it stays with its reader, the row
// held as a row in a call is. Under the reader's lock.
void LeaveToItsReader(RowReader& r)
{
    // The limit counts from the moment the read was asked, as the real time
    // it has been held tells it: not from a reading of the program's clock
    // then, which a machine that kept the acquisition thread from the
    // processor may have run on before the read was seen held at all.
    const std::uint64_t now_ns = util::MonotonicNs();
    r.began_ns = now_ns - std::min(now_ns, os::MonotonicNs() - r.began_real_ns);
    // A row held already is in a call of its own (an output call left at
    // the run's end, say), which releases it and makes the calls owed to it
    // when it answers: the read must not release it too, nor take that
    // call's place in the count of calls the library still runs, which the
    // program's exit trusts before it unloads the library. It counts apart.
    r.holds_row = HoldRowInCall(r.row);
    if (!r.holds_row) CountCallLeftBehind();
    g_rows_held.fetch_add(1);
    HeldOf(r.row) = Held::Pending;
}

// Copies the answered block into `into`; its samples. Under the reader's lock.
std::uint32_t TakeAnsweredBlock(RowReader& r, std::byte* into)
{
    r.answered = false;
    const auto bytes = static_cast<std::size_t>(r.count) * static_cast<std::size_t>(RowPointBytes(DevicesTree[r.row]));
    if (bytes != 0) std::memcpy(into, r.buffer.get(), bytes);
    return r.count;
}

// The held row's read has answered: its block is served, if it answered in
// time and `serve` holds, and the row read on. False when the thread must
// end. Under the reader's lock, which it lets go of to serve.
bool ServeAnswered(RowReader& r, std::unique_lock<std::mutex>& hold, std::vector<ServedRead>* served, bool serve)
{
    const int row = r.row;
    const bool in_time = !HeldPastItsTime(r.began_ns, r.answered_ns);
    const std::uint32_t count = TakeAnsweredBlock(r, reinterpret_cast<std::byte*>(data_ptr));
    const bool holds_row = r.holds_row;
    hold.unlock();
    const std::uint32_t taken = in_time ? SamplesUpToTheInputsEnd(row, count) : 0;
    const bool go_on = !(serve && taken > 0) || ServeHandedBlock(row, taken);
    if (!in_time) GiveUp(row);
    HeldOf(row) = Held::None;
    g_rows_held.fetch_sub(1);
    ReleaseAfterRead(row, holds_row);
    if (in_time && served) served->push_back(ServedRead{row, count});
    return go_on;
}

void EndReader(std::shared_ptr<RowReader>& reader)
{
    if (!reader) return;
    bool in_read = false;
    {
        const std::scoped_lock hold(reader->lock);
        reader->quit = true;
        in_read = reader->asked;
        reader->asked_cv.notify_one();
    }
    if (reader->thread.joinable()) {
        // One still in a read ends once it answers (its read was given up).
        if (in_read)
            reader->thread.detach();
        else
            reader->thread.join();
    }
    reader.reset();
}

} // namespace

std::int32_t RowPointBytes(const DeviceTreeStr& d)
{
    return d.point_bytes > 0 ? d.point_bytes : SampleSizeOf(CatalogueOf(d).data_format);
}

void StartRowReaders()
{
    for (int row = 0; row < DevicesN; ++row) {
        auto& slot = g_readers[static_cast<std::size_t>(row)];
        slot.reset();
        if (!DevicesTree[row].in_run || !HasAcquisitionOps(TypeCodeOf(row))) continue;
        try {
            auto reader = std::make_shared<RowReader>();
            reader->row = row;
            reader->buffer = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(DataAdcTempBytesN));
            reader->thread = os::StartThread("velmora-reader", [reader] { ReaderLoop(reader); });
            slot = std::move(reader);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {}
        // Without memory or a thread to spare the row is read on the
        // acquisition thread itself (ReadOnItsReader).
    }
    // Each reader has had its first turn before the devices start: on a
    // busy machine a thread just made waits long for it, and a device's
    // first read would wait with it while its buffer fills.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const std::shared_ptr<RowReader>& reader : g_readers) {
        if (!reader) continue;
        std::unique_lock hold(reader->lock);
        reader->answered_cv.wait_until(hold, until, [&reader] { return reader->waiting; });
    }
}

void EndRowReaders()
{
    LetGoOfHeldReads();
    for (auto& reader : g_readers) EndReader(reader);
}

std::uint32_t ReadOnItsReader(int row, std::uint32_t limit)
{
    const std::shared_ptr<RowReader>& reader = g_readers[static_cast<std::size_t>(row)];
    auto* const into = reinterpret_cast<std::byte*>(data_ptr);
    if (!reader) return ReadDevice(row, into, limit);
    RowReader& r = *reader;
    std::unique_lock hold(r.lock);
    r.limit = limit;
    r.asked = true;
    r.began_real_ns = os::MonotonicNs();
    r.asked_cv.notify_one();
    if (!r.answered_cv.wait_for(hold, LeaveReadAfter, [&r] { return r.answered; })) {
        LeaveToItsReader(r);
        return 0;
    }
    return TakeAnsweredBlock(r, into);
}

void ForgetHeldReads()
{
    for (auto& given_up : g_given_up) given_up = false;
}

bool RowReadHeld(int row)
{
    const auto i = static_cast<std::size_t>(row);
    return g_given_up[i].load() || g_held[i].load() != Held::None;
}

bool ReadGivenUp(int row) { return g_given_up[static_cast<std::size_t>(row)]; }

bool AnyReadHeld() { return g_rows_held.load() != 0; }

bool ServeHeldReads(std::vector<ServedRead>* served, bool serve)
{
    if (g_rows_held.load() == 0) return true;
    const std::uint64_t now = util::MonotonicNs();
    for (const std::shared_ptr<RowReader>& reader : g_readers) {
        if (!reader || HeldOf(reader->row).load() != Held::Pending) continue;
        RowReader& r = *reader;
        std::unique_lock hold(r.lock);
        if (r.answered) {
            if (!ServeAnswered(r, hold, served, serve)) return false;
            continue;
        }
        if (!HeldPastItsTime(r.began_ns, now)) continue;
        HeldOf(r.row) = Held::GivenUp;
        hold.unlock();
        g_rows_held.fetch_sub(1);
        GiveUp(r.row);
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
    for (const std::shared_ptr<RowReader>& reader : g_readers) {
        if (!reader || HeldOf(reader->row).load() != Held::Pending) continue;
        RowReader& r = *reader;
        std::unique_lock hold(r.lock);
        g_rows_held.fetch_sub(1);
        if (!r.answered) {
            HeldOf(r.row) = Held::GivenUp;
            continue;
        }
        r.answered = false;
        const bool holds_row = r.holds_row;
        HeldOf(r.row) = Held::None;
        hold.unlock();
        ReleaseAfterRead(r.row, holds_row);
    }
}
