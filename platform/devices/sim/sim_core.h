// Core of the simulated hardware set shared by every simulated maker library:
// the scenario (which servers, crates, modules and boards exist), the signals
// the devices deliver, the pacing clock and the call log tests read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One line of the scenario text: a keyword and its whitespace-separated
// arguments. Each family library reads the keywords it owns, for example
//   crate_server 127.0.0.1 11111
// Blank lines and lines starting with '#' are skipped.
struct ScenarioLine {
    std::string keyword;
    std::vector<std::string> args;
    int line = 0; // 1-based line number in the scenario text, for messages
};

// The scenario in force. Loaded on first use from the file named by the
// environment variable VELMORA_SIM_SCENARIO, else "velmora_sim.txt" in the
// program directory, else the built-in default.
const std::vector<ScenarioLine>& Scenario();
// Lines of one keyword, in order.
std::vector<ScenarioLine> ScenarioLines(std::string_view keyword);
// Replaces the scenario (tests); an empty text restores the default.
void SetScenarioText(std::string_view text);
std::vector<ScenarioLine> ParseScenario(std::string_view text);
std::string_view DefaultScenarioText();
// Where the scenario in force came from: the file path, or "built-in scenario".
std::string ScenarioSource();

// Problems a family library found in the scenario lines it owns, each as
// "<source> line <n>: <reason>". Reported once to stderr as well; the line is
// skipped and the rest of the scenario still applies.
void ReportScenarioError(const ScenarioLine& line, std::string_view reason);
std::vector<std::string> ScenarioErrors();

// The signal of a simulated analog channel in volts: a pure function of the
// device serial, channel and sample index, so a test can compute every
// expected value. Each device has a waveform and a frequency of its own,
// and its channels go on through the waveforms:
//   0 sine, 1 square, 2 ramp (sawtooth), 3 sine plus seeded noise
// (SignalKind), slow enough to be read on a screen of seconds and at least
// 20 samples a period (SignalFrequencyHz), within +-0.22 V (SignalAmplitudeV)
// so that it lies inside every voltage range of the simulated set.
double SignalValue(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz);
// Samples first, first + 1, ... of one channel into `out`, each exactly
// (bit for bit) SignalValue(serial, channel, first + i, rate_hz), so a
// simulated module may synthesise whole blocks and still deliver the same
// values however its receives are cut. Much cheaper per sample.
void SignalValues(std::uint32_t serial, int channel, std::uint64_t first, double rate_hz, std::span<double> out);
int SignalKind(std::uint32_t serial, int channel);
// 0.2 to 1.9 Hz, at most a twentieth of the sampling rate (a rate of 0 or
// less sets no limit).
double SignalFrequencyHz(std::uint32_t serial, int channel, double rate_hz);
double SignalAmplitudeV(int channel);
// Deterministic noise in [-1, 1) for (serial, channel, index).
double SeededNoise(std::uint32_t serial, int channel, std::uint64_t index);

// Other physical quantities of simulated inputs, built on SignalValue so they
// stay pure functions of (serial, channel, index), each a number alike to the
// volts of the others on a graph:
//   current input in mA, SignalValue (within +-0.22 mA);
//   bridge output in volts, 0.3 * SignalValue (within +-66 mV, inside the
//   +-75 mV and +-80 mV ranges of the bridge modules);
//   resistance in ohms, 100 + 20 * (channel % 8) + 5 * SignalValue.
double SignalCurrentMa(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz);
double SignalBridgeV(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz);
double SignalResistanceOhm(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz);
// The quantities by name, one sample or a block of them; a block's samples
// are exactly (bit for bit) the samples one at a time, as SignalValues
// gives SignalValue.
enum class Quantity { Volts, CurrentMa, BridgeV, ResistanceOhm };
double SignalQuantity(Quantity quantity, std::uint32_t serial, int channel, std::uint64_t index, double rate_hz);
void SignalQuantities(Quantity quantity, std::uint32_t serial, int channel, std::uint64_t first, double rate_hz,
                      std::span<double> out);
// Pulse inputs, counted on a clock of `clock_hz` ticks a second: the pulse
// rate of channel c swings between 50 and 150 per cent of its middle rate
// (PulseMiddleHz, 240 Hz and up) at the channel's signal frequency. Edges lie where the
// running pulse phase passes a whole number, the first at tick 0, so the
// number of edges in any tick range is exact.
double PulseMiddleHz(int channel);
double PulseRateHz(std::uint32_t serial, int channel, double seconds);
// Edges at ticks before `tick`.
std::uint64_t PulseEdgesBefore(std::uint32_t serial, int channel, std::uint64_t tick, double clock_hz);
// The tick of the last edge before `tick` (which must have one).
std::uint64_t PulseLastEdgeTick(std::uint32_t serial, int channel, std::uint64_t tick, double clock_hz);
// A stable 32-bit seed for a textual serial: its digits when it is a
// number, else a hash of the text.
std::uint32_t SerialSeed(std::string_view serial);

// Pacing clock: std::chrono::steady_clock. A test program links its own
// clock in place of this one (sim_test_controls.h): a manual clock, which
// moves only when the test says and under which nothing waits.
bool ManualClock();
std::uint64_t NowNs();
// A receive or frame wait that found nothing and may wait on until
// `deadline_ns` (NowNs time): waits a little and returns true to look
// again, false when the wait is over. The real clock sleeps a millisecond;
// the manual clock does not wait, unless the test made it follow a clock
// of its own (sim_test_controls.h), which the wait then moves on.
bool WaitForWords(std::uint64_t deadline_ns);

// Every call a library receives, with the values a driver handed over, e.g.
//   "KMX_Open serial=1234 ..."
// The program keeps no record (CallsLogged is false and LogCall drops the
// line); a test program links a record it reads (sim_test_controls.h).
bool CallsLogged();
void LogCall(std::string line);

} // namespace sim
