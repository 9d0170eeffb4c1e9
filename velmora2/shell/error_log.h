// The error log "vm_error_log.txt" in the program directory: opened for
// appending at start-up, closed at shut-down.
#pragma once

#include <cstdio>

// The open log, or null.
extern std::FILE* ErrorLog;

// Opens VelmoraPath + "vm_error_log.txt" for appending; 0 opened, 1 not (the
// program then runs without a log).
int OpenErrorLog();
// Appends the text unchanged (no line end added) when the log is open.
void AddErrorLog(const char* text);
// Closes the log and forgets it.
void CloseErrorLog();
