// KMX41 crate module: 8-channel strain-gauge bridge module, library KMX41API.
// Family operations (no rate fit: the output rate is a row of FreqKmx41 and
// the frame period follows from it), the calls of the setup dialog
// (calibration, user coefficients, module type) and the receive-error log.
#pragma once

#include <cstdint>

#include "KMX41API.h"
#include "drivers/kmx.h"
#include "hardware_records.h"

// One output rate of the module: the frequency, the acquisition mode handed
// to the library and the FIR filter file that shapes it.
struct Kmx41FreqStr {
    double frequency;     // Hz
    std::int32_t mode;    // acquisition mode of the library
    std::int32_t fir;     // 1 when a FIR filter file is used
    double band;          // pass band, Hz
    const char* fir_file; // "" when no file
};
inline constexpr int Kmx41FreqRows = 16;
extern const Kmx41FreqStr FreqKmx41[Kmx41FreqRows];

// Log of receive errors, opened by name in the current directory (the
// program directory after start-up).
inline constexpr const char* RecvErrorLogFile = "velmora2_error.log";
// Lines written per row and run at most.
inline constexpr int Kmx41RecvErrorsLogged = 10;

// What the family keeps between calls. The start-mark base is per row
// (KmxMarkBase in drivers/kmx.h).
struct Kmx41DriverState : KmxReceiveState {
    KMX41_DESC hkmx41[MaxDevices];             // module descriptor of each row
    std::int32_t recv_error_count[MaxDevices]; // receive errors logged in this run
};
extern Kmx41DriverState Kmx41State;

int Kmx41Init(const char* programDir, int row);
int Kmx41Close(int row);
int Kmx41_start(int row);
int Kmx41_stop(int row);
int Kmx41PrepareProc(int row, int firstRun);
int Kmx41AdcThread(int flag, double* output, int maxWords, int row);
int Kmx41_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx41SimpleThread(int flag);

// Module type read at opening: 1 for a module with the bridge modes.
int Kmx41IsBridgeModeSupport(int row);
int Kmx41IsOldType(int row);

// Calibration of the channels whose bits (bit i = channel i + 1) are set in
// *mask; on return *mask holds those calibrated. The library's code.
int Kmx41Calibr(int row, std::uint8_t* mask, int mode, int flag);
// Names of the calibration modes 0 to 7 (Msg(Kmx41CalibrNames, mode); modes
// 3 and 6 have none) and the flag the setup passes with each.
extern const char* const Kmx41CalibrNames[16];
extern const std::int32_t Kmx41CalibrFlag[8];

// The 72-byte block of user calibration coefficients in the module memory.
int ReadKmx41Eeprom(int row, void* block);
int WriteKmx41Eeprom(int row, const void* block);

// Appends one line for a failed receive of `row` to RecvErrorLogFile, with
// the system's last error code as it stands on entry; a log that cannot be
// opened loses the line.
void WriteToErrorLog(int row, int code);

// Moves the family's per-row state with the device tree.
void Kmx41MoveRow(int from, int to);
