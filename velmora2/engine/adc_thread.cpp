// The acquisition thread: serves the devices of a run in turn, one block per
// pass, and hands each block to its data file (or memory record, or preview
// ring), to the plug-ins it feeds and to the display ring.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "shared/segments_table.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_thread_parts.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "platform/os/threads.h"
#include "platform/utility/clock.h"

namespace {

// Set by EndInputThread to end a thread that the run no longer needs
// (a failed start, a leftover), without touching the user's StopEvent.
std::atomic<bool> g_end_thread{false};

int ShowAtWrite() { return AdcCalls.show_at_write ? AdcCalls.show_at_write() : 1; }

void SleepAfterPass(bool served)
{
    if (GlobalHardwareInitDisable.load()) {
        if (!served) util::SleepMs(0);
        return;
    }
    if (AnyReadHeld()) {
        // A read left to its reader waits in real time; the program's clock
        // may be a stepped one that the held read never moves. Idling on it
        // would let the simulated devices run on while nobody reads them.
        os::SleepMs(ProcessorLoad == 0 ? 1 : 0);
        return;
    }
    util::SleepMs(ProcessorLoad == 0 ? 1 : 0);
}


// Time the run has spent writing: neither a preview that writes nothing nor
// a pause counts, nor the time before every device of the run has started.
// Kept by the thread alone.
std::uint64_t g_written_ns = 0;
std::uint64_t g_last_pass_ns = 0;
std::uint64_t g_period_start_ns = 0;
bool g_every_device_started = false;
// Written by the thread during the run, read once it has ended.
std::atomic<bool> g_paused{false};
std::atomic<std::uint64_t> g_writing_began_ns{0};

void StartRunClock()
{
    g_paused = false;
    g_writing_began_ns = 0;
    g_written_ns = 0;
    g_period_start_ns = 0;
    g_every_device_started = false;
    g_last_pass_ns = util::MonotonicNs();
}

// The devices are read from their own starts on, but the run's length
// counts from the last of them: a device whose start answered late (a busy
// crate server, a busy machine) still records the whole length.
bool EveryDeviceStarted()
{
    if (!g_every_device_started)
        // A device whose start was not answered in time is left out.
        g_every_device_started = std::none_of(RowStartPending.begin(), RowStartPending.end(), [](const auto& pending) {
            const auto row = static_cast<int>(&pending - RowStartPending.data());
            return pending.load() && !DeviceStartUnanswered(row);
        });
    return g_every_device_started;
}

// The answer of the last start call of the run: the moment from which every
// device converts. Read once no start is pending.
std::uint64_t LastStartAnsweredNs()
{
    std::uint64_t last = 0;
    for (int r = 0; r < DevicesN; ++r) last = std::max(last, DeviceStartMoments(r).after_ns);
    return last;
}

void CountWritingTime()
{
    const std::uint64_t now = util::MonotonicNs();
    const bool counting = g_every_device_started;
    if (WriteEnable.load() != 0 && PauseMode.load() == 0 && EveryDeviceStarted()) {
        // From the last start's answer on, not from the pass before it: the
        // time before it is no device's whole record.
        const std::uint64_t from = counting ? g_last_pass_ns : std::max(g_last_pass_ns, LastStartAnsweredNs());
        g_written_ns += now - std::min(now, from);
    }
    g_last_pass_ns = now;
}

} // namespace

bool WritesDataFile(const DeviceTreeStr& d)
{
    return d.in_run && d.no_disk == 0 && (!d.is_plugin || d.nch > 0);
}

RecordBreaks RecordBreaksOfRun() { return {g_paused.load(), g_writing_began_ns.load()}; }

std::uint64_t PeriodWritingNs() { return g_written_ns - g_period_start_ns; }

void StartNextPeriodClock()
{
    g_last_pass_ns = util::MonotonicNs();
    g_period_start_ns = g_written_ns;
}

namespace {

bool RunLengthReached()
{
    const double length_ns = AdcSetting.input_time_ms * 1e6;
    return !(static_cast<double>(g_written_ns) < length_ns);
}

bool DeviceRowStillToWrite(int r)
{
    const DeviceTreeStr& d = DevicesTree[r];
    if (d.samples_to_input <= SamplesHandedArray[r]) return false;
    // The run goes on without a device whose start was given up: its plan,
    // of which it may never deliver a frame, holds no run open. Nor does one
    // whose read was.
    if (DeviceStartUnanswered(r) || ReadGivenUp(r)) return false;
    return !(RowRecordsForRunLength(r) && RunLengthReached());
}

// A plug-in device ends with the run's length like every device: its
// source's, or the run time when the source writes no file. It never holds
// the run open for a plug-in that is behind. (One without a source device in
// the run has only its own plan.)
bool PluginRowStillToWrite(int r)
{
    const int s = DevicesTree[r].parent_row;
    if (s < 0 || s >= DevicesN || !DevicesTree[s].in_run || DevicesTree[s].is_plugin) return DeviceRowStillToWrite(r);
    if (DevicesTree[r].samples_to_input <= SamplesHandedArray[r]) return false;
    return WritesDataFile(DevicesTree[s]) ? DeviceRowStillToWrite(s) : !RunLengthReached();
}

bool AnyRowStillToWrite()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!WritesDataFile(d)) continue;
        if (d.is_plugin ? PluginRowStillToWrite(r) : DeviceRowStillToWrite(r)) return true;
    }
    return false;
}

bool AnyRowWritesDataFile()
{
    for (int r = 0; r < DevicesN; ++r)
        if (WritesDataFile(DevicesTree[r])) return true;
    return false;
}

// Copies `count` samples into a ring of `length` samples at `index`,
// wrapping at its end; only the newest `length` samples of a longer block
// are kept, where writing the whole block in turn would have left them.
// Returns the new write index.
std::int64_t CopyIntoRing(const std::byte* block, std::int64_t count, std::byte* ring, std::int64_t length,
                          std::int64_t index, std::int32_t bytes)
{
    const std::int64_t skip = count > length ? count - length : 0;
    const std::int64_t n = count - skip;
    std::int64_t at = (index + skip) % length;
    const std::byte* from = block + skip * bytes;
    const std::int64_t first = std::min(n, length - at);
    std::memcpy(ring + at * bytes, from, static_cast<std::size_t>(first * bytes));
    if (n > first) std::memcpy(ring, from + first * bytes, static_cast<std::size_t>((n - first) * bytes));
    return (index + count) % length;
}

void SetCurrentSegmentStart(std::int32_t seconds)
{
    const std::scoped_lock hold(SegmentsMutex);
    const int s = SegmentsN.load() - 1;
    if (s < 0 || s >= MaxSegments) return;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run && SegmentsNew[s][r]) SegmentsNew[s][r]->seg_start_time = seconds;
}

// Strip-mark position of the row's newest sample, in the display unit.
void SetStripMarkPosition(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const auto nch = static_cast<std::uint64_t>(std::max(d.nch, 1));
    const std::uint64_t frames = static_cast<std::uint64_t>(PointsInputedArray[row].load()) / nch;
    const double native_d = static_cast<double>(frames) * 10.0 * d.kadr_period;
    const auto native = native_d > 0.0 ? static_cast<std::uint64_t>(native_d) : 0;
    StripTextLastX = AdcCalls.native_to_div ? AdcCalls.native_to_div(native) : static_cast<double>(native) / 1e7;
}

std::int32_t NowSeconds() { return static_cast<std::int32_t>(util::WallTimeSeconds()); }

// Closes the current segment of every row and opens the next; false when
// the segment table is full. Called with SegmentsMutex held.
bool CloseAndOpenSegment()
{
    const int s = SegmentsN.load() - 1;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || (d.is_plugin && d.nch <= 0)) continue;
        const auto nch = static_cast<std::uint64_t>(std::max(d.nch, 1));
        if (s >= 0 && s < MaxSegments && SegmentsNew[s][r])
            SegmentsNew[s][r]->seg_length =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(current_segment_lengthArray[r].load()) / nch);
        current_segment_lengthArray[r] = 0;
    }
    if (s >= 0 && s < MaxSegments) SegmentsComment[s][0] = '\0';
    if (SegmentsN.load() >= MaxSegments) return false;
    AddOneSegment();
    return true;
}

// Closes the current segment of every row and opens the next; false when
// the segment table is full and the run must end.
bool CloseSegmentAtPause()
{
    {
        const std::scoped_lock hold(SegmentsMutex);
        if (!CloseAndOpenSegment()) return false;
    }
    if (AdcCalls.create_panel_segments) AdcCalls.create_panel_segments(1);
    return true;
}

// The samples of a block of `row` that its record takes: none beyond the
// planned end of a recording.
std::uint32_t SamplesOfRecord(int row, std::uint32_t count)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t handed = SamplesHandedArray[row];
    if (ZapuskMode == Periodic || handed + count <= d.samples_to_input) return count;
    return d.samples_to_input > handed ? static_cast<std::uint32_t>(d.samples_to_input - handed) : 0;
}

// Writes the block of `row` (recording). False when the thread must end.
bool WriteBlockOfRow(int row, std::uint32_t count)
{
    DeviceTreeStr& d = DevicesTree[row];
    std::uint32_t n = count;
    bool pause_now = false;
    if (PauseEvent.load() == 1) {
        PauseEvent = 0;
        SetStripMarkPosition(row);
        if (PauseMode.load()) {
            StripTextEvent = 2;
            PauseMode = 0;
            SetCurrentSegmentStart(NowSeconds());
        } else {
            StripTextEvent = 1;
            pause_now = true;
            g_paused = true;
        }
    }
    if (write_mode.load() != WriteEnable.load() && WriteEnable.load() != 0) {
        // Writing was switched on during a preview: this block is the first
        // one written.
        if (AdcCalls.show_pause_button) AdcCalls.show_pause_button();
        StripTextEvent = 3;
        SetStripMarkPosition(row);
        write_mode = 1;
        if (g_writing_began_ns.load() == 0) g_writing_began_ns = util::MonotonicNs();
        SetCurrentSegmentStart(NowSeconds());
    }
    n = SamplesOfRecord(row, n);
    if (PauseMode.load() == 0 && d.no_disk == 0 && n > 0) StoreBlockOfRow(row, RowPointBytes(d), n);
    if (pause_now) {
        PauseMode = 1;
        // The segment ends with what its file holds.
        WaitForDataFileWriters();
        if (!CloseSegmentAtPause()) return false;
    }
    return true;
}

void PutIntoPreviewRing(int row, std::uint32_t count)
{
    DeviceMemoryStr& memory = Memory[row];
    const std::int64_t length = PreLookSizeArray[row];
    if (length > 0 && memory.sample_buffer) {
        const std::int32_t bytes = RowPointBytes(DevicesTree[row]);
        PreLookIndexArray[row] = CopyIntoRing(reinterpret_cast<const std::byte*>(data_ptr), count,
                                              memory.sample_buffer.get(), length, PreLookIndexArray[row].load(), bytes);
    }
    PreLookNextSampleArray[row] += count;
}

void PutIntoDisplayRing(int row, std::uint32_t count)
{
    DeviceMemoryStr& memory = Memory[row];
    const std::int64_t length = memory.display_ring_len;
    if (!memory.display_ring || length <= 0) return;
    if (RealTimeSuspendFlagArray[row].load() && RealTimeOveflowFlagArray[row].load() == 0) {
        // The drawing has caught up: the ring starts again with this block.
        RealTimeSuspendFlagArray[row] = 0;
        DataRealTimeIndexArray[row] = 0;
        RealTimeIndexArray[row] = 0;
        RealTimeFirstIndexArray[row] = PointsBeforeBlockArray[row].load();
        UpdateStripFirstFlag[row] = 1;
    }
    if (RealTimeSuspendFlagArray[row].load()) return;
    const std::int64_t w = DataRealTimeIndexArray[row].load();
    const std::int64_t r = RealTimeIndexArray[row].load();
    const std::int64_t free = w >= r ? length - (w - r) : r - w;
    // An exact fit would make the indexes equal, which reads as an empty
    // ring, so it counts as an overflow.
    if (free <= static_cast<std::int64_t>(count)) {
        RealTimeOveflowFlagArray[row] = 1;
        RealTimeSuspendFlagArray[row] = 1;
        DebugTestVar1 = 0;
        return;
    }
    DataRealTimeIndexArray[row] = CopyIntoRing(reinterpret_cast<const std::byte*>(data_ptr), count,
                                               memory.display_ring.get(), length, w, RowPointBytes(DevicesTree[row]));
}

} // namespace

// Serves the block of `row`; false when the thread must end.
bool ServeBlock(int row, std::uint32_t count)
{
    const DeviceTreeStr& d = DevicesTree[row];
    PointsBeforeBlockArray[row] = PointsInputedArray[row].load();
    PointsInputedArray[row] += count;
    // A plug-in is handed what its source records: a source that goes on
    // delivering while other rows (a slow plug-in's own among them) fill
    // their records would otherwise bury the plug-in in frames beyond the
    // record, which it then is said to have lost.
    const std::uint32_t for_plugins = WriteEnable.load() && WritesDataFile(d) ? SamplesOfRecord(row, count) : count;
    bool go_on = true;
    if (WriteEnable.load())
        go_on = WriteBlockOfRow(row, count);
    else if (d.no_disk == 0)
        PutIntoPreviewRing(row, count);
    if (!go_on) return false;
    if (AdcCalls.feed_plugins && for_plugins > 0) AdcCalls.feed_plugins(row, data_ptr, for_plugins);
    if (WriteEnable.load() == 0 || ShowAtWrite()) PutIntoDisplayRing(row, count);
    TakeReceiveBuffer();
    if (!GlobalHardwareInitDisable.load()) util::SleepMs(ProcessorLoad == 0 ? 1 : 0);
    n_pointsArray[row] += count;
    return true;
}

// The most samples a read may put into the block buffer.
std::uint32_t BlockLimit(int row)
{
    const std::int32_t limit = CurrentMaxSize(row);
    if (limit <= 0) return 0;
    const auto capacity = static_cast<std::uint32_t>(DataAdcTempBytesN / std::max(RowPointBytes(DevicesTree[row]), 1));
    return std::min(static_cast<std::uint32_t>(limit), capacity);
}

std::uint32_t ReadRow(int row, std::uint32_t limit)
{
    const std::int32_t code = TypeCodeOf(row);
    if (code == TypeCodePlugin)
        return AdcCalls.take_plugin_output ? AdcCalls.take_plugin_output(row, data_ptr, limit) : 0;
    if (!HasAcquisitionOps(code)) return 0;
    return ReadOnItsReader(row, limit);
}


namespace {

// ---- Lost devices ------------------------------------------------------------
// A device row that delivers nothing for this long (and for at least this
// many of its frame periods) while its reads answer errors, or while another
// row of the run goes on delivering, has lost its link: a crate server or
// module gone. The run ends and names it rather than wait for ever.
constexpr double LostAfterSeconds = 3.0;
constexpr double LostAfterFrames = 10.0;
// ...and the others have delivered at least this many blocks meanwhile, so a
// row that merely lags behind the others is never taken for lost.
constexpr std::uint64_t LostAfterOtherBlocks = 100;

struct RowWatch {
    std::uint64_t last_ns = 0;     // start of the run or the row's last block
    std::uint64_t blocks_then = 0; // g_blocks_served at that moment
    bool delivered = false;
};
std::array<RowWatch, MaxDevices> g_watch{};
std::uint64_t g_last_block_ns = 0; // any row's last block
std::uint64_t g_blocks_served = 0; // blocks of all rows in this run

void StartWatchingRows()
{
    const std::uint64_t now = util::MonotonicNs();
    g_blocks_served = 0;
    g_watch.fill(RowWatch{now, 0, false});
    g_last_block_ns = now;
}

void NoteBlockOfRow(int row)
{
    const std::uint64_t now = util::MonotonicNs();
    ++g_blocks_served;
    g_watch[static_cast<std::size_t>(row)] = RowWatch{now, g_blocks_served, true};
    g_last_block_ns = now;
}

bool RowIsLost(int row, std::uint64_t now)
{
    if (!DevicesTree[row].in_run || !HasAcquisitionOps(TypeCodeOf(row))) return false;
    const RowWatch& w = g_watch[static_cast<std::size_t>(row)];
    const double limit_ns = std::max(LostAfterSeconds * 1e9, LostAfterFrames * DevicesTree[row].kadr_period * 1e3);
    if (static_cast<double>(now - w.last_ns) < limit_ns) return false;
    if (FamilyReceiveFailing(row)) return true;
    // Only a row that has delivered before: one still waiting for its start
    // mark delivers nothing by design.
    return w.delivered && g_blocks_served - w.blocks_then >= LostAfterOtherBlocks &&
           static_cast<double>(now - g_last_block_ns) < limit_ns / 2;
}

// How each row of the last run lost part of its record, if it did; the
// thread's alone until it has ended (DeviceLossOfRun).
std::array<DeviceLoss, MaxDevices> g_losses{};

// Whether a Stop (the user's, a close's, a plug-in's) had ended the input:
// the devices' ends are being taken.
bool InputEndedOnAStop() { return StopEvent.load() != 0 && InputEndedAtNs() != 0; }

// Whether the loss ends the run. A refused stop leaves its record read to
// the input's end, and a start given up leaves the input to the others:
// neither ended the run, which took the length it was given, or ran to its
// Stop. Nor does a read, or a board's end, given up once a Stop had ended
// the input: every other record ran to that Stop, and the device's ends
// where it stopped answering, which is told with it; nor a stop after a
// module's end that had ended its input, every call of that end answering:
// its record is whole up to that end, and it is judged by it. A read given up in the middle of a run ends
// it, and so does one at the end of a run that took its length: a series
// would go on from it.
bool LossEndsTheRun(int row, DeviceLoss loss)
{
    switch (loss) {
    case DeviceLoss::StopRefused:
    case DeviceLoss::StartUnanswered:
        return false;
    case DeviceLoss::ReadUnanswered:
        return !InputEndedOnAStop();
    case DeviceLoss::EndUnanswered:
        return !InputEndedOnAStop() || (!IsBoardFamilyCode(TypeCodeOf(row)) && !DeviceEndAnsweredWhole(row));
    default:
        return true;
    }
}

} // namespace

void NoteDeviceLost(int row, DeviceLoss loss)
{
    g_losses[static_cast<std::size_t>(row)] = loss;
    if (!LossEndsTheRun(row, loss)) return;
    if (LostDeviceRow.load() >= 0) return;
    LostDeviceOverflowed = loss == DeviceLoss::Overflow;
    LostDeviceRow = row;
}

namespace {

// Ends the run on the first lost row, or the first whose driver's ring
// overran: what it recorded after the loss would sit early against the
// other devices. True when it did.
bool EndOnLostRow()
{
    const std::uint64_t now = util::MonotonicNs();
    for (int r = 0; r < DevicesN; ++r) {
        // A device being started is its starting thread's until it answers,
        // and one whose read is held is judged by that read's limit.
        if (RowStartPending[static_cast<std::size_t>(r)].load() || RowReadHeld(r)) continue;
        const bool overflowed = DevicesTree[r].in_run && FamilyBufferOverflowed(r);
        if (!overflowed && !RowIsLost(r, now)) continue;
        NoteDeviceLost(r, overflowed ? DeviceLoss::Overflow : DeviceLoss::Link);
        StopEvent = 1;
        return true;
    }
    return false;
}

// A read given up past its limit ends the input for every device, as a
// lost device does: the others' ends are taken at that moment, rather than
// the run going on to its set length beside a silent device, and the held
// one is told at once. A read given up once the input is ending (a Stop,
// the end sequence) is not looked for here: there is nothing more to end.
// True when it ended the input.
bool EndOnReadGivenUp()
{
    for (int r = 0; r < DevicesN; ++r) {
        if (!ReadGivenUp(r)) continue;
        StopEvent = 1;
        return true;
    }
    return false;
}

// ---- Rows that read a frame at a time ----------------------------------------
// A row whose module takes frames on its own, one a read
// (FamilyFramesWaitingAtMost), keeps its turn while it delivers, up to this
// many blocks: the frames waiting in its module are read as they came, and
// their segments start then, however long the other devices of the run
// take over a round.
constexpr int MostBlocksOfOneTurn = 64;
int g_turn_row = -1;
int g_turn_blocks = 0;

// After a block of `row`: true when the row is asked again at once.
bool TurnGoesOn(int row)
{
    if (row != g_turn_row) {
        g_turn_row = row;
        g_turn_blocks = 0;
    }
    if (FamilyFramesWaitingAtMost(row) > 0 && ++g_turn_blocks < MostBlocksOfOneTurn) return true;
    g_turn_row = -1;
    return false;
}

// Takes what the plug-in devices have made so far; false when none had
// anything or the thread must end.
bool ServePluginRows()
{
    bool served = false;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].in_run || TypeCodeOf(r) != TypeCodePlugin) continue;
        const std::uint32_t limit = BlockLimit(r);
        const std::uint32_t count = limit > 0 ? ReadRow(r, limit) : 0;
        if (count == 0) continue;
        if (!ServeBlock(r, count)) return false;
        served = true;
    }
    return served;
}

// Lets go of what plug-in devices that already have their record's whole
// length made beyond it: nobody takes it, and a plug-in waiting for room
// to hand it over would never finish.
void DropPluginOutputBeyondPlans()
{
    if (!AdcCalls.take_plugin_output) return;
    std::array<double, 4096> scratch;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || TypeCodeOf(r) != TypeCodePlugin || !WritesDataFile(d) ||
            SamplesHandedArray[r] < d.samples_to_input)
            continue;
        while (AdcCalls.take_plugin_output(r, scratch.data(), static_cast<std::uint32_t>(scratch.size())) != 0) {}
    }
}

// Whether the wait for the plug-ins is over before they are done: the
// thread is ended, a data file failed, or the user stopped (once more, when
// a Stop began the wait).
bool PluginWaitEnded(bool after_stop)
{
    if (g_end_thread.load() || EndOfDiskFlag.load() != 0) return true;
    return after_stop ? PluginWaitStopEvent.load() : StopEvent.load() != 0;
}

// The end of the input for the plug-ins. A run that reached its end, or
// that the user stopped, waits for them to work through what they were
// handed, taking what they hand over, so that a plug-in device's file and a
// plug-in's own record hold what it made of the whole run: however slowly
// its calls go, only a call that makes no progress, or Stop (a further Stop
// after the one that ended the input), ends the wait (the status line says
// the run is waiting). A run ended by a fault takes what they have made by
// now; what is left unworked is told after the run. Then their stop calls
// are waited for by the same rule, unless a fault or the user cut the wait
// short: the stop of the run then gives each only a moment. The thread
// only looks at the plug-ins' state meanwhile; it reads no device.
void EndPluginInputOfRun(bool finish, bool after_stop)
{
    if (!AdcCalls.end_plugin_input) return;
    if (finish) {
        AdcCalls.end_plugin_input(1);
        PluginFinishWait = true;
        while (!PluginWaitEnded(after_stop)) {
            if (ServePluginRows()) continue;
            if (!AdcCalls.plugin_input_done || AdcCalls.plugin_input_done()) break;
            DropPluginOutputBeyondPlans();
            util::SleepMs(1);
        }
    }
    AdcCalls.end_plugin_input(0);
    // An input that ended at once ended on a Stop, or on a fault.
    const bool stop_began = after_stop || !finish;
    if (LostDeviceRow.load() < 0 && AdcCalls.plugin_threads_ended) {
        PluginFinishWait = true;
        while (!PluginWaitEnded(stop_began) && !AdcCalls.plugin_threads_ended()) {
            if (ServePluginRows()) continue;
            util::SleepMs(1);
        }
    }
    PluginFinishWait = false;
    while (!g_end_thread.load() && ServePluginRows()) {}
}

// The input ended on the user's Stop, not on a fault, in a run whose status
// line can show the wait for the plug-ins: they still work through what
// they were handed. A preview and a periodic recording end at once, and
// what their plug-ins leave is told after the run.
bool StoppedByUser()
{
    return StopEvent.load() != 0 && !g_end_thread.load() && LostDeviceRow.load() < 0 && EndOfDiskFlag.load() == 0 &&
           ZapuskMode != Periodic && (WriteEnable.load() != 0 || !LookMode);
}

bool EndRequested()
{
    if (g_end_thread.load()) return true;
    if (HaltgateEvent.load()) {
        HaltgateEvent = 0;
        return true;
    }
    return StopEvent.load() != 0;
}

} // namespace

bool ServeHandedBlock(int row, std::uint32_t count)
{
    NoteBlockOfRow(row);
    return ServeBlock(row, count);
}

namespace {

// How the input went: the thread's alone.
struct InputCourse {
    bool watching = false;
    bool reached_end = false; // the plan, or a plug-in's stop request
    bool ends_on_plan = false;
};

// Reads the devices in turn, a block a pass, until the input ends. Each
// device is read on its own reader (ReadOnItsReader): one whose read is
// held is left to it, and the others are read meanwhile.
void ReadUntilTheInputEnds(InputCourse& c)
{
    int r = 0;
    for (;;) {
        if (HaltgateEvent.load()) c.reached_end = true;
        if (EndRequested()) break;
        if (!StartFlag.load()) {
            util::SleepMs(1);
            continue;
        }
        if (!c.watching) {
            StartWatchingRows();
            StartRunClock();
            c.watching = true;
        }
        CountWritingTime();
        if (EndOnLostRow()) break;
        if (!ServeHeldReads() || EndOnReadGivenUp()) break;
        if (AddSegmentFlag.load()) {
            WaitForDataFileWriters(); // the segment ends with what the files hold
            if (AdcCalls.add_segment_in_real_time) AdcCalls.add_segment_in_real_time(AddSegmentTime.load());
            AddSegmentFlag = 0;
        }
        if (ZapuskMode != Periodic && c.ends_on_plan && InputEmptyMode.load() == 0 && !AnyRowStillToWrite()) {
            c.reached_end = true;
            break;
        }

        if (r >= DevicesN) r = 0;
        std::uint32_t count = 0;
        for (; r < DevicesN; ++r) {
            if (!DevicesTree[r].in_run || RowStartPending[static_cast<std::size_t>(r)].load() || RowReadHeld(r))
                continue;
            const std::uint32_t limit = BlockLimit(r);
            if (limit == 0) continue;
            count = ReadRow(r, limit);
            if (count != 0) break;
        }
        if (count == 0) {
            SleepAfterPass(false);
            continue;
        }
        NoteBlockOfRow(r);
        if (!ServeBlock(r, count)) break;
        if (!TurnGoesOn(r)) ++r;
    }
}

// The input from the first read to its end: reading, then taking the
// devices' ends.
void TakeTheInput(InputCourse& c)
{
    TakeReceiveBuffer();
    ReadUntilTheInputEnds(c);
    // A full disk takes nothing more.
    if (c.watching && !g_end_thread.load() && EndOfDiskFlag.load() == 0)
        EndEveryDeviceAtOnce();
    else if (c.watching && EndOfDiskFlag.load() != 0)
        AwaitHeldReadsTakingNothing();
    LetGoOfHeldReads();
    if (c.watching) {
        const bool stopped = !c.reached_end && StoppedByUser();
        EndPluginInputOfRun((c.reached_end || stopped) && EndOfDiskFlag.load() == 0, stopped);
    }
}

} // namespace

// The input thread: prepares the run, has each device's reader started,
// and reads the run.
int InputThread(void*)
{
    // Whichever way the input ends, every block handed over is written and
    // counted before the run reads as complete.
    struct WritersOfRun {
        ~WritersOfRun() { StopDataFileWriters(); }
    } writers;
    for (int r = 0; r < DevicesN; ++r) RealTimeSuspendFlagArray[r] = 0;
    WritedAllPoints = 0;
    ForgetEndsOfRun();
    ForgetHeldReads();
    g_losses.fill(DeviceLoss::None);
    g_turn_row = -1;
    // With no row writing a data file there is no plan to end on.
    InputCourse course;
    course.ends_on_plan = AnyRowWritesDataFile();
    // The writers are made before the devices start, so that no device's
    // first read waits for them: on a busy machine making them takes a
    // while. The readers were made as the run was prepared.
    StartDataFileWriters();
    TakeTheInput(course);
    EndRowReaders();
    StopDataFileWriters();
    complete = 1;
    return 0;
}

bool ThreadEndRequested() { return g_end_thread.load(); }

DeviceLoss DeviceLossOfRun(int row)
{
    return row >= 0 && row < DevicesN ? g_losses[static_cast<std::size_t>(row)] : DeviceLoss::None;
}

bool StartInputThread()
{
    EndInputThread();
    g_end_thread = false;
    try {
        hThread = os::StartThread("velmora-input", [] { InputThread(nullptr); });
    } catch (const std::system_error&) {
        return false;
    }
    Tid = hThread.native_handle();
    return true;
}

void EndInputThread()
{
    if (!hThread.joinable()) return;
    g_end_thread = true;
    hThread.join();
    hThread = os::Thread{};
    g_end_thread = false;
}

// ---- Segments opened by frames -------------------------------------------------

namespace {

// Closes the newest segment of every row of the run with the frames the row
// has counted into it and opens the next one; false when the table is full.
bool CloseSegmentOfRun()
{
    if (SegmentsN.load() >= MaxSegments || AddOneSegment() != AddSegmentOk) return false;
    const std::int32_t closed = SegmentsN.load() - 2;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.nch <= 0) continue;
        if (closed >= 0) {
            if (SegmentStr* seg = SegmentsNew[closed][r].get())
                seg->seg_length = current_segment_lengthArray[r].load() / d.nch;
        }
        current_segment_lengthArray[r].store(0, std::memory_order_release);
    }
    return true;
}

// The segment work of OpenFrameSegment, with SegmentsMutex held; false when
// no new segment could be opened.
bool FillFrameSegment(int row, bool first, std::int64_t frame_frames)
{
    if (!first && !CloseSegmentOfRun()) return false;
    const std::int32_t newest = SegmentsN.load() - 1;
    if (newest < 0) return false;
    const auto now = static_cast<std::int32_t>(util::WallTimeSeconds());
    // A segment starts at one time on every row: the first frame keeps the
    // start the recording gave its segment.
    for (int r = 0; r < DevicesN; ++r) {
        SegmentStr* seg = SegmentsNew[newest][r].get();
        if (!seg || (first && r != row)) continue;
        if (!first) seg->seg_start_time = now;
        seg->seg_length = r == row ? frame_frames : 0;
    }
    current_segment_lengthArray[row].store(0, std::memory_order_release);
    if (!first) SegmentsComment[newest][0] = '\0';
    return true;
}

} // namespace

void OpenFrameSegment(int row, bool first, std::int64_t frame_frames)
{
    // The segment that closes ends with what the files hold.
    if (!first) WaitForDataFileWriters();
    {
        // The user-interface thread reads the segments while the run goes on.
        const std::scoped_lock hold(SegmentsMutex);
        if (!FillFrameSegment(row, first, frame_frames)) return;
    }
    // The same main-panel update a pause makes.
    if (!first && AdcCalls.create_panel_segments) AdcCalls.create_panel_segments(1);
}
