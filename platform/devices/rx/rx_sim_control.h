// Test-only controls of the simulated high-speed family: reload the devices
// from the scenario, inject faults, fire start edges and read back what the
// libraries were handed. Program code never includes this header, and only
// test programs link these (library velmora_sim_test_controls).
#pragma once

#include "rx/rx_sim.h"
#include "sim/sim_test_controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::rx {

// Forgets every device, handle and fault and re-reads the devices from the
// current scenario. Handles made before are no longer valid.
void Reset();

// RX900_Create answers null.
void SetCreateFails(bool fails);
// The device's open by its address (RX910_OpenByIpAddr) answers `ms`
// milliseconds late, and only then acts (0 lifts it); the wait runs on the
// pacing clock, outside the library's lock. Reset lifts it.
void SlowOpenByAddress(const std::string& serial, std::uint32_t ms);
// Likewise the setting of the device's rates (RX900_SetAdcFreq and
// RX920_SetAdcFreq: a rate test, a run's set-up).
void SlowRateSetting(const std::string& serial, std::uint32_t ms);
// A test whose clocks it moves itself waits out a late answer in `wait`
// (called on the calling thread, without the library's lock) instead; null
// puts the pacing clock back.
void OnLateAnswer(void (*wait)(std::uint32_t ms));

void SetFault(const std::string& serial, Fault fault, bool on);
// An absent device is not listed and cannot be opened; an open one that goes
// away answers RX900_ERR_DEVICE to receives.
void SetPresent(const std::string& serial, bool present);
// Caps every receive at this many words (0: no cap), so receives end inside
// frames.
void SetRecvChunk(const std::string& serial, std::uint32_t words);
void FireStartEdge(const std::string& serial);
// The next receive finds the device buffer overflowed.
void ForceOverflow(const std::string& serial);
std::uint64_t Overflows(const std::string& serial);
// A streaming device converts nothing more from now on, without a word: its
// calls answer as before. Until its next start.
void StopMakingSamples(const std::string& serial);

Settings DeviceSettings(const std::string& serial);
double DacVolts(const std::string& serial, int channel);
std::uint32_t DigitalOut(const std::string& serial);

// Calls with their arguments, e.g. "RX900_SetLChannel RX920-00117 i=0 p=3 mode=1 range=2".
std::vector<std::string> Calls();
void ClearCalls();

} // namespace sim::rx
