// What the reads of a run found about each row's device: whether its link
// fails and whether its buffer overflowed. The families' reads note them on
// the acquisition thread; the engine's lost-device tests read them through
// FamilyReceiveFailing and FamilyBufferOverflowed. One table for every
// family that tells them: the crate modules, the high-speed ADCs and the
// boards.
#pragma once

// Before a run (each family's AdcThread reset): nothing failing, nothing
// overflowed.
void ResetReceiveNotes(int row);

// Whether the row's last read answered an error of its link: a receive that
// failed, a stop of the input that failed, a board's position or copy call
// the driver refused. A read that answers clears it.
void NoteReceiveFailing(int row, bool failing);
bool ReceiveNotedFailing(int row);

// A read told of samples the device's buffer could not hold: they are gone,
// and the record would go on with a gap. Stays noted until the next reset.
void NoteBufferOverflowed(int row);
bool BufferNotedOverflowed(int row);
