// Recording throughput of the acquisition engine: sixteen simulated KMX61
// modules at their highest rate (117187 frames/s, 4 channels of doubles)
// record four seconds each (240 MB) into data files on one disk. The
// simulated clock is moved past the end at the start, so the modules never
// hold the engine back: the figure is what the engine and the disk sustain.
//
// Printed: the sustained MB/s, its ratio to a plain sequential write of the
// same number of bytes with the same durability (write-through, blocks of
// the engine's average size) measured in the same run, and the acquisition
// thread's CPU time per sample. The aim is a ratio of at least 0.8. The
// simulated modules synthesise and encode every sample on the acquisition
// thread (inside the family receive), so their cost is part of the figure.
// A shared disk's speed drifts: the recording and the sequential write take
// turns for a few rounds and each side's best round counts.
//
// The files go to $VELMORA_BENCH_DIR, else to the current directory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/adc.h"
#include "core/hardware.h"
#include "core/hardware_search.h"
#include "core/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "drivers/kmx61.h"
#include "kmx_sim_control.h"
#include "platform/os/files.h"
#include "platform/os/threads.h"
#include "sim/sim_core.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kModules = 16;
constexpr double kSeconds = 4.0;
constexpr int kRounds = 3;

std::atomic<std::uint64_t> g_blocks{0};
void CountBlock(int, const void*, std::uint32_t) { ++g_blocks; }

std::filesystem::path BenchDir()
{
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    std::filesystem::path p = dir && *dir ? dir : std::filesystem::current_path();
    p /= "adc_bench_data";
    std::filesystem::create_directories(p);
    return p;
}

std::string Scenario()
{
    std::string text = "crate_server 127.0.0.1 11111\n"
                       "crate 127.0.0.1 11111 BOX0101 2\n"
                       "crate 127.0.0.1 11111 BOX0102 2\n";
    for (int m = 0; m < kModules; ++m) {
        char line[96];
        std::snprintf(line, sizeof line, "module BOX010%d %d KMX61 %d\n", 1 + m / 8, 1 + m % 8, 61101 + m);
        text += line;
    }
    return text;
}

// Opens the sixteen modules at their highest rate; false when the set up fails.
bool SetUpModules()
{
    sim::SetScenarioText(Scenario());
    sim::UseManualClock(true);
    kmxsim::Reset();
    for (auto& server : KmxServerIp) server = CrateServerStr{};
    KmxServerIp[0].ip[0] = 127;
    KmxServerIp[0].ip[3] = 1;
    KmxServerIp[0].port = 11111;
    KmxServerIp[0].enabled = 1;
    GetKmxActiveList();
    FindArdenicDevices();
    CreateDeviceTreeFromSerials();
    DeviceTreeInitHardware();
    int modules = 0;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (CatalogueOf(d).type_code != 10015) continue;
        for (int c = 0; c < 4; ++c) d.chan_on[c] = 1;
        d.kadr_period = 1'000'000.0 / Kmx61Rates[0];
        std::snprintf(d.file_suffix, sizeof d.file_suffix, "_%s", d.serial);
        ++modules;
    }
    AdcSettingKadrsMode = 0;
    AdcSetting.input_time_ms = kSeconds * 1000.0;
    AdcSetting.ram_mode = 0;
    CheckDeviceTreeVars();
    return modules == kModules;
}

struct RunFigures {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t samples = 0;
    std::uint64_t thread_cpu_ns = 0;
};

RunFigures Record(const std::filesystem::path& dir)
{
    RunFigures f;
    WriteEnable = 1;
    StopEvent = 0;
    ZapuskMode = 0;
    ProcessorLoad = 1;
    AdcCalls = AdcHooks{};
    AdcCalls.show_at_write = [] { return 0; };
    AdcCalls.feed_plugins = CountBlock;
    std::string list;
    char text[4096] = {};
    if (OpenDatFilesForWriting(0, (dir / "rec").string().c_str(), text, sizeof text, list) != 0 ||
        InputPrepare(text, sizeof text, 1) != 0 || InputStart(text, sizeof text) != 0) {
        std::fprintf(stderr, "adc_bench: %s\n", text);
        return f;
    }
    const auto t0 = Clock::now();
    sim::AdvanceClockNs(static_cast<std::uint64_t>((kSeconds + 0.1) * 1e9));
    // The thread's CPU time can only be read while it runs: keep the last.
    while (complete.load() == 0) {
        if (const auto ns = os::ThreadCpuTimeNs(hThread.native_handle())) f.thread_cpu_ns = *ns;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    StopInput();
    CloseDatFiles();
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        f.samples += d.samples_inputed;
        f.bytes += d.samples_inputed * static_cast<std::uint64_t>(d.point_bytes);
    }
    DeleteDatFiles();
    return f;
}

// The same bytes written sequentially to one write-through file.
double SequentialSeconds(const std::filesystem::path& dir, std::uint64_t bytes, std::uint64_t block)
{
    std::vector<std::byte> data(static_cast<std::size_t>(block), std::byte{0x5a});
    os::FileHandle file = os::InvalidFile;
    const auto path = dir / "sequential.dat";
    if (os::CreateAlways(path, file) != 0) return 0;
    const auto t0 = Clock::now();
    for (std::uint64_t done = 0; done < bytes; done += block) {
        const std::size_t n = static_cast<std::size_t>(std::min(block, bytes - done));
        if (!os::Write(file, {data.data(), n}).Ok()) break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    os::CloseFile(file);
    os::DeleteFile(path);
    return seconds;
}

void BM_RecordSixteenModules(benchmark::State& state)
{
    if (VarInit("") != VarInitOk || !SetUpModules()) {
        state.SkipWithError("simulated modules could not be set up");
        return;
    }
    const auto dir = BenchDir();
    RunFigures run;
    double sequential = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            g_blocks = 0;
            const RunFigures r = Record(dir);
            if (r.seconds <= 0) break;
            const std::uint64_t blocks = g_blocks.load();
            const std::uint64_t block = blocks ? std::max<std::uint64_t>(r.bytes / blocks, 4096) : 1 << 20;
            const double s = SequentialSeconds(dir, r.bytes, block);
            if (run.seconds <= 0 || r.seconds < run.seconds) run = r;
            if (s > 0 && (sequential <= 0 || s < sequential)) sequential = s;
        }
        state.SetIterationTime(run.seconds);
    }
    std::filesystem::remove_all(dir);
    if (run.seconds <= 0 || sequential <= 0) {
        state.SkipWithError("the recording failed");
        return;
    }
    const double mbps = static_cast<double>(run.bytes) / 1e6 / run.seconds;
    const double sequential_mbps = static_cast<double>(run.bytes) / 1e6 / sequential;
    const double cpu_ns_per_sample = run.samples ? static_cast<double>(run.thread_cpu_ns) / static_cast<double>(run.samples) : 0;
    state.counters["MB_per_s"] = mbps;
    state.counters["sequential_MB_per_s"] = sequential_mbps;
    state.counters["ratio"] = mbps / sequential_mbps;
    state.counters["cpu_ns_per_sample"] = cpu_ns_per_sample;
    std::printf("adc_bench: %llu bytes from %d modules: %.1f MB/s, sequential write-through %.1f MB/s, "
                "ratio %.2f (aim >= 0.8), acquisition thread %.1f ns CPU per sample\n",
                static_cast<unsigned long long>(run.bytes), kModules, mbps, sequential_mbps, mbps / sequential_mbps,
                cpu_ns_per_sample);
}

BENCHMARK(BM_RecordSixteenModules)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
