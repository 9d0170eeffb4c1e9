// Dispatch of the family operations by the catalogue type code.
#include "drivers/family.h"

#include "core/hardware.h"


int FamilyInit(const char*, int) { return 1; }

int FamilyClose(int row)
{
    if (row < 0 || row >= MaxDevices) return 0;
    DevicesTree[row].opened = 0;
    return 0;
}

int FamilyTestRate(int) { return FamilyNotSupported; }
int FamilyStart(int) { return FamilyNotSupported; }
int FamilyStop(int) { return FamilyNotSupported; }
int FamilyPrepareProc(int, int) { return FamilyNotSupported; }
int FamilyAdcThread(int, double*, int, int) { return 0; }
int FamilyInitGetAdcKadrs(int, double*, int) { return FamilyNotSupported; }
int FamilySimpleThread(int, int) { return 0; }
bool FamilyHasDriver(int) { return false; }
