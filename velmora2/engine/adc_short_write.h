// A data-file write of the run that fell short (a full disk).
#pragma once

#include <string>

// A write into the data file `file` fell short: the run ends on a full disk
// (EndOfDiskFlag, StopEvent), and the recording procedure's message names
// the first such file.
// Any thread. ForgetShortWrite clears the name as a run is prepared.
void NoteShortWrite(int file);
void ForgetShortWrite();
// The row whose data file a write of the last run fell short in first (-1:
// none) and that file's name ("" with none). Read once the run is over.
int ShortWriteRow();
std::string ShortWritePath();
// The end-of-disk message, naming the data file at `path` when there is one.
std::string EndOfDiskText(const std::string& path);
