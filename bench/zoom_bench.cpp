// Memory of the zoom window over a large record: a generated record of one
// device of one int16 channel at 5 MHz, 100 M frames (20 s, 200 MB), drawn
// by velmora2's own wiring on the offscreen platform with the zoom beside
// its graph window. The user draws a zoom frame over the whole record with
// the mouse; the heap the program takes for it at its peak is compared with
// the peak of a frame whose frames just fill the zoom graph's pixel width
// (every frame drawn, almost two a pixel column), measured in the same run:
// the pixel budget. Printed:
// both peaks in bytes and `ratio=` whole record / pixel budget (aim <= 2:
// the zoom's memory does not grow with its frame).
//
// The record goes to $VELMORA_BENCH_DIR, else the current directory, and is
// deleted at the end.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/zoom.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "velmora_uir.h"
#include "bench_program.h"

// ---- The heap in use and its peak, counted by every C++ allocation ------------

namespace {
std::atomic<long long> HeapInUse{0}, HeapPeak{0};

void* Counted(void* p)
{
    if (p == nullptr) throw std::bad_alloc();
    const long long now = HeapInUse += static_cast<long long>(malloc_usable_size(p));
    long long peak = HeapPeak.load();
    while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Uncounted(void* p) noexcept
{
    if (p == nullptr) return;
    HeapInUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) { return Counted(std::malloc(std::max<std::size_t>(n, 1))); }
void* operator new[](std::size_t n) { return Counted(std::malloc(std::max<std::size_t>(n, 1))); }
void* operator new(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    return Counted(std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }

namespace {

namespace fs = std::filesystem;

constexpr double kRateKhz = 5000.0;
constexpr std::uint64_t kFrames = 100'000'000;

// A sawtooth with a lone spike: something in every pixel column.
void WriteDataFile(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::int16_t> chunk(1 << 20);
    for (std::uint64_t f = 0; f < kFrames;) {
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), kFrames - f);
        for (std::uint64_t i = 0; i < n; ++i)
            chunk[i] = static_cast<std::int16_t>(f + i == kFrames / 3 ? 30000 : static_cast<int>((f + i) % 2000) - 1000);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n * sizeof(std::int16_t)));
        f += n;
    }
}

bool WriteParameterFile(const fs::path& path)
{
    return bench::WriteDeviceParFile(path, "ZOOM01", [](DeviceTreeStr& d) {
        d.nch = 1;
        d.nch_max = 32;
        d.chan_on[0] = 1;
        d.kadr_chan[0] = 0;
        d.chan_kadr_offset[0] = 0;
        d.chan_window[0] = 1;
        d.chan_color[0] = 0x00FF00;
        d.kadr_period = 1000.0 / kRateKhz;
        d.kadr_rate = static_cast<float>(kRateKhz);
        d.kadrs_inputed = kFrames;
        d.data_format = 3; // int16
        d.point_bytes = 2;
    });
}

// The heap's peak above what was in use before, while the user draws a zoom
// frame over the graph window's whole view from top to bottom.
long long ZoomPeakBytes(double view_seconds)
{
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, VAL_MANUAL, 0.0, view_seconds);
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -32768.0, 32768.0);
    ProcessDrawEvents();
    const long long before = HeapInUse.load();
    HeapPeak = before;
    const auto at = [](double x, double y) { return uitest::GraphPointAt(GraphPanel, GraphHandle[0], x, y); };
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_RIGHT_CLICK, at(0.0, 0.0)); // no frame before
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_LEFT_CLICK, at(0.0, 32767.0));
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_MOUSE_POINTER_MOVE, at(view_seconds, -32767.0));
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_LEFT_CLICK_UP, at(view_seconds, -32767.0));
    ProcessDrawEvents();
    return HeapPeak.load() - before;
}

} // namespace

int main()
{
    const fs::path dir = bench::BenchDir("zoom_bench_data");
    if (!bench::StartMainWindow("zoom_bench", dir)) return 2;
    WindowSetting.windows_n = 1;
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindZoom;
    WindowSelector = 0;

    WriteDataFile(dir / "zoom.dat");
    const fs::path gfl = dir / "zoom.gfl";
    if (!WriteParameterFile(dir / "zoom.par") || WriteGflFile(gfl.c_str(), {(dir / "zoom.par").string()}) != 0 ||
        LoadGflFile(gfl.c_str(), 2) != 0 || GraphHandle[1] <= 0) {
        std::fprintf(stderr, "zoom_bench: the record could not be written or loaded\n");
        fs::remove_all(dir);
        return 1;
    }
    ProcessDrawEvents();
    int width = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[1], ATTR_PLOT_AREA_WIDTH, &width);
    const double record_seconds = static_cast<double>(kFrames) / (kRateKhz * 1000.0);
    // Just under two frames a pixel column: every frame is drawn.
    const double budget_seconds = 1.9 * width / (kRateKhz * 1000.0);

    // The first frame warms what stays (read pieces, fonts); then the two
    // frames take turns, and each side's lowest peak counts.
    ZoomPeakBytes(budget_seconds);
    long long budget = 1LL << 62, whole = 1LL << 62;
    for (int round = 0; round < 3; ++round) {
        budget = std::min(budget, ZoomPeakBytes(budget_seconds));
        whole = std::min(whole, ZoomPeakBytes(record_seconds));
    }
    const ZoomRectStr& frame = ZoomRect();
    const double framed_seconds = std::fabs(frame.corner_x - frame.anchor_x);
    CloseLoadedFiles();
    fs::remove_all(dir);

    std::printf("zoom_bench: %llu frames (%.0f MB) at %.0f kHz; zoom graph %d pixels wide\n",
                static_cast<unsigned long long>(kFrames), kFrames * 2.0 / 1e6, kRateKhz, width);
    std::printf("pixel budget (a frame of %.0f frames): %lld bytes at the peak\n", budget_seconds * kRateKhz * 1000.0,
                budget);
    std::printf("whole record (a frame of %.0f frames): %lld bytes at the peak, aim <= 2 x the budget; ratio=%.2f\n",
                framed_seconds * kRateKhz * 1000.0, whole,
                static_cast<double>(whole) / static_cast<double>(std::max(budget, 1LL)));
    return 0;
}
