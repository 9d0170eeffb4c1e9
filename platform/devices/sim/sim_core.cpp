#include "sim/sim_core.h"

#include <atomic>
#include <chrono>
#include <cmath>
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
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manual_ns{0};

// The default set: a crate server on this computer with two crates holding
// module types of every family, two boards of the board driver library, a
// high-speed PCI-Express board and a USB/Ethernet module. Each family library
// reads its own keywords; see its header for their arguments.
constexpr std::string_view kDefaultScenario = R"(# Velmora simulated hardware
crate_server 127.0.0.1 11111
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
    if (!in) return std::string(kDefaultScenario);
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
    while (std::getline(in, raw)) {
        std::istringstream words(raw);
        ScenarioLine line;
        if (!(words >> line.keyword) || line.keyword[0] == '#') continue;
        for (std::string w; words >> w;) line.args.push_back(w);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view DefaultScenarioText() { return kDefaultScenario; }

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
    std::lock_guard lock(g_mutex);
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
