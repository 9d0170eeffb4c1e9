// Cutting a block out of a 1 GiB record, and saving a block of almost the
// whole record as a new one, against the plain copy of the same bytes with
// `cp` followed by one fdatasync of the copy, measured side by side.
//
// The record is one device of 8 int16 channels at 1 MHz (16 bytes a frame,
// 64 Mi frames), written to $VELMORA_BENCH_DIR (else the current directory)
// and removed at the end. Each erase cuts 1 MiB out of the middle, so every
// round copies about the whole record. A shared disk's speed drifts: the
// program's rounds and the copies take turns and each side's best counts.
// Printed: seconds of each and `ratio=` program / copy (aim <= 1.15). An
// erase also replaces the record; the file system frees the old 1 GiB when
// its last descriptor closes, which the program leaves to a thread of its
// own (the bench waits for it, untimed, before the copy). The erase is also
// compared with cp + fdatasync + removing a 1 GiB file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "platform/os/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 8;
constexpr std::uint64_t kFrameBytes = kChannels * 2;
constexpr std::uint64_t kFrames = (1ULL << 30) / kFrameBytes;
constexpr std::uint64_t kCutFrames = (1ULL << 20) / kFrameBytes;
constexpr int kRounds = 3;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

fs::path BenchDir()
{
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    fs::path p = dir && *dir ? dir : fs::current_path();
    p /= "block_bench_data";
    fs::create_directories(p);
    return p;
}

bool WriteRecord(const fs::path& path)
{
    os::OwnedFile f;
    if (os::CreateBuffered(path, f.Ref()) != 0) return false;
    std::vector<std::byte> chunk(16 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::byte>(i * 7);
    for (std::uint64_t done = 0; done < kFrames * kFrameBytes; done += chunk.size())
        if (!os::Write(f.Get(), chunk).Ok()) return false;
    return os::SyncData(f.Get()) == 0;
}

void UseRecord(const fs::path& dat)
{
    DevicesN = 1;
    DeviceTreeStr& d = DevicesTree[0];
    d = DeviceTreeStr{};
    d.used = d.data_present = 1;
    d.type_index = 1;
    d.nch = d.nch_max = kChannels;
    d.point_bytes = 2;
    d.data_format = FormatInt16;
    d.kadr_rate = 1000.0f;
    d.kadr_period = 1.0;
    for (int c = 0; c < kChannels; ++c) d.chan_on[c] = 1;
    std::uint64_t size = 0;
    std::error_code ec;
    size = fs::file_size(dat, ec);
    d.kadrs_inputed = size / kFrameBytes;
    d.samples_inputed = d.kadrs_inputed * kChannels;
    os::CloseFile(Memory[0].dat_file);
    std::snprintf(Memory[0].dat_path, sizeof Memory[0].dat_path, "%s", dat.c_str());
    std::snprintf(d.dat_file_name, sizeof d.dat_file_name, "%s", (dat.parent_path() / dat.stem()).c_str());
    os::OpenForRead(dat, Memory[0].dat_file);
    SegmentsN = 0;
    AddOneSegment();
    SegmentsNew[0][0]->seg_length = static_cast<std::int64_t>(d.kadrs_inputed);
    CheckSegments();
    DataOn = 1;
    DiskOn = 1;
}

// `cp from to`, then one fdatasync of the copy: the plain way to move the bytes safely.
double CopyWithCp(const fs::path& from, const fs::path& to)
{
    const auto t0 = Clock::now();
    std::string a = "cp", b = from.string(), c = to.string();
    char* argv[] = {a.data(), b.data(), c.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    const int fd = ::open(to.c_str(), O_RDONLY);
    if (fd < 0) return -1.0;
    ::fdatasync(fd);
    ::close(fd);
    return Since(t0);
}

double EraseOnce()
{
    const std::uint64_t middle = DevicesTree[0].kadrs_inputed / 2;
    const auto t0 = Clock::now();
    std::vector<std::uint64_t> sf(MaxDevices, 0), ef(MaxDevices, 0);
    sf[0] = middle;
    ef[0] = middle + kCutFrames;
    if (CutRecordFrames(sf.data(), ef.data()) != 0 || WriteCutParFiles() != 0) return -1.0;
    return Since(t0);
}

double SaveOnce(const fs::path& base)
{
    const auto t0 = Clock::now();
    if (save_part_to_bin(0, DevicesTree[0].kadrs_inputed - 1, 0, base.string()) != 0) return -1.0;
    return Since(t0);
}

} // namespace

int main()
{
    const fs::path dir = BenchDir();
    const fs::path dat = dir / "rec.dat";
    if (!WriteRecord(dat)) {
        std::printf("cannot write the record in %s\n", dir.c_str());
        return 1;
    }
    UseRecord(dat);
    double erase = 1e9, save = 1e9, copy = 1e9, copy_and_remove = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double e = EraseOnce();
        os::WaitForBackgroundCloses(); // the replaced record is freed before the copy runs
        const double c = CopyWithCp(dat, dir / "copy.dat");
        const auto t0 = Clock::now();
        fs::remove(dir / "copy.dat");
        copy_and_remove = std::min(copy_and_remove, c + Since(t0));
        const double s = SaveOnce(dir / "saved");
        fs::remove(dir / "saved.dat");
        fs::remove(dir / "saved.par");
        if (e < 0 || c < 0 || s < 0) {
            std::printf("a round failed (erase %.3f, copy %.3f, save %.3f)\n", e, c, s);
            fs::remove_all(dir);
            return 1;
        }
        std::printf("round %d: erase %.3f s, save %.3f s, cp+fdatasync %.3f s\n", round + 1, e, s, c);
        erase = std::min(erase, e);
        save = std::min(save, s);
        copy = std::min(copy, c);
    }
    os::CloseFile(Memory[0].dat_file);
    fs::remove_all(dir);
    std::printf("save of a block: %.3f s, ratio to cp+fdatasync %.2f\n", save, save / copy);
    std::printf("erase against cp+fdatasync+rm of 1 GiB: %.3f s, %.2f times\n", copy_and_remove,
                erase / copy_and_remove);
    std::printf("erase of a block from a 1 GiB record: %.3f s, cp+fdatasync %.3f s, ratio=%.2f (aim <= 1.15)\n",
                erase, copy, erase / copy);
    return 0;
}
