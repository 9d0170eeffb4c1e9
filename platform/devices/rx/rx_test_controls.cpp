// The test programs' controls of the simulated high-speed family and its
// record of calls. The library refers to CallsRecorded and RecordCall
// weakly and defines neither: in a test program the library finds these
// definitions, in the program none, and keeps no record.
#include "rx/rx_sim_control.h"
#include "sim/bounded_record.h"
#include "sim/sim_core.h"

#include <mutex>

namespace sim::rx {
namespace {

// A long run keeps only the newest calls; tests read far fewer.
sim::BoundedRecord<std::string> g_calls{4096};

// Runs f on the device of the serial under the library's lock; `none` when
// there is no such device.
template <class F, class R>
R WithSerial(const std::string& serial, R none, F&& f)
{
    std::lock_guard lock(LibraryMutex());
    Device* d = DeviceOfSerial(serial);
    return d ? f(*d) : none;
}

} // namespace

bool CallsRecorded() { return true; }

void RecordCall(std::string line)
{
    sim::LogCall("rx900api " + line);
    g_calls.Add(std::move(line));
}

std::vector<std::string> Calls() { return g_calls.Items(); }

void ClearCalls() { g_calls.Clear(); }

void Reset()
{
    std::lock_guard lock(LibraryMutex());
    ClearCalls();
    CreateFails() = false;
    ReloadDevices();
}

void SlowOpenByAddress(const std::string& serial, std::uint32_t ms)
{
    WithSerial(serial, 0, [&](Device& d) {
        d.open_delay_ms = ms;
        return 0;
    });
}

void SlowRateSetting(const std::string& serial, std::uint32_t ms)
{
    WithSerial(serial, 0, [&](Device& d) {
        d.rate_delay_ms = ms;
        return 0;
    });
}

void OnLateAnswer(void (*wait)(std::uint32_t ms)) { LateAnswerWait().store(wait, std::memory_order_release); }

void SetCreateFails(bool fails)
{
    std::lock_guard lock(LibraryMutex());
    CreateFails() = fails;
}

void SetFault(const std::string& serial, Fault fault, bool on)
{
    WithSerial(serial, 0, [&](Device& d) {
        if (on) d.faults |= FaultBit(fault);
        else d.faults &= ~FaultBit(fault);
        return 0;
    });
}

void SetPresent(const std::string& serial, bool present)
{
    WithSerial(serial, 0, [&](Device& d) {
        d.present = present;
        return 0;
    });
}

void SetRecvChunk(const std::string& serial, std::uint32_t words)
{
    WithSerial(serial, 0, [&](Device& d) {
        d.recv_chunk = words;
        return 0;
    });
}

void FireStartEdge(const std::string& serial)
{
    WithSerial(serial, 0, [](Device& d) {
        if (d.s.streaming && d.waiting_edge) {
            d.waiting_edge = false;
            d.start_ns = sim::NowNs();
        }
        return 0;
    });
}

void ForceOverflow(const std::string& serial)
{
    WithSerial(serial, 0, [](Device& d) {
        d.overflow_forced = true;
        return 0;
    });
}

void StopMakingSamples(const std::string& serial)
{
    WithSerial(serial, 0, [](Device& d) {
        if (d.s.streaming && d.silent_ns == 0) d.silent_ns = sim::NowNs();
        return 0;
    });
}

std::uint64_t Overflows(const std::string& serial)
{
    return WithSerial(serial, std::uint64_t{0}, [](Device& d) { return d.overflows; });
}

Settings DeviceSettings(const std::string& serial)
{
    return WithSerial(serial, Settings{}, [](Device& d) { return d.s; });
}

double DacVolts(const std::string& serial, int channel)
{
    return WithSerial(serial, 0.0, [&](Device& d) {
        return channel >= 0 && channel < RX900_DAC_OUTPUTS ? d.dac[static_cast<std::size_t>(channel)] : 0.0;
    });
}

std::uint32_t DigitalOut(const std::string& serial)
{
    return WithSerial(serial, 0u, [](Device& d) { return d.dout; });
}

} // namespace sim::rx
