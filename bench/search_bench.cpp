// Event search over a whole 1 GiB record (no event: every frame is looked
// at) against `cat record >/dev/null`, the time any reading of the file
// takes, measured side by side, for every sample format a record holds:
// raw int16 codes of a board (8 channels, 16 bytes a frame), int32 and float
// samples (4 channels, 16 bytes a frame) and the doubles of a crate module
// (4 channels, 32 bytes a frame). The search looks at channel 1.
//
// Each record is written to $VELMORA_BENCH_DIR (else the current directory)
// and removed at the end. The search and cat take turns for several rounds.
// Printed: per format the median seconds of each and `ratio=` search / cat
// (medians; aim <= 1.2), and the highest of those ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/search.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/channels.h"
#include "platform/os/files.h"
#include "platform/ui/ui_test_harness.h"
#include "record_files/file_samples.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kRecordBytes = 1ULL << 30;
constexpr int kRounds = 9;

struct Shape {
    const char* name;
    int channels;
    int format;
    int sample_bytes;
};
constexpr Shape kShapes[] = {
    {"board, 8 int16 channels", 8, FormatInt16, 2},
    {"4 int32 channels", 4, FormatInt32, 4},
    {"4 float channels", 4, FormatFloat, 4},
    {"crate module, 4 channels of doubles", 4, FormatDouble, 8},
};

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

fs::path BenchDir()
{
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    fs::path p = dir && *dir ? dir : fs::current_path();
    p /= "search_bench_data";
    fs::create_directories(p);
    return p;
}

// Samples in -1000 .. 1000: a threshold of 2000 is never reached.
template <typename T>
bool WriteSamples(const fs::path& path)
{
    os::OwnedFile f;
    if (os::CreateBuffered(path, f.Ref()) != 0) return false;
    std::vector<T> chunk((16 << 20) / sizeof(T));
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<T>(static_cast<int>(i % 2001) - 1000);
    for (std::uint64_t done = 0; done < kRecordBytes; done += chunk.size() * sizeof(T))
        if (!os::Write(f.Get(), std::as_bytes(std::span(chunk))).Ok()) return false;
    return os::SyncData(f.Get()) == 0;
}

bool WriteRecord(const fs::path& path, const Shape& shape)
{
    switch (shape.format) {
    case FormatInt16: return WriteSamples<std::int16_t>(path);
    case FormatInt32: return WriteSamples<std::int32_t>(path);
    case FormatFloat: return WriteSamples<float>(path);
    default: return WriteSamples<double>(path);
    }
}

void UseRecord(const fs::path& dat, const Shape& shape)
{
    DevicesN = 1;
    DeviceTreeStr& d = DevicesTree[0];
    d = DeviceTreeStr{};
    d.used = d.data_present = 1;
    d.type_index = 1;
    d.nch = d.nch_max = shape.channels;
    d.point_bytes = shape.sample_bytes;
    d.data_format = shape.format;
    d.kadr_rate = 1000.0f;
    d.kadr_period = 1.0;
    d.kadrs_inputed = kRecordBytes / static_cast<std::uint64_t>(shape.channels * shape.sample_bytes);
    d.samples_inputed = d.kadrs_inputed * static_cast<std::uint64_t>(shape.channels);
    for (int c = 0; c < shape.channels; ++c) {
        d.chan_on[c] = 1;
        d.chan_scale[c] = 1.0;
        d.chan_kadr_offset[c] = c;
    }
    OpenDatFile(0, dat.string(), 1);
    GraphChannels = GraphChannelsStr{};
    GraphChannels.graph_chan_n = 2;
    GraphChannels.graph_chan_device[1] = 0;
    GraphChannels.graph_chan_channel[1] = 1;
    SearchSetting = SearchSettingStr{};
    SearchSetting.search_channel = 1;
    SearchSetting.search_kind = 0;
    SearchSetting.search_threshold = 2000.0;
    SearchSetting.search_from_start = 1;
    DataOn = 1;
    DiskOn = 1;
}

double CatOnce(const fs::path& file)
{
    const auto t0 = Clock::now();
    std::string a = "cat", b = file.string();
    char* argv[] = {a.data(), b.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    return Since(t0);
}

double SearchOnce()
{
    uitest::AnswerMessage(); // "Event not found"
    const auto t0 = Clock::now();
    const int rc = SearchEventAtChannel(1);
    const double t = Since(t0);
    return rc == 1 ? t : -1.0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> search, cat;
    double Ratio() const { return Median(search) / Median(cat); }
};

// The search and cat in turns over one record; false when a round failed.
bool Measure(const fs::path& dir, const Shape& shape, Figures& f)
{
    const fs::path dat = dir / "rec.dat";
    if (!WriteRecord(dat, shape)) {
        std::printf("cannot write the record in %s\n", dir.c_str());
        return false;
    }
    UseRecord(dat, shape);
    CatOnce(dat); // both sides read from the page cache from here on
    for (int round = 0; round < kRounds; ++round) {
        // Who goes first changes every round.
        const double c1 = round % 2 ? CatOnce(dat) : 0;
        const double s = SearchOnce();
        const double c = round % 2 ? c1 : CatOnce(dat);
        if (s < 0 || c < 0) {
            std::printf("a round failed (search %.3f, cat %.3f)\n", s, c);
            return false;
        }
        f.search.push_back(s);
        f.cat.push_back(c);
    }
    os::CloseFile(Memory[0].dat_file);
    fs::remove(dat);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitUserInterface(argc, argv);
    uitest::StartScript();
    Language = 1;
    const fs::path dir = BenchDir();
    double worst = 0;
    bool ok = true;
    for (const Shape& shape : kShapes) {
        Figures f;
        ok = Measure(dir, shape, f);
        if (!ok) break;
        worst = std::max(worst, f.Ratio());
        std::printf("event search over a 1 GiB record (%s): %.3f s, cat %.3f s (medians of %d rounds), ratio=%.2f "
                    "(aim <= 1.2)\n",
                    shape.name, Median(f.search), Median(f.cat), kRounds, f.Ratio());
    }
    fs::remove_all(dir);
    uitest::StopScript();
    if (!ok) return 1;
    std::printf("search_bench: the highest of the formats' ratios: ratio=%.2f (aim <= 1.2)\n", worst);
    return 0;
}
