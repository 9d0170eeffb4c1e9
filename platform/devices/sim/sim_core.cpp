#include "sim/sim_core.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace sim {
namespace {

std::mutex g_mutex;
std::vector<ScenarioLine> g_scenario;
bool g_loaded = false;
std::vector<std::string> g_log;
std::vector<std::string> g_scenario_errors;
std::string g_source = "built-in scenario";
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manual_ns{0};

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

double SignalFrequencyHz(std::uint32_t serial, int channel)
{
    return 5.0 * (1 + channel % 16) + static_cast<double>(serial % 7);
}

double SignalAmplitudeV(int channel) { return 1.0 + 0.5 * (channel % 4); }

double SeededNoise(std::uint32_t serial, int channel, std::uint64_t index)
{
    const std::uint64_t h = Mix((std::uint64_t(serial) << 40) ^ (std::uint64_t(channel) << 32) ^ index);
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double SignalValue(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    if (rate_hz <= 0) rate_hz = 1.0;
    const double f = SignalFrequencyHz(serial, channel);
    const double a = SignalAmplitudeV(channel);
    // Phase in cycles, reduced before the trigonometry so long recordings keep precision.
    const double cycles = std::fmod(static_cast<double>(index) * f / rate_hz, 1.0);
    const double offset = 0.01 * (channel % 5);
    switch (channel % 4) {
    case 0: return offset + a * std::sin(2 * std::numbers::pi * cycles);
    case 1: return offset + (cycles < 0.5 ? a : -a);
    case 2: return offset + a * (2 * cycles - 1);
    default:
        return offset + a * std::sin(2 * std::numbers::pi * cycles) + 0.05 * SeededNoise(serial, channel, index);
    }
}

double SignalCurrentMa(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return 12.0 + 3.0 * SignalValue(serial, channel, index, rate_hz);
}

double SignalBridgeMv(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return 2.0 * SignalValue(serial, channel, index, rate_hz);
}

double SignalResistanceOhm(std::uint32_t serial, int channel, std::uint64_t index, double rate_hz)
{
    return 100.0 + 20.0 * (channel % 8) + 5.0 * SignalValue(serial, channel, index, rate_hz);
}

std::uint32_t PulsePeriodTicks(std::uint32_t serial, int channel)
{
    return 50 + 25 * static_cast<std::uint32_t>(channel % 16) + serial % 11;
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

void UseManualClock(bool manual)
{
    g_manual_ns.store(0, std::memory_order_release);
    g_manual.store(manual, std::memory_order_release);
}

bool ManualClock() { return g_manual.load(std::memory_order_acquire); }

std::uint64_t NowNs()
{
    if (ManualClock()) return g_manual_ns.load(std::memory_order_acquire);
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

void AdvanceClockNs(std::uint64_t ns) { g_manual_ns.fetch_add(ns, std::memory_order_acq_rel); }

void LogCall(std::string line)
{
    // The program runs the simulation for hours: keep only the newest calls so
    // the log cannot grow without bound. Tests read far fewer than this.
    constexpr std::size_t kMaxLoggedCalls = 100000;
    std::lock_guard lock(g_mutex);
    if (g_log.size() >= kMaxLoggedCalls)
        g_log.erase(g_log.begin(), g_log.begin() + kMaxLoggedCalls / 2);
    g_log.push_back(std::move(line));
}

std::vector<std::string> CallLog()
{
    std::lock_guard lock(g_mutex);
    return g_log;
}

void ClearCallLog()
{
    std::lock_guard lock(g_mutex);
    g_log.clear();
}

} // namespace sim
