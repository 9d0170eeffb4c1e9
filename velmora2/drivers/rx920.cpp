// High-speed ADC family (not connected yet: nothing is found).
#include "drivers/rx920.h"

#include "core/hardware.h"

int LookForPciExpress() { return 0; }
int LookForRX910() { return 0; }

int RX920Init(const char*, int) { return 1; }

int RX920Close(int row)
{
    if (row >= 0 && row < MaxDevices) DevicesTree[row].opened = 0;
    return 0;
}
