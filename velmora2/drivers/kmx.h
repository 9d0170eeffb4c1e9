// Crate side of the drivers: the receive buffers every crate-module family
// shares, the list of crates the crate servers report, the crate
// controllers as devices of their own, the common start of synchronised
// crates and the start marks in the received stream.
//
// Crate servers are the rows of `KmxServerIp` (shared/var.h); crates and
// modules reach them through the crate API (kmxapi.h).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/hardware_search_list.h"
#include "hardware_records.h"
#include "kmxapi.h"

// ---- Receive buffers --------------------------------------------------------
// Each thread that reads has buffers of its own (KmxBuffer1(),
// KmxBufferStart(), KmxBuffer3()), made at its first read: a read left to
// the thread that made it goes on with them while another thread reads the
// other devices. The rows' kept frames are the rows'; the one-shot read's
// are its thread's alone.
inline constexpr int KmxBuffer1Words = 2'000'000; // words of one receive, kept frame included
inline constexpr int KmxTempWords = 128;          // incomplete frame kept per row: 32 channels x 2 words
inline constexpr int KmxBuffer3Values = 2'000'000; // 16,000,000 bytes of doubles

std::array<std::uint32_t, KmxBuffer1Words>& KmxBuffer1();
std::array<std::uint32_t, KmxBuffer1Words>& KmxBufferStart(); // start-mark word of each word
extern std::uint32_t KmxBufferTemp[MaxDevices][KmxTempWords];
extern std::uint32_t KmxBufferTempStart[MaxDevices][KmxTempWords];
extern std::uint32_t KmxBuffer2[KmxTempWords];           // incomplete frame of the one-shot read
// Scratch of the families that convert in a second pass (KMX60 values
// channel by channel, KMX90 processed count words).
std::array<double, KmxBuffer3Values>& KmxBuffer3();

// Words one receive may ask for: the engine's limit and the buffer's, less
// the words kept from the last call that go in front of the new ones.
int KmxReceiveLimit(int maxWords, int kept);

// Puts the `kept` words of the row's store (and their marks) in front of the
// `count` words just received at KmxBuffer1()[kept]; returns the new count.
int KmxPrependKeptWords(int row, int kept, int count);

// Moves the trailing incomplete frame (count mod frameWords words) of
// KmxBuffer1() into the row's store; returns the count of whole-frame words
// and sets `kept` to the number stored.
int KmxKeepIncompleteFrame(int row, int count, int frameWords, std::int32_t& kept);

// The same for the one-shot read, with KmxBuffer2 as the store.
int KmxServicePrependKept(int kept, int count);
int KmxServiceKeepIncomplete(int count, int frameWords, std::int32_t& kept);

// Whole frames of one receive of `row`: `count` words came at
// KmxBuffer1()[kept] (their marks at KmxBufferStart()[kept] when `waitMode` is
// set). Takes the row's mark base from its first block, puts the kept words
// in front, keeps the trailing incomplete frame (`kept` becomes its size)
// and drops what came before the start mark. Returns the words left at the
// head of KmxBuffer1(), 0 when none.
int KmxTakeFrames(int row, int count, int waitMode, std::int32_t& kept, int frameWords);
// The same for the one-shot read: no marks, KmxBuffer2 as the store.
int KmxTakeServiceFrames(int count, std::int32_t& kept, int frameWords);

// ---- Crate servers and crates ---------------------------------------------
inline constexpr int KmxActiveMax = 100;

struct KmxActiveStr {
    char serial[32];        // crate serial
    std::int32_t server_row; // row of KmxServerIp that reported it
};

extern KmxActiveStr KmxActiveList[KmxActiveMax];
extern std::int32_t KmxActiveListN;

extern KMX_INFO kmx_info; // crate information block of the search
extern KMX hkmx[MaxDevices];      // link of each crate-controller row
extern std::array<KMX_CONF, MaxDevices> conf_kmx; // configuration of each crate row
extern double KmxTimeout;          // open time-out, ms

// A common start is pending. Written by the user-interface thread only.
extern std::int32_t KmxStartFlag;

// IPv4 address of a KmxServerIp row, first octet most significant.
std::uint32_t KmxServerAddress(int server_row);

// Rebuilds KmxActiveList from every enabled crate server, each asked
// through `within`: a server that does not answer in time lists nothing.
void GetKmxActiveList(const SearchCall& within = {});
// Appends the crates of KmxActiveList and their modules to the search list,
// each crate and each module asked through `within`: one that does not
// answer in time is left out (a crate with its modules).
int InitKmx(const SearchCall& within = {});
// 1 when `serial` is in KmxActiveList, else 0 (0 for empty text).
int IsCraitActive(const char* serial);
// Slot (0 to 15) of the module of `row` in the slot tables of the crate
// rows, or -1.
int GetKmxSlotBySerial(int row);

// Address and port of the server of the crate of module `row`; 127.0.0.1
// port 11111 when the crate is not listed. Returns 0.
int GetSportSaddr(int row, std::uint32_t* address, std::int32_t* port);
// Opens / closes the crate controller of `row`.
int KmxInit(const char* programDir, int row);
int KmxClose(int row);
// 0 when the crate server answers, 1 when not. On a link of its own, so
// that it may be made on a call thread.
int TestLinkWithServer(std::uint32_t address, std::int32_t port);
// "a.b.c.d:port", as a crate server is named to the user.
std::string ServerName(std::uint32_t address, std::int32_t port);
// Configures the outputs of crate `row` for its start mode and arms its
// first mark: 0, or 1 on a library error.
int PrepareKmxhubStart(int row);
// Issues the common start once every synchronised module of the run has
// delivered its first block (called every round of the run's wait loop);
// the rows `left_out` names (a start given up) are not waited for.
void HandleCommonStart(bool (*left_out)(int row) = nullptr);
// HandleCommonStart in two: the crates whose common start marks are due
// now (every synchronised module of the run, but those `left_out` names,
// has delivered its first block), taken as made: none the next time.
std::vector<int> CratesDueForCommonStart(bool (*left_out)(int row));
// Makes the crate's common start mark (CratesDueForCommonStart): 0, or 1
// on a library error.
int MakeCommonStartMark(int row);

// Probe of one slot: 1 when the module of identifier `id` answers at the
// slot (1 to 16) of the crate, with its serial in `serial`; 0 otherwise
// (also for an identifier that is no known module). The search and the
// crate opening use this one rule.
int KmxProbeModule(std::uint16_t id, std::uint32_t address, std::uint16_t port, const char* crate_serial,
                   int slot, char serial[16]);

// Start-mark type of a crate's `sync_mode` 0 to 5 (0 for other values).
int KmxStartMarkType(int sync_mode);

// ---- Start marks in the received stream ----------------------------------
// Start-mark value (upper 16 bits) in force when the row's first block of
// the run arrived. Kept per row: two synchronised modules of one family may
// deliver their first blocks under different mark values.
extern std::uint32_t KmxMarkBase[MaxDevices];

// 1 when the row's crate is synchronised and its start has not been found:
// the receive then needs a mark buffer.
int GetWaitMode(int row);
// Takes the row's mark base from the first mark word of its first block.
// `marks` must be real mark words of this receive.
void HandleFirstStart(int row, const std::uint32_t* marks);
// Drops the words received before the start mark changed (whole frames
// kept); returns the count left at the head of `words`.
int HandleStartInArray(int row, int count, int waitMode, std::uint32_t* words, const std::uint32_t* marks,
                       int frameWords);

// Moves the crate tables of a row with the device tree.
void KmxMoveRow(int from, int to);

// ---- What every crate-module family shares ---------------------------------
// The one-shot read and the receives outside a run wait this long for words.
inline constexpr int KmxRecvTimeoutMs = 20;
// The acquisition thread serves every device of a run in turn: a receive
// there that waited for words not yet come would hold back the frames of
// every other device, so it takes what has come and returns.
inline constexpr int KmxAcquisitionRecvTimeoutMs = 0;
inline constexpr int KmxServiceRequestWords = 500'000;            // words of one one-shot receive
inline constexpr std::uint32_t KmxReceiveBlockBytes = 16'000'000; // largest block a module delivers

// Entry `index` of a small code table; entry 0 for an index outside it, so a
// damaged setting never reads past the table.
template <class T, std::size_t N>
T KmxTableEntry(const T (&table)[N], int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : table[0];
}

// The rate test of a family with a table of `count` frame rates ordered from
// the fastest (code 0) down: the row's frame period becomes that of the
// slowest rate at or above the asked one (code 0 when the asked rate exceeds
// them all or is not a number), `family_int[5]` its code, `adc_rate` 0.
// Returns 0.
int KmxFitRateTable(int row, const double* rates, int count);

// ---- Opening and closing a module -------------------------------------------

// Where the module of a device row is reached: its crate, its slot and the
// crate server of the crate.
struct KmxModulePlace {
    char crate[17];        // crate serial, terminated
    int slot;              // from 0
    std::uint32_t address; // crate server
    std::uint16_t port;
};
// Fills `place` for the module of `row`: false when its crate is not in
// KmxActiveList or its slot is not known. The first steps of every module
// Init.
bool KmxFindModule(int row, KmxModulePlace& place);
// A module library open succeeded: 0, or -10 when another connection holds
// the module already.
inline bool KmxOpenAccepted(int rc) { return rc == KMX_OK || rc == KMX_ERR_ALREADY_OPEN; }
// A firmware file beside the program: the program directory + `file`.
std::string KmxFirmwarePath(const char* file);

// The opening most crate-module families share: finds the module of `row`,
// clears its descriptor (`init`), opens it at its slot (`open(&desc,
// address, port, crate, slot from 1)`; -10 counts as opened) and reads what
// the family needs (`read_config`, returning 0 or a library code). A failed
// read closes the descriptor again, so the next opening starts afresh.
// Stores the slot. Returns 0 opened, 1 failed.
template <class Descriptor, class Open, class ReadConfig>
int KmxOpenModule(int row, Descriptor& desc, int (*init)(Descriptor*), Open&& open, int (*close)(Descriptor*),
                  ReadConfig&& read_config)
{
    KmxModulePlace place;
    if (!KmxFindModule(row, place)) return 1;
    if (init(&desc) != KMX_OK) return 1;
    if (!KmxOpenAccepted(open(&desc, place.address, place.port, place.crate, place.slot + 1))) return 1;
    if (read_config() != KMX_OK) {
        close(&desc);
        return 1;
    }
    DevicesTree[row].slot = place.slot;
    return 0;
}

// The opening of the bridge modules (KMX41, KMX42), which must hold their
// module alone: `init` may answer -10, but the open must give 0; a module
// another connection holds (-10) is closed again so that no connection is
// left behind. Stores the slot. Returns 0 opened, 1 failed.
template <class Descriptor, class Open>
int KmxOpenModuleAlone(int row, Descriptor& desc, int (*init)(Descriptor*), Open&& open,
                       int (*close)(Descriptor*))
{
    KmxModulePlace place;
    if (!KmxFindModule(row, place)) return 1;
    if (!KmxOpenAccepted(init(&desc))) return 1;
    const int opened = open(&desc, place.address, place.port, place.crate, place.slot + 1);
    if (opened != KMX_OK) {
        if (opened == KMX_ERR_ALREADY_OPEN) close(&desc);
        return 1;
    }
    DevicesTree[row].slot = place.slot;
    return 0;
}

// The Close of a module family whose descriptors are `table`: 0 closed, 1
// when the library close failed (FamilyClose: the row is not touched).
template <class Descriptor>
int KmxCloseModule(int row, Descriptor (&table)[MaxDevices], int (*close)(Descriptor*))
{
    if (row < 0 || row >= MaxDevices) return 0;
    return close(&table[row]) != KMX_OK ? 1 : 0;
}

// ---- Receiving ------------------------------------------------------------

// What a crate-module family keeps between receives besides its descriptors.
struct KmxReceiveState {
    std::int32_t remainder[MaxDevices] = {}; // words of an incomplete frame kept per row
    std::int32_t service_row = 0;            // row of the one-shot read
    std::int32_t service_request = 0;        // words asked of one one-shot receive
    std::int32_t service_remainder = 0;
    std::int32_t service_frame_words = 0;
    double* service_output = nullptr;        // where the one-shot read writes its values
};

// Reset before a run (AdcThread flag 0): forgets the row's kept words and
// lets the engine take blocks of KmxReceiveBlockBytes. Returns 0.
int KmxResetReceive(KmxReceiveState& state, int row);
// Notes what a receive of the run answered (drivers/receive_notes.h): an
// error is a failing link (a lost crate server or module), KMX_ERR_OVERFLOW
// also an overflowed buffer. Both notes are cleared by KmxResetReceive.
void KmxNoteReceive(int row, int count);
// Reset of the one-shot read (SimpleThread flag 0) for frames of
// `frameWords` words, asking `requestWords` of each receive. Returns 0.
int KmxResetService(KmxReceiveState& state, int frameWords, int requestWords = KmxServiceRequestWords);
// Every InitGetAdcKadrs begins here: the one-shot read of `row` writes
// doubles of `channels` channels to `buffer`; clears `complete`.
void KmxBeginService(KmxReceiveState& state, int row, double* buffer, int channels);

// The PrepareProc of a crate-module family: 1 when the row has no values
// (its `nch`, or `channels(row)`), else `set(row)`, which hands the row's
// settings to the module (0 or a library code).
template <class Set>
int KmxPrepare(int row, Set&& set, int (*channels)(int) = nullptr)
{
    if (row < 0 || row >= MaxDevices) return KMX_ERR_ARGUMENT;
    if ((channels ? channels(row) : DevicesTree[row].nch) == 0) return 1;
    return set(row);
}

// The InitGetAdcKadrs of a crate-module family: begins the one-shot read of
// `row` into `buffer` (KmxBeginService) for the row's `nch` values a frame,
// or `channels(row)` when the family counts its values otherwise; 1 without
// values; else hands the row's settings to the module (`set(row)`: 0 or a
// library code, returned) and resets the family's SimpleThread.
template <class Set>
int KmxBeginOneShot(KmxReceiveState& state, int row, double* buffer, Set&& set, int (*simple_thread)(int),
                    int (*channels)(int) = nullptr)
{
    if (row < 0 || row >= MaxDevices) return KMX_ERR_ARGUMENT;
    const int n = channels ? channels(row) : DevicesTree[row].nch;
    KmxBeginService(state, row, buffer, n);
    if (n == 0) return 1;
    if (const int rc = set(row); rc != KMX_OK) return rc;
    simple_thread(0);
    return 0;
}

// One receive of the acquisition for `row`, taking what has come without
// waiting. `recv(words, marks, count, timeout_ms)` is the family's receive
// call. Returns the words of whole frames now at the head of KmxBuffer1()
// (KmxTakeFrames), 0 when none.
template <class Recv>
int KmxReceiveFrames(KmxReceiveState& state, int row, int maxWords, int frameWords, Recv&& recv)
{
    std::int32_t& kept = state.remainder[row];
    const int wait = GetWaitMode(row);
    const int ask = KmxReceiveLimit(maxWords, kept);
    if (ask <= 0) return 0;
    std::uint32_t* marks = wait ? KmxBufferStart().data() + kept : nullptr;
    const int count = recv(KmxBuffer1().data() + kept, marks, ask, KmxAcquisitionRecvTimeoutMs);
    KmxNoteReceive(row, count);
    return count > 0 ? KmxTakeFrames(row, count, wait, kept, frameWords) : 0;
}

// The same for the one-shot read of `state.service_row` (no start marks).
template <class Recv>
int KmxServiceReceiveFrames(KmxReceiveState& state, Recv&& recv)
{
    const int ask = KmxReceiveLimit(state.service_request, state.service_remainder);
    const int count = recv(KmxBuffer1().data() + state.service_remainder, nullptr, ask, KmxRecvTimeoutMs);
    return count > 0 ? KmxTakeServiceFrames(count, state.service_remainder, state.service_frame_words) : 0;
}

// Moves a family's descriptor and kept-word count of a row with the device
// tree.
template <class Descriptor>
void KmxMoveFamilyRow(KmxReceiveState& state, Descriptor (&descriptors)[MaxDevices], int from, int to)
{
    if (from < 0 || from >= MaxDevices || to < 0 || to >= MaxDevices) return;
    descriptors[to] = descriptors[from];
    state.remainder[to] = state.remainder[from];
}
