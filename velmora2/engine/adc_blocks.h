// What the acquisition thread saw of the devices' streams in the last run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "hardware_records.h"

// Whether the end of the row's device was taken as the input of the last
// run ended (FamilyEndInput): its record ends at the moment every other
// device's taken so ends, unless it lost samples. Not so for a run ended by
// a full disk. Read once the thread has ended.
bool EndTakenAtInputEnd(int row);

// How the row's device lost part of its record in the last run, or failed
// a call of its end: its link failed; samples were lost unread (a ring or
// buffer that overflowed); it refused to end its input, its link answering
// (it was read up to the moment it was asked to: RefusedEndCode); its start
// call, or its end or stop call, or a read of its data, did not answer
// within DeviceCallLimitMs. The first such row but a refused stop or a start given up, which end no
// run, is LostDeviceRow. Read once the thread has ended.
enum class DeviceLoss : int { None, Link, Overflow, StopRefused, StartUnanswered, EndUnanswered, ReadUnanswered };
DeviceLoss DeviceLossOfRun(int row);
// Whether a device's read is left to its reader (adc_readers.cpp) and has
// neither been served nor given up yet.
bool AnyReadHeld();
// What the device's library answered to the end of the row's input in the
// last run (0 when it ended it).
int RefusedEndCode(int row);

// The program's clock (util::MonotonicNs) just before and just after the
// row's device was started in the last run, and its end taken: the device
// began, or ended, between the two. 0 when it was not. A busy machine can
// hold the program between two devices' starts or ends, or inside a call:
// the moments of two rows tell how far apart the program put them at most.
struct CallMoments {
    std::uint64_t before_ns = 0;
    std::uint64_t after_ns = 0;
};
// Set for a row whose start call InputStart has yet to make or see answered:
// the acquisition thread, which reads the devices already started meanwhile,
// leaves it alone until then.
extern std::array<std::atomic<bool>, MaxDevices> RowStartPending;
// Whether InputStart stopped waiting for the row's start call, which had
// not answered within DeviceCallLimitMs: the run goes on without it.
bool DeviceStartUnanswered(int row);
// The crates' common start, once every synchronised module of the run has
// delivered its first block (each round of the run's wait): each crate's
// mark is made on a thread of its own and waited for at most
// DeviceCallLimitMs, the window answering meanwhile, so that a crate that
// does not answer holds neither the other crates nor the user. Its modules
// begin their input when it answers, if it does.
void MakeCommonStart();
// Whether the crate's common start mark had not answered within the limit.
bool CommonStartUnanswered(int row);
void NoteDeviceStarting(int row);
void NoteDeviceStarted(int row);
void ForgetDeviceStarts();
CallMoments DeviceStartMoments(int row);
CallMoments DeviceEndMoments(int row);
// The program's clock (util::MonotonicNs) when the input of the last run
// ended, before any device's end was taken: the moment every record ends
// at. 0 when the run never reached its input's end.
std::uint64_t InputEndedAtNs();
// Whether the row's end call ended its input as the last run's input ended
// (its stop then needs no second call, and its record is whole up to that
// end). Once the thread has ended.
bool DeviceInputEnded(int row);
// Whether, besides, every call of the row's end sequence answered in time
// (a KMX40's count of the frames it holds too): only a stop after it can
// have missed the limit. Once the thread has ended.
bool DeviceEndAnsweredWhole(int row);
// The deadline of the last run's Stop for its device calls: the limit from
// InputEndedAtNs, moved on by the program's own work between the stages of
// its calls (BeginOwnWorkOfStop to EndOwnWorkOfStop: reading the devices up
// to their ends, the plug-ins finishing). Only while the input has ended.
std::uint64_t StopDeadlineNs();
void BeginOwnWorkOfStop();
void EndOwnWorkOfStop();

// What broke the tie between the last run's records and the program's
// clock: a pause, or writing switched on during a preview (the moment it
// was, 0 when the run wrote from its start). Written by the acquisition
// thread, read once it has ended.
struct RecordBreaks {
    bool paused = false;
    std::uint64_t writing_began_ns = 0;
};
RecordBreaks RecordBreaksOfRun();
