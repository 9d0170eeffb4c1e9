// The family operations of every analog-input device family, dispatched by
// the type code of the row's catalogue entry.
//
// The acquisition engine, the one-shot read and the device opening call
// these; each switches on `type_code` and calls the family's own free
// function (`Kmx61Init`, `TestRateKmx61`, ...). A family whose driver is not
// built answers `FamilyNotSupported` (or 1 from `FamilyInit`, a failed
// open), and its receive operations deliver nothing.
//
// Families that deliver raw 16-bit ADC codes (the boards of the board
// driver library, data format 3) read through the Codes entries below
// instead of the double ones; `FamilyDeliversCodes` tells which. Their
// preparation also has a step before the run buffers are made
// (`FamilyPrepareVars`).
//
// row = index of the device row in `DevicesTree` (0 to 99).
#pragma once

#include <cstdint>
#include <optional>

// Answer of an operation the row's family does not offer (yet).
inline constexpr int FamilyNotSupported = -1000;

// Opens the device of `row`: 0 opened, otherwise the family's failure code
// (1 for the crate modules). `programDir` is the program directory with its
// trailing separator. Does not touch `opened`; `DeviceOpen` sets it.
int FamilyInit(const char* programDir, int row);

// Closes the device of `row` in its library: 0, or 1 when the library close
// failed; FamilyNotSupported for a family without a close. Touches neither
// the row nor `opened` (CloseModule owns the mark), so that a close left to
// its call thread writes nothing of the tree.
int FamilyClose(int row);

// Fits the frame period of `row` to a rate the device can run; 0.
int FamilyTestRate(int row);

// Starts / stops the device: the library's code, 0 = done.
int FamilyStart(int row);
int FamilyStop(int row);

// Before the run buffers of `row` are made (after the rate test): the
// family's buffer geometry. Nothing for families without such a step.
void FamilyPrepareVars(int row);

// Hands the settings of `row` to the device before a run: 0 prepared, 1 no
// channel switched on, else the library's code. `firstRun` is set for the
// first run of a recording.
int FamilyPrepareProc(int row, int firstRun);

// flag 0: resets the receive state of `row` before a run (returns 0).
// flag 1: receives what is ready and writes at most `maxWords` values to
// `output`; returns the number of values written (0 when nothing came).
// Runs on the acquisition thread, one row at a time. For a family that
// delivers codes flag 0 resets it too, and flag 1 delivers nothing: read it
// through FamilyAdcThreadCodes.
int FamilyAdcThread(int flag, double* output, int maxWords, int row);
// Whether the row's last read answered an error of its link: a crate
// module's or high-speed ADC's receive or stop of the input failed, or the
// driver refused a board's position or copy call. The acquisition thread's
// lost-device test.
bool FamilyReceiveFailing(int row);
// Whether the row's device lost samples during the run because they were
// not read in time: a board's driver ring overran, or a streaming module's
// or high-speed ADC's buffer overflowed (families that can tell it). A
// board whose calls fail is a failing device (FamilyReceiveFailing), not
// an overflow, whatever time its ring went unread meanwhile. The
// acquisition thread ends the run on it.
bool FamilyBufferOverflowed(int row);
// The input of the run ends now for the device of `row`: from this moment
// it makes nothing more for the run, and what it made before stays to be
// read. A board keeps streaming, and its driver reads its ring only up to
// where the board writes now; a streaming module or high-speed ADC stops
// its input, and its link holds what came before. Called for every row of
// the run at one moment, before any is read further; the reads that follow
// then deliver up to that end, and at last nothing. False when the row has
// no such end (a plug-in, a device without receive operations) or its
// input could not be ended. A module or high-speed device whose library
// refused the end (`answer`, when given, gets its code) may still be
// converting, its link answering: whether it is, its reads tell.
bool FamilyEndInput(int row, int* answer = nullptr);
// Stops the device of `row` once FamilyEndInput has ended its input: only
// what a stop does beyond that end (a board's streaming, a module's buffer
// cleared), so that no device is held up by the same call twice. The
// library's code, 0 = done.
int FamilyStopAfterEnd(int row);

// Whether the device of `row` makes its frames from the moment it is
// started, on its own clock: not at an outside start edge, a synchronised
// crate's common start, or on an outside frame clock, and not in frames
// with gaps. The records of such devices, started together and ended
// together, are as long as each other.
bool FamilyStartsWhenStarted(int row);

// Not 0 when the module of `row` takes frames on its own (a KMX40 whose
// frames the module starts) and each read takes at most one: the most
// frames that can wait in the module. The acquisition asks such a row again
// while it delivers, so that frames waiting in the module are read as they
// came rather than one a round of the run's devices.
std::int32_t FamilyFramesWaitingAtMost(int row);

// Frames a module took in the last recording that its record lacks (a
// KMX40 whose module takes frames): lost because its memory could not hold
// them (a count the module does not tell: at least `lost`), left in its
// memory at the run's end, and dropped for a damaged status. Taking them
// starts the count afresh.
struct FramesMissingStr {
    std::uint64_t lost = 0;
    std::uint64_t left = 0;
    std::uint64_t dropped = 0;
};
FramesMissingStr FamilyTakeFramesMissing(int row);
// At the run's end, once the frames then waiting were read: whether the
// module of `row` must be asked how many frames it still holds.
bool FamilyAsksFramesLeftAtEnd(int row);
// The call that asks it, a device call (made apart from the thread that
// ends the run, and waited for within the device call limit): how many
// frames the module still holds. Writes nothing of the run.
std::uint32_t FamilyFramesLeftAtEnd(int row);
// Counts what the module of `row` still holds at the run's end:
// `left` is FamilyFramesLeftAtEnd's answer, asked at `asked_ns` (the
// program's clock); none when the module was not asked, or did not answer
// in time: what it holds is then unknown, and none of it is told missing.
void FamilyCountFramesLeftAtEnd(int row, std::optional<std::uint32_t> left, std::uint64_t asked_ns);

// True when the family of `row` delivers raw 16-bit codes.
bool FamilyDeliversCodes(int row);

// FamilyAdcThread of a family that delivers codes: `output` receives at most
// `maxSamples` int16 codes, whole frames. 0 for any other family.
int FamilyAdcThreadCodes(int flag, std::int16_t* output, std::uint32_t maxSamples, int row);

// Prepares a one-shot read of `nFrames` frames of `row` into `buffer`:
// 0 ready, 1 no channel switched on, else the library's code.
// A family that delivers codes answers FamilyNotSupported here.
int FamilyInitGetAdcKadrs(int nFrames, double* buffer, int row);

// FamilyInitGetAdcKadrs of a family that delivers codes: `buffer` receives
// int16 codes (DataType 3) and must hold the driver ring of the one-shot
// read (the 32,000,000-byte block buffer holds every one). 0 ready;
// FamilyNotSupported for any other family.
int FamilyInitGetAdcKadrsCodes(int nFrames, std::int16_t* buffer, int row);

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
