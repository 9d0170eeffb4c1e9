// The start and the end of a run's input: the devices are started, their
// ends taken at the moment the input ends, and each is read up to its end.
// The devices' calls are made at once, each apart from the thread that
// waits on them (CallEachRow), so that one device whose call answers late
// holds no other device's start or end.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "engine/device_outputs.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "platform/utility/clock.h"

// ---- The start of the input ----------------------------------------------------

std::array<std::atomic<bool>, MaxDevices> RowStartPending{};

namespace {

// A call's moments, written by the thread that makes the call, which may
// answer after its caller has stopped waiting for it (DeviceCallLimitMs).
struct MomentsOfCall {
    std::atomic<std::uint64_t> before_ns{0};
    std::atomic<std::uint64_t> after_ns{0};
    CallMoments Load() const { return {before_ns.load(), after_ns.load()}; }
    void Clear()
    {
        before_ns = 0;
        after_ns = 0;
    }
};

// How one device's input started in the last run, written by InputStart,
// each row's by the one thread that starts it, and read after the run: its
// moments, its start's result, and whether InputStart stopped waiting for it.
struct DeviceStart {
    MomentsOfCall moments;
    std::atomic<int> result{0};
    std::atomic<bool> unanswered{false};
};
std::array<DeviceStart, MaxDevices> g_device_starts{};
// The crates whose common start mark was not answered in time.
std::array<std::atomic<bool>, MaxDevices> g_common_start_unanswered{};
// The deadline of the last Start (DeadlineFrom its beginning): every wait
// of it, the common start marks' too, is what is left of it.
std::atomic<std::uint64_t> g_start_deadline_ns{0};
// The moment the input ended, 0 until it has in the run begun last; the
// Stop's deadline (DeadlineFrom it) bounds every wait of the end, the held
// reads' and the stops' too.
std::atomic<std::uint64_t> g_input_ended_ns{0};
} // namespace

void NoteDeviceStarting(int row)
{
    if (row < 0 || row >= MaxDevices) return;
    g_device_starts[static_cast<std::size_t>(row)].moments.after_ns = 0;
    g_device_starts[static_cast<std::size_t>(row)].moments.before_ns = util::MonotonicNs();
}

void NoteDeviceStarted(int row)
{
    if (row >= 0 && row < MaxDevices) g_device_starts[static_cast<std::size_t>(row)].moments.after_ns = util::MonotonicNs();
}

void ForgetDeviceStarts()
{
    for (DeviceStart& start : g_device_starts) {
        start.moments.Clear();
        start.unanswered = false;
    }
    for (auto& unanswered : g_common_start_unanswered) unanswered = false;
}

CallMoments DeviceStartMoments(int row)
{
    return row >= 0 && row < MaxDevices ? g_device_starts[static_cast<std::size_t>(row)].moments.Load() : CallMoments{};
}

bool DeviceStartUnanswered(int row)
{
    return row >= 0 && row < MaxDevices && g_device_starts[static_cast<std::size_t>(row)].unanswered.load();
}

bool CommonStartUnanswered(int row)
{
    return row >= 0 && row < MaxDevices && g_common_start_unanswered[static_cast<std::size_t>(row)].load();
}

void MakeCommonStart()
{
    // A module whose start was given up holds no common start.
    const std::vector<int> crates = CratesDueForCommonStart(DeviceStartUnanswered);
    if (crates.empty()) return;
    const auto mark = [](int row) { MakeCommonStartMark(row); };
    for (const int crate : CallEachRow(crates, mark, AnswerTheWindow, MsLeftUntil(g_start_deadline_ns.load())))
        g_common_start_unanswered[static_cast<std::size_t>(crate)] = true;
}

bool AnswerTheWindow()
{
    if (AdcCalls.process_events) AdcCalls.process_events();
    return false;
}

namespace {

// Between the external-start boards' starts and the other devices'.
constexpr int PreStartGapMs = 200;

bool IsExternalStartBoard(int row)
{
    const std::int32_t code = TypeCodeOf(row);
    return (code == TypeCodeU72 || code == TypeCodeU72B) && DevicesTree[row].start_sync >= 2;
}

// Devices started by the current InputStart, stopped again when it fails:
// at once, each apart from this thread, the window answering meanwhile, so
// that a stop that does not answer holds neither the others' stops nor the
// report of the failure; a device whose start was given up is stopped once
// it answers. A stop that did not answer in time is added to `error_text`.
void StopStarted(const std::vector<int>& started, char* error_text, std::size_t error_size)
{
    std::vector<int> devices;
    for (const int row : started) {
        if (TypeCodeOf(row) != TypeCodePlugin)
            devices.push_back(row);
        else if (AdcCalls.stop_plugin)
            AdcCalls.stop_plugin(row);
    }
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run && DeviceStartUnanswered(row)) devices.push_back(row);
    const std::vector<int> unanswered = CallEachRow(devices, FamilyStop, AnswerTheWindow,
                                                    MsLeftUntil(g_start_deadline_ns.load()), WhileCallPending::CallAfter);
    if (!error_text || error_size == 0) return;
    std::string text = error_text;
    for (const int row : unanswered) {
        if (DeviceStartUnanswered(row)) continue;
        const DeviceTreeStr& d = DevicesTree[row];
        char line[512];
        std::snprintf(line, sizeof line, Msg(U7020String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                      static_cast<unsigned>(DeviceCallLimitMs / 1000));
        text += '\n';
        text += line;
    }
    std::snprintf(error_text, error_size, "%s", text.c_str());
}

// Starts one device of the run between the moments the length check reads.
int StartRow(int row)
{
    NoteDeviceStarting(row);
    const int result = FamilyStart(row);
    NoteDeviceStarted(row);
    RowStartPending[static_cast<std::size_t>(row)] = false;
    return result;
}

void StartRowApart(int row) { g_device_starts[static_cast<std::size_t>(row)].result = StartRow(row); }

// A board an outside edge starts: its start sets it waiting for the edge,
// so it has no start moment of its own to judge.
void StartEdgeStartedBoard(int row)
{
    g_device_starts[static_cast<std::size_t>(row)].result = FamilyStart(row);
    RowStartPending[static_cast<std::size_t>(row)] = false;
}

// Whether the row's start is made at once with the others': a device that
// converts from its start on, and a module of a synchronised crate, which
// converts from the crate's common start mark, made once every module has
// started (MakeCommonStart): the order its modules start in counts for
// nothing. The rest (boards and modules started by an outside signal or
// another device's) start in row order.
bool StartedAtOnce(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return FamilyStartsWhenStarted(row) ||
           (d.crate_synchronised && !d.synchronised && IsCrateModuleCode(TypeCodeOf(row)));
}

// Starts the boards and the rows whose starts go over a link (high-speed
// devices and crate modules); the acquisition thread reads each as soon as
// its start has answered. The rows whose starts may be made together are
// started at once, each apart from this thread (CallEachRow), so that one
// whose start answers late (a busy crate server, a board call a busy
// machine holds) delays no other device's start; the rest, whose starts
// belong in order (boards started by another's signal), are started
// meanwhile, one after another in row order, each waited for apart from
// this thread too. A start that has not answered by the Start's deadline
// is left to its thread: the run goes on without the device, read from the
// moment its start answers, if it does. A row of the order not yet started
// when the deadline passes is left out, not started, and told as one whose
// start did not answer. Returns each row's result (0 for those).
RowArray<int> StartRowsOfRun(const std::vector<int>& rows, std::uint64_t deadline_ns)
{
    RowArray<int> results{};
    std::vector<int> apart, here;
    for (const int row : rows) (StartedAtOnce(row) ? apart : here).push_back(row);
    std::size_t next_here = 0;
    const auto start_next_here = [&] {
        const std::array<int, 1> row{here[next_here++]};
        const auto i = static_cast<std::size_t>(row[0]);
        g_device_starts[i].result = 0;
        if (util::MonotonicNs() >= deadline_ns ||
            !CallEachRow(row, StartRowApart, AnswerTheWindow, MsLeftUntil(deadline_ns)).empty())
            g_device_starts[i].unanswered = true;
        else
            results[i] = g_device_starts[i].result;
    };
    for (const int row : apart) g_device_starts[static_cast<std::size_t>(row)].result = 0;
    // The acquisition thread reads each device from the moment its start
    // has answered, while the others are being started. It is set going
    // once every call is handed out: woken before, it would take the
    // processor of a busy machine from the calls still to be made.
    const std::vector<int> unanswered = CallEachRow(apart, StartRowApart, [&] {
        StartFlag = 1;
        if (next_here < here.size()) {
            start_next_here();
            return true;
        }
        return AnswerTheWindow();
    }, MsLeftUntil(deadline_ns));
    StartFlag = 1;
    while (next_here < here.size()) start_next_here();
    for (const int row : unanswered) g_device_starts[static_cast<std::size_t>(row)].unanswered = true;
    for (const int row : apart)
        if (!DeviceStartUnanswered(row)) results[static_cast<std::size_t>(row)] = g_device_starts[static_cast<std::size_t>(row)].result;
    return results;
}

// The first device of `rows` whose start was refused, told in `error_text`:
// a board's refusal as a crate module's, since its record would be missing
// from a run told a success. -1 when every one started.
int FirstRefusedStart(const std::vector<int>& rows, const RowArray<int>& results, char* error_text,
                      std::size_t error_size)
{
    for (const int row : rows) {
        const int result = results[static_cast<std::size_t>(row)];
        if (result == 0) continue;
        WriteDeviceError(error_text, error_size, U7015String, row, result);
        return row;
    }
    return -1;
}

} // namespace

int InputStart(char* error_text, std::size_t error_size)
{
    const bool hardware_init = !GlobalHardwareInitDisable.load();
    const std::uint64_t deadline_ns = DeadlineFrom(util::MonotonicNs());
    g_start_deadline_ns = deadline_ns;
    g_input_ended_ns = 0;
    PrepareDeviceOutputs();
    std::vector<int> started, pre_started;
    RowArray<int> results{};
    bool pre_start_gap = false;
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run) continue;
        if (TypeCodeOf(row) == TypeCodePlugin) {
            if (AdcCalls.start_plugin) AdcCalls.start_plugin(row);
            started.push_back(row);
        } else if (IsExternalStartBoard(row)) {
            if (hardware_init) pre_started.push_back(row);
            pre_start_gap = true;
        }
    }
    // The boards an outside edge starts are set waiting for it first, each
    // apart from this thread; one that does not answer in time is left out.
    for (const int row : pre_started) {
        g_device_starts[static_cast<std::size_t>(row)].result = 0;
        RowStartPending[static_cast<std::size_t>(row)] = true;
    }
    for (const int row : CallEachRow(pre_started, StartEdgeStartedBoard, AnswerTheWindow, MsLeftUntil(deadline_ns)))
        g_device_starts[static_cast<std::size_t>(row)].unanswered = true;
    for (const int row : pre_started)
        if (!DeviceStartUnanswered(row)) results[static_cast<std::size_t>(row)] = g_device_starts[static_cast<std::size_t>(row)].result;
    const auto fail = [&] {
        EndInputThread();
        EndDeviceOutputs();
        StartFlag = 0;
        StopStarted(started, error_text, error_size);
        return 1;
    };
    for (const int row : pre_started)
        if (results[static_cast<std::size_t>(row)] == 0 && !DeviceStartUnanswered(row)) started.push_back(row);
    if (FirstRefusedStart(pre_started, results, error_text, error_size) >= 0) return fail();
    if (pre_start_gap) util::SleepMs(PreStartGapMs);

    std::vector<int> rows;
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run) continue;
        const std::int32_t code = TypeCodeOf(row);
        if (code == TypeCodePlugin || IsExternalStartBoard(row)) continue;
        if (IsBoardFamilyCode(code) ? !hardware_init : !(IsHighSpeedCode(code) || IsCrateModuleCode(code))) continue;
        rows.push_back(row);
        RowStartPending[static_cast<std::size_t>(row)] = true;
    }
    results = StartRowsOfRun(rows, deadline_ns);
    for (const int row : rows)
        if (results[static_cast<std::size_t>(row)] == 0 && !DeviceStartUnanswered(row)) started.push_back(row);
    if (FirstRefusedStart(rows, results, error_text, error_size) >= 0) return fail();
    return 0;
}

namespace {

// ---- The end of the input ------------------------------------------------------
// However far behind the reading is, every device of the run ends its record
// at one moment: the moment the input ends (Stop, a close, a plug-in's stop
// request, or the first fault found). Each device's end is taken then, before
// anything more is read or served (FamilyEndInput): frames made later never
// reach a record. A board's end is where its driver writes at that moment,
// asked of the board itself; every other device is told over its link, and
// a crate server or a device can answer late, as a busy machine can hold
// any call. So every end call is made at once, each apart from the
// acquisition thread (CallEachRow): a slow one holds no other device's end,
// and while they are pending the boards whose ends are taken, whose drivers
// go on writing their rings, are read up to their ends. Then every device is
// read up to its end, however long the reading takes (EndReadingTurn).
// A device whose library refuses to end its input, its link answering, may
// be converting still: it is read up to the moment it was asked to end, as
// far as its frames from its start tell (EndMomentSamples), and told. A
// device whose end call does not answer by the Stop's deadline (the limit
// from the moment the input ended) is not read further, and told.
// How one device's input ended in the last run. Whether its end was taken
// as the input ended, whether its end call (or its count of the frames left)
// did not answer in time, whether a held read served once the ends were
// taken still owes the row its end and its reading up to it, and its reads
// in a row that brought nothing while it was read up to its end are the
// acquisition thread's. The rest is written by the thread that takes the
// row's end, which may answer after the end stopped waiting for it: its
// moments, its library's answer, whether its input ended, and whether it is
// read up to its end (last: the acquisition thread reads a board from the
// moment it is set), with the most samples that reading may reach for a
// device that refused; and a module's answer to the count of the frames it
// still holds, by the thread that asks it. All are read after the run
// (EndTakenAtInputEnd).
struct DeviceEnd {
    bool taken = false;
    // Its end was taken after the input's, its read held then: set before
    // the end call is handed out.
    std::atomic<bool> taken_late{false};
    bool unanswered = false;
    bool late_end_owed = false;
    int empty_reads = 0;
    std::atomic<bool> read_to_end{false};
    std::atomic<bool> input_ended{false};
    std::atomic<int> answer{0};
    std::atomic<std::uint64_t> samples{0};
    MomentsOfCall moments;
    std::atomic<std::uint32_t> frames_left{0};
    void Clear()
    {
        taken = unanswered = late_end_owed = false;
        taken_late = false;
        empty_reads = 0;
        read_to_end = false;
        input_ended = false;
        answer = 0;
        samples = 0;
        moments.Clear();
        frames_left = 0;
    }
};
std::array<DeviceEnd, MaxDevices> g_device_ends{};
// The Stop's deadline: the limit from the moment the input ended, moved on
// by the time the program spends on its own work between the stages of its
// calls (reading each device up to its end, however far behind the reading
// is, and the plug-ins working through what they were handed), which is no
// device's wait: a device is given the limit for its calls together, never
// less for the program's own slowness. Written by the thread that ends the
// input, then by the interface thread once that thread has ended.
std::atomic<std::uint64_t> g_stop_deadline_ns{0};
std::atomic<std::uint64_t> g_own_work_since_ns{0}; // 0: none under way

// Whether the row is read while the other devices' end calls are pending:
// a board's driver writes on into its ring, which a long wait would let
// overrun.
bool ReadWhileEndsPending(int row) { return FamilyDeliversCodes(row); }

bool ReadToItsEnd(int row) { return g_device_ends[static_cast<std::size_t>(row)].read_to_end.load(std::memory_order_acquire); }

// The samples a device that converts from its start had made by `end_ns`
// (its frames from the answer of its start on), 0 when that is not known:
// it does not convert from its start, or was not started in this run.
std::uint64_t EndMomentSamples(int row, std::uint64_t end_ns)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t started_ns = DeviceStartMoments(row).after_ns;
    if (!FamilyStartsWhenStarted(row) || d.nch <= 0 || d.kadr_period <= 0.0 || started_ns == 0 || end_ns <= started_ns)
        return 0;
    const double frames = std::floor(static_cast<double>(end_ns - started_ns) / (d.kadr_period * 1e3));
    return static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(d.nch);
}

// A device whose end is taken late, its read held as the input ended, is
// read only up to the moment the input ended, as far as its frames from its
// start tell: what it made after belongs to no other record. A board's end
// is where it writes when asked, and runs on.
void TakeEndOfRow(int row)
{
    const auto i = static_cast<std::size_t>(row);
    const std::uint64_t asked_ns = util::MonotonicNs();
    g_device_ends[i].moments.before_ns = asked_ns;
    int answer = 0;
    const bool ended = FamilyEndInput(row, &answer);
    g_device_ends[i].moments.after_ns = util::MonotonicNs();
    g_device_ends[i].answer = ended ? 0 : answer == 0 ? -1 : answer;
    g_device_ends[i].input_ended = ended;
    const bool late = g_device_ends[i].taken_late.load();
    const std::uint64_t samples = (ended && !late) || FamilyDeliversCodes(row)
                                      ? 0
                                      : EndMomentSamples(row, late ? g_input_ended_ns.load() : asked_ns);
    // Its record ends where the input did.
    if (late && samples != 0) {
        g_device_ends[i].moments.before_ns = g_input_ended_ns.load();
        g_device_ends[i].moments.after_ns = g_input_ended_ns.load();
    }
    g_device_ends[i].samples = samples;
    g_device_ends[i].read_to_end.store(ended || samples != 0, std::memory_order_release);
}

} // namespace

std::uint32_t SamplesUpToTheInputsEnd(int row, std::uint32_t count)
{
    const auto i = static_cast<std::size_t>(row);
    const std::uint64_t ended_ns = g_input_ended_ns.load();
    if (ended_ns == 0 || (g_device_ends[i].taken && !g_device_ends[i].taken_late.load()) || FamilyDeliversCodes(row))
        return count;
    const std::uint64_t end_samples = EndMomentSamples(row, ended_ns);
    if (end_samples == 0) return count;
    const auto read = static_cast<std::uint64_t>(std::max<std::int64_t>(PointsInputedArray[row].load(), 0));
    return read >= end_samples ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(count, end_samples - read));
}

namespace {

// Reads of a device that refused its end, which bring nothing, after which
// the reading gives up on the moment it was asked to end: its link keeps
// what it made, so they come, unless it has stopped converting after all.
constexpr int EmptyReadsTowardsTheEnd = 200;

// Whether a read that brought nothing, made while the row was read up to
// its end, leaves the row at its end: a device that ended its input has
// nothing more; one that refused is read on towards the moment it was asked
// to end, for a while.
bool AtItsEndAfterAnEmptyRead(int row)
{
    const auto i = static_cast<std::size_t>(row);
    return g_device_ends[i].samples.load() == 0 || FamilyReceiveFailing(row) ||
           ++g_device_ends[i].empty_reads >= EmptyReadsTowardsTheEnd;
}

// Reads the row until a read brings nothing (its end is reached), or, for a
// device that refused its end, until its samples reach the moment it was
// asked to. False when the thread must end.
bool ReadRowToItsEnd(int row)
{
    const std::uint64_t end_samples = g_device_ends[static_cast<std::size_t>(row)].samples.load();
    while (!ThreadEndRequested()) {
        std::uint32_t limit = BlockLimit(row);
        if (end_samples != 0) {
            const auto read = static_cast<std::uint64_t>(std::max<std::int64_t>(PointsInputedArray[row].load(), 0));
            if (read >= end_samples) return true;
            limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, end_samples - read));
        }
        const std::uint32_t count = limit > 0 ? ReadRow(row, limit) : 0;
        // A read left to the row's reader: the row is read on once it is
        // served (FinishHeldReads).
        if (count == 0 && RowReadHeld(row)) return true;
        if (count == 0) {
            if (AtItsEndAfterAnEmptyRead(row)) return true;
            util::SleepMs(1);
            continue;
        }
        g_device_ends[static_cast<std::size_t>(row)].empty_reads = 0;
        if (!ServeBlock(row, count)) return false;
    }
    return false;
}

// The order the rows are read up to their ends: the boards first, whose
// rings are still being written; then the modules that take frames on
// their own, whose segments start when their frames are read; then the rest.
int EndReadingTurn(int row)
{
    if (FamilyDeliversCodes(row)) return 0;
    return FamilyFramesWaitingAtMost(row) != 0 ? 1 : 2;
}

// Reads every row of the turn whose end was taken up to that end; false
// when the thread must end. A row whose end call answered after the wait
// for it was given up is not read.
bool ReadTurnToItsEnds(int turn)
{
    for (int r = 0; r < DevicesN; ++r) {
        if (!ReadToItsEnd(r) || g_device_ends[static_cast<std::size_t>(r)].unanswered || RowReadHeld(r) ||
            EndReadingTurn(r) != turn)
            continue;
        if (!ReadRowToItsEnd(r)) return false;
    }
    return true;
}

// Reads a block of each board whose end was taken, up to that end. True
// when one delivered (more may wait); false when none did, or when the
// thread must end (`ended` says so).
bool ReadBoardsABlock(bool& ended)
{
    bool delivered = false;
    for (int r = 0; r < DevicesN && !ended; ++r) {
        if (!ReadWhileEndsPending(r) || !ReadToItsEnd(r) || RowReadHeld(r)) continue;
        const std::uint32_t limit = BlockLimit(r);
        const std::uint32_t count = limit > 0 ? ReadRow(r, limit) : 0;
        if (count == 0) continue;
        delivered = true;
        ended = !ServeBlock(r, count) || ThreadEndRequested();
    }
    return delivered && !ended;
}

// Takes every device's end at the moment the input ended and reads the
// boards up to theirs meanwhile; false when the thread must end. A device
// whose start is still pending (the run ended by itself before its start
// answered) is its starting thread's: its end is not taken, nor is it read.
bool TakeEveryDevicesEnd()
{
    g_input_ended_ns = util::MonotonicNs();
    g_stop_deadline_ns = DeadlineFrom(g_input_ended_ns.load());
    g_own_work_since_ns = 0;
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r) {
        const auto i = static_cast<std::size_t>(r);
        // A device whose read is held is its reader's until the read
        // answers (its end is taken then).
        g_device_ends[i].taken = DevicesTree[r].in_run && HasAcquisitionOps(TypeCodeOf(r)) && !RowStartPending[i].load() &&
                          !RowReadHeld(r);
        g_device_ends[i].unanswered = false;
        g_device_ends[i].read_to_end = false;
        g_device_ends[i].input_ended = false;
        g_device_ends[i].answer = 0;
        g_device_ends[i].samples = 0;
        if (g_device_ends[i].taken) rows.push_back(r);
    }
    bool ended = false;
    const std::vector<int> unanswered =
        CallEachRow(rows, TakeEndOfRow, [&ended] { return !ended && ReadBoardsABlock(ended); },
                    MsLeftUntil(StopDeadlineNs()));
    if (ThreadEndRequested()) return false;
    for (const int row : unanswered) g_device_ends[static_cast<std::size_t>(row)].unanswered = true;
    return !ended;
}

// A row whose held read answered in time after the others' ends were taken:
// its end is taken now, if it was not, and it is read up to it. False when
// the thread must end.
bool EndRowReadLate(int row)
{
    const auto i = static_cast<std::size_t>(row);
    if (!g_device_ends[i].taken) {
        g_device_ends[i].taken = true;
        g_device_ends[i].taken_late = true;
        const std::array<int, 1> rows{row};
        for (const int unanswered : CallEachRow(rows, TakeEndOfRow, {}, MsLeftUntil(StopDeadlineNs())))
            g_device_ends[unanswered].unanswered = true;
        if (ThreadEndRequested()) return false;
    }
    if (g_device_ends[i].unanswered || !ReadToItsEnd(row)) return true;
    return ReadRowToItsEnd(row);
}

// A held read served once the ends were taken. One made while its row was
// read up to its end (its end was taken before it began) is a read of that
// reading: one that brought nothing leaves the row at its end, and nothing
// more is owed to it. Any other owes the row's reading up to its end, its
// end taken first if it was not.
void OweLateEnd(const ServedRead& read)
{
    const auto i = static_cast<std::size_t>(read.row);
    if (g_device_ends[i].taken && !g_device_ends[i].unanswered && ReadToItsEnd(read.row)) {
        if (read.count == 0 && AtItsEndAfterAnEmptyRead(read.row)) {
            g_device_ends[i].late_end_owed = false;
            return;
        }
        if (read.count != 0) g_device_ends[i].empty_reads = 0;
    }
    g_device_ends[i].late_end_owed = true;
}

// Waits for the reads still held: each answers within its limit (and the
// Stop's deadline), and its device is then read up to its end, or is given
// up. The wait is the devices', counted against the deadline; serving what
// they bring is the program's own work. False when the thread must end.
bool FinishHeldReads()
{
    for (;;) {
        for (int r = 0; r < DevicesN; ++r) {
            const auto i = static_cast<std::size_t>(r);
            // One whose read is held again is served again first.
            if (!g_device_ends[i].late_end_owed || RowReadHeld(r)) continue;
            if (!EndRowReadLate(r)) return false;
            g_device_ends[i].late_end_owed = false;
        }
        if (!AnyReadHeld()) return true;
        std::vector<ServedRead> served;
        const bool go_on = ServeHeldReads(&served);
        for (const ServedRead& read : served) OweLateEnd(read);
        if (!go_on || ThreadEndRequested()) return false;
        if (served.empty()) {
            EndOwnWorkOfStop();
            util::SleepMs(1);
            BeginOwnWorkOfStop();
        }
    }
}

// How the row's device fared at the end: its end call unanswered; samples
// lost unread; its link failed (its end call or its reads up to its end);
// its end refused, its link answering. None when it ended whole.
DeviceLoss LossAtTheEnd(int row)
{
    const auto i = static_cast<std::size_t>(row);
    if (g_device_ends[i].unanswered) return DeviceLoss::EndUnanswered;
    if (FamilyBufferOverflowed(row)) return DeviceLoss::Overflow;
    if (FamilyReceiveFailing(row)) return DeviceLoss::Link;
    if (g_device_ends[i].input_ended.load()) return DeviceLoss::None;
    // A board's end is where it writes: one that could not tell has gone.
    return FamilyDeliversCodes(row) || g_device_ends[i].samples.load() == 0 ? DeviceLoss::Link : DeviceLoss::StopRefused;
}

// Whether the row ended with this run's input: its end was taken, and it
// was not given up in a read (told so then).
bool EndedWithTheInput(int row) { return g_device_ends[static_cast<std::size_t>(row)].taken && !ReadGivenUp(row); }

void AskFramesLeftOfRow(int row) { g_device_ends[static_cast<std::size_t>(row)].frames_left = FamilyFramesLeftAtEnd(row); }

// What each module that takes frames on its own (a KMX40) still holds is
// asked of it once its frames then waiting were read, every one at once,
// each apart from this thread, as their ends were: one that does not answer
// by the Stop's deadline holds no other's count nor the run's end, is told as not
// answering its end, and none of what it holds is counted. Every device was
// read up to its end by then, and the window is its own thread's: nothing
// else is left to do meanwhile.
void CountFramesLeftAtTheEnd()
{
    std::vector<int> asked;
    for (int r = 0; r < DevicesN; ++r)
        if (EndedWithTheInput(r) && !g_device_ends[static_cast<std::size_t>(r)].unanswered && FamilyAsksFramesLeftAtEnd(r))
            asked.push_back(r);
    const std::uint64_t asked_ns = util::MonotonicNs();
    const std::vector<int> unanswered = CallEachRow(asked, AskFramesLeftOfRow, {}, MsLeftUntil(StopDeadlineNs()));
    for (const int row : unanswered) g_device_ends[static_cast<std::size_t>(row)].unanswered = true;
    for (int r = 0; r < DevicesN; ++r) {
        if (!EndedWithTheInput(r)) continue;
        const bool answered = std::find(asked.begin(), asked.end(), r) != asked.end() &&
                              std::find(unanswered.begin(), unanswered.end(), r) == unanswered.end();
        FamilyCountFramesLeftAtEnd(
            r, answered ? std::optional(g_device_ends[static_cast<std::size_t>(r)].frames_left.load()) : std::nullopt, asked_ns);
    }
}

// A device that lost part of its record, as every module behind a lost
// crate server has, or whose end failed, is told, the first as the run's
// cause unless a fault found during the input came first.
void NoteDevicesLostAtTheEnd()
{
    for (int r = 0; r < DevicesN; ++r)
        if (EndedWithTheInput(r))
            if (const DeviceLoss loss = LossAtTheEnd(r); loss != DeviceLoss::None) NoteDeviceLost(r, loss);
}

} // namespace
void EndEveryDeviceAtOnce()
{
    // A yield first: the thread then hands out every end call at the start
    // of its turn on the processor, which makes it less likely (though the
    // scheduler promises nothing) that a busy machine holds it between two
    // of them.
    util::SleepMs(0);
    if (!TakeEveryDevicesEnd()) return;
    BeginOwnWorkOfStop();
    for (const int turn : {0, 1, 2})
        if (!ReadTurnToItsEnds(turn)) return;
    if (!FinishHeldReads() || ThreadEndRequested()) return;
    EndOwnWorkOfStop();
    CountFramesLeftAtTheEnd();
    NoteDevicesLostAtTheEnd();
    BeginOwnWorkOfStop();
}

std::uint64_t StopDeadlineNs()
{
    const std::uint64_t since_ns = g_own_work_since_ns.load();
    const std::uint64_t now_ns = util::MonotonicNs();
    return g_stop_deadline_ns.load() + (since_ns != 0 && now_ns > since_ns ? now_ns - since_ns : 0);
}

void BeginOwnWorkOfStop()
{
    if (g_stop_deadline_ns.load() != 0 && g_own_work_since_ns.load() == 0) g_own_work_since_ns = util::MonotonicNs();
}

void EndOwnWorkOfStop()
{
    g_stop_deadline_ns = StopDeadlineNs();
    g_own_work_since_ns = 0;
}

void ForgetEndsOfRun()
{
    for (DeviceEnd& end : g_device_ends) end.Clear();
    g_input_ended_ns = 0;
    g_stop_deadline_ns = 0;
    g_own_work_since_ns = 0;
}

CallMoments DeviceEndMoments(int row)
{
    return row >= 0 && row < DevicesN ? g_device_ends[static_cast<std::size_t>(row)].moments.Load() : CallMoments{};
}

std::uint64_t InputEndedAtNs() { return g_input_ended_ns.load(); }

bool DeviceInputEnded(int row)
{
    return row >= 0 && row < DevicesN && g_device_ends[static_cast<std::size_t>(row)].input_ended.load();
}

bool DeviceEndAnsweredWhole(int row)
{
    return DeviceInputEnded(row) && !g_device_ends[static_cast<std::size_t>(row)].unanswered;
}

int RefusedEndCode(int row)
{
    return row >= 0 && row < DevicesN ? g_device_ends[static_cast<std::size_t>(row)].answer.load() : 0;
}

bool EndTakenAtInputEnd(int row)
{
    return row >= 0 && row < DevicesN && g_device_ends[static_cast<std::size_t>(row)].taken;
}
