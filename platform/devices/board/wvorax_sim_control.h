// Test-only controls of the simulated board driver library: reload the
// boards from the scenario, inject faults, fire external start edges and
// read back what the library was handed (parameter blocks, I/O requests,
// DAC codes, digital words). Program code never includes this header, and
// only test programs link these (library velmora_sim_test_controls).
#pragma once

#include "board/wvorax_sim.h"

#include "sim/sim_test_controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::vorax {

// Forgets every board, interface and fault and re-reads the boards from the
// current scenario (sim::SetScenarioText first to change them). Interfaces
// handed out before are no longer valid afterwards.
void Reset();

// Whether LoadAPIDLL finds the driver (also "vorax_driver missing").
void SetDriverMissing(bool missing);

// Makes the call fail for the board in the slot until cleared.
void SetFault(int slot, Fault fault, bool on);
// The board's position call (GetSyncData) answers `ms` milliseconds late,
// and only then tells where the board writes (0 lifts it); the wait runs
// on the pacing clock, outside the library's lock. Reset lifts it.
void SlowPosition(int slot, std::uint32_t ms);
// Likewise the board's I/O requests (IoAsync: DAC outputs, digital lines).
void SlowIo(int slot, std::uint32_t ms);
// Likewise the board's close (CloseVDevice).
void SlowClose(int slot, std::uint32_t ms);
// Likewise the board's stop (StopVDevice).
void SlowStop(int slot, std::uint32_t ms);
// Whether the driver library is loaded: LoadAPIDLL loaded it, and no
// FreeAPIDLL has unloaded it since.
bool IsDriverLoaded();
// Likewise the board's parameter calls (FillDAQparameters and
// SetParametersStream: a rate test, a run's set-up).
void SlowParameters(int slot, std::uint32_t ms);
// A test whose clocks it moves itself waits out a late answer in `wait`
// (called on the calling thread, without the library's lock) instead; null
// puts the pacing clock back.
void OnLateAnswer(void (*wait)(std::uint32_t ms));
// `hook` runs on a copying thread once a copy call (GetDataFromBuffer) has
// written its samples and before it answers, outside the library's lock: a
// copy the board is slow to finish (null: none).
void OnCopyWritten(void (*hook)(int slot));
// The largest stream buffer (samples) the board grants from now on.
void SetBufferLimit(int slot, std::uint32_t samples);

// The external start edge a board armed for an external start waits for.
void FireStartEdge(int slot);
// Makes the board's driver run more than a full ring ahead of the reader.
void ForceOverrun(int slot);
// A streaming board converts nothing more from now on, without a word: its
// calls answer as before. Until its next start.
void StopMakingSamples(int slot);
// Times the driver overwrote samples not yet copied out.
std::uint64_t Overruns(int slot);
// Samples the driver has written into the ring since the start.
std::uint64_t SamplesWritten(int slot);
// Samples the board has made by now: its ring brought up to the present.
std::uint64_t SamplesMadeByNow(int slot);
// A streaming board's samples are made ahead of the reader on the library's
// own thread, which makes as many as this makes on the calling thread: up
// to a second of them past those written, as far as the ring has slots the
// reader has taken.
void MakeSamplesAhead(int slot);
// Samples the ring holds ahead of those written.
std::uint64_t SamplesMadeAhead(int slot);

bool IsOpen(int slot);
bool IsStreaming(int slot);
bool BiosLoaded(int slot);
std::int32_t DacCode(int slot, int channel);  // last code written, 0 before any
std::uint32_t TtlOut(int slot);                // digital output word
bool CorrectionEnabled(int slot);
// Factory coefficient i the board's descriptor carries (float32 fields; the
// P11, P12 and P13 carry 16-bit words instead, see the descriptor).
float FactoryOffset(int slot, int index);
float FactoryScale(int slot, int index);

// The serial number the signals of a serial text use: its decimal digits.
std::uint32_t SerialNumber(const std::string& serial_text);

// Every call with the slot and a copy of the record handed over (the
// parameter block, I/O request or nothing), in order.
struct Call {
    std::string name;
    int slot = -1;
    std::string args;                 // the scalar arguments, as text
    std::vector<unsigned char> record;
    BoardAdcParams block() const;     // record read as a parameter block
    BoardIoRequest io() const;        // record read as an I/O request
};
std::vector<Call> Calls();
void ClearCalls();

} // namespace sim::vorax
