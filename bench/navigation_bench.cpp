// Navigation of a large record on file: a generated record of 16 devices of
// 4 channels (doubles at 100 kHz, 64 MiB each, 1 GiB in all) drawn in 8 graph
// windows on the offscreen platform, as velmora2 draws it: start-up's wiring,
// the main panel, the record loaded through its run list, the buttons the
// user presses. Measured, taking turns: steps of a screen to the right
// (aim <= 50 ms), each until its paints are done, as a ratio to one read of
// the file bytes the screen covers, timed in the same run (the record is in
// the page cache after it is written, so that read is the memory-speed
// limit of drawing from file); and the whole-file view, in milliseconds
// against its budget of 100 ms: it reads a thousand samples a channel
// spread over the whole record, not the record, so no read of the file is
// its measure. Medians of the rounds.
//
// The record goes to $VELMORA_BENCH_DIR, else the current directory, and is
// deleted at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/window.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "velmora_uir.h"
#include "bench_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 16;
constexpr int kChannels = 4;
constexpr int kWindows = 8;
constexpr double kRateKhz = 100.0;
constexpr std::uint64_t kFrames = (64ull << 20) / (kChannels * sizeof(double)); // 64 MiB a device
constexpr std::int64_t kTimePerDiv = 1'000'000;                               // 0.1 s in 0.1 us units
constexpr int kRounds = 9;
constexpr double kWholeFileBudgetMs = 100.0;
constexpr int kStepsPerRound = 4;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ramps of different slopes per channel and device: cheap to make, and every
// screen has something to draw.
void WriteDataFile(const fs::path& path, int device)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<double> chunk(1 << 16);
    for (std::uint64_t f = 0; f < kFrames;) {
        const std::uint64_t frames = std::min<std::uint64_t>(chunk.size() / kChannels, kFrames - f);
        for (std::uint64_t i = 0; i < frames; ++i)
            for (int c = 0; c < kChannels; ++c)
                chunk[i * kChannels + c] = device + static_cast<double>((f + i) % (1000 * (c + 1))) * 1e-3;
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(frames * kChannels * sizeof(double)));
        f += frames;
    }
}

// The parameter file of device `device`.
bool WriteParameterFile(const fs::path& path, int device)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "NAV%02d", device + 1);
    return bench::WriteDeviceParFile(path, serial, [device](DeviceTreeStr& d) {
        d.nch = kChannels;
        d.nch_max = 32;
        for (int c = 0; c < kChannels; ++c) {
            d.chan_on[c] = 1;
            d.kadr_chan[c] = c;
            d.chan_kadr_offset[c] = c;
            d.chan_window[c] = 1 + (device * kChannels + c) % kWindows;
            d.chan_color[c] = 0x00FF00 + 0x100000 * c;
        }
        d.kadr_period = 1000.0 / kRateKhz;
        d.kadr_rate = static_cast<float>(kRateKhz);
        d.kadrs_inputed = kFrames;
        d.data_format = 4;
        d.point_bytes = 8;
    });
}

fs::path WriteRecord(const fs::path& dir)
{
    std::vector<std::string> pars;
    for (int device = 0; device < kDevices; ++device) {
        const std::string base = "nav" + std::to_string(device + 1);
        WriteDataFile(dir / (base + ".dat"), device);
        if (!WriteParameterFile(dir / (base + ".par"), device)) return {};
        pars.push_back((dir / (base + ".par")).string());
    }
    const fs::path gfl = dir / "nav.gfl";
    return WriteGflFile(gfl.c_str(), pars) == 0 ? gfl : fs::path{};
}

// One read of the bytes of frames [first, first + frames) of every device.
double ReadSeconds(const fs::path& dir, std::uint64_t first, std::uint64_t frames)
{
    static std::vector<char> buffer(10'000'000);
    const auto t0 = Clock::now();
    for (int device = 0; device < kDevices; ++device) {
        const int fd = ::open((dir / ("nav" + std::to_string(device + 1) + ".dat")).c_str(), O_RDONLY);
        if (fd < 0) return 0;
        const std::uint64_t frame_bytes = kChannels * sizeof(double);
        std::uint64_t at = first * frame_bytes;
        const std::uint64_t end = (first + frames) * frame_bytes;
        while (at < end) {
            const ssize_t got = ::pread(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), end - at), static_cast<off_t>(at));
            if (got <= 0) break;
            at += static_cast<std::uint64_t>(got);
        }
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A button press as the user's, until the graphs have painted.
double PressMs(int control)
{
    const auto t0 = Clock::now();
    uitest::PressButton(panelHandle, control);
    ProcessDrawEvents();
    return Ms(Clock::now() - t0);
}

double Mean(const std::vector<double>& v)
{
    double sum = 0;
    for (const double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const fs::path dir = bench::BenchDir("navigation_bench_data");
    if (!bench::StartMainWindow("navigation_bench", dir)) return 2;
    WindowSetting.windows_n = kWindows;
    ChangeXScale(0, kTimePerDiv);

    const fs::path gfl = WriteRecord(dir);
    if (gfl.empty() || LoadGflFile(gfl.c_str(), 2) != 0 || NWindow != kWindows) {
        std::fprintf(stderr, "navigation_bench: the record could not be written or loaded (%d windows)\n", NWindow);
        fs::remove_all(dir);
        return 1;
    }
    ProcessDrawEvents();

    // Frames a screen shows at this scale, from the X axis of the first window.
    int mode = 0;
    double x_min = 0, x_max = 0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &x_min, &x_max);
    const auto screen_frames = static_cast<std::uint64_t>(std::llround((x_max - x_min) * kRateKhz * 1000.0));

    // A round: the user steps right a few screens, looks at the whole file,
    // and comes back to where the steps were; each measurement next to the
    // read it is compared with.
    std::vector<double> step_ms, whole_ms, step_read_ms;
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < kStepsPerRound; ++step) {
            step_ms.push_back(PressMs(MAINPANEL_SCREENRIGHT));
            GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &x_min, &x_max);
            const auto first = std::min(static_cast<std::uint64_t>(std::max(0.0, x_min * kRateKhz * 1000.0)), kFrames);
            step_read_ms.push_back(ReadSeconds(dir, first, std::min(screen_frames, kFrames - first)) * 1e3);
        }
        whole_ms.push_back(PressMs(MAINPANEL_FITFILE));
        ChangeXScale(static_cast<std::int64_t>(x_min * 1e7), kTimePerDiv);
        ProcessDrawEvents();
    }
    CloseLoadedFiles();
    fs::remove_all(dir);

    const double step = Median(step_ms), whole = Median(whole_ms), step_read = Median(step_read_ms);
    std::printf("navigation_bench: %d devices x %d channels, %.0f MiB, %d windows; a screen %llu frames a device\n",
                kDevices, kChannels, kDevices * kFrames * kChannels * 8.0 / (1 << 20), kWindows,
                static_cast<unsigned long long>(screen_frames));
    std::printf("step right: %.1f ms median (best %.1f, mean %.1f, worst %.1f), aim <= 50; one read of its bytes %.1f ms "
                "median; ratio=%.2f\n",
                step, *std::min_element(step_ms.begin(), step_ms.end()), Mean(step_ms),
                *std::max_element(step_ms.begin(), step_ms.end()), step_read, step / step_read);
    std::printf("whole file: %.1f ms median (best %.1f) against its budget of %.0f ms: ratio=%.2f (aim <= 1)\n", whole,
                *std::min_element(whole_ms.begin(), whole_ms.end()), kWholeFileBudgetMs, whole / kWholeFileBudgetMs);
    return 0;
}
