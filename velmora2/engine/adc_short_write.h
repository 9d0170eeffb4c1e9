// A data-file write of the run that fell short (a full disk).
#pragma once

// A write into the data file `file` fell short: the run ends on a full disk
// (EndOfDiskFlag, StopEvent), and ReportEndOfDisk names the first such file.
// Any thread. ForgetShortWrite clears the name as a run is prepared.
void NoteShortWrite(int file);
void ForgetShortWrite();
