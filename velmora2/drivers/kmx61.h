// KMX61 crate module: 4-channel ADC module with ICP inputs, library kmx61api.
// The nine family operations; every crate-module family follows this one.
#pragma once

#include <cstdint>

#include "drivers/kmx.h"
#include "hardware_records.h"
#include "kmx61api.h"

// What the family keeps between calls. The start-mark base is per row
// (KmxMarkBase in drivers/kmx.h).
struct Kmx61DriverState : KmxReceiveState {
    KMX61_DESC hkmx61[MaxDevices]; // module descriptor of each row
};
extern Kmx61DriverState Kmx61State;

// Frame rates in Hz by rate code 0 to 15.
extern const double Kmx61Rates[16];

int Kmx61Init(const char* programDir, int row);
int Kmx61Close(int row);
int TestRateKmx61(int row);
int Kmx61_start(int row);
int Kmx61_stop(int row);
int Kmx61PrepareProc(int row, int firstRun);
int Kmx61AdcThread(int flag, double* output, int maxWords, int row);
int Kmx61_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx61SimpleThread(int flag);
// 1 when the module of `row` reports ICP support, else 0.
int Kmx61_IsIcpSupport(int row);

// Moves the family's per-row state with the device tree.
void Kmx61MoveRow(int from, int to);
