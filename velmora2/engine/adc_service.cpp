// The one-shot read service: streams one device outside a recording on the
// service thread and hands every converted block to the caller's callback.
#include <system_error>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "platform/utility/clock.h"

std::atomic<std::int32_t> ServiceFamilyCode{0};
std::atomic<ServiceCallbackFn> ServiceCallback{nullptr};
std::atomic<std::int32_t> ServiceThreadRunning{0};

namespace {

// Result of a read that could not start its thread.
constexpr std::int32_t ServiceThreadNotStarted = 1;

// Row of the current read; the family's SimpleThread is chosen by it.
std::atomic<int> g_service_row{0};
// A read was started and its device not stopped yet (UI thread).
bool g_read_active = false;

} // namespace

int ServiceThread(void*)
{
    const int row = g_service_row.load();
    while (StopEvent.load() == 0 && !ThreadEndRequested()) {
        util::SleepMs(1);
        const int value = FamilySimpleThread(1, row);
        const ServiceCallbackFn callback = ServiceCallback.load();
        if (value != 0 && callback) callback(value);
    }
    complete = 1;
    ServiceThreadRunning = 0;
    return 0;
}

std::int32_t BoardGetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row)
{
    ServiceFamilyCode = TypeCodeOf(row);
    return U70GetAdcKadrs(frames, buffer, callback, row);
}

std::int32_t U70GetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row)
{
    // A read never overlaps an earlier thread.
    EndInputThread();
    ServiceCallback = callback;
    HaltgateEvent = 0;
    StopEvent = 0;
    // Only families with one-shot operations can be read.
    if (!HasAcquisitionOps(ServiceFamilyCode.load())) return FamilyNotSupported;

    // Boards read raw int16 codes into the caller's buffer (DataType 3).
    std::int32_t result = FamilyDeliversCodes(row)
                              ? FamilyInitGetAdcKadrsCodes(frames, reinterpret_cast<std::int16_t*>(buffer), row)
                              : FamilyInitGetAdcKadrs(frames, buffer, row);
    if (result != 0) return result;
    result = FamilyStart(row);
    if (result != 0) return result;

    g_service_row = row;
    // Running from now on, so a stop right after this call finds the read.
    ServiceThreadRunning = 1;
    try {
        hThread = os::StartThread("velmora-read", [] { ServiceThread(nullptr); });
    } catch (const std::system_error&) {
        ServiceThreadRunning = 0;
        FamilyStop(row);
        return ServiceThreadNotStarted;
    }
    Tid = hThread.native_handle();
    g_read_active = true;
    return 0;
}

std::int32_t U70GetAdcKadrsStop(int row)
{
    StopEvent = 1;
    if (hThread.joinable()) hThread.join();
    hThread = os::Thread{};
    ServiceThreadRunning = 0;
    const std::int32_t code = TypeCodeOf(row);
    if (HasAcquisitionOps(code)) FamilyStop(row);
    g_read_active = false;
    return 0;
}

void StopIfNotStoppedServiceThread(int row)
{
    if (ServiceThreadRunning.load()) U70GetAdcKadrsStop(row);
}

bool ServiceReadActive() { return g_read_active; }

void StopServiceRead()
{
    if (g_read_active) U70GetAdcKadrsStop(g_service_row.load());
}
