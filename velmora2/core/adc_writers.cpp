// Writers of the data files: while a run records to data files, writer
// threads write the blocks the acquisition thread hands over, so that the
// disk takes the writes of all files at once and the acquisition thread
// goes on taking the next blocks meanwhile. Every file has one writer
// (several files share one only beyond MaxWriters files), which writes its
// blocks in order; the blocks of a file that wait while the one before them
// is written go to the disk together in the next write. A block's samples
// count as stored (samples_inputed, the segment length, WritedAllPoints)
// only once the write-through write that holds them has returned, so a
// parameter file rewritten during the run never claims samples that are
// not on the disk.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "core/adc.h"
#include "core/hardware.h"
#include "core/var.h"

RowArray<std::uint64_t> SamplesHandedArray{};

namespace {

// A writer per file: a write-through write waits for the disk, and a disk
// takes the writes of many files at once far faster than one after the
// other. Beyond this many files, files share a writer in turn.
constexpr int MaxWriters = 32;
// Blocks handed over and not yet written, at most this many a writer ...
constexpr int BlocksPerWriter = 4;
// ... and at most this many bytes in all (one block always goes).
constexpr std::uint64_t MaxBytesInFlight = 64ull << 20;
// Buffers of written blocks kept for the next ones up to this many bytes.
constexpr std::uint64_t MaxBytesKept = 32ull << 20;
// Waiting blocks of one file written together, at most this many bytes.
constexpr std::uint64_t MaxBytesPerWrite = 16ull << 20;

struct PendingBlock {
    int row = 0;
    int file = -1;
    std::int32_t bytes_per_sample = 0;
    std::int32_t nch = 1;
    std::uint32_t count = 0;
    std::vector<std::byte> data;
};

struct DataFileWriters {
    std::mutex lock;
    std::array<std::condition_variable, MaxWriters> work{}; // a writer's queue has a block, or the end
    std::condition_variable returned;                       // a buffer came back
    std::array<std::deque<PendingBlock>, MaxWriters> queue{};
    std::vector<std::vector<std::byte>> spare;
    std::uint64_t spare_bytes = 0;
    int blocks_out = 0; // handed over, not yet written
    std::uint64_t bytes_out = 0;
    bool ending = false;
    RowArray<bool> failed{}; // a write of the row's file failed: nothing more goes to it
    RowArray<std::int64_t> samples_out{}; // the row's samples handed over, not yet written and counted
    RowArray<int> writer_of{}; // the writer of the row's file, -1 none
    int writers = 0;
    std::array<os::Thread, MaxWriters> threads{};
};

DataFileWriters g_writers;

void CountStoredSamples(int row, std::uint32_t samples)
{
    AddSamplesInputed(DevicesTree[row], samples);
    current_segment_lengthArray[row] += samples;
    WritedAllPoints += samples;
}

// Counts what the write stored of each block of a file and gives the
// buffers back. Counted under the lock together with the samples still out,
// so that a reader of both never sees a block twice or not at all.
void CountAndGiveBack(std::span<PendingBlock> blocks, std::uint64_t written)
{
    {
        const std::scoped_lock hold(g_writers.lock);
        for (PendingBlock& block : blocks) {
            const auto stored = static_cast<std::uint32_t>(std::min<std::uint64_t>(written, block.count));
            written -= stored;
            const auto row = static_cast<std::size_t>(block.row);
            if (stored != block.count) g_writers.failed[row] = true;
            if (stored > 0) CountStoredSamples(block.row, stored);
            g_writers.samples_out[row] -= block.count;
            --g_writers.blocks_out;
            g_writers.bytes_out -= block.data.size();
            if (g_writers.spare_bytes + block.data.capacity() <= MaxBytesKept) {
                g_writers.spare_bytes += block.data.capacity();
                g_writers.spare.push_back(std::move(block.data));
            }
        }
    }
    g_writers.returned.notify_all();
}

// Takes the first block of the writer's queue and the blocks of the same
// file right behind it. Called with the lock held.
void TakeBlocksOfOneFile(std::deque<PendingBlock>& queue, std::vector<PendingBlock>& taken)
{
    std::uint64_t bytes = 0;
    do {
        bytes += queue.front().data.size();
        taken.push_back(std::move(queue.front()));
        queue.pop_front();
    } while (!queue.empty() && queue.front().row == taken.front().row &&
             bytes + queue.front().data.size() <= MaxBytesPerWrite);
}

void WriterLoop(int w)
{
    std::vector<PendingBlock> taken;
    std::vector<std::span<const std::byte>> pieces;
    for (;;) {
        taken.clear();
        bool failed_before = false;
        {
            std::unique_lock hold(g_writers.lock);
            g_writers.work[static_cast<std::size_t>(w)].wait(
                hold, [&] { return g_writers.ending || !g_writers.queue[static_cast<std::size_t>(w)].empty(); });
            auto& queue = g_writers.queue[static_cast<std::size_t>(w)];
            if (queue.empty()) return;
            TakeBlocksOfOneFile(queue, taken);
            failed_before = g_writers.failed[static_cast<std::size_t>(taken.front().row)];
        }
        pieces.clear();
        for (const PendingBlock& block : taken) pieces.emplace_back(block.data);
        const PendingBlock& first = taken.front();
        // After a failed write the file ends on its last whole frame; a
        // later block would leave a gap in it.
        const std::uint64_t written =
            failed_before ? 0 : WriteBlocksToFile(first.file, pieces, first.bytes_per_sample, first.nch);
        CountAndGiveBack(taken, written);
    }
}

} // namespace

void StartDataFileWriters()
{
    StopDataFileWriters();
    for (int r = 0; r < DevicesN; ++r) SamplesHandedArray[r] = SamplesInputed(DevicesTree[r]);
    // Writing periods wait for the user-interface thread to switch files,
    // and a memory record has no file: both store on the thread itself.
    if (ZapuskMode == 3 || AdcSetting.ram_mode) return;
    g_writers.writer_of.fill(-1);
    const auto files = static_cast<int>(std::count_if(DevicesTree, DevicesTree + DevicesN, WritesDataFile));
    if (files == 0) return;
    const int writers = std::min(files, MaxWriters);
    int k = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (WritesDataFile(DevicesTree[r])) g_writers.writer_of[r] = k++ % writers;
    {
        const std::scoped_lock hold(g_writers.lock);
        g_writers.ending = false;
        g_writers.failed.fill(false);
        g_writers.samples_out.fill(0);
        g_writers.blocks_out = 0;
        g_writers.bytes_out = 0;
    }
    int started = 0;
    try {
        for (; started < writers; ++started)
            g_writers.threads[static_cast<std::size_t>(started)] =
                os::StartThread("velmora-write", [w = started] { WriterLoop(w); });
    } catch (const std::system_error&) {
        // The system has no thread to spare: the writers that started take
        // every file, and without any the thread writes the files itself.
        // Nothing has been handed over yet, so the files can change hands.
        k = 0;
        for (int r = 0; r < DevicesN; ++r)
            if (g_writers.writer_of[r] >= 0) g_writers.writer_of[r] = started > 0 ? k++ % started : -1;
    }
    g_writers.writers = started;
}

void WaitForDataFileWriters()
{
    if (g_writers.writers == 0) return;
    std::unique_lock hold(g_writers.lock);
    g_writers.returned.wait(hold, [] { return g_writers.blocks_out == 0; });
}

void StopDataFileWriters()
{
    if (g_writers.writers == 0) return;
    {
        const std::scoped_lock hold(g_writers.lock);
        g_writers.ending = true;
    }
    for (auto& work : g_writers.work) work.notify_all();
    // Each writer empties its queue before it ends.
    for (auto& thread : g_writers.threads)
        if (thread.joinable()) thread.join();
    g_writers.writers = 0;
    g_writers.spare.clear();
    g_writers.spare_bytes = 0;
}

std::uint32_t StoreBlockOfRow(int row, const void* samples, std::int32_t bytes_per_sample, std::uint32_t count)
{
    if (bytes_per_sample <= 0 || count == 0) return 0;
    const int w = g_writers.writer_of[row];
    if (g_writers.writers == 0 || w < 0) {
        const std::uint32_t stored = Lwrite(samples, bytes_per_sample, count, Memory[row].dat_file, row);
        CountStoredSamples(row, stored);
        SamplesHandedArray[row] += stored;
        return stored;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bytes_per_sample);
    std::vector<std::byte> buffer;
    {
        // A writer behind: wait for a buffer rather than lose the block.
        std::unique_lock hold(g_writers.lock);
        g_writers.returned.wait(hold, [&] {
            return g_writers.blocks_out == 0 || (g_writers.blocks_out < g_writers.writers * BlocksPerWriter &&
                                                 g_writers.bytes_out + bytes <= MaxBytesInFlight);
        });
        ++g_writers.blocks_out;
        g_writers.bytes_out += bytes;
        if (!g_writers.spare.empty()) {
            buffer = std::move(g_writers.spare.back());
            g_writers.spare.pop_back();
            g_writers.spare_bytes -= buffer.capacity();
        }
    }
    buffer.resize(static_cast<std::size_t>(bytes));
    std::memcpy(buffer.data(), samples, static_cast<std::size_t>(bytes));
    {
        const std::scoped_lock hold(g_writers.lock);
        g_writers.samples_out[static_cast<std::size_t>(row)] += count;
        g_writers.queue[static_cast<std::size_t>(w)].push_back(PendingBlock{
            row, Memory[row].dat_file, bytes_per_sample, std::max(DevicesTree[row].nch, 1), count, std::move(buffer)});
    }
    g_writers.work[static_cast<std::size_t>(w)].notify_one();
    SamplesHandedArray[row] += count;
    return count;
}

std::int64_t CurrentSegmentSamples(int row)
{
    const std::scoped_lock hold(g_writers.lock);
    return current_segment_lengthArray[row].load() + g_writers.samples_out[static_cast<std::size_t>(row)];
}
