// Boards of the board driver library (not connected yet: nothing is found).
#include "drivers/vorax.h"

#include "core/hardware.h"

int GetVoraxBoardName(int, std::int32_t*, char*, char*) { return 1; }

int VoraxDeviceInit(const char*, int) { return 1; }

int VoraxDeviceClose(int row)
{
    if (row >= 0 && row < MaxDevices) DevicesTree[row].opened = 0;
    return 0;
}
