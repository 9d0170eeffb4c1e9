// KMX7 crate module: 32 common-ground or 16 differential inputs, a 15 MHz
// conversion clock divided by a prescaler and a divider, and a logical
// channel table that orders the frame. Library KMX7API.
#pragma once

#include <cstdint>

#include "KMX7API.h"
#include "drivers/kmx.h"
#include "hardware_records.h"

struct Kmx7DriverState : KmxReceiveState {
    KMX7_DESC hkmx7[MaxDevices]; // module descriptor of each row
};
extern Kmx7DriverState Kmx7State;

// Start source to the module's start mode; clock source to its clock code;
// range index to gain code.
extern const std::int32_t kmx7_start_array[3];
extern const std::int32_t kmx7_sync_array[3];
extern const std::uint8_t kmx7_gains[4];

// Divider and prescaler whose frame period is nearest `period_us` for
// `channels` conversions a frame. A period longer than the module's slowest
// clock gives that slowest clock: the outputs are never 0.
void getdiv_kmx7(double period_us, int channels, std::int32_t* divider, std::int32_t* prescaler,
                 double* result_period_us);

// Logical channel byte of physical channel `physical` on range `range`.
std::uint8_t Kmx7LogicalChannel(int physical, int range, bool common_ground);

int Kmx7Init(const char* programDir, int row);
int Kmx7Close(int row);
int TestRateKmx7(int row);
int Kmx7_start(int row);
int Kmx7_stop(int row);
int Kmx7PrepareProc(int row, int firstRun);
int Kmx7AdcThread(int flag, double* output, int maxWords, int row);
int Kmx7_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx7SimpleThread(int flag);

void Kmx7MoveRow(int from, int to);
