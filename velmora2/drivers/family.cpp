// Dispatch of the family operations by the catalogue type code.
#include "drivers/family.h"

#include "core/hardware.h"
#include "drivers/kmx.h"
#include "drivers/kmx61.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"

namespace {

// The families the dispatch knows.
enum class Family { None, Board, HighSpeed, Crate, Kmx61, CrateModuleNotBuilt };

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
    case 10006: case 10007: case 10008: case 10009: case 10010: case 10011: case 10012: case 10013: case 10014:
    case 10016: case 10019: case 10022: case 10023:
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
    case Family::CrateModuleNotBuilt: DevicesTree[row].opened = 0; return 0;
    case Family::None: break; // no close operation: an open mark stays
    }
    return 0;
}

int FamilyTestRate(int row)
{
    return FamilyOf(row) == Family::Kmx61 ? TestRateKmx61(row) : FamilyNotSupported;
}

int FamilyStart(int row) { return FamilyOf(row) == Family::Kmx61 ? Kmx61_start(row) : FamilyNotSupported; }

int FamilyStop(int row) { return FamilyOf(row) == Family::Kmx61 ? Kmx61_stop(row) : FamilyNotSupported; }

int FamilyPrepareProc(int row, int firstRun)
{
    return FamilyOf(row) == Family::Kmx61 ? Kmx61PrepareProc(row, firstRun) : FamilyNotSupported;
}

int FamilyAdcThread(int flag, double* output, int maxWords, int row)
{
    return FamilyOf(row) == Family::Kmx61 ? Kmx61AdcThread(flag, output, maxWords, row) : 0;
}

int FamilyInitGetAdcKadrs(int nFrames, double* buffer, int row)
{
    return FamilyOf(row) == Family::Kmx61 ? Kmx61_InitGetAdcKadrs(nFrames, buffer, row) : FamilyNotSupported;
}

int FamilySimpleThread(int flag, int row)
{
    return FamilyOf(row) == Family::Kmx61 ? Kmx61SimpleThread(flag) : 0;
}

bool FamilyHasDriver(int row) { return FamilyOf(row) == Family::Kmx61; }

void FamilyMoveRow(int from, int to)
{
    KmxMoveRow(from, to);
    Kmx61MoveRow(from, to);
}
