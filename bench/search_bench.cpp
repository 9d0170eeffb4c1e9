// Event search over a whole 1 GiB record (no event: every frame is looked
// at) against `cat record >/dev/null`, the time any reading of the file
// takes, measured side by side.
//
// The record is one crate module of 4 channels of doubles, as the fast
// modules deliver them (32 bytes a frame, 32 Mi frames), written to
// $VELMORA_BENCH_DIR (else the current directory) and removed at the end;
// the search looks at channel 1. A second run over a board's record of 8
// int16 channels (16 bytes a frame: twice the samples per byte, each to be
// converted) is printed for comparison. The search and cat
// take turns for a few rounds and each side's best counts. Printed: seconds
// of each and `ratio=` search / cat (aim <= 1.3).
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
#include "core/hardware.h"
#include "core/language.h"
#include "core/var.h"
#include "display/channels.h"
#include "platform/os/files.h"
#include "platform/ui/ui_test_harness.h"
#include "record_files/file_samples.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kRecordBytes = 1ULL << 30;
constexpr int kRounds = 5;

struct Shape {
    const char* name;
    int channels;
    int format;
    int sample_bytes;
};
constexpr Shape kModule{"crate module, 4 channels of doubles", 4, FormatDouble, 8};
constexpr Shape kBoard{"board, 8 int16 channels", 8, FormatInt16, 2};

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
    return shape.format == FormatDouble ? WriteSamples<double>(path) : WriteSamples<std::int16_t>(path);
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

struct Figures {
    double search = 1e9, cat = 1e9;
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
        const double s = SearchOnce();
        const double c = CatOnce(dat);
        if (s < 0 || c < 0) {
            std::printf("a round failed (search %.3f, cat %.3f)\n", s, c);
            return false;
        }
        std::printf("%s, round %d: search %.3f s, cat %.3f s\n", shape.name, round + 1, s, c);
        f.search = std::min(f.search, s);
        f.cat = std::min(f.cat, c);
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
    Figures module, board;
    const bool ok = Measure(dir, kModule, module) && Measure(dir, kBoard, board);
    fs::remove_all(dir);
    uitest::StopScript();
    if (!ok) return 1;
    std::printf("%s: search %.3f s, cat %.3f s, %.2f times\n", kBoard.name, board.search, board.cat,
                board.search / board.cat);
    std::printf("event search over a 1 GiB record (%s): %.3f s, cat %.3f s, ratio=%.2f (aim <= 1.3)\n", kModule.name,
                module.search, module.cat, module.search / module.cat);
    return 0;
}
