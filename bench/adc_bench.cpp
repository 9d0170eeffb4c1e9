// Recording throughput of the acquisition engine: sixteen simulated KMX61
// modules at their highest rate (117187 frames/s, 4 channels of doubles)
// record four seconds each (240 MB) into data files on one disk.
//
// BM_RecordSixteenModules: the simulated clock moves on by 0.1 s each time
// the engine has taken every module's words, so the engine receives blocks
// of the size it receives in the program (about 375 KB a module) but never
// waits for the modules: the figure is what the engine and the disk sustain.
// The simulated library has made every word of the run on its own thread
// before the run's clock starts (untimed), so the engine only receives
// finished words, as a module's link delivers them.
// Its limit is the best the disk does with the same bytes, measured in the
// same run, the higher of two ways of writing them: one buffered write of
// all of them into one file, in blocks of the same size, and one fdatasync;
// and sixteen writers at once, each writing its own write-through file in
// blocks of the same size, as the engine's data files are written. A shared
// disk's speed drifts: the recording and the two limits take turns, in a
// changing order, for several rounds. Printed: the medians of each, and
// ratio=, the recording's median to the higher of the limits' medians (aim
// >= 0.9), and the CPU time per sample of the acquisition thread and, apart,
// of the devices' readers (the threads that make the reads) together.
//
// BM_RecordSixteenModulesInRealTime: the same modules on the real clock with
// the program's default ProcessorLoad (sleeps of 1 ms), as in the program;
// printed: the acquisition thread's busy time as a share of the recording's
// duration (aim <= 0.5). Busy is running or waiting for the disk inside a
// write: the thread's state is sampled every few tenths of a millisecond
// (running "R" or in uninterruptible disk wait "D" count; its sleeps "S" do
// not), less the time it was ready to run while the shared machine's other
// work had the processors (the scheduler's run-queue wait of the thread,
// /proc/self/task/<tid>/schedstat), which is printed apart. Its CPU time as
// a share is printed beside it, and the readers' CPU time.
//
// Every recording is then read back and checked sample by sample against
// the simulated signal: speed must never cost a sample. Every module must
// have recorded its whole plan, and its file must hold exactly those
// samples, no more.
//
// The files go to $VELMORA_BENCH_DIR, else to the current directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "drivers/kmx61.h"
#include "kmx_sim_control.h"
#include "platform/os/files.h"
#include "platform/os/threads.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kModules = 16;
constexpr std::uint64_t kPaceStepNs = 100'000'000; // 0.1 s of words a module per block
constexpr double kSeconds = 4.0;
constexpr int kRounds = 7;
// Words each module's stream has made before a paced run starts: its whole
// recording (4.2 s of 4-channel frames at 117187 Hz is 1968750 words), so
// the acquisition thread only receives finished words, as from a real link.
constexpr std::uint64_t kPacedWordsAhead = 1u << 21;
constexpr auto kMakeAheadTimeout = std::chrono::seconds(60);

std::atomic<std::uint64_t> g_blocks{0};
// The acquisition thread's kernel id and handle, taken from the feed hook
// that runs on it.
std::atomic<pid_t> g_acquisition_tid{0};
std::atomic<os::ThreadId> g_acquisition_thread{};
void NoteTheAcquisitionThread()
{
    if (g_acquisition_tid.load() != 0) return;
    g_acquisition_thread = os::CurrentThread();
    g_acquisition_tid = gettid();
}
void CountBlock(int, const void*, std::uint32_t)
{
    NoteTheAcquisitionThread();
    ++g_blocks;
}

// Paced runs: once the engine has served a block of every module, the
// simulated clock moves on by a step, on the acquisition thread itself, so
// the engine never waits for the modules and every block is of the size
// that a step's words make.
std::atomic<std::uint64_t> g_paced_until_ns{0};
std::uint64_t g_clock_ns = 0;
void CountBlockAndPace(int, const void*, std::uint32_t)
{
    NoteTheAcquisitionThread();
    if (++g_blocks % kModules == 0 && g_clock_ns < g_paced_until_ns.load()) {
        sim::AdvanceClockNs(kPaceStepNs);
        g_clock_ns += kPaceStepNs;
    }
}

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
        if (CatalogueOf(d).type_code != TypeCodeKmx61) continue;
        // The 10 V range holds the whole simulated signal, so each value can
        // be checked against it without clipping.
        for (int c = 0; c < 4; ++c) {
            d.chan_on[c] = 1;
            d.range[c] = 1;
        }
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

// The program's buffers and the sixteen modules, once for both benchmarks.
bool Prepared()
{
    static const bool ok = VarInit("") == VarInitOk && SetUpModules();
    return ok;
}

struct RunFigures {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t samples = 0;
    std::uint64_t thread_cpu_ns = 0;
    std::uint64_t readers_cpu_ns = 0; // the devices' readers', together
    std::uint64_t blocks = 0;
    std::uint64_t state_samples = 0; // looks at the thread's state
    std::uint64_t running_samples = 0; // of which running or runnable ('R')
    std::uint64_t disk_samples = 0;    // of which in disk wait ('D')
    std::uint64_t run_queue_ns = 0;    // ready to run, waiting for a processor
    double Share(std::uint64_t n) const { return state_samples ? static_cast<double>(n) / static_cast<double>(state_samples) : 0.0; }
    double RunQueueShare() const { return seconds > 0 ? static_cast<double>(run_queue_ns) / 1e9 / seconds : 0.0; }
    double CpuShare() const { return seconds > 0 ? static_cast<double>(thread_cpu_ns) / 1e9 / seconds : 0.0; }
    // Running or waiting for the disk, without the waits for a processor.
    double BusyShare() const
    {
        if (state_samples == 0) return 1.0;
        return std::clamp(Share(running_samples + disk_samples) - RunQueueShare(), CpuShare(), 1.0);
    }
};

// The thread's time waiting in the scheduler's run queue so far, in ns.
std::uint64_t RunQueueWaitNs(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t on_cpu = 0, waiting = 0;
    in >> on_cpu >> waiting;
    return in ? waiting : 0;
}

// The CPU time so far of each of the run's device readers (the threads that
// make the devices' reads), by thread id: a thread's time can only be read
// while it runs, so the last look at each is kept.
void LookAtTheReaders(std::map<std::string, std::uint64_t>& cpu_ns)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "velmora-reader") continue;
        std::ifstream sched(task.path() / "schedstat");
        std::uint64_t on_cpu = 0;
        sched >> on_cpu;
        if (sched) cpu_ns[task.path().filename().string()] = on_cpu;
    }
}

std::uint64_t Sum(const std::map<std::string, std::uint64_t>& cpu_ns)
{
    std::uint64_t sum = 0;
    for (const auto& [tid, ns] : cpu_ns) sum += ns;
    return sum;
}

// The scheduler state letter of thread `tid` of this process ('R', 'S',
// 'D', ...); 0 when it cannot be read.
char ThreadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Reads every data file of the run back and compares each value with the
// simulated signal; returns the values that differ (or are missing).
std::uint64_t CheckRecordedSamples()
{
    std::uint64_t wrong = 0;
    int modules = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        std::ifstream in(Memory[r].dat_path, std::ios::binary);
        const std::uint32_t seed = sim::SerialSeed(d.serial);
        const auto nch = static_cast<std::uint64_t>(d.nch);
        std::vector<double> chunk(1 << 16);
        std::uint64_t k = 0;
        while (k < d.samples_inputed) {
            const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), d.samples_inputed - k);
            in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n * sizeof(double)));
            const auto got = static_cast<std::uint64_t>(in.gcount()) / sizeof(double);
            for (std::uint64_t i = 0; i < got; ++i, ++k) {
                const double want = sim::SignalValue(seed, d.kadr_chan[k % nch], k / nch, Kmx61Rates[0]);
                if (!(std::abs(chunk[i] - want) <= 2e-4)) ++wrong;
            }
            if (got < n) {
                wrong += d.samples_inputed - k;
                break;
            }
        }
        if (d.samples_inputed != d.samples_to_input) ++wrong;
        // ...and the plan is the run's length: a plan cut short would pass
        // the check above with samples missing.
        const double planned_frames = kSeconds * Kmx61Rates[0];
        if (static_cast<double>(d.samples_to_input / nch) < planned_frames - 16.0) ++wrong;
        // Nothing beyond the samples counted: a stray block would be data
        // the record does not describe.
        std::error_code ec;
        const std::uint64_t size = std::filesystem::file_size(Memory[r].dat_path, ec);
        const auto point_bytes = static_cast<std::uint64_t>(std::max(d.point_bytes, 1));
        const std::uint64_t want_size = d.samples_inputed * point_bytes;
        if (ec)
            wrong += d.samples_inputed;
        else if (size > want_size)
            wrong += (size - want_size + point_bytes - 1) / point_bytes;
        ++modules;
    }
    // A module left out of the run would have lost all its samples.
    if (modules != kModules) wrong += static_cast<std::uint64_t>(kModules - modules) * 1'000'000;
    return wrong;
}

RunFigures Record(const std::filesystem::path& dir, bool real_time, std::uint64_t& wrong_samples)
{
    RunFigures f;
    WriteEnable = 1;
    StopEvent = 0;
    ZapuskMode = 0;
    ProcessorLoad = real_time ? 0 : 1;
    sim::UseManualClock(!real_time);
    AdcCalls = AdcHooks{};
    AdcCalls.show_at_write = [] { return 0; };
    AdcCalls.feed_plugins = real_time ? CountBlock : CountBlockAndPace;
    g_blocks = 0;
    g_acquisition_tid = 0;
    g_clock_ns = 0;
    g_paced_until_ns = static_cast<std::uint64_t>((kSeconds + 0.2) * 1e9);
    kmxsim::SetWordsMadeAhead(real_time ? 0 : kPacedWordsAhead);
    std::string list;
    char text[4096] = {};
    if (OpenDatFilesForWriting(0, (dir / "rec").string().c_str(), text, sizeof text, list) != 0 ||
        InputPrepare(text, sizeof text, 1) != 0 || InputStart(text, sizeof text) != 0) {
        std::fprintf(stderr, "adc_bench: %s\n", text);
        return f;
    }
    if (!real_time) { // untimed: the library makes the whole run's words on its own thread
        const auto waited = Clock::now();
        while (kmxsim::FewestWordsMadeAhead() < kPacedWordsAhead && Clock::now() - waited < kMakeAheadTimeout)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto t0 = Clock::now();
    if (!real_time) {
        sim::AdvanceClockNs(kPaceStepNs); // the first step's words
        g_clock_ns = kPaceStepNs;
    }
    // The thread's CPU time can only be read while it runs: keep the last.
    // Its state is looked at in between, at uneven intervals so that the
    // looks do not fall into step with its own 1 ms sleeps.
    std::minstd_rand jitter(12345);
    std::uniform_int_distribution<int> pause_us(100, 400);
    auto next_cpu_read = Clock::now();
    std::map<std::string, std::uint64_t> readers_cpu_ns;
    while (complete.load() == 0) {
        if (Clock::now() >= next_cpu_read) {
            if (const pid_t tid = g_acquisition_tid.load()) {
                if (const auto ns = os::ThreadCpuTimeNs(g_acquisition_thread.load())) f.thread_cpu_ns = *ns;
                if (const std::uint64_t ns = RunQueueWaitNs(tid)) f.run_queue_ns = ns;
            }
            LookAtTheReaders(readers_cpu_ns);
            f.readers_cpu_ns = Sum(readers_cpu_ns);
            next_cpu_read = Clock::now() + std::chrono::milliseconds(1);
        }
        if (const pid_t tid = g_acquisition_tid.load()) {
            const char state = ThreadState(tid);
            if (state != 0) {
                ++f.state_samples;
                if (state == 'R') ++f.running_samples;
                if (state == 'D') ++f.disk_samples;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(jitter)));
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
    f.blocks = g_blocks.load();
    wrong_samples += CheckRecordedSamples();
    DeleteDatFiles();
    return f;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::filesystem::path LimitFile(const std::filesystem::path& dir, int i)
{
    return dir / ("limit" + std::to_string(i) + ".dat");
}

// The same bytes written into one file in blocks of `block` bytes, buffered,
// then one fdatasync: the disk's speed when no writer waits for it. 0 when
// a write failed.
double BufferedWriteAndSyncSeconds(const std::filesystem::path& dir, std::uint64_t bytes, std::uint64_t block)
{
    const std::vector<std::byte> data(static_cast<std::size_t>(block), std::byte{0x5a});
    os::OwnedFile file;
    if (os::CreateBuffered(LimitFile(dir, 0), file.Ref()) != 0) return 0;
    const auto t0 = Clock::now();
    bool ok = true;
    for (std::uint64_t done = 0; done < bytes && ok; done += block)
        ok = os::Write(file.Get(), {data.data(), static_cast<std::size_t>(std::min(block, bytes - done))}).Ok();
    ok = ok && os::SyncData(file.Get()) == 0;
    const double seconds = Seconds(t0);
    os::CloseFile(file.Ref());
    os::DeleteFile(LimitFile(dir, 0));
    return ok ? seconds : 0;
}

// The same bytes written by `files` writers at once, each into its own
// write-through file in blocks of `block` bytes: the disk's speed for
// writers that each wait for their writes. 0 when a write failed.
double ConcurrentWriteThroughSeconds(const std::filesystem::path& dir, std::uint64_t bytes, std::uint64_t block,
                                     int files)
{
    const std::vector<std::byte> data(static_cast<std::size_t>(block), std::byte{0x5a});
    std::vector<os::OwnedFile> handles(static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i)
        if (os::CreateAlways(LimitFile(dir, i), handles[static_cast<std::size_t>(i)].Ref()) != 0) return 0;
    const std::uint64_t share = bytes / static_cast<std::uint64_t>(files);
    std::atomic<bool> ok{true};
    const auto t0 = Clock::now();
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < files; ++i)
            writers.emplace_back([&, fd = handles[static_cast<std::size_t>(i)].Get()] {
                for (std::uint64_t done = 0; done < share; done += block)
                    if (!os::Write(fd, {data.data(), static_cast<std::size_t>(std::min(block, share - done))}).Ok())
                        ok = false;
            });
    }
    const double seconds = Seconds(t0);
    for (int i = 0; i < files; ++i) {
        os::CloseFile(handles[static_cast<std::size_t>(i)].Ref());
        os::DeleteFile(LimitFile(dir, i));
    }
    return ok ? seconds : 0;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_RecordSixteenModules(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("simulated modules could not be set up");
        return;
    }
    const auto dir = BenchDir();
    std::vector<double> recording_mbps, buffered_mbps, concurrent_mbps, cpu_ns_per_sample, readers_ns_per_sample;
    std::uint64_t wrong = 0, block = 0, bytes = 0;
    bool failed = false;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && !failed; ++round) {
            // The three take turns in an order that changes every round, so
            // that none always finds the disk as another left it; the first
            // round records first, so that the limits know the bytes.
            double record_s = 0, buffered_s = 0, concurrent_s = 0;
            for (int turn = 0; turn < 3; ++turn) {
                switch ((round + turn) % 3) {
                case 0: {
                    const RunFigures r = Record(dir, false, wrong);
                    record_s = r.seconds;
                    if (r.seconds <= 0) break;
                    bytes = r.bytes;
                    block = r.blocks ? std::max<std::uint64_t>(r.bytes / r.blocks, 4096) : 1 << 20;
                    cpu_ns_per_sample.push_back(r.samples ? static_cast<double>(r.thread_cpu_ns) / static_cast<double>(r.samples) : 0);
                    readers_ns_per_sample.push_back(r.samples ? static_cast<double>(r.readers_cpu_ns) / static_cast<double>(r.samples) : 0);
                    break;
                }
                case 1: buffered_s = BufferedWriteAndSyncSeconds(dir, bytes, block); break;
                default: concurrent_s = ConcurrentWriteThroughSeconds(dir, bytes, block, kModules); break;
                }
            }
            if (record_s <= 0 || buffered_s <= 0 || concurrent_s <= 0) {
                failed = true;
                break;
            }
            const double mb = static_cast<double>(bytes) / 1e6;
            recording_mbps.push_back(mb / record_s);
            buffered_mbps.push_back(mb / buffered_s);
            concurrent_mbps.push_back(mb / concurrent_s);
        }
        state.SetIterationTime(Median(recording_mbps) > 0 ? static_cast<double>(bytes) / 1e6 / Median(recording_mbps) : 0);
    }
    std::filesystem::remove_all(dir);
    if (failed || recording_mbps.empty()) {
        state.SkipWithError("the recording or a limit's writes failed");
        return;
    }
    const double ratio = Median(recording_mbps) / std::max(Median(buffered_mbps), Median(concurrent_mbps));
    state.counters["MB_per_s"] = Median(recording_mbps);
    state.counters["buffered_sync_MB_per_s"] = Median(buffered_mbps);
    state.counters["concurrent_write_through_MB_per_s"] = Median(concurrent_mbps);
    state.counters["ratio"] = ratio;
    state.counters["wrong_samples"] = static_cast<double>(wrong);
    std::printf("adc_bench: %llu bytes from %d modules in blocks of %llu bytes, %d rounds: recording %.1f MB/s; one "
                "buffered write + fdatasync %.1f MB/s; %d write-through writers at once %.1f MB/s (medians)\n",
                static_cast<unsigned long long>(bytes), kModules, static_cast<unsigned long long>(block),
                static_cast<int>(recording_mbps.size()), Median(recording_mbps), Median(buffered_mbps), kModules,
                Median(concurrent_mbps));
    std::printf("adc_bench: acquisition thread %.1f ns CPU per sample, the devices' readers %.1f; samples differing "
                "from the signal: %llu\n",
                Median(cpu_ns_per_sample), Median(readers_ns_per_sample), static_cast<unsigned long long>(wrong));
    // The engine writes each file through, as the second limit does: its
    // share of that limit is what its own work costs beside the disk's.
    std::printf("adc_bench: recording to one buffered write + fdatasync %.2f, to %d write-through writers %.2f\n",
                Median(recording_mbps) / Median(buffered_mbps), kModules,
                Median(recording_mbps) / Median(concurrent_mbps));
    std::printf("adc_bench: recording to the higher limit: ratio=%.2f (aim >= 0.9)\n", ratio);
}

void BM_RecordSixteenModulesInRealTime(benchmark::State& state)
{
    if (!Prepared()) {
        state.SkipWithError("simulated modules could not be set up");
        return;
    }
    const auto dir = BenchDir();
    RunFigures run;
    std::uint64_t wrong = 0;
    for (auto _ : state) {
        run = Record(dir, true, wrong);
        state.SetIterationTime(run.seconds);
    }
    std::filesystem::remove_all(dir);
    sim::UseManualClock(true);
    if (run.seconds <= 0) {
        state.SkipWithError("the recording failed");
        return;
    }
    const double cpu_share = run.CpuShare();
    const double busy = run.BusyShare();
    state.counters["busy_share"] = busy;
    state.counters["cpu_share"] = cpu_share;
    state.counters["wrong_samples"] = static_cast<double>(wrong);
    std::printf("adc_bench: real time, %d modules, %.1f s, %llu blocks: acquisition thread running or ready %.0f %%, "
                "waiting for the disk %.0f %% (%llu looks), ready but without a processor %.0f %%: busy share "
                "ratio=%.2f (aim <= 0.5); its CPU %.2f s, %.2f of the recording; the devices' readers' CPU %.2f s; "
                "samples differing from the signal: %llu\n",
                kModules, run.seconds, static_cast<unsigned long long>(run.blocks), run.Share(run.running_samples) * 100.0,
                run.Share(run.disk_samples) * 100.0, static_cast<unsigned long long>(run.state_samples),
                run.RunQueueShare() * 100.0, busy, run.thread_cpu_ns / 1e9, cpu_share, run.readers_cpu_ns / 1e9,
                static_cast<unsigned long long>(wrong));
}

BENCHMARK(BM_RecordSixteenModules)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSixteenModulesInRealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
