// The start and the end of a run's input: the devices are started, their
// ends taken at the moment the input ends, and each is read up to its end.
// The devices' calls are made at once, each apart from the thread that
// waits on them (CallEachRow), so that one device whose call answers late
// holds no other device's start or end.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "platform/utility/clock.h"

// ---- The start of the input ----------------------------------------------------

std::array<std::atomic<bool>, MaxDevices> RowStartPending{};

namespace {
// Written by InputStart, each row's by the one thread that starts it, and
// read after the run.
RowArray<CallMoments> g_start_moments{};
} // namespace

void NoteDeviceStarting(int row)
{
    if (row >= 0 && row < MaxDevices) g_start_moments[static_cast<std::size_t>(row)] = {util::MonotonicNs(), 0};
}

void NoteDeviceStarted(int row)
{
    if (row >= 0 && row < MaxDevices) g_start_moments[static_cast<std::size_t>(row)].after_ns = util::MonotonicNs();
}

void ForgetDeviceStarts() { g_start_moments.fill(CallMoments{}); }

CallMoments DeviceStartMoments(int row)
{
    return row >= 0 && row < MaxDevices ? g_start_moments[static_cast<std::size_t>(row)] : CallMoments{};
}

namespace {

// Between the external-start boards' starts and the other devices'.
constexpr int PreStartGapMs = 200;

bool IsExternalStartBoard(int row)
{
    const std::int32_t code = TypeCodeOf(row);
    return (code == TypeCodeU72 || code == TypeCodeU72B) && DevicesTree[row].start_sync >= 2;
}

// Devices started by the current InputStart, stopped again when it fails.
void StopStarted(const std::vector<int>& started)
{
    for (int row : started) {
        if (TypeCodeOf(row) == TypeCodePlugin) {
            if (AdcCalls.stop_plugin) AdcCalls.stop_plugin(row);
        } else {
            FamilyStop(row);
        }
    }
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

// Starts the boards and the rows whose starts go over a link (high-speed
// devices and crate modules); the acquisition thread reads each as soon as
// its start has answered. The rows that convert from their start on are
// started at once, each apart from this thread (CallEachRow), so that one
// whose start answers late (a busy crate server, a board call a busy
// machine holds) delays no other device's start; the rest, whose starts
// belong together (the modules of a synchronised crate, boards started by
// another's signal), are started here meanwhile, one after another in row
// order. Returns each row's result.
RowArray<int> StartRowsOfRun(const std::vector<int>& rows)
{
    RowArray<int> results{};
    std::vector<int> apart, here;
    for (const int row : rows) (FamilyStartsWhenStarted(row) ? apart : here).push_back(row);
    std::size_t next_here = 0;
    const auto start_next_here = [&] {
        const int row = here[next_here++];
        results[static_cast<std::size_t>(row)] = StartRow(row);
    };
    CallEachRow(
        apart, [&results](int row) { results[static_cast<std::size_t>(row)] = StartRow(row); },
        [&] {
            if (next_here < here.size()) {
                start_next_here();
                return true;
            }
            // The window answers while a start is pending.
            if (AdcCalls.process_events) AdcCalls.process_events();
            return false;
        });
    while (next_here < here.size()) start_next_here();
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
    std::vector<int> started, pre_started;
    RowArray<int> results{};
    bool pre_start_gap = false;
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run) continue;
        if (TypeCodeOf(row) == TypeCodePlugin) {
            if (AdcCalls.start_plugin) AdcCalls.start_plugin(row);
            started.push_back(row);
        } else if (IsExternalStartBoard(row)) {
            if (hardware_init) {
                results[static_cast<std::size_t>(row)] = FamilyStart(row);
                pre_started.push_back(row);
            }
            pre_start_gap = true;
        }
    }
    const auto fail = [&] {
        EndInputThread();
        StartFlag = 0;
        StopStarted(started);
        return 1;
    };
    for (const int row : pre_started)
        if (results[static_cast<std::size_t>(row)] == 0) started.push_back(row);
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
    // The acquisition thread reads each device from the moment its start
    // has answered, while the others are being started.
    StartFlag = 1;
    results = StartRowsOfRun(rows);
    for (const int row : rows)
        if (results[static_cast<std::size_t>(row)] == 0) started.push_back(row);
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
using RowFlags = std::array<bool, MaxDevices>;
// Rows of the run whose ends were taken as the input of the last run ended
// (the acquisition thread's), of them those whose input did end, which are
// read up to that end, and those whose end call failed. The last two, with
// the row's moments, are written by the thread that takes the row's end,
// the read-to-end flag last: the acquisition thread reads a board from the
// moment it is set. All are read after the run (EndTakenAtInputEnd).
RowFlags g_ends_taken{};
std::array<std::atomic<bool>, MaxDevices> g_read_to_end{};
RowFlags g_end_failed{};
RowArray<CallMoments> g_end_moments{};
std::uint64_t g_input_ended_ns = 0;

// Whether the row is read while the other devices' end calls are pending:
// a board's driver writes on into its ring, which a long wait would let
// overrun.
bool ReadWhileEndsPending(int row) { return FamilyDeliversCodes(row); }

bool ReadToItsEnd(int row) { return g_read_to_end[static_cast<std::size_t>(row)].load(std::memory_order_acquire); }

void TakeEndOfRow(int row)
{
    const auto i = static_cast<std::size_t>(row);
    g_end_moments[i].before_ns = util::MonotonicNs();
    const bool ended = FamilyEndInput(row);
    g_end_moments[i].after_ns = util::MonotonicNs();
    g_end_failed[i] = !ended;
    g_read_to_end[i].store(ended, std::memory_order_release);
}

// Reads the row until a read brings nothing: its end is reached. False when
// the thread must end.
bool ReadRowToItsEnd(int row)
{
    while (!ThreadEndRequested()) {
        const std::uint32_t limit = BlockLimit(row);
        const std::uint32_t count = limit > 0 ? ReadRow(row, limit) : 0;
        if (count == 0) return true;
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
// when the thread must end.
bool ReadTurnToItsEnds(int turn)
{
    for (int r = 0; r < DevicesN; ++r) {
        if (!ReadToItsEnd(r) || EndReadingTurn(r) != turn) continue;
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
        if (!ReadWhileEndsPending(r) || !ReadToItsEnd(r)) continue;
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
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r) {
        const auto i = static_cast<std::size_t>(r);
        g_ends_taken[i] = DevicesTree[r].in_run && HasAcquisitionOps(TypeCodeOf(r)) && !RowStartPending[i].load();
        g_read_to_end[i] = false;
        g_end_failed[i] = false;
        if (g_ends_taken[i]) rows.push_back(r);
    }
    bool ended = false;
    CallEachRow(rows, TakeEndOfRow, [&ended] { return !ended && ReadBoardsABlock(ended); });
    return !ended && ReadTurnToItsEnds(0);
}

// A device whose end call or reads up to its end failed, or that lost
// samples unread, has lost part of its record, as every module behind a lost
// crate server has: each is told, the first as the run's cause unless a fault
// found during the input came first. What a KMX40 still holds is counted for
// the run's report.
void NoteDevicesLostAtTheEnd()
{
    for (int r = 0; r < DevicesN; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (!g_ends_taken[i]) continue;
        FamilyCountFramesLeftAtEnd(r);
        const bool overflowed = FamilyBufferOverflowed(r);
        if (overflowed || g_end_failed[i] || FamilyReceiveFailing(r)) NoteDeviceLost(r, overflowed);
    }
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
    for (const int turn : {1, 2})
        if (!ReadTurnToItsEnds(turn)) return;
    if (!ThreadEndRequested()) NoteDevicesLostAtTheEnd();
}

void ForgetEndsOfRun()
{
    g_ends_taken.fill(false);
    for (auto& read : g_read_to_end) read = false;
    g_end_failed.fill(false);
    g_end_moments.fill(CallMoments{});
    g_input_ended_ns = 0;
}

CallMoments DeviceEndMoments(int row)
{
    return row >= 0 && row < DevicesN ? g_end_moments[static_cast<std::size_t>(row)] : CallMoments{};
}

std::uint64_t InputEndedAtNs() { return g_input_ended_ns; }

bool DeviceInputEnded(int row) { return row >= 0 && row < DevicesN && ReadToItsEnd(row); }

bool EndTakenAtInputEnd(int row)
{
    return row >= 0 && row < DevicesN && g_ends_taken[static_cast<std::size_t>(row)];
}

