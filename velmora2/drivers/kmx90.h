// KMX90 crate module: 16 comparator inputs whose pulses the module counts
// over measurement intervals (library KMX90API). Each enabled channel
// delivers one value per frame or per interval: a frequency, a running
// pulse total or the pulses of one interval (`chan_int_a` 0, 1, 2).
//
// Timing: sampling frequency 20 MHz / B (B 40 to 65535), a measurement
// interval is N sampling periods (`family_int[5]`), a frame M intervals
// (`family_int[2]`), so `kadr_period` = 0.05 us x B x N x M.
#pragma once

#include <cstdint>

#include "KMX90API.h"
#include "drivers/kmx.h"
#include "hardware_records.h"

inline constexpr int Kmx90Channels = 16;

// What the family keeps between calls. The start-mark base is per row
// (KmxMarkBase in drivers/kmx.h); the kept words of a row (0 to 31) are in
// the shared store of drivers/kmx.h, for the one-shot read too.
struct Kmx90DriverState : KmxReceiveState {
    KMX90_DESC hkmx90[MaxDevices];
    // Per row and channel: the running totals of the pulse-total mode and
    // the accumulators of a frequency frame (low half of the frame's first
    // word, pulses since it, words taken since the frame began).
    std::int32_t pulse_total[MaxDevices][Kmx90Channels];
    std::int32_t freq_first_low[MaxDevices][Kmx90Channels];
    std::int32_t freq_pulse_sum[MaxDevices][Kmx90Channels];
    std::int32_t freq_word_count[MaxDevices][Kmx90Channels];
    double frequencies[Kmx90Channels]; // filled by the library, not read
};
extern Kmx90DriverState Kmx90State;

int Kmx90Init(const char* programDir, int row);
int Kmx90Close(int row);
int TestRateKmx90(int row);
int Kmx90_start(int row);
int Kmx90_stop(int row);
int Kmx90PrepareProc(int row, int firstRun);
int Kmx90AdcThread(int flag, double* output, int maxWords, int row);
int Kmx90_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx90SimpleThread(int flag);

// The receive and conversion both reads share: flag 0 resets the row, flag
// 1 converts one block into `out`; `inRun` 1 handles start marks.
int f_ProcessData(int flag, int inRun, int row, double* out);

// A comparator threshold of threshold range `range` (0 about +-10.19 V,
// 1 about +-1.22 V; others unchanged) kept in the range and rounded toward
// zero onto the module's grid of range / 128.
double KMX90_TestAndCorrectThreshold(unsigned range, double level);

// Moves the family's per-row state with the device tree.
void Kmx90MoveRow(int from, int to);
