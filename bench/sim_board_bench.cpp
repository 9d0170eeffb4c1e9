// What the simulated U72B costs per second of its samples (5 million a
// second), through the library's own calls as the board driver makes them:
// start the stream, move the manual clock on a second, ask the write
// position, copy the second's samples out of the ring, and stop after a few
// seconds. Counted is the processor time of the whole process (every thread
// of the simulated library too) from the start to the stop. The library
// makes the samples ahead on its own thread: before each second the
// benchmark waits, idle, until it has, as the real clock gives it the time
// to in the program, and it prints the reading thread's own part (asking
// the position, copying the samples out) beside the whole.
//
// Its limit is the best the machine does with the same bytes, measured in
// the same run: the same pieces copied out of a ring of the same size into
// the same buffer, each piece written just before its copy, so that it is
// as fresh in the caches as a piece the simulation has just made. The
// simulation and the limit take turns for several rounds; printed are the
// medians per second of samples and ratio=, the simulation's median to the
// limit's (aim <= 3).
//
// Two configurations: the four channels of the board (one of each waveform:
// sine, square, ramp, sine with noise) at 1.25 million frames a second; and
// the board as the default set records it, the block the program's own
// hardware search and preparation hand the library for the built-in U72B
// (one channel at 5 million frames a second).
//
// Every sample of a first, untimed stream of each configuration is checked
// against the signal function: speed must never cost a sample.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/sim_codes.h"
#include "board/wvorax.h"
#include "board/wvorax_sim_control.h"
#include "drivers/kmx.h"
#include "drivers/vorax.h"
#include "engine/adc.h"
#include "engine/hardware_search.h"
#include "shared/file_new_vars.h"
#include "shared/hardware.h"
#include "shared/hardware_search_list.h"
#include "shared/main_state.h"
#include "shell/main_start.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"

namespace {

namespace vx = sim::vorax;

constexpr int kSlot = 0;         // the built-in set's U72B
constexpr int kSeconds = 3;      // of samples, per round
constexpr int kRounds = 9;
constexpr std::uint64_t kSecondNs = 1'000'000'000;
constexpr std::uint32_t kSamplesPerSecond = 5'000'000;

std::uint64_t CpuNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t ProcessCpuNs() { return CpuNs(CLOCK_PROCESS_CPUTIME_ID); }
std::uint64_t ThreadCpuNs() { return CpuNs(CLOCK_THREAD_CPUTIME_ID); }

std::filesystem::path ProgramDirectory()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
}

// What the library is handed for a stream: the buffer asked for and the
// parameter block.
struct StreamSetup {
    std::string what;
    std::uint32_t buffer_samples = 0;
    BoardAdcParams block{};
};

// The last recorded call of `name` for the board.
vx::Call LastCall(const char* name)
{
    vx::Call found;
    for (const auto& c : vx::Calls())
        if (c.name == name && c.slot == kSlot) found = c;
    return found;
}

// The U72B of the built-in set as the program records it: the rows its
// hardware search makes, at their defaults, and the run the driver
// prepares for the board's row. False after a message on stderr.
bool DefaultSetStream(StreamSetup& out)
{
    vx::ClearCalls();
    const std::filesystem::path bin = ProgramDirectory();
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(bin); // the driver names BIOS files without a directory
    std::snprintf(VelmoraPath, sizeof VelmoraPath, "%s/", bin.c_str());
    InstallProgramCalls();
    HardwareSearchCalls = HardwareSearchHooks{}; // its reports are kept, not shown
    OpenVoraxDll();
    GetKmxActiveList();
    FindArdenicDevices();
    CreateDeviceTreeFromSerials();
    DeviceTreeInitHardware();
    // As a recording begins: the run planned, and each row fitted to the
    // rate its device makes.
    CheckDeviceTreeVars();
    char refused[512] = {};
    if (FitRatesOfRun(refused, sizeof refused) != 0) std::fprintf(stderr, "%s\n", refused);
    int row = -1;
    for (int r = 0; r < DevicesN; ++r)
        if (CatalogueOf(DevicesTree[r]).type_code == TypeCodeU72B && DevicesTree[r].opened) row = r;
    if (row >= 0) {
        VoraxPrepareVars(row);
        VoraxPrepareProc(row, 1);
    }
    const vx::Call buffer = LastCall("RequestBufferStream");
    const vx::Call block = LastCall("SetParametersStream");
    DeviceTreeCloseHardware();
    CloseVoraxDll();
    std::filesystem::current_path(old_cwd);
    if (row < 0 || block.record.empty() || buffer.args.empty()) {
        std::fprintf(stderr, "sim_board_bench: the program prepared no run of the built-in U72B\n");
        return false;
    }
    out.what = "the default set's U72B as the program records it";
    out.buffer_samples = static_cast<std::uint32_t>(std::stoul(buffer.args.substr(buffer.args.find('=') + 1)));
    out.block = block.block();
    return true;
}

// Every channel of the board, one of each waveform, in the default set's
// ring and at its sample rate: four conversions of 0.2 us a frame.
StreamSetup FourChannelStream(const StreamSetup& default_set)
{
    StreamSetup s = default_set;
    s.what = "the U72B's four channels";
    s.block.nch = 4;
    for (int c = 0; c < 4; ++c) s.block.chan[c] = c;
    s.block.adc_rate_khz = 5000.0;
    s.block.kadr_delay_ms = 0.0002;
    return s;
}

// The board of the built-in set, open with its BIOS and set up for a
// stream; the interface stays for every round.
struct Board {
    VoraxDll dll = -1;
    VoraxIfc ifc = nullptr;
    void* ring = nullptr;
    void* sync = nullptr;
    std::uint32_t ring_samples = 0;
    BoardAdcParams block{};
    double frame_hz = 0;

    bool Open()
    {
        dll = LoadAPIDLL("vorax.dll");
        std::int32_t error = 0;
        ifc = CallCreateInstance(&dll, kSlot, &error);
        return ifc && OpenVDevice(&ifc) == 0 && LoadBios(&ifc, (ProgramDirectory() / "u72m").c_str()) == VORAX_OK;
    }

    bool SetUp(const StreamSetup& s)
    {
        std::uint32_t size = s.buffer_samples;
        block = s.block;
        std::uint32_t words = size;
        if (RequestBufferStream(&ifc, &size, 1) != VORAX_OK ||
            FillDAQparameters(&ifc, &block, VORAX_BLOCK_KIND_EXTENDED) != VORAX_OK ||
            SetParametersStream(&ifc, &block, VORAX_BLOCK_KIND_EXTENDED, &words, &ring, &sync, 1) != VORAX_OK ||
            InitStartVDevice(&ifc) != VORAX_OK)
            return false;
        ring_samples = words;
        // The frame rate the board's 80 MHz clock makes of the block, as the
        // signal function takes it.
        constexpr double kClockHz = 80e6;
        const double conversion = std::round(kClockHz / (block.adc_rate_khz * 1e3));
        const double delay = std::max(std::round(block.kadr_delay_ms * 1e-3 * kClockHz), conversion);
        frame_hz = kClockHz / ((block.nch - 1) * conversion + delay);
        return true;
    }

    ~Board()
    {
        if (ifc) CloseVDevice(&ifc);
        if (dll != -1) FreeAPIDLL(&dll);
    }
};

// One copy out of the ring: where it starts in the ring and in the reader's
// buffer, and its length, in samples.
struct Piece {
    std::uint32_t from, to, samples;
};

// Samples out[0, n) that differ from the signal function, the first being
// sample `first` of the stream.
std::uint64_t WrongSamples(const Board& b, const std::vector<std::int16_t>& out, std::uint64_t first, std::size_t n)
{
    const std::uint32_t serial = sim::SerialNumberOf("5T012345");
    const auto nch = static_cast<std::uint64_t>(b.block.nch);
    std::uint64_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = first + i;
        const int channel = b.block.chan[k % nch] & 3;
        // Both blocks record on the widest range, 3 V.
        const double v = sim::SignalValue(serial, channel, k / nch, b.frame_hz);
        if (out[i] != sim::ConverterCode(v, 3.0, 8000, -8192, 8191)) ++wrong;
    }
    return wrong;
}

// Waits until the library's own thread has made the next second's samples
// ahead of the reader, as it has the time to in the program, where a second
// of samples takes a second. Waiting costs no processor time, and the looks
// are few.
void AwaitSamplesMadeAhead()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (vx::SamplesMadeAhead(kSlot) < kSamplesPerSecond && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A stream and what it cost: processor time of the whole process from its
// start to its end, and of the reading thread in its calls.
struct StreamCost {
    std::vector<Piece> pieces;
    std::uint64_t all_ns = 0, reader_ns = 0;
};

// A stream of kSeconds seconds: each second the position is asked and the
// new samples copied out into `out`, in one piece or two where the ring
// wraps; with `wrong`, each second's samples are checked and those that
// differ from the signal counted there. No pieces when a call failed.
StreamCost Stream(Board& b, std::vector<std::int16_t>& out, std::uint64_t* wrong = nullptr)
{
    StreamCost cost;
    const std::uint64_t start = ProcessCpuNs();
    if (StartVDevice(&b.ifc) != VORAX_OK) return {};
    std::uint32_t read = 0;
    std::uint64_t streamed = 0;
    for (int s = 0; s < kSeconds; ++s) {
        AwaitSamplesMadeAhead();
        sim::AdvanceClockNs(kSecondNs);
        const std::uint64_t reader_start = ThreadCpuNs();
        std::int32_t position = 0;
        if (GetSyncData(&b.ifc, b.sync, VORAX_SYNC_OFFSET, &position) != VORAX_OK) return {};
        const auto write = static_cast<std::uint32_t>(position);
        std::uint32_t done = 0;
        while (read != write) {
            const std::uint32_t end = write > read ? write : b.ring_samples;
            const Piece p{read, done, end - read};
            if (std::size_t{done} + p.samples > out.size()) return {};
            const auto* from = static_cast<const std::int16_t*>(b.ring) + p.from;
            if (GetDataFromBuffer(&b.ifc, from, out.data() + p.to, 2 * p.samples, 0) != VORAX_OK) return {};
            cost.pieces.push_back(p);
            done += p.samples;
            read = end == b.ring_samples ? 0 : end;
        }
        cost.reader_ns += ThreadCpuNs() - reader_start;
        if (wrong) *wrong += WrongSamples(b, out, streamed, done);
        streamed += done;
    }
    StopVDevice(&b.ifc);
    // What the library's thread was making when the stream stopped counts too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cost.all_ns = ProcessCpuNs() - start;
    return cost;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    double frame_hz = 0;
    std::uint32_t ring_samples = 0;
    double sim_ms = 0, reader_ms = 0, copy_ms = 0; // processor time per second of samples
    std::uint64_t wrong = 0;
    bool ok = false;
};

// The pieces of a stream copied out of a ring of the same size into the
// same buffer, each written just before: processor time in ns.
std::uint64_t CopyPieces(const std::vector<Piece>& pieces, std::vector<std::int16_t>& ring,
                         std::vector<std::int16_t>& out)
{
    std::uint64_t cpu = 0;
    std::int16_t fill = 1;
    for (const Piece& p : pieces) {
        std::fill_n(ring.data() + p.from, p.samples, fill++);
        const std::uint64_t t0 = ProcessCpuNs();
        std::memcpy(out.data() + p.to, ring.data() + p.from, 2 * std::size_t{p.samples});
        cpu += ProcessCpuNs() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    return cpu;
}

Figures Measure(const StreamSetup& setup)
{
    Figures f;
    Board b;
    if (!b.Open() || !b.SetUp(setup)) return f;
    f.frame_hz = b.frame_hz;
    f.ring_samples = b.ring_samples;
    std::vector<std::int16_t> out(2 * std::size_t{kSamplesPerSecond});
    std::vector<std::int16_t> ring(b.ring_samples);
    // An untimed stream first: the ring's pages are touched, and every
    // sample is checked.
    const StreamCost first = Stream(b, out, &f.wrong);
    if (first.pieces.empty()) return f;
    CopyPieces(first.pieces, ring, out);

    std::vector<double> sim_ms, reader_ms, copy_ms;
    const auto per_second_ms = [](std::uint64_t ns) { return static_cast<double>(ns) / 1e6 / kSeconds; };
    for (int round = 0; round < kRounds; ++round) {
        const StreamCost cost = Stream(b, out);
        if (cost.pieces.empty()) return f;
        sim_ms.push_back(per_second_ms(cost.all_ns));
        reader_ms.push_back(per_second_ms(cost.reader_ns));
        copy_ms.push_back(per_second_ms(CopyPieces(cost.pieces, ring, out)));
    }
    f.sim_ms = Median(sim_ms);
    f.reader_ms = Median(reader_ms);
    f.copy_ms = Median(copy_ms);
    f.ok = true;
    return f;
}

bool Prepared(StreamSetup& default_set)
{
    sim::SetScenarioText("");
    sim::UseManualClock(true);
    vx::Reset();
    return DefaultSetStream(default_set);
}

void Report(benchmark::State& state, const StreamSetup& setup, const Figures& f)
{
    if (!f.ok) {
        state.SkipWithError("the simulated board could not stream");
        return;
    }
    const double ratio = f.sim_ms / f.copy_ms;
    state.counters["sim_ms_per_s"] = f.sim_ms;
    state.counters["reader_ms_per_s"] = f.reader_ms;
    state.counters["copy_ms_per_s"] = f.copy_ms;
    state.counters["ratio"] = ratio;
    state.counters["wrong_samples"] = static_cast<double>(f.wrong);
    std::printf("sim_board_bench: %s (%d channel(s), %.0f frames/s, ring of %u samples): %d rounds of %d s, "
                "processor time per second of samples (medians): the whole simulation, every thread, with the copy "
                "out %.2f ms, of which the reading thread's calls (position, copy out) %.2f ms; the copy alone "
                "%.2f ms; samples differing from the signal: %llu\n",
                setup.what.c_str(), setup.block.nch, f.frame_hz, f.ring_samples, kRounds, kSeconds, f.sim_ms,
                f.reader_ms, f.copy_ms, static_cast<unsigned long long>(f.wrong));
    std::printf("sim_board_bench: %s: the reading thread to the copy %.2f; the whole simulation to the copy "
                "ratio=%.2f (aim <= 3)\n",
                setup.what.c_str(), f.reader_ms / f.copy_ms, ratio);
}

void BM_SimulatedU72BFourChannels(benchmark::State& state)
{
    StreamSetup default_set;
    if (!Prepared(default_set)) {
        state.SkipWithError("the default set could not be prepared");
        return;
    }
    const StreamSetup setup = FourChannelStream(default_set);
    Figures f;
    for (auto _ : state) {
        f = Measure(setup);
        state.SetIterationTime(f.sim_ms / 1e3);
    }
    Report(state, setup, f);
}

void BM_SimulatedU72BDefaultSet(benchmark::State& state)
{
    StreamSetup setup;
    if (!Prepared(setup)) {
        state.SkipWithError("the default set could not be prepared");
        return;
    }
    Figures f;
    for (auto _ : state) {
        f = Measure(setup);
        state.SetIterationTime(f.sim_ms / 1e3);
    }
    Report(state, setup, f);
}

BENCHMARK(BM_SimulatedU72BFourChannels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatedU72BDefaultSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
