// KMX42 crate module: 16-channel bridge module with one multiplexed ADC,
// library kmx42api. Family operations, the filter fit to the channel period
// and the tare operations of the setup dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/kmx.h"
#include "hardware_records.h"
#include "kmx42api.h"

// What the family keeps between calls. The start-mark base is per row
// (KmxMarkBase in drivers/kmx.h).
struct Kmx42DriverState : KmxReceiveState {
    KMX42_DESC hkmx42[MaxDevices];          // module descriptor of each row
    std::int32_t frame_words[MaxDevices];   // words per frame of the run
    std::uint32_t proc_flags[MaxDevices];   // processing flags of the run
    std::int32_t error_shown = 0;           // code of the receive error shown in this run, 0 none
    std::int32_t service_error_shown = 0;   // the same for the one-shot read
    std::uint32_t service_flags = 0;        // processing flags of the one-shot read
};
extern Kmx42DriverState Kmx42State;

// Filter rates in Hz: type 0 by setting 0 (fastest) to 20, in single- and
// multi-channel mode; type 2 by setting 0 to 3.
extern const double Kmx42Type0SingleRates[21];
extern const double Kmx42Type0MultiRates[21];
extern const double Kmx42Type2Rates[4];

// Error messages of the driver. `show_error` is called from the acquisition
// and one-shot threads as well as the user-interface thread: it must hand
// the message on to the user-interface thread and return at once, copying
// the texts (they live only for the call). Without it the message is only
// recorded (RecordedKmx42Messages).
struct Kmx42Hooks {
    void (*show_error)(const char* title, const char* text) = nullptr;
};
extern Kmx42Hooks Kmx42Calls;
// Messages recorded without a hook, as "title|text" (a copy; safe from any
// thread).
std::vector<std::string> RecordedKmx42Messages();
void ClearRecordedKmx42Messages();

int Kmx42Init(const char* programDir, int row);
int Kmx42Close(int row);
int TestRateKmx42(int row);
// The rate test in the steps a bounded call keeps apart. Kmx42FilterFitOf
// does on the user-interface thread all the fitting that needs no module
// (the whole of a manual choice); `asks` is then set when the module's
// filter proposal is wanted: MakeKmx42FilterFit asks it on a call thread
// (touching nothing but the record: the library's code), and
// TakeKmx42FilterFit writes the answer into the row on the user-interface
// thread again (a refusal is shown). TestRateKmx42 makes the three at once.
struct Kmx42FilterFit {
    bool asks = false;
    KMX42_DESC desc{};          // the row's settings as the module is asked them
    double channel_rate = 0.0;  // Hz
    KMX42_FILTER filter{};
    double switch_left_us = 0.0;
};
Kmx42FilterFit Kmx42FilterFitOf(int row);
int MakeKmx42FilterFit(Kmx42FilterFit& fit);
void TakeKmx42FilterFit(int row, const Kmx42FilterFit& fit, int rc);
int Kmx42_start(int row);
int Kmx42_stop(int row);
int Kmx42PrepareProc(int row, int firstRun);
int Kmx42AdcThread(int flag, double* output, int maxWords, int row);
int Kmx42_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int Kmx42SimpleThread(int flag);

// The row's settings into its descriptor.
void Kmx42FillDescriptor(int row);

// Taring of the switched-on channels: the library's code, or 1 when not
// every channel was tared. The row's tare mask (family_int[3]) records the
// channels that hold coefficients.
int Kmx42_TareOffset(int row);
int Kmx42_TareScale(int row);
int Kmx42_TareWrite(int row);
int Kmx42_TareRead(int row);

// Moves the family's per-row state with the device tree.
void Kmx42MoveRow(int from, int to);
