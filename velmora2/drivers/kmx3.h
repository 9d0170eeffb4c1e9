// KMX3 crate module: 16 channels on an oversampling ADC paced by an 8000 Hz
// slot clock, three voltage and nine resistance ranges, self-calibration.
// Library KMX3API.
#pragma once

#include <cstdint>

#include "KMX3API.h"
#include "drivers/kmx.h"
#include "hardware_records.h"

struct Kmx3DriverState : KmxReceiveState {
    KMX3_DESC hkmx3[MaxDevices];
    std::int32_t service_mode = 1; // processing mode of the one-shot read
};
extern Kmx3DriverState Kmx3State;

// By range 0 to 11: logical channel mode (0 voltage, 32 resistance with I+,
// 40 with I-; ranges 9 to 11 take both currents) and gain code.
extern const std::uint8_t Kmx3ChannelModes[12];
extern const std::uint8_t Kmx3GainCodes[12];
// Conversion clock source `kadr_sync` to the module's clock mode.
extern const std::uint8_t Kmx3ClockModes[3];

int Kmx3Init(const char* programDir, int row);
int Kmx3Close(int row);
int TestRateKmx3(int row);
int Kmx3_start(int row);
int Kmx3_stop(int row);
int Kmx3PrepareProc(int row, int firstRun);
int Kmx3AdcThread(int flag, double* output, int maxWords, int row);
int Kmx3_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx3SimpleThread(int flag);

// Writes the rate and clock fields of the row into its descriptor and runs
// the self-calibration: 0 or the library's code. Also the calibration
// button of the hardware setup.
int Kmx3Calibr(int row);
// Logical channels of the row: 1 per switched-on channel, 2 for a channel
// on a resistance range with both currents (9 to 11).
int GetKmx3Nch(int row);

// Fits the frame rate `*f` (Hz) for `n` logical channels: writes the extra
// slots and divider into `desc`, the rate they make back into `*f`, and,
// when `cutoff` is given, the filter cutoff. `max_drop` limits how far the
// oversampling index may fall below that of the first try (-1 = no limit);
// the search stops at a distance of `tolerance` Hz. Returns 0.
int KMX3_ConfigFreq(KMX3_DESC* desc, double* f, int n, std::uint8_t autocal, int max_drop, double tolerance,
                    double* cutoff);
// Oversampling code of a conversion rate (Hz), and its index 0 to 11.
int get_osr_code(double rate);
int get_osr_ind(double rate);
// base to the power exponent (exponent >= 0).
int powr(int base, int exponent);

void Kmx3MoveRow(int from, int to);
