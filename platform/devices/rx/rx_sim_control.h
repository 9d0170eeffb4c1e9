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
