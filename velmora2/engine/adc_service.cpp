// The one-shot read service: streams one device outside a recording on the
// service thread and hands every converted block to the caller's callback.
// Each call of the device is waited for at most the call limit, the window
// answering meanwhile (device_calls.h), as a run's are.
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/adc.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "platform/utility/clock.h"

std::atomic<std::int32_t> ServiceFamilyCode{0};
std::atomic<ServiceCallbackFn> ServiceCallback{nullptr};
std::atomic<std::int32_t> ServiceThreadRunning{0};

namespace {

// Result of a read that could not start its thread.
constexpr std::int32_t ServiceThreadNotStarted = 1;

// What a read's thread shares with its stop. A thread still in its read at
// the stop is left to it: it then ends on its own word (StopEvent belongs
// to the next read or run by then) and touches nothing of theirs.
struct ServiceRead {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    bool ended = false; // the thread has done with the program's state
    bool left = false;  // left to its read at the stop
    SetAsideBuffer kept; // the block buffer its read writes into, once left
};

// A device call the user interface thread waits for (the window answers
// meanwhile, and may ask for another read or a stop).
enum class Waiting { None, Starting, Stopping };

// Row of the current read; the family's SimpleThread is chosen by it.
std::atomic<int> g_service_row{0};
// A read was started and its device not stopped yet (UI thread).
bool g_read_active = false;
// The current read's thread's share, while it has one (UI thread).
std::shared_ptr<ServiceRead> g_read;
Waiting g_waiting = Waiting::None;
// A stop was asked while the read was starting.
bool g_stop_asked = false;
// The device whose one-shot call (preparation, start, read) was left
// unanswered last, -1 none: the families keep one one-shot state each,
// which that call may still use, so no read starts until it has answered.
int g_held_row = -1;

// Tells the user about the row's device: `table` of %s name, %s serial,
// %u the limit's seconds.
void Tell(const char* const (&table)[2], int row)
{
    if (!AdcCalls.message_popup) return;
    const DeviceTreeStr& d = DevicesTree[row];
    char text[512];
    std::snprintf(text, sizeof text, Msg(table), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                  static_cast<unsigned>(DeviceCallLimitMs / 1000));
    AdcCalls.message_popup(Msg(Adc7String), text);
}

// The row's one-shot call was left unanswered: told, and no read starts
// until it answers.
std::int32_t GiveUpCall(const char* const (&table)[2], int row)
{
    g_held_row = row;
    Tell(table, row);
    return ServiceReadNotStarted;
}

// Whether a read of the row must wait for a call still pending (told).
bool RefusedWhileHeld(int row)
{
    const int held = DeviceCallPending(row) ? row : g_held_row;
    if (held < 0 || !DeviceCallPending(held)) return false;
    Tell(U7019String, held);
    return true;
}

// Makes the device's call on a call thread, waited for at most the limit
// while the window answers (`waiting` meanwhile): its result, or nothing.
std::optional<int> CallWithinLimit(int row, std::function<int(int)> call, Waiting waiting)
{
    g_waiting = waiting;
    std::optional<int> result = CallRowWithinLimit(row, std::move(call), AnswerTheWindow);
    g_waiting = Waiting::None;
    return result;
}

// Stops the device within the limit; a stop that does not answer is told.
// A device still in a call is not called: its stop is owed already.
void StopDeviceWithinLimit(int row)
{
    if (!HasAcquisitionOps(TypeCodeOf(row)) || DeviceCallPending(row)) return;
    if (!CallWithinLimit(row, FamilyStop, Waiting::Stopping)) Tell(U7020String, row);
}

// A start that has not answered leaves its device converting once it does:
// a stop is owed to it, made when the start answers.
void OweStop(int row)
{
    const int rows[1] = {row};
    CallEachRow(rows, FamilyStop, nullptr, 0, WhileCallPending::CallAfter);
}

// The device's preparation for the read, then its start: 0, the device's
// code, or ServiceReadNotStarted (told, or stopped meanwhile).
std::int32_t StartDevice(std::int32_t frames, double* buffer, int row)
{
    g_stop_asked = false;
    // Boards read raw int16 codes into the caller's buffer (DataType 3).
    const auto prepare = [frames, buffer](int r) {
        return FamilyDeliversCodes(r) ? FamilyInitGetAdcKadrsCodes(frames, reinterpret_cast<std::int16_t*>(buffer), r)
                                      : FamilyInitGetAdcKadrs(frames, buffer, r);
    };
    const std::optional<int> prepared = CallWithinLimit(row, prepare, Waiting::Starting);
    if (!prepared) return GiveUpCall(U7024String, row);
    if (*prepared != 0) return *prepared;
    if (g_stop_asked) return ServiceReadNotStarted;
    const std::optional<int> started = CallWithinLimit(row, FamilyStart, Waiting::Starting);
    if (!started) {
        OweStop(row);
        return GiveUpCall(U7025String, row);
    }
    if (*started != 0) return *started;
    if (!g_stop_asked) return 0;
    StopDeviceWithinLimit(row);
    return ServiceReadNotStarted;
}

// Hands a block to the caller's callback; false once the read was left to
// this thread (the block buffer is another's then).
bool HandOver(ServiceRead& read, int value)
{
    const std::scoped_lock hold(read.mutex);
    if (read.left) return false;
    if (const ServiceCallbackFn callback = ServiceCallback.load()) callback(value);
    return true;
}

void EndOfRead(ServiceRead& read)
{
    const std::scoped_lock hold(read.mutex);
    read.ended = true;
    if (read.left) return;
    complete = 1;
    ServiceThreadRunning = 0;
}

bool WasLeft(ServiceRead& read)
{
    const std::scoped_lock hold(read.mutex);
    return read.left;
}

// The read's thread has not ended within the limit: left to its read, the
// block buffer it reads into set aside for it (another takes its place);
// else its device's stop is what did not answer. Told either way.
void LeaveToItsRead(ServiceRead& read, int row)
{
    bool in_read = false;
    {
        const std::scoped_lock hold(read.mutex);
        in_read = !read.ended;
        if (in_read) {
            read.left = true;
            try {
                auto spare = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(DataAdcTempBytesN));
                SetAsideReadBuffer(read.kept, spare);
            } catch (const std::bad_alloc&) {
                // Without memory for another the buffer stays in use: the
                // late read may write into it once more.
            }
        }
    }
    if (!in_read) return Tell(U7020String, row);
    g_held_row = row;
    Tell(U7026String, row);
}

// Ends the read's thread and, when `stop_device` (or when the thread was
// left to its read), stops its device: both on a call thread, waited for
// at most the limit while the window answers. False when the limit passed
// (told): the row is held until its read, or stop, answers.
bool EndServiceRead(int row, bool stop_device)
{
    const std::shared_ptr<ServiceRead> read = std::exchange(g_read, nullptr);
    read->stop = true;
    const auto thread = std::make_shared<os::Thread>(std::move(hThread));
    const bool stops = stop_device && HasAcquisitionOps(TypeCodeOf(row));
    const auto end = [read, thread, stops](int r) {
        if (thread->joinable()) thread->join();
        const int result = stops || WasLeft(*read) ? FamilyStop(r) : 0;
        SetAsideBuffer kept;
        {
            const std::scoped_lock hold(read->mutex);
            std::swap(kept, read->kept);
        }
        PutBackSetAsideBuffer(kept);
        return result;
    };
    if (CallWithinLimit(row, end, Waiting::Stopping)) return true;
    LeaveToItsRead(*read, row);
    return false;
}

// Starts the thread that reads the started device.
std::int32_t StartServiceThread(int row)
{
    g_service_row = row;
    // Running from now on, so a stop right after this call finds the read.
    ServiceThreadRunning = 1;
    auto read = std::make_shared<ServiceRead>();
    try {
        hThread = os::StartThread("velmora-read", [read] { ServiceThread(read.get()); });
    } catch (const std::system_error&) {
        ServiceThreadRunning = 0;
        StopDeviceWithinLimit(row);
        return ServiceThreadNotStarted;
    }
    Tid = hThread.native_handle();
    g_read = std::move(read);
    g_read_active = true;
    return 0;
}

} // namespace

int ServiceThread(void* data)
{
    ServiceRead& read = *static_cast<ServiceRead*>(data);
    const int row = g_service_row.load();
    while (!read.stop.load() && StopEvent.load() == 0 && !ThreadEndRequested()) {
        util::SleepMs(1);
        const int value = FamilySimpleThread(1, row);
        if (value != 0 && !HandOver(read, value)) break;
    }
    EndOfRead(read);
    return 0;
}

std::int32_t BoardGetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row)
{
    ServiceFamilyCode = TypeCodeOf(row);
    return U70GetAdcKadrs(frames, buffer, callback, row);
}

std::int32_t U70GetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row)
{
    // Asked from the window while a device call is waited for: nothing.
    if (g_waiting != Waiting::None) return ServiceReadNotStarted;
    // A read never overlaps an earlier thread.
    if (g_read && !EndServiceRead(g_service_row.load(), false)) return ServiceReadNotStarted;
    EndInputThread();
    ServiceCallback = callback;
    HaltgateEvent = 0;
    StopEvent = 0;
    // Only families with one-shot operations can be read.
    if (!HasAcquisitionOps(ServiceFamilyCode.load())) return FamilyNotSupported;
    if (RefusedWhileHeld(row)) return ServiceReadNotStarted;
    if (const std::int32_t result = StartDevice(frames, buffer, row); result != 0) return result;
    return StartServiceThread(row);
}

std::int32_t U70GetAdcKadrsStop(int row)
{
    switch (g_waiting) {
    case Waiting::Starting:
        g_stop_asked = true;
        return 0;
    case Waiting::Stopping: return 0;
    case Waiting::None: break;
    }
    StopEvent = 1;
    if (g_read)
        EndServiceRead(row, true);
    else
        StopDeviceWithinLimit(row);
    ServiceThreadRunning = 0;
    g_read_active = false;
    return 0;
}

void StopIfNotStoppedServiceThread(int row)
{
    if (ServiceThreadRunning.load() || g_waiting == Waiting::Starting) U70GetAdcKadrsStop(row);
}

bool ServiceReadActive() { return g_read_active; }

void StopServiceRead()
{
    if (g_read_active || g_waiting == Waiting::Starting) U70GetAdcKadrsStop(g_service_row.load());
}
