// High-speed ADC family: the RX920 PCI-Express board and the RX910
// USB/Ethernet module, through the libraries rx900api,
// rx920api and rx910api. The devices convert on the library side, so the
// family delivers float64 volts.
//
// The nine family operations, the two searches, the menu command that adds
// an RX910 by its IP address, and the digital lines the output front end
// uses. Raw words are received into the reading thread's KmxBuffer1() (drivers/kmx.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hardware_records.h"
#include "shared/hardware_search_list.h"
#include "rx/rx900api.h"

// Device handle of each row (null when the row's device is not open). The
// output front end sets the DAC outputs through it (RX900_AsyncOutDac).
extern RX900_HANDLE hrx920[MaxDevices];

// What the family keeps between calls.
struct Rx920DriverState {
    std::int32_t remainder[MaxDevices]; // words of an incomplete frame kept per row
    std::int32_t service_row = 0;       // row of the one-shot read
    std::int32_t service_request = 0;   // words asked of one one-shot receive
    std::int32_t service_remainder = 0;
    std::int32_t service_frame_words = 0;
    double* service_output = nullptr;   // where the one-shot read writes its values
};
extern Rx920DriverState Rx920State;

extern const char* const LanguagePromptRX910[2]; // "Type IP address of RX910 ..."
extern const char* const Board29String[2];       // added successfully, %s = serial
extern const char* const Board30String[2];       // module not found
extern const char* const U74_1[2];               // already connected, %s = serial

// Append the RX920 boards / the RX910 modules on USB to the search list.
// Return 0.
int LookForPciExpress(const SearchCall& within = {});
int LookForRX910(const SearchCall& within = {});

// Family operations; row = device row.
int RX920Init(const char* programDir, int row); // 0 opened, 1 failed
int RX920Close(int row);                        // 0
int TestRateRX920(int row);                     // 0, or the library's code
// The rate test in the steps a bounded call keeps apart: what the device is
// asked, made from the row on the user-interface thread; the device's calls
// (MakeRateTestRX920, on a call thread, touching nothing but the record: 0
// or the library's code); what it answered into the row, on the
// user-interface thread again. TestRateRX920 makes the three at once.
struct RateTestRX920 {
    RX900_HANDLE handle = nullptr;
    double ref_hz = 0.0, ext_ref_hz = 0.0;
    int sync_mode = 0;
    int channels = 1;
    double adc_hz = 0.0, frame_hz = 0.0; // asked; once made, what the device will make
};
RateTestRX920 RateTestOfRX920(int row);
int MakeRateTestRX920(RateTestRX920& t);
void TakeRateTestRX920(int row, const RateTestRX920& t);
int RX920PrepareProc(int row, int firstRun);    // 0, 1 no channel, or the library's code
int RX920_start(int row);
int RX920_stop(int row);
int RX920AdcThread(int flag, double* output, int maxWords, int row);
// A receive of the run notes (drivers/receive_notes.h) whether it answered
// an error (a device gone or failing) and whether it told of words the
// device's buffer could not hold; the reset call clears both.
// The input of the run ends now: the stream stops, and the words it made
// before wait to be received. The library's code: a device that refused
// may still be streaming.
int RX920EndInput(int row);
int RX920_InitGetAdcKadrs(int nFrames, double* buffer, int row);
int RX920SimpleThread(int flag);

// Digital output word / input word of the row's device. Return 0.
int RX900_SetTtl(int row, int word);
int RX900_GetTtl(int row, int* word);

// "a.b.c.d" (four decimal numbers 0 to 255, nothing else but surrounding
// blanks) as an address with a in the top byte; false for anything else.
bool ParseRx910Address(const char* text, std::uint32_t* address);

// The adding of an RX910 by its address (the hardware setup's menu command,
// hardware_setup/boardmenu_rx910.h), in its steps.
// Opens the RX910 at `address` on a handle of the call's own, reads its
// serial into *serial (at most 15 characters, as the tree keeps them) and
// closes it again: RX900_OK, the library's code, or Rx910NoHandle when the
// library gives no handle. Holds nothing else, so that a call thread may
// make it.
inline constexpr int Rx910NoHandle = -1000;
int ProbeRx910(std::uint32_t address, std::string* serial);
// Whether a row of the tree has that serial, letters in any case.
bool Rx910SerialInTree(std::string_view serial);
// A new RX910 row at the end of the tree (DevicesN below MaxDevices), with
// the typed address without the blanks around it, not opened: its index.
int AppendRx910Row(const std::string& serial, const char* typed_address);

// Moves the family's per-row state with the device tree.
void Rx920MoveRow(int from, int to);
