// Boards and modules of the board driver library (`IsBoardFamilyCode`):
// loading the library, finding the boards in its slots, opening and closing
// them (vorax.cpp); acquisition settings, the driver's sample ring and its
// reads (vorax_stream.cpp); rate correction, DAC and digital lines, and the
// hardware series of the U72B (vorax_outputs.cpp).
//
// The boards deliver raw 16-bit ADC codes, not volts: the read operations
// take an int16 output. Every call to the library addresses a board through
// the row's entry of `hIfcArray`.
//
// Results follow the family contract: 0 success, 1 failure (the ISA boards'
// Init also 2); no operation shows a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "board/wvorax.h"
#include "hardware_records.h"

// What the family keeps between calls. Only the user-interface thread
// writes it, except the read states: `VoraxAdcThread` with flag 1 owns the
// per-row read state, `VoraxSimpleThread` with flag 1 the service state.
struct VoraxDriverState {
    VoraxDll hDll = -1;                   // library handle; -1: not loaded
    VoraxIfc hIfcArray[MaxDevices] = {};  // interface of each row's board
    SlotParams sl{};                      // filled by every Init, read by nobody

    // Descriptor buffers, one per model group; the last read wins.
    BoardDescriptor pd_u70{}, pd_u71{}, pd_u73{}, pd_p21{}, pd_u72{}, pd_p1x{}, pd_p34{};

    // Parameter block and ring geometry of each row.
    BoardAdcParams ap_array[MaxDevices] = {};
    std::uint32_t IrqStepArray[MaxDevices] = {}; // interrupt step, samples
    std::uint16_t pagesArray[MaxDevices] = {};
    std::uint32_t FIFOArray[MaxDevices] = {};
    void* dataArray[MaxDevices] = {};            // the driver's ring of a recording
    void* syncArray[MaxDevices] = {};            // its position area

    // Geometry and ring of the one-shot read and the rate tests.
    std::uint32_t IrqStep = 4096;
    std::uint16_t pages = 32;
    std::uint32_t FIFO = 4096;
    void* data = nullptr;
    void* sync = nullptr;

    // Read state of each row (positions in samples; 32-bit words for the P21).
    std::uint32_t ring_half[MaxDevices] = {};
    std::uint32_t write_index[MaxDevices] = {};
    std::uint32_t read_index[MaxDevices] = {};
    std::uint32_t half_word_phase[MaxDevices] = {};
    // The driver tells only where in its ring it writes, so a reader a whole
    // ring behind would take what it lost for little new. Watched from the
    // first samples on: when the position was last asked (monotonic ns, 0
    // before), what was left unread then, and whether the ring overran.
    std::uint64_t asked_ns[MaxDevices] = {};
    std::uint32_t left_unread[MaxDevices] = {};
    bool overran[MaxDevices] = {};
    // Once the input has ended: where the board was writing then (the last
    // sample of the record) and when that was asked. The end is taken on a
    // thread of its own; `ending` is set after the other two.
    std::atomic<bool> ending[MaxDevices] = {};
    std::uint32_t end_index[MaxDevices] = {};
    std::uint64_t ended_ns[MaxDevices] = {};

    // State of the one-shot read.
    std::int32_t service_row = 0;
    std::int32_t service_type_index = 0;
    std::uint32_t service_ring_half = 0;
    std::uint32_t service_write_index = 0;
    std::uint32_t service_read_index = 0;
    std::uint32_t service_out_index = 0;
    std::uint32_t service_half_word_phase = 0;
    std::int16_t* service_output = nullptr; // the caller's buffer, written as a ring
};
extern VoraxDriverState VoraxState;

// Names of the signal processors of the P11, P12 and P13; a board's
// `revision` is the index of its processor (3: none of these).
extern const char* const DspNames[3];

// ---- Library, discovery, opening and closing (vorax.cpp) -------------------
// Loads the driver "vorax.dll" once at start-up; unloads it at exit.
void OpenVoraxDll();
void CloseVoraxDll();

// Probes driver slot `slot` (0 to 127): 0 a board of a known model is there
// (`typeIndex` its catalogue row, `name` the row's full name, char[64];
// `serial` char[16], zero-filled, not terminated when all 16 are used);
// 1 the library is not loaded or the slot is empty; 2 the board is not
// recognised or a step failed.
int GetVoraxBoardName(int slot, std::int32_t* typeIndex, char* name, char* serial);

// Driver slot of the row's board, found by its serial; -1 when none.
int GetSlotBySerial(int row);

// Opening by model: 0 opened, 1 failed; the ISA boards answer 2 when the
// board itself fails (open, BIOS, test, slot parameters).
int U70Init(const char* programDir, int row);
int U71Init(const char* programDir, int row); // U71 and U71M
int U73Init(const char* programDir, int row);
int P21init(const char* programDir, int row);
int U72init(const char* programDir, int row); // U72 and U72B
int P1x(const char* programDir, int row);     // P11, P12 and P13
int P31Init(const char* programDir, int row);
int P32Init(const char* programDir, int row);
int P33Init(const char* programDir, int row);

// The family Init: the variant of the row's type code.
int VoraxDeviceInit(const char* programDir, int row);
// The family Close: closes the row's board and forgets its interface
// (the row's `opened` is the caller's). Returns 0.
int VoraxDeviceClose(int row);

// Moves the family's per-row state with the device tree.
void VoraxMoveRow(int from, int to);

// ---- Acquisition settings and streaming (vorax_stream.cpp) ----------------
// Ring geometry of the row: step, pages and FIFO into the single values and
// the row's arrays. Returns 0.
int CalcPagesAndStep(int row);

// Before the run buffers are made: the row's ring geometry (unless a
// hardware series keeps the board running).
void VoraxPrepareVars(int row);
// Hands the row's settings to the driver. `firstRun` 0: a later run that is
// not synchronised again.
void VoraxPrepareProc(int row, int firstRun);
int VoraxStart(int row); // StartVDevice's result
int VoraxStop(int row);  // StopVDevice's result

// flag 0: resets the row's read state (`out` unused). flag 1: copies the
// samples that have arrived, whole frames, at most `maxWords`, to `out`;
// returns their number. Acquisition thread only.
int VoraxAdcThread(int flag, std::int16_t* out, std::uint32_t maxWords, int row);
// A position or copy call the driver refuses notes the row failing
// (drivers/receive_notes.h, FamilyReceiveFailing); the next position call
// that answers clears it, and the reset call of VoraxAdcThread.
//
// Whether the row's ring overran since its reset: samples were overwritten
// unread, or, for a board streaming on its own clock, so much time has
// passed since the row was last read that they surely were. The row
// delivers nothing after it. False while the row is noted failing: a
// failing board is not an overflow. Acquisition thread.
bool VoraxRingOverran(int row);
// The input of the run has ended: later reads of the row deliver what its
// ring holds up to where the board writes now, and then nothing. The
// position is asked again when the driver refuses it, a few times. False
// when it cannot be had (the row is noted failing) or the ring overran:
// nothing is left to take. Acquisition thread.
bool VoraxEndInputHere(int row);

// Prepares a one-shot read of the row into `buffer` without synchronisation;
// `DataType` := 3 (int16 codes). The buffer must hold IrqStep x pages
// samples: it is written as a ring of the driver ring's length. Returns 0.
int Vorax_InitGetAdcKadrs(int frames, std::int16_t* buffer, int row);
// flag 0 resets the one-shot read; flag 1 copies what has arrived; returns
// the samples written. Service thread only.
int VoraxSimpleThread(int flag);

// ---- Rate correction, outputs, hardware series (vorax_outputs.cpp) -------
// A rate test of a board in the steps a bounded call keeps apart: the
// blocks are made from the row on the user-interface thread, the driver
// corrects them on a call thread (MakeBoardRateTest touches nothing but the
// record), and the one chosen goes into the family's state on the
// user-interface thread again.
struct BoardRateTest {
    VoraxIfc ifc = nullptr;
    bool isa = false;                   // the P31 variant of the ISA boards
    std::vector<BoardAdcParams> blocks; // one a rate and delay asked; once made, as the driver corrected it
    std::vector<int> results;           // of each block: 0 the driver took it, 1 it refused
    void* data = nullptr;               // the ring and position area the driver handed back
    void* sync = nullptr;
};
BoardRateTest BoardRateTestOf(int row, bool isa);
// Adds the block of the row's present rate and delay (and sets the row's
// ring geometry for them).
void AddBoardRateBlock(BoardRateTest& t, int row);
void MakeBoardRateTest(BoardRateTest& t);
// The block (as corrected) into the row's parameter block and the ring
// geometry of the rate tests.
void TakeBoardRateTest(int row, const BoardRateTest& t, std::size_t block);
// The requested rate (kHz) and inter-frame delay (ms) of the row through the
// driver; on 0 the values the board will use are in `rateKhz` and `delayMs`.
// 1: the driver refused the block. The ISA boards take the P31 variant.
int TestAndCorrectU70Rate(double* rateKhz, double* delayMs, int row);
int TestAndCorrectP31Rate(double* rateKhz, double* delayMs, int row);
// The family's rate fitting for an open row: the variant of its kind, and
// on success the corrected rate and delay written into the row. Returns 0.
int VoraxTestRate(int row);

// DAC output `channel` := `code`: 0 written, 1 failed. U70_SetDac for the
// user-interface thread, U70_FonSetDac for the acquisition thread.
int U70_SetDac(int channel, int code, int row);
int U70_FonSetDac(int channel, int code, int row);
// Digital output word / digital inputs into AdcSetting.ttl_in: 0 or 1.
int U70_SetTtl(int word, int row);
int U70_GetTtl(int row);
// The digital inputs into *word, touching nothing else (*word kept when the
// board's read fails), for a call thread: 0 or 1.
int U70_ReadTtl(int row, std::int32_t* word);

// Decides at the start of a recording whether U72B modules run a hardware
// series: sets GlobalHardwareSeriesEnabled and the rows' `series_on`.
void TestForHardwareSeries();

// The family's step of the continuous DAC output loop: nothing to do.
int VoraxDacThread(int, int);
