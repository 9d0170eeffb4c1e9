// Four crate ADC module families that follow the KMX61 pattern with their
// own rate rule, descriptor and conversion:
//   KMX5  32 current inputs (16 differential), library kmx5api;
//   KMX60 4 channels, six ranges, library KMX60API;
//   KMX62 8 channels at +-10 V, library kmx62api;
//   KMX63 16 channels on 8 two-channel mezzanines, library KMX63API.
#pragma once

#include <cstdint>

#include "KMX60API.h"
#include "KMX63API.h"
#include "drivers/kmx.h"
#include "hardware_records.h"
#include "kmx5api.h"
#include "kmx62api.h"

struct Kmx5DriverState : KmxReceiveState {
    KMX5_DESC hkmx5[MaxDevices];
};
struct Kmx60DriverState : KmxReceiveState {
    KMX60_DESC hkmx60[MaxDevices];
};
struct Kmx62DriverState : KmxReceiveState {
    KMX62_DESC hkmx62[MaxDevices];
};
struct Kmx63DriverState : KmxReceiveState {
    KMX63_DESC hkmx63[MaxDevices];
    std::uint8_t service_chan_on[KMX63_CHANNELS] = {}; // channels the one-shot read keeps
};
extern Kmx5DriverState Kmx5State;
extern Kmx60DriverState Kmx60State;
extern Kmx62DriverState Kmx62State;
extern Kmx63DriverState Kmx63State;

// Start source and clock source to the KMX5's codes.
extern const std::int32_t kmx5_start_array[3];
extern const std::int32_t kmx5_sync_array[3];

// KMX60 rate table: frame rate in Hz, base-frequency selector and divider.
struct Kmx60RateStr {
    double rate;
    std::int32_t selector;
    std::int32_t divider;
};
inline constexpr int Kmx60RatesN = 25;
extern const Kmx60RateStr Kmx60Rates[Kmx60RatesN];
// KMX60 range index 0 to 5 to the module's range code.
extern const std::uint8_t Kmx60RangeCodes[6];

// KMX62 frame rates in Hz by rate code 0 to 7.
extern const double Kmx62Rates[8];

int Kmx5Init(const char* programDir, int row);
int Kmx5Close(int row);
int TestRateKmx5(int row);
int Kmx5_start(int row);
int Kmx5_stop(int row);
int Kmx5PrepareProc(int row, int firstRun);
int Kmx5AdcThread(int flag, double* output, int maxWords, int row);
int Kmx5_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx5SimpleThread(int flag);

int Kmx60Init(const char* programDir, int row);
int Kmx60Close(int row);
int TestRateKmx60(int row);
int Kmx60_start(int row);
int Kmx60_stop(int row);
// The input of the run ends now: the module stops converting, and what it
// buffered waits to be read (Kmx60_stop then clears it). The library's code.
int Kmx60EndInput(int row);
// What Kmx60_stop does beyond Kmx60EndInput, for a module whose input that
// ended: its buffer cleared. The library's code.
int Kmx60StopAfterEnd(int row);
int Kmx60PrepareProc(int row, int firstRun);
int Kmx60AdcThread(int flag, double* output, int maxWords, int row);
int Kmx60_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx60SimpleThread(int flag);

int Kmx62Init(const char* programDir, int row);
int Kmx62Close(int row);
int TestRateKmx62(int row);
int Kmx62_start(int row);
int Kmx62_stop(int row);
int Kmx62PrepareProc(int row, int firstRun);
int Kmx62AdcThread(int flag, double* output, int maxWords, int row);
int Kmx62_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx62SimpleThread(int flag);

int Kmx63Init(const char* programDir, int row);
int Kmx63Close(int row);
int TestRateKmx63(int row);
int Kmx63_start(int row);
int Kmx63_stop(int row);
int Kmx63PrepareProc(int row, int firstRun);
int Kmx63AdcThread(int flag, double* output, int maxWords, int row);
int Kmx63_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx63SimpleThread(int flag);

// KMX60: the converted values come channel by channel (all of the first
// channel, then the next); writes them frame after frame to `output`.
void Kmx60Interleave(const double* by_channel, int count, int channels, double* output);
// KMX63: keeps, packed to the front, the values of the switched-on
// channels among `count` values of whole 16-channel frames; returns their
// number.
int Kmx63KeepSwitchedOn(double* values, int count, const std::uint8_t* chan_on);

void Kmx5MoveRow(int from, int to);
