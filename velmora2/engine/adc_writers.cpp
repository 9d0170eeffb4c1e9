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
//
// A block is never copied on its way to the disk: the thread receives each
// block into a buffer of its own (data_ptr points at it), and a block that
// goes to a file goes to the writer in that buffer, which comes back once
// the write has returned. The thread receives the next block into another
// free buffer meanwhile.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "platform/os/resources.h"

RowArray<std::uint64_t> SamplesHandedArray{};

namespace {

// A writer per file: a write-through write waits for the disk, and a disk
// takes the writes of many files at once far faster than one after the
// other. Beyond this many files, files share a writer in turn.
constexpr int MaxWriters = 32;
// Blocks handed over and not yet written, at most this many a writer ...
constexpr int BlocksPerWriter = 4;
// ... and the next block is received only while fewer bytes than this are
// handed over and not yet written (or none at all).
constexpr std::uint64_t MaxBytesInFlight = 64ull << 20;
// Free receive buffers keep the memory of their last blocks for the next
// ones up to this many bytes in all; beyond it they give it back.
constexpr std::uint64_t MaxBytesKept = 32ull << 20;
// Waiting blocks of one file written together, at most this many bytes.
constexpr std::uint64_t MaxBytesPerWrite = 16ull << 20;

struct PendingBlock {
    int row = 0;
    int file = -1;
    std::int32_t bytes_per_sample = 0;
    std::int32_t nch = 1;
    std::uint32_t count = 0;
    int buffer = -1; // the receive buffer that holds the block
    std::uint64_t bytes = 0;
    bool release = false; // its buffer gives its memory back before it is free again
};

// The buffers the thread receives blocks into while writers run: each holds
// the largest block (the block buffer's size), in one reservation of which
// only the pages blocks were received into take memory.
struct ReceiveBuffers {
    // Shared with a read the thread was left to (SetAsideReadBuffer), which
    // may still receive into one of the buffers after the run has ended.
    std::shared_ptr<os::ReservedMemory> memory;
    std::uint64_t reservation = 0; // counts the reservations: a set-aside buffer's comes back only to its own
    std::size_t buffer_bytes = 0;
    std::vector<int> free; // the last one given back first: its pages are in memory
    std::vector<std::uint64_t> resident; // bytes of each buffer that take memory
    std::uint64_t free_resident = 0;     // of the free ones
    int held = -1; // the thread receives into it (data_ptr); -1 once handed over

    std::byte* Buffer(int b) const { return memory->Data() + static_cast<std::size_t>(b) * buffer_bytes; }
};

struct DataFileWriters {
    std::mutex lock;
    std::array<std::condition_variable, MaxWriters> work{}; // a writer's queue has a block, or the end
    std::condition_variable returned;                       // a buffer came back
    std::array<std::deque<PendingBlock>, MaxWriters> queue{};
    ReceiveBuffers buffers;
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
// so that a reader of both never sees a block twice or not at all. A buffer
// whose memory goes beyond what free buffers keep gives it back first,
// outside the lock, before it is free again.
void CountAndGiveBack(std::span<PendingBlock> blocks, std::uint64_t written)
{
    ReceiveBuffers& buffers = g_writers.buffers;
    bool releasing = false;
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
            g_writers.bytes_out -= block.bytes;
            const std::uint64_t resident = buffers.resident[static_cast<std::size_t>(block.buffer)];
            block.release = buffers.free_resident + resident > MaxBytesKept;
            releasing = releasing || block.release;
            if (block.release) continue;
            buffers.free_resident += resident;
            buffers.free.push_back(block.buffer);
        }
    }
    if (releasing) {
        for (const PendingBlock& block : blocks)
            if (block.release) buffers.memory->Release(static_cast<std::size_t>(block.buffer) * buffers.buffer_bytes,
                                                      buffers.buffer_bytes);
        const std::scoped_lock hold(g_writers.lock);
        for (const PendingBlock& block : blocks) {
            if (!block.release) continue;
            buffers.resident[static_cast<std::size_t>(block.buffer)] = 0;
            buffers.free.push_back(block.buffer);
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
        bytes += queue.front().bytes;
        taken.push_back(queue.front());
        queue.pop_front();
    } while (!queue.empty() && queue.front().row == taken.front().row &&
             bytes + queue.front().bytes <= MaxBytesPerWrite);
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
        for (const PendingBlock& block : taken)
            pieces.emplace_back(g_writers.buffers.Buffer(block.buffer), static_cast<std::size_t>(block.bytes));
        const PendingBlock& first = taken.front();
        // After a failed write the file ends on its last whole frame; a
        // later block would leave a gap in it.
        const std::uint64_t written =
            failed_before ? 0 : WriteBlocksToFile(first.file, pieces, first.bytes_per_sample, first.nch);
        CountAndGiveBack(taken, written);
    }
}

} // namespace

namespace {

// Buffers for the blocks the writers may hold and the one the thread
// receives into; false when the system has no address space for them.
// Under the lock: a buffer set aside for a one-shot read left to its thread
// (adc_service.cpp) may be put back (PutBackSetAsideBuffer) at any moment.
bool ReserveReceiveBuffers(int writers)
{
    ReceiveBuffers& buffers = g_writers.buffers;
    const std::size_t page = os::PageBytes();
    const int count = writers * BlocksPerWriter + 1;
    const std::size_t buffer_bytes =
        (static_cast<std::size_t>(std::max(DataAdcTempBytesN, 1)) + page - 1) / page * page;
    auto memory = std::make_shared<os::ReservedMemory>(buffer_bytes * static_cast<std::size_t>(count));
    if (!memory->Data()) return false;
    const std::scoped_lock hold(g_writers.lock);
    buffers.buffer_bytes = buffer_bytes;
    buffers.memory = std::move(memory);
    ++buffers.reservation;
    buffers.resident.assign(static_cast<std::size_t>(count), 0);
    buffers.free.clear();
    for (int b = count - 1; b >= 1; --b) buffers.free.push_back(b);
    buffers.free_resident = 0;
    buffers.held = 0;
    data_ptr = reinterpret_cast<double*>(buffers.Buffer(0));
    return true;
}

// Under the lock, with the writers' count: a set-aside buffer is put back
// (PutBackSetAsideBuffer) whenever its read answers, and must see either the
// buffers of the run or none. The reservation itself goes with
// the last set-aside buffer that keeps it; the memory of every other buffer
// is given back now, so that a read that answers late, or never, keeps its
// own buffer alone.
void FreeReceiveBuffers()
{
    ReceiveBuffers& buffers = g_writers.buffers;
    data_ptr = reinterpret_cast<double*>(DataAdcTempPointer.get());
    std::shared_ptr<os::ReservedMemory> memory;
    std::vector<int> unused;
    std::size_t buffer_bytes = 0;
    {
        const std::scoped_lock hold(g_writers.lock);
        g_writers.writers = 0;
        buffer_bytes = buffers.buffer_bytes;
        memory = std::move(buffers.memory);
        unused = std::move(buffers.free);
        if (buffers.held >= 0) unused.push_back(buffers.held);
        buffers.free.clear();
        buffers.resident.clear();
        buffers.held = -1;
    }
    if (!memory || memory.use_count() == 1) return;
    for (const int b : unused)
        memory->Release(static_cast<std::size_t>(b) * buffer_bytes, buffer_bytes);
}

} // namespace

void StartDataFileWriters()
{
    StopDataFileWriters();
    for (int r = 0; r < DevicesN; ++r) SamplesHandedArray[r] = SamplesInputed(DevicesTree[r]);
    // Writing periods wait for the user-interface thread to switch files,
    // and a memory record has no file: both store on the thread itself.
    if (ZapuskMode == Periodic || AdcSetting.ram_mode) return;
    g_writers.writer_of.fill(-1);
    const auto files = static_cast<int>(std::count_if(DevicesTree, DevicesTree + DevicesN, WritesDataFile));
    if (files == 0) return;
    const int writers = std::min(files, MaxWriters);
    // Without room for the buffers the thread writes the files itself.
    if (!ReserveReceiveBuffers(writers)) return;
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
        if (started == 0) FreeReceiveBuffers();
    }
    const std::scoped_lock hold(g_writers.lock);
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
    FreeReceiveBuffers();
}

std::uint32_t StoreBlockOfRow(int row, std::int32_t bytes_per_sample, std::uint32_t count)
{
    if (bytes_per_sample <= 0 || count == 0) return 0;
    const int w = g_writers.writer_of[row];
    if (g_writers.writers == 0 || w < 0) {
        const std::uint32_t stored = Lwrite(data_ptr, bytes_per_sample, count, Memory[row].dat_file, row);
        CountStoredSamples(row, stored);
        SamplesHandedArray[row] += stored;
        return stored;
    }
    ReceiveBuffers& buffers = g_writers.buffers;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bytes_per_sample);
    {
        const std::scoped_lock hold(g_writers.lock);
        const auto b = static_cast<std::size_t>(buffers.held);
        const std::uint64_t page = os::PageBytes();
        buffers.resident[b] = std::max(buffers.resident[b], (bytes + page - 1) / page * page);
        ++g_writers.blocks_out;
        g_writers.bytes_out += bytes;
        g_writers.samples_out[static_cast<std::size_t>(row)] += count;
        g_writers.queue[static_cast<std::size_t>(w)].push_back(PendingBlock{
            row, Memory[row].dat_file, bytes_per_sample, std::max(DevicesTree[row].nch, 1), count, buffers.held, bytes});
        buffers.held = -1;
    }
    g_writers.work[static_cast<std::size_t>(w)].notify_one();
    SamplesHandedArray[row] += count;
    return count;
}

void TakeReceiveBuffer()
{
    ReceiveBuffers& buffers = g_writers.buffers;
    if (g_writers.writers == 0 || buffers.held >= 0) return;
    // Writers behind: wait for a buffer rather than lose the next block.
    std::unique_lock hold(g_writers.lock);
    g_writers.returned.wait(hold, [&] {
        return !buffers.free.empty() && (g_writers.blocks_out == 0 || g_writers.bytes_out < MaxBytesInFlight);
    });
    buffers.held = buffers.free.back();
    buffers.free.pop_back();
    buffers.free_resident -= buffers.resident[static_cast<std::size_t>(buffers.held)];
    data_ptr = reinterpret_cast<double*>(buffers.Buffer(buffers.held));
}

std::int64_t CurrentSegmentSamples(int row)
{
    const std::scoped_lock hold(g_writers.lock);
    return current_segment_lengthArray[row].load() + g_writers.samples_out[static_cast<std::size_t>(row)];
}

void SetAsideReadBuffer(SetAsideBuffer& aside, std::unique_ptr<std::byte[]>& spare)
{
    ReceiveBuffers& buffers = g_writers.buffers;
    {
        const std::scoped_lock hold(g_writers.lock);
        if (g_writers.writers > 0 && buffers.held >= 0) {
            aside.keeps = buffers.memory;
            aside.data = buffers.Buffer(buffers.held);
            aside.index = buffers.held;
            aside.reservation = buffers.reservation;
            // The thread takes another (TakeReceiveBuffer) before it reads.
            buffers.held = -1;
            return;
        }
    }
    aside.data = DataAdcTempPointer.get();
    aside.keeps = std::shared_ptr<std::byte[]>(std::move(DataAdcTempPointer));
    aside.index = -1;
    DataAdcTempPointer = std::move(spare);
    data_ptr = reinterpret_cast<double*>(DataAdcTempPointer.get());
}

void PutBackSetAsideBuffer(SetAsideBuffer& aside)
{
    ReceiveBuffers& buffers = g_writers.buffers;
    if (aside.index >= 0) {
        {
            const std::scoped_lock hold(g_writers.lock);
            if (g_writers.writers > 0 && buffers.memory && aside.reservation == buffers.reservation) {
                buffers.free_resident += buffers.resident[static_cast<std::size_t>(aside.index)];
                buffers.free.push_back(aside.index);
            }
        }
        g_writers.returned.notify_all();
    }
    aside = SetAsideBuffer{};
}
