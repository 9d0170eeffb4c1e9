// The family operations of every analog-input device family, dispatched by
// the type code of the row's catalogue entry.
//
// The acquisition engine, the one-shot read and the device opening call
// these; each switches on `type_code` and calls the family's own free
// function (`Kmx61Init`, `TestRateKmx61`, ...). A family whose driver is not
// built answers `FamilyNotSupported` (or 1 from `FamilyInit`, a failed
// open), and its receive operations deliver nothing.
//
// row = index of the device row in `DevicesTree` (0 to 99).
#pragma once

#include <cstdint>

// Answer of an operation the row's family does not offer (yet).
inline constexpr int FamilyNotSupported = -1000;

// Opens the device of `row`: 0 opened, otherwise the family's failure code
// (1 for the crate modules). `programDir` is the program directory with its
// trailing separator. Does not touch `opened`; `DeviceOpen` sets it.
int FamilyInit(const char* programDir, int row);

// Closes the device of `row` when it is open: 0, or 1 when the library close
// failed. Clears `opened`.
int FamilyClose(int row);

// Fits the frame period of `row` to a rate the device can run; 0.
int FamilyTestRate(int row);

// Starts / stops the device: the library's code, 0 = done.
int FamilyStart(int row);
int FamilyStop(int row);

// Hands the settings of `row` to the device before a run: 0 prepared, 1 no
// channel switched on, else the library's code. `firstRun` is set for the
// first run of a recording.
int FamilyPrepareProc(int row, int firstRun);

// flag 0: resets the receive state of `row` before a run (returns 0).
// flag 1: receives what is ready and writes at most `maxWords` values to
// `output`; returns the number of values written (0 when nothing came).
// Runs on the acquisition thread, one row at a time.
int FamilyAdcThread(int flag, double* output, int maxWords, int row);

// Prepares a one-shot read of `nFrames` frames of `row` into `buffer`:
// 0 ready, 1 no channel switched on, else the library's code.
int FamilyInitGetAdcKadrs(int nFrames, double* buffer, int row);

// One-shot read of the row given to `FamilyInitGetAdcKadrs`: flag 0 resets,
// flag 1 receives and writes values from the start of that buffer; returns
// their number. `row` only selects the family (it must be the row of the
// last `FamilyInitGetAdcKadrs`).
int FamilySimpleThread(int flag, int row);

// True when the family of `row` has a driver with its receive operations.
bool FamilyHasDriver(int row);

// Copies the drivers' per-row tables (descriptors, kept words, crate links)
// of row `from` over row `to`; the device tree's move hook.
void FamilyMoveRow(int from, int to);
