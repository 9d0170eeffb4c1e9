#include "sim/sim_core.h"

#include "sim/vector_clones.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace sim {
namespace {

std::mutex g_mutex;
std::vector<ScenarioLine> g_scenario;
bool g_loaded = false;
std::vector<std::string> g_scenario_errors;
std::string g_source = "built-in scenario";

// The default set: a crate server on this computer with two crates holding
// module types of every family, two boards of the board driver library, a
// high-speed PCI-Express board and a USB/Ethernet module. Each family library
// reads its own keywords; see its header for their arguments.
constexpr std::string_view kDefaultScenario = R"(# Velmora simulated hardware
crate_server 127.0.0.1 11111
# crate <address> <port> <serial> <crate type 1..7>; type 4 takes common starts
crate 127.0.0.1 11111 HUB0001 4
module HUB0001 1 KMX61 61001
module HUB0001 2 KMX7 7001
module HUB0001 3 KMX5 5001
module HUB0001 4 KMX3 3001
module HUB0001 5 KMX60 60001
module HUB0001 6 KMX62 62001
module HUB0001 7 KMX63 63001
module HUB0001 8 KMX40 40001
module HUB0001 9 KMX41 41001
module HUB0001 10 KMX42 42001
module HUB0001 11 KMX90 90001
module HUB0001 12 KMX82 82001
crate 127.0.0.1 11111 BOX0002 2
module BOX0002 1 KMX80 80001
module BOX0002 2 KMX81 81001
module BOX0002 3 KMX82 82002
module BOX0002 4 KMX61 61002
)";

std::filesystem::path ExecutableDirectory()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

std::string LoadScenarioText()
{
    std::filesystem::path path;
    if (const char* env = std::getenv("VELMORA_SIM_SCENARIO"); env && *env) path = env;
    else path = ExecutableDirectory() / "velmora_sim.txt";
    std::ifstream in(path);
    if (!in) {
        g_source = "built-in scenario";
        return std::string(kDefaultScenario);
    }
    g_source = path.string();
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void EnsureLoaded()
{
    if (!g_loaded) {
        g_scenario = ParseScenario(LoadScenarioText());
        g_loaded = true;
    }
}

std::uint64_t Mix(std::uint64_t x)
{
    // splitmix64 finaliser: good spread, cheap, deterministic.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

std::vector<ScenarioLine> ParseScenario(std::string_view text)
{
    std::vector<ScenarioLine> lines;
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::istringstream words(raw);
        ScenarioLine line;
        line.line = number;
        if (!(words >> line.keyword) || line.keyword[0] == '#') continue;
        for (std::string w; words >> w;) line.args.push_back(w);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view DefaultScenarioText() { return kDefaultScenario; }

std::string ScenarioSource()
{
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    return g_source;
}

void ReportScenarioError(const ScenarioLine& line, std::string_view reason)
{
    std::string text;
    {
        std::lock_guard lock(g_mutex);
        text = g_source + " line " + std::to_string(line.line) + ": " + std::string(reason);
        g_scenario_errors.push_back(text);
    }
    std::fprintf(stderr, "velmora simulated devices: %s\n", text.c_str());
}

std::vector<std::string> ScenarioErrors()
{
    std::lock_guard lock(g_mutex);
    return g_scenario_errors;
}

const std::vector<ScenarioLine>& Scenario()
{
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    return g_scenario;
}

std::vector<ScenarioLine> ScenarioLines(std::string_view keyword)
{
    std::lock_guard lock(g_mutex);
    EnsureLoaded();
    std::vector<ScenarioLine> out;
    for (const auto& l : g_scenario)
        if (l.keyword == keyword) out.push_back(l);
    return out;
}

void SetScenarioText(std::string_view text)
{
    std::lock_guard lock(g_mutex);
    g_scenario = ParseScenario(text.empty() ? kDefaultScenario : text);
    g_source = text.empty() ? "built-in scenario" : "scenario text";
    g_scenario_errors.clear();
    g_loaded = true;
}

namespace {

// A stable spread of a serial over `slots`. The added constant places the
// devices of the built-in set each on a frequency of its own, with the
// waveforms shared out evenly among them.
constexpr std::uint64_t kSerialSpread = 9350;
std::uint64_t SerialSlot(std::uint32_t serial, std::uint64_t prime, std::uint64_t slots)
{
    return (Mix(std::uint64_t(serial) * prime + kSerialSpread) >> 16) % slots;
}

constexpr int kFrequencySlots = 24;
constexpr double kLowestHz = 0.2, kFrequencyStepHz = 0.075;
constexpr double kSamplesPerPeriod = 20.0;

} // namespace

int SignalKind(std::uint32_t serial, int channel)
{
    return static_cast<int>((SerialSlot(serial, 104729, 4) + static_cast<std::uint64_t>(channel)) % 4);
}

double SignalFrequencyHz(std::uint32_t serial, int channel, double rate_hz)
{
    const std::uint64_t slot =
        (SerialSlot(serial, 7919, kFrequencySlots) + 5 * static_cast<std::uint64_t>(channel)) % kFrequencySlots;
    const double f = kLowestHz + kFrequencyStepHz * static_cast<double>(slot);
    return rate_hz > 0.0 ? std::min(f, rate_hz / kSamplesPerPeriod) : f;
}

// Every quantity of the set is made from these volts, at scales that put
// each module's signal inside its own range and all of them on a like share
// of one graph axis: the bridge modules' +-80 mV ranges set the measure.
double SignalAmplitudeV(int channel) { return 0.2 - 0.01 * (channel % 4); }

namespace {

// The top 53 bits of the hash, m, as m / 2^52 - 1 (exact): the low 52 bits
// of m as the fraction of a number in [1, 2), less 1 or 2 by its top bit.
// The same value as converting m to a double, in integer operations a
// vector unit without 64-bit conversions has.
inline double Noise(std::uint32_t serial, int channel, std::uint64_t index)
{
    const std::uint64_t h = Mix((std::uint64_t(serial) << 40) ^ (std::uint64_t(channel) << 32) ^ index);
    constexpr std::uint64_t kOne = 0x3FF0000000000000ull, kFraction = (1ull << 52) - 1;
    const double one_to_two = std::bit_cast<double>(kOne | ((h >> 11) & kFraction));
    return one_to_two - ((h >> 63) != 0 ? 1.0 : 2.0);
}

} // namespace

double SeededNoise(std::uint32_t serial, int channel, std::uint64_t index) { return Noise(serial, channel, index); }

namespace {

// Whole sample indexes are exact as doubles below this, and the fast phase
// reduction below is exact below half of it.
constexpr double kExactIndexes = 0x1p53;
constexpr double kFastPhaseLimit = 0x1p52;

// The phase in cycles, x minus its whole cycles, for 0 <= x < 2^52: exactly
// std::fmod(x, 1.0) (x minus its floor is exact), without a library call.
// Adding and taking away 2^52 rounds x to a whole number.
inline double FastPhase(double x)
{
    const double nearest = (x + kFastPhaseLimit) - kFastPhaseLimit;
    return x - (nearest > x ? nearest - 1.0 : nearest);
}

bool FastPhaseFits(double x) { return x >= 0.0 && x < kFastPhaseLimit; }

double Phase(double x) { return FastPhaseFits(x) ? FastPhase(x) : std::fmod(x, 1.0); }

// sin(2 pi t) for a phase t in [0, 1): folded onto a quarter wave, where the
// Taylor series to x^19 is within about 1e-16 of the sine. Cheaper than
// std::sin and free of branches, so a block of samples can be computed in
// vector registers.
inline double SineOfPhase(double t)
{
    double z = 0.5 - t;           // sin(2 pi t) = sin(2 pi (1/2 - t)), z in (-1/2, 1/2]
    z = std::min(z, 0.5 - z);     // above 1/4: sin(pi - u) = sin(u)
    z = std::max(z, -0.5 - z);    // below -1/4: sin(-pi - u) = sin(u)
    const double x = 2 * std::numbers::pi * z;
    const double x2 = x * x;
    double p = -1.0 / 121645100408832000.0;
    p = p * x2 + 1.0 / 355687428096000.0;
    p = p * x2 - 1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    p = p * x2 + 1.0;
    return x * p;
}

// The waveform of one channel; Value gives the sample at phase t, noise
// left out (it is added last, from the index).
struct Wave {
    int kind = 0; // SignalKind: 0 sine, 1 square, 2 ramp, 3 sine plus noise
    double a = 0, offset = 0;
    double step = 0; // cycles per sample

    Wave(std::uint32_t serial, int channel, double rate_hz)
        : kind(SignalKind(serial, channel)), a(SignalAmplitudeV(channel)), offset(0.0015 * (channel % 5)),
          step(SignalFrequencyHz(serial, channel, rate_hz) / (rate_hz <= 0 ? 1.0 : rate_hz))
    {
    }
    double Cycles(double index) const { return index * step; }
    double Sine(double t) const { return offset + a * SineOfPhase(t); }
    double Square(double t) const { return offset + (t < 0.5 ? a : -a); }
    double Ramp(double t) const { return offset + a * (2 * t - 1); }
};

constexpr double kNoiseV = 0.006;

} // namespace

double SignalValue(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    const Wave w(serial, channel, rate_hz);
    // Phase in cycles, reduced before the trigonometry so long recordings keep precision.
    const double t = Phase(w.Cycles(static_cast<double>(index)));
    switch (w.kind) {
    case 0: return w.Sine(t);
    case 1: return w.Square(t);
    case 2: return w.Ramp(t);
    default: return w.Sine(t) + kNoiseV * SeededNoise(serial, channel, index);
    }
}

namespace {

// Stretches of SignalValues where the index is exact as a double and the
// fast phase reduction applies to every sample: the same arithmetic as
// SignalValue, in loops the compiler vectorises (sim/vector_clones.h).

VELMORA_SIM_CLONES void FillSine(const Wave& w, double first, double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = w.Sine(FastPhase(w.Cycles(first + static_cast<double>(i))));
}

VELMORA_SIM_CLONES void FillSquare(const Wave& w, double first, double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = w.Square(FastPhase(w.Cycles(first + static_cast<double>(i))));
}

VELMORA_SIM_CLONES void FillRamp(const Wave& w, double first, double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = w.Ramp(FastPhase(w.Cycles(first + static_cast<double>(i))));
}

VELMORA_SIM_CLONES void AddNoise(std::uint32_t serial, int channel, std::uint64_t first, double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] += kNoiseV * Noise(serial, channel, first + static_cast<std::uint64_t>(i));
}

} // namespace

void SignalValues(std::uint32_t serial, int channel, std::uint64_t first, double rate_hz, std::span<double> out)
{
    const Wave w(serial, channel, rate_hz);
    // Below 2^31 samples per stretch so the loop counter converts cheaply.
    constexpr std::size_t kStretch = std::size_t{1} << 30;
    for (std::size_t done = 0; done < out.size(); done += kStretch) {
        const std::span<double> part = out.subspan(done, std::min(kStretch, out.size() - done));
        const std::uint64_t start = first + done, last = start + part.size() - 1;
        // The phase only grows or only shrinks with the index: checking both
        // ends covers the stretch.
        const bool fast = static_cast<double>(last) < kExactIndexes && last >= start &&
                          FastPhaseFits(w.Cycles(static_cast<double>(start))) &&
                          FastPhaseFits(w.Cycles(static_cast<double>(last)));
        if (!fast) {
            for (std::size_t i = 0; i < part.size(); ++i) part[i] = SignalValue(serial, channel, start + i, rate_hz);
            continue;
        }
        const double from = static_cast<double>(start);
        const int n = static_cast<int>(part.size());
        switch (w.kind) {
        case 0: FillSine(w, from, part.data(), n); break;
        case 1: FillSquare(w, from, part.data(), n); break;
        case 2: FillRamp(w, from, part.data(), n); break;
        default:
            FillSine(w, from, part.data(), n);
            AddNoise(serial, channel, start, part.data(), n);
        }
    }
}

namespace {

// Each quantity of the volts of one sample, for the sample and the block
// alike.
double QuantityOfVolts(Quantity quantity, int channel, double volts)
{
    switch (quantity) {
    case Quantity::CurrentMa: return volts;
    case Quantity::BridgeV: return 0.3 * volts;
    case Quantity::ResistanceOhm: return 100.0 + 20.0 * (channel % 8) + 5.0 * volts;
    default: return volts;
    }
}

} // namespace

double SignalQuantity(Quantity quantity, std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return QuantityOfVolts(quantity, channel, SignalValue(serial, channel, index, rate_hz));
}

void SignalQuantities(Quantity quantity, std::uint32_t serial, int channel, std::uint64_t first, double rate_hz,
                      std::span<double> out)
{
    SignalValues(serial, channel, first, rate_hz, out);
    if (quantity == Quantity::Volts || quantity == Quantity::CurrentMa) return;
    for (double& v : out) v = QuantityOfVolts(quantity, channel, v);
}

double SignalCurrentMa(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return SignalQuantity(Quantity::CurrentMa, serial, channel, index, rate_hz);
}

double SignalBridgeV(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return SignalQuantity(Quantity::BridgeV, serial, channel, index, rate_hz);
}

double SignalResistanceOhm(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return SignalQuantity(Quantity::ResistanceOhm, serial, channel, index, rate_hz);
}

namespace {

constexpr double kPulseSwing = 0.5; // of the middle rate, either way

// Pulse cycles since tick 0: the integral of the swinging rate.
double PulsePhase(std::uint32_t serial, int channel, double seconds)
{
    const double w = 2 * std::numbers::pi * SignalFrequencyHz(serial, channel, 0.0);
    return PulseMiddleHz(channel) * (seconds + kPulseSwing * (1.0 - std::cos(w * seconds)) / w);
}

} // namespace

// The slowest rate still leaves a pulse in every 10-ms measurement interval
// of a new KMX90 row, whose frequency readings are then exact.
double PulseMiddleHz(int channel) { return 240.0 * (1.0 + 0.1 * (channel % 8)); }

double PulseRateHz(std::uint32_t serial, int channel, double seconds)
{
    const double w = 2 * std::numbers::pi * SignalFrequencyHz(serial, channel, 0.0);
    return PulseMiddleHz(channel) * (1.0 + kPulseSwing * std::sin(w * seconds));
}

std::uint64_t PulseEdgesBefore(std::uint32_t serial, int channel, std::uint64_t tick, double clock_hz)
{
    if (tick == 0 || !(clock_hz > 0)) return 0;
    // Edge k lies where the phase is k: edges 0 .. ceil(phase) - 1 come first.
    return static_cast<std::uint64_t>(std::ceil(PulsePhase(serial, channel, static_cast<double>(tick) / clock_hz)));
}

std::uint64_t PulseLastEdgeTick(std::uint32_t serial, int channel, std::uint64_t tick, double clock_hz)
{
    const std::uint64_t edges = PulseEdgesBefore(serial, channel, tick, clock_hz);
    if (edges == 0) return 0;
    const double k = static_cast<double>(edges - 1);
    // Newton steps from `tick` back to where the phase is k; the phase rises
    // smoothly, so a few steps reach it to well within a tick.
    double t = static_cast<double>(tick) / clock_hz;
    for (int i = 0; i < 4; ++i) t -= (PulsePhase(serial, channel, t) - k) / PulseRateHz(serial, channel, t);
    const double at = std::floor(std::max(t, 0.0) * clock_hz + 1e-6);
    return std::min(static_cast<std::uint64_t>(at), tick - 1);
}

std::uint32_t SerialSeed(std::string_view serial)
{
    std::uint32_t value = 0;
    bool digits = !serial.empty() && serial.size() <= 9;
    for (char c : serial) {
        if (c < '0' || c > '9') { digits = false; break; }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits) return value;
    std::uint32_t h = 2166136261u; // FNV-1a
    for (char c : serial) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The program's pacing and call record; test programs interpose their own
// (sim_test_controls.cpp), which is why these stay outside any inlining.
bool ManualClock() { return false; }

std::uint64_t NowNs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool WaitForWords(std::uint64_t deadline_ns)
{
    if (NowNs() >= deadline_ns) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool CallsLogged() { return false; }

void LogCall(std::string) {}

} // namespace sim
