// Dispatch of the family operations by the catalogue type code.
#include "drivers/family.h"

#include "shared/hardware.h"
#include "drivers/kmx.h"
#include "drivers/kmx3.h"
#include "drivers/kmx40.h"
#include "drivers/kmx41.h"
#include "drivers/kmx42.h"
#include "drivers/kmx5.h"
#include "drivers/kmx61.h"
#include "drivers/kmx7.h"
#include "drivers/kmx90.h"
#include "drivers/kmx_dio.h"
#include "drivers/receive_notes.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"

namespace {

// The families the dispatch knows.
enum class Family {
    // None covers the rows that no driver here serves, so each switch below has to decide what it
    // answers for them. Crate, Kmx80, Kmx81 and Kmx82 can only be opened and closed through this
    // dispatch; the other switches send them to the default branch along with None.
    None, Board, HighSpeed, Crate,
    Kmx61, Kmx7, Kmx3, Kmx5, Kmx60, Kmx62, Kmx63, Kmx40, Kmx41, Kmx42, Kmx90, Kmx80, Kmx81, Kmx82,
};

// Works the family out afresh from the row's catalogue entry at each call and keeps nothing, so a
// row that changes its type or is moved needs no update here. The three group tests come before
// the switch, and the first that matches wins.
Family FamilyOf(int row)
{
    // Has to come before the catalogue lookup, which indexes DevicesTree: a row of -1 or
    // MaxDevices would read outside the table. Such a row then counts as one without a family.
    if (row < 0 || row >= MaxDevices) return Family::None;
    const HardwareStr& type = CatalogueOf(DevicesTree[row]);
    if (IsBoardFamilyCode(type.type_code)) return Family::Board;
    if (IsHighSpeedCode(type.type_code)) return Family::HighSpeed;
    // Crates are told by their catalogue kind, not by a type code, so a new crate type in the
    // catalogue is dispatched without a change here.
    if (type.kind == KindCrate) return Family::Crate;
    // A new module type needs its case here first. Without it the row is None, and cases added to
    // the switches below are never reached.
    switch (type.type_code) {
    case TypeCodeKmx61: return Family::Kmx61;
    case TypeCodeKmx40: return Family::Kmx40;
    case TypeCodeKmx90: return Family::Kmx90;
    case TypeCodeKmx80: return Family::Kmx80;
    case TypeCodeKmx81: return Family::Kmx81;
    case TypeCodeKmx82: return Family::Kmx82;
    case TypeCodeKmx41: return Family::Kmx41;
    case TypeCodeKmx42: return Family::Kmx42;
    case TypeCodeKmx7: return Family::Kmx7;
    case TypeCodeKmx3: return Family::Kmx3;
    case TypeCodeKmx60: return Family::Kmx60;
    case TypeCodeKmx63: return Family::Kmx63;
    case TypeCodeKmx62: return Family::Kmx62;
    case TypeCodeKmx5: return Family::Kmx5;
    default:
        return Family::None; // imported file, ISA board P34, module entered by hand, plug-in
    }
}

} // namespace

// Passes on the driver's own answer unchanged. A row without a family gives FamilyNotSupported,
// which is not 0, so a caller that tests for 0 sees a failed open.
int FamilyInit(const char* programDir, int row)
{
    // Names each enumerator and has no default, so a compiler that warns about unhandled
    // enumerators can point here when a family is added. A default branch would silence that.
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxDeviceInit(programDir, row);
    case Family::HighSpeed: return RX920Init(programDir, row);
    case Family::Crate: return KmxInit(programDir, row);
    case Family::Kmx61: return Kmx61Init(programDir, row);
    case Family::Kmx7: return Kmx7Init(programDir, row);
    case Family::Kmx3: return Kmx3Init(programDir, row);
    case Family::Kmx5: return Kmx5Init(programDir, row);
    case Family::Kmx60: return Kmx60Init(programDir, row);
    case Family::Kmx62: return Kmx62Init(programDir, row);
    case Family::Kmx63: return Kmx63Init(programDir, row);
    case Family::Kmx40: return Kmx40Init(programDir, row);
    case Family::Kmx90: return Kmx90Init(programDir, row);
    case Family::Kmx80: return Kmx80Init(programDir, row);
    case Family::Kmx81: return Kmx81Init(programDir, row);
    case Family::Kmx82: return Kmx82Init(programDir, row);
    case Family::Kmx41: return Kmx41Init(programDir, row);
    case Family::Kmx42: return Kmx42Init(programDir, row);
    case Family::None: break;
    }
    // Only Family::None gets this far, since the other cases return from inside the switch.
    return FamilyNotSupported;
}

// Mirrors FamilyInit case by case: a family that can be opened there must have its close here, or
// its library link would stay open.
int FamilyClose(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxDeviceClose(row);
    case Family::HighSpeed: return RX920Close(row);
    case Family::Crate: return KmxClose(row);
    case Family::Kmx61: return Kmx61Close(row);
    case Family::Kmx7: return Kmx7Close(row);
    case Family::Kmx3: return Kmx3Close(row);
    case Family::Kmx5: return Kmx5Close(row);
    case Family::Kmx60: return Kmx60Close(row);
    case Family::Kmx62: return Kmx62Close(row);
    case Family::Kmx63: return Kmx63Close(row);
    case Family::Kmx40: return Kmx40Close(row);
    case Family::Kmx90: return Kmx90Close(row);
    case Family::Kmx80: return Kmx80Close(row);
    case Family::Kmx81: return Kmx81Close(row);
    case Family::Kmx82: return Kmx82Close(row);
    case Family::Kmx41: return Kmx41Close(row);
    case Family::Kmx42: return Kmx42Close(row);
    case Family::None: break; // no close operation: an open mark stays
    }
    return FamilyNotSupported;
}

// Kmx41 answers 0 without a driver call, so its row leaves here with the frame period it came
// with. Crates and the Kmx80, Kmx81 and Kmx82 modules have no rate to fit and take the default.
int FamilyTestRate(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxTestRate(row);
    case Family::Kmx61: return TestRateKmx61(row);
    case Family::Kmx7: return TestRateKmx7(row);
    case Family::Kmx3: return TestRateKmx3(row);
    case Family::Kmx5: return TestRateKmx5(row);
    case Family::Kmx60: return TestRateKmx60(row);
    case Family::Kmx62: return TestRateKmx62(row);
    case Family::Kmx63: return TestRateKmx63(row);
    case Family::HighSpeed: return TestRateRX920(row);
    case Family::Kmx40: return TestRateKmx40(row);
    case Family::Kmx90: return TestRateKmx90(row);
    case Family::Kmx41: return 0; // the frame period follows from its rate row
    case Family::Kmx42: return TestRateKmx42(row);
    default: return FamilyNotSupported;
    }
}

// A crate row answers FamilyNotSupported: only the devices that deliver samples are started here.
// The common start of synchronised crates goes its own way, through CratesDueForCommonStart and
// MakeCommonStartMark.
int FamilyStart(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxStart(row);
    case Family::Kmx61: return Kmx61_start(row);
    case Family::Kmx7: return Kmx7_start(row);
    case Family::Kmx3: return Kmx3_start(row);
    case Family::Kmx5: return Kmx5_start(row);
    case Family::Kmx60: return Kmx60_start(row);
    case Family::Kmx62: return Kmx62_start(row);
    case Family::Kmx63: return Kmx63_start(row);
    case Family::HighSpeed: return RX920_start(row);
    case Family::Kmx40: return Kmx40_start(row);
    case Family::Kmx90: return Kmx90_start(row);
    case Family::Kmx41: return Kmx41_start(row);
    case Family::Kmx42: return Kmx42_start(row);
    default: return FamilyNotSupported;
    }
}

// Also serves FamilyEndInput for the modules whose stop is their end of input, so the code
// returned here decides there whether the input counts as ended.
int FamilyStop(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxStop(row);
    case Family::Kmx61: return Kmx61_stop(row);
    case Family::Kmx7: return Kmx7_stop(row);
    case Family::Kmx3: return Kmx3_stop(row);
    case Family::Kmx5: return Kmx5_stop(row);
    case Family::Kmx60: return Kmx60_stop(row);
    case Family::Kmx62: return Kmx62_stop(row);
    case Family::Kmx63: return Kmx63_stop(row);
    case Family::HighSpeed: return RX920_stop(row);
    case Family::Kmx40: return Kmx40_stop(row);
    case Family::Kmx90: return Kmx90_stop(row);
    case Family::Kmx41: return Kmx41_stop(row);
    case Family::Kmx42: return Kmx42_stop(row);
    default: return FamilyNotSupported;
    }
}

void FamilyPrepareVars(int row)
{
    // Rows of other families return at once, so the caller can make this call for each row of a
    // run without asking for the family first.
    if (FamilyOf(row) == Family::Board) VoraxPrepareVars(row);
}

// For a board, 0 says only that the preparation was called; for the other families it is the
// driver's own answer. The default gives FamilyNotSupported, so a row without receive operations
// cannot pass for a prepared one.
int FamilyPrepareProc(int row, int firstRun)
{
    switch (FamilyOf(row)) {
    case Family::Board: VoraxPrepareProc(row, firstRun); return 0; // the boards report no result
    case Family::Kmx61: return Kmx61PrepareProc(row, firstRun);
    case Family::Kmx7: return Kmx7PrepareProc(row, firstRun);
    case Family::Kmx3: return Kmx3PrepareProc(row, firstRun);
    case Family::Kmx5: return Kmx5PrepareProc(row, firstRun);
    case Family::Kmx60: return Kmx60PrepareProc(row, firstRun);
    case Family::Kmx62: return Kmx62PrepareProc(row, firstRun);
    case Family::Kmx63: return Kmx63PrepareProc(row, firstRun);
    case Family::HighSpeed: return RX920PrepareProc(row, firstRun);
    case Family::Kmx40: return Kmx40PrepareProc(row, firstRun);
    case Family::Kmx90: return Kmx90PrepareProc(row, firstRun);
    case Family::Kmx41: return Kmx41PrepareProc(row, firstRun);
    case Family::Kmx42: return Kmx42PrepareProc(row, firstRun);
    default: return FamilyNotSupported;
    }
}

// The result is a number of values, so it must not be mixed with the error answer of the other
// operations. The modules get flag, output and limit unchanged; what each keeps between two calls
// lies in its driver, under the row.
int FamilyAdcThread(int flag, double* output, int maxWords, int row)
{
    switch (FamilyOf(row)) {
    // The double buffer cannot take a board's int16 codes, so only the reset goes through, with no
    // buffer and a limit of 0. With flag 1 the driver is not called and nothing is taken from its
    // ring.
    case Family::Board: return flag == 0 ? VoraxAdcThread(0, nullptr, 0, row) : 0;
    case Family::Kmx61: return Kmx61AdcThread(flag, output, maxWords, row);
    case Family::Kmx7: return Kmx7AdcThread(flag, output, maxWords, row);
    case Family::Kmx3: return Kmx3AdcThread(flag, output, maxWords, row);
    case Family::Kmx5: return Kmx5AdcThread(flag, output, maxWords, row);
    case Family::Kmx60: return Kmx60AdcThread(flag, output, maxWords, row);
    case Family::Kmx62: return Kmx62AdcThread(flag, output, maxWords, row);
    case Family::Kmx63: return Kmx63AdcThread(flag, output, maxWords, row);
    case Family::HighSpeed: return RX920AdcThread(flag, output, maxWords, row);
    case Family::Kmx40: return Kmx40AdcThread(flag, output, maxWords, row);
    case Family::Kmx90: return Kmx90AdcThread(flag, output, maxWords, row);
    case Family::Kmx41: return Kmx41AdcThread(flag, output, maxWords, row);
    case Family::Kmx42: return Kmx42AdcThread(flag, output, maxWords, row);
    // 0 and not FamilyNotSupported: a caller that takes the result as a count would otherwise work
    // with -1000 values.
    default: return 0;
    }
}

// Asks no device, but reads the note that the drivers leave in the receive notes; for crate
// modules KmxNoteReceive writes it after a receive. Rows without receive operations answer false,
// so that they are not taken for lost devices.
bool FamilyReceiveFailing(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: case Family::HighSpeed:
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx60:
    case Family::Kmx62: case Family::Kmx63: case Family::Kmx41: case Family::Kmx42: case Family::Kmx40:
    case Family::Kmx90:
        return ReceiveNotedFailing(row);
    default: return false;
    }
}

// A board is asked through its driver, while the others are judged by the note left at their last
// reads. Kmx40 is the one family with receive operations that takes the default here.
bool FamilyBufferOverflowed(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxRingOverran(row);
    // A KMX40 whose memory could not hold its frames goes on with the
    // frames it kept: what it lost is counted and told after the run.
    case Family::HighSpeed:
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx60:
    case Family::Kmx62: case Family::Kmx63: case Family::Kmx41: case Family::Kmx42: case Family::Kmx90:
        return BufferNotedOverflowed(row);
    default: return false;
    }
}

namespace {

// The library's stop of the input; `answer` gets its code.
bool EndModuleInput(int rc, int* answer)
{
    // Stored before the test, so that a refused end hands out its code as well. The pointer may be
    // null, as it is when FamilyEndInput is called without its second argument.
    if (answer) *answer = rc;
    return rc == 0;
}

} // namespace

// A board, and a row without an end, leave `answer` untouched, so the caller should give it a
// value beforehand. For the others it holds the library's code: 0 makes the result true, while a
// code of 5 would give false and leave 5 in `answer`.
bool FamilyEndInput(int row, int* answer)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxEndInputHere(row);
    case Family::HighSpeed: return EndModuleInput(RX920EndInput(row), answer);
    case Family::Kmx40: return EndModuleInput(Kmx40EndInput(row), answer);
    case Family::Kmx60: return EndModuleInput(Kmx60EndInput(row), answer);
    // These modules have no separate call for the end of input: their stop does it.
    // FamilyStopAfterEnd must list the same families as needing nothing more, so a family that
    // gets an end call of its own has to be changed in both switches.
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx62:
    case Family::Kmx63: case Family::Kmx41: case Family::Kmx42: case Family::Kmx90:
        return EndModuleInput(FamilyStop(row), answer);
    default: return false;
    }
}

// Expects FamilyEndInput to have been called for the row. Where the end was the stop, it answers 0
// without looking at how that end went; a refusal shows only in the result and code of
// FamilyEndInput.
int FamilyStopAfterEnd(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxStop(row); // its end only fixed where its record ends
    case Family::Kmx40: return Kmx40StopAfterEnd(row);
    case Family::Kmx60: return Kmx60StopAfterEnd(row);
    // Their end was their stop.
    case Family::HighSpeed:
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx62:
    case Family::Kmx63: case Family::Kmx41: case Family::Kmx42: case Family::Kmx90:
        return 0;
    // Crates, the Kmx80, Kmx81 and Kmx82 modules and rows without a family come here, and
    // FamilyStop answers FamilyNotSupported for them.
    default: return FamilyStop(row);
    }
}

bool FamilyStartsWhenStarted(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    // One of the three is enough to answer false, whatever the family, so they are tested before
    // the dispatch.
    if (d.synchronised || d.crate_synchronised || RecordsInFramesWithGaps(d)) return false;
    switch (FamilyOf(row)) {
    // A board of a hardware series converts at the series' pulses.
    case Family::Board: return !DevicesTreeOption[row].series_on;
    case Family::HighSpeed:
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx60:
    case Family::Kmx62: case Family::Kmx63: case Family::Kmx40: case Family::Kmx41: case Family::Kmx42:
    case Family::Kmx90:
        return true;
    default: return false;
    }
}

// From here down to FamilyCountFramesLeftAtEnd only the KMX40 has something to tell. Other rows
// get a neutral answer (0, empty counts, false, or nothing done), so the run can go through the
// same sequence for each row.
std::int32_t FamilyFramesWaitingAtMost(int row)
{
    return FamilyOf(row) == Family::Kmx40 ? Kmx40FramesWaitingAtMost(row) : 0;
}

// The empty structure has its three counts at 0 through its member initialisers, so a row of
// another family adds nothing to a total.
FramesMissingStr FamilyTakeFramesMissing(int row)
{
    return FamilyOf(row) == Family::Kmx40 ? Kmx40TakeFramesMissing(row) : FramesMissingStr{};
}

// The family is tested first, so the KMX40 driver is not asked about a row that belongs to another
// driver.
bool FamilyAsksFramesLeftAtEnd(int row) { return FamilyOf(row) == Family::Kmx40 && Kmx40AsksFramesLeftAtEnd(row); }

// The second of three steps at a run's end: FamilyAsksFramesLeftAtEnd says whether to ask, this
// asks, and FamilyCountFramesLeftAtEnd enters the answer. A 0 does not tell an empty memory from a
// row of another family.
std::uint32_t FamilyFramesLeftAtEnd(int row)
{
    return FamilyOf(row) == Family::Kmx40 ? Kmx40FramesLeftInMemory(row) : 0;
}

// `left` is handed on as it is, so that no answer stays different from an answer of 0 frames.
void FamilyCountFramesLeftAtEnd(int row, std::optional<std::uint32_t> left, std::uint64_t asked_ns)
{
    if (FamilyOf(row) == Family::Kmx40) Kmx40CountFramesLeftAtEnd(row, left, asked_ns);
}

// The Codes entries below and the board case of FamilyAdcThread test for the same family. A second
// family that delivers codes would have to be added in all of them.
bool FamilyDeliversCodes(int row) { return FamilyOf(row) == Family::Board; }

// The flag goes through unchanged, so flag 0 resets a board from here just as it does through
// FamilyAdcThread.
int FamilyAdcThreadCodes(int flag, std::int16_t* output, std::uint32_t maxSamples, int row)
{
    return FamilyOf(row) == Family::Board ? VoraxAdcThread(flag, output, maxSamples, row) : 0;
}

// Boards take the default, because their codes would not fit a buffer of doubles;
// FamilyInitGetAdcKadrsCodes prepares them.
int FamilyInitGetAdcKadrs(int nFrames, double* buffer, int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx7: return Kmx7_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx3: return Kmx3_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx5: return Kmx5_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx60: return Kmx60_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx62: return Kmx62_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx63: return Kmx63_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::HighSpeed: return RX920_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx40: return Kmx40_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx90: return Kmx90_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx41: return Kmx41_InitGetAdcKadrs(nFrames, buffer, row);
    case Family::Kmx42: return Kmx42_InitGetAdcKadrs(nFrames, buffer, row);
    default: return FamilyNotSupported;
    }
}

int FamilyInitGetAdcKadrsCodes(int nFrames, std::int16_t* buffer, int row)
{
    return FamilyOf(row) == Family::Board ? Vorax_InitGetAdcKadrs(nFrames, buffer, row) : FamilyNotSupported;
}

// The drivers are not given the row and go by what the last preparation left with them. If rows 3
// and 5 are of one family and 3 was prepared, a call with row 5 still reads row 3.
int FamilySimpleThread(int flag, int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: return VoraxSimpleThread(flag);
    case Family::Kmx61: return Kmx61SimpleThread(flag);
    case Family::Kmx7: return Kmx7SimpleThread(flag);
    case Family::Kmx3: return Kmx3SimpleThread(flag);
    case Family::Kmx5: return Kmx5SimpleThread(flag);
    case Family::Kmx60: return Kmx60SimpleThread(flag);
    case Family::Kmx62: return Kmx62SimpleThread(flag);
    case Family::Kmx63: return Kmx63SimpleThread(flag);
    case Family::HighSpeed: return RX920SimpleThread(flag);
    case Family::Kmx40: return Kmx40SimpleThread(flag);
    case Family::Kmx90: return Kmx90SimpleThread(flag);
    case Family::Kmx41: return Kmx41SimpleThread(flag);
    case Family::Kmx42: return Kmx42SimpleThread(flag);
    default: return 0;
    }
}

// Must name the same families as FamilyAdcThread. Crates and the Kmx80, Kmx81 and Kmx82 modules
// answer false although they can be opened and closed.
bool FamilyHasDriver(int row)
{
    switch (FamilyOf(row)) {
    case Family::Board: case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5:
    case Family::Kmx60: case Family::Kmx62: case Family::Kmx63: case Family::Kmx40: case Family::Kmx41:
    case Family::Kmx42: case Family::Kmx90: case Family::HighSpeed: return true;
    default: return false;
    }
}

// The family is not looked at: each driver's hook is called, so row `to` takes over the entries of
// `from` even in tables its own driver does not use. A new driver that keeps something per row
// needs its call here, or the moved row would work with the entries of the row it replaced.
void FamilyMoveRow(int from, int to)
{
    KmxMoveRow(from, to);
    Kmx61MoveRow(from, to);
    Kmx7MoveRow(from, to);
    Kmx3MoveRow(from, to);
    Kmx5MoveRow(from, to);
    Rx920MoveRow(from, to);
    Kmx40MoveRow(from, to);
    Kmx90MoveRow(from, to);
    KmxDioMoveRow(from, to);
    Kmx41MoveRow(from, to);
    Kmx42MoveRow(from, to);
    VoraxMoveRow(from, to);
}
