// Dispatch of the family operations by the catalogue type code.
#include "drivers/family.h"

#include "core/hardware.h"
#include "drivers/kmx.h"
#include "drivers/kmx3.h"
#include "drivers/kmx5.h"
#include "drivers/kmx61.h"
#include "drivers/kmx7.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"

namespace {

// The families the dispatch knows.
enum class Family { None, Board, HighSpeed, Crate, Kmx61, Kmx7, Kmx3, Kmx5, Kmx60, Kmx62, Kmx63, CrateModuleNotBuilt };

Family FamilyOf(int row)
{
    if (row < 0 || row >= MaxDevices) return Family::None;
    switch (CatalogueOf(DevicesTree[row]).type_code) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 22: case 24: case 25: case 26:
        return Family::Board;
    case 29: case 38:
        return Family::HighSpeed;
    case 10000: case 10001: case 10002: case 10003: case 10004: case 10005: case 10017: case 10018: case 10020:
    case 10021:
        return Family::Crate;
    case 10015:
        return Family::Kmx61;
    case 10006: return Family::Kmx7;
    case 10007: return Family::Kmx3;
    case 10008: return Family::Kmx60;
    case 10009: return Family::Kmx63;
    case 10019: return Family::Kmx62;
    case 10023: return Family::Kmx5;
    case 10010: case 10011: case 10012: case 10013: case 10014: case 10016: case 10022:
        return Family::CrateModuleNotBuilt;
    default:
        return Family::None; // imported file, ISA board P34, module entered by hand, plug-in
    }
}

} // namespace

int FamilyInit(const char* programDir, int row)
{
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
    case Family::CrateModuleNotBuilt: return 1;
    case Family::None: break;
    }
    return FamilyNotSupported;
}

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
    case Family::CrateModuleNotBuilt: DevicesTree[row].opened = 0; return 0;
    case Family::None: break; // no close operation: an open mark stays
    }
    return 0;
}

int FamilyTestRate(int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return TestRateKmx61(row);
    case Family::Kmx7: return TestRateKmx7(row);
    case Family::Kmx3: return TestRateKmx3(row);
    case Family::Kmx5: return TestRateKmx5(row);
    case Family::Kmx60: return TestRateKmx60(row);
    case Family::Kmx62: return TestRateKmx62(row);
    case Family::Kmx63: return TestRateKmx63(row);
    default: return FamilyNotSupported;
    }
}

int FamilyStart(int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61_start(row);
    case Family::Kmx7: return Kmx7_start(row);
    case Family::Kmx3: return Kmx3_start(row);
    case Family::Kmx5: return Kmx5_start(row);
    case Family::Kmx60: return Kmx60_start(row);
    case Family::Kmx62: return Kmx62_start(row);
    case Family::Kmx63: return Kmx63_start(row);
    default: return FamilyNotSupported;
    }
}

int FamilyStop(int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61_stop(row);
    case Family::Kmx7: return Kmx7_stop(row);
    case Family::Kmx3: return Kmx3_stop(row);
    case Family::Kmx5: return Kmx5_stop(row);
    case Family::Kmx60: return Kmx60_stop(row);
    case Family::Kmx62: return Kmx62_stop(row);
    case Family::Kmx63: return Kmx63_stop(row);
    default: return FamilyNotSupported;
    }
}

int FamilyPrepareProc(int row, int firstRun)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61PrepareProc(row, firstRun);
    case Family::Kmx7: return Kmx7PrepareProc(row, firstRun);
    case Family::Kmx3: return Kmx3PrepareProc(row, firstRun);
    case Family::Kmx5: return Kmx5PrepareProc(row, firstRun);
    case Family::Kmx60: return Kmx60PrepareProc(row, firstRun);
    case Family::Kmx62: return Kmx62PrepareProc(row, firstRun);
    case Family::Kmx63: return Kmx63PrepareProc(row, firstRun);
    default: return FamilyNotSupported;
    }
}

int FamilyAdcThread(int flag, double* output, int maxWords, int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61AdcThread(flag, output, maxWords, row);
    case Family::Kmx7: return Kmx7AdcThread(flag, output, maxWords, row);
    case Family::Kmx3: return Kmx3AdcThread(flag, output, maxWords, row);
    case Family::Kmx5: return Kmx5AdcThread(flag, output, maxWords, row);
    case Family::Kmx60: return Kmx60AdcThread(flag, output, maxWords, row);
    case Family::Kmx62: return Kmx62AdcThread(flag, output, maxWords, row);
    case Family::Kmx63: return Kmx63AdcThread(flag, output, maxWords, row);
    default: return 0;
    }
}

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
    default: return FamilyNotSupported;
    }
}

int FamilySimpleThread(int flag, int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: return Kmx61SimpleThread(flag);
    case Family::Kmx7: return Kmx7SimpleThread(flag);
    case Family::Kmx3: return Kmx3SimpleThread(flag);
    case Family::Kmx5: return Kmx5SimpleThread(flag);
    case Family::Kmx60: return Kmx60SimpleThread(flag);
    case Family::Kmx62: return Kmx62SimpleThread(flag);
    case Family::Kmx63: return Kmx63SimpleThread(flag);
    default: return 0;
    }
}

bool FamilyHasDriver(int row)
{
    switch (FamilyOf(row)) {
    case Family::Kmx61: case Family::Kmx7: case Family::Kmx3: case Family::Kmx5: case Family::Kmx60:
    case Family::Kmx62: case Family::Kmx63:
        return true;
    default: return false;
    }
}

void FamilyMoveRow(int from, int to)
{
    KmxMoveRow(from, to);
    Kmx61MoveRow(from, to);
    Kmx7MoveRow(from, to);
    Kmx3MoveRow(from, to);
    Kmx5MoveRow(from, to);
}
