// What the acquisition thread saw of the devices' streams in the last run.
#pragma once

#include <cstdint>

// Whether the end of the row's device was taken as the input of the last
// run ended (FamilyEndInput): its record ends at the moment every other
// device's taken so ends, unless it lost samples. Not so for a run ended by
// a full disk. Read once the thread has ended.
bool EndTakenAtInputEnd(int row);

// How the row's device lost part of its record in the last run: its link
// failed, or samples were lost unread (a ring or buffer that overflowed).
// The first such row is LostDeviceRow. Read once the thread has ended.
enum class DeviceLoss : int { None, Link, Overflow };
DeviceLoss DeviceLossOfRun(int row);

// The program's clock (util::MonotonicNs) just after the row's device was
// started in the last run, and just after its end was taken; 0 when it was
// not. A busy machine can hold the program between two devices' starts or
// ends: the difference of two rows' moments tells how much.
void NoteDeviceStarted(int row);
void ForgetDeviceStarts();
std::uint64_t DeviceStartedNs(int row);
std::uint64_t DeviceEndTakenNs(int row);
