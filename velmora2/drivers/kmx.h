// Crate side of the drivers: the receive buffers every crate-module family
// shares, the list of crates the crate servers report, the crate
// controllers as devices of their own, the common start of synchronised
// crates and the start marks in the received stream.
//
// Crate servers are the rows of `KmxServerIp` (core/var.h); crates and
// modules reach them through the crate API (kmxapi.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "hardware_records.h"
#include "kmxapi.h"

// ---- Receive buffers --------------------------------------------------------
// Used by the acquisition thread (one device row at a time) and by the
// one-shot service thread, never both at once, so they take no lock.
inline constexpr int KmxBuffer1Words = 2'000'000; // words of one receive, kept frame included
inline constexpr int KmxTempWords = 128;          // incomplete frame kept per row: 32 channels x 2 words
inline constexpr int KmxBuffer3Bytes = 16'000'000;

extern std::array<std::uint32_t, KmxBuffer1Words> KmxBuffer1;
extern std::array<std::uint32_t, KmxBuffer1Words> KmxBufferStart; // start-mark word of each word
extern std::uint32_t KmxBufferTemp[MaxDevices][KmxTempWords];
extern std::uint32_t KmxBufferTempStart[MaxDevices][KmxTempWords];
extern std::uint32_t KmxBuffer2[KmxTempWords];           // incomplete frame of the one-shot read
// Scratch of the families that convert in a second pass; aligned for the
// word or double arrays they keep in it.
alignas(8) extern std::array<std::uint8_t, KmxBuffer3Bytes> KmxBuffer3;

// Words one receive may ask for: the engine's limit and the buffer's, less
// the words kept from the last call that go in front of the new ones.
int KmxReceiveLimit(int maxWords, int kept);

// Puts the `kept` words of the row's store (and their marks) in front of the
// `count` words just received at KmxBuffer1[kept]; returns the new count.
int KmxPrependKeptWords(int row, int kept, int count);

// Moves the trailing incomplete frame (count mod frameWords words) of
// KmxBuffer1 into the row's store; returns the count of whole-frame words
// and sets `kept` to the number stored.
int KmxKeepIncompleteFrame(int row, int count, int frameWords, std::int32_t& kept);

// The same for the one-shot read, with KmxBuffer2 as the store.
int KmxServicePrependKept(int kept, int count);
int KmxServiceKeepIncomplete(int count, int frameWords, std::int32_t& kept);

// Whole frames of one receive of `row`: `count` words came at
// KmxBuffer1[kept] (their marks at KmxBufferStart[kept] when `waitMode` is
// set). Takes the row's mark base from its first block, puts the kept words
// in front, keeps the trailing incomplete frame (`kept` becomes its size)
// and drops what came before the start mark. Returns the words left at the
// head of KmxBuffer1, 0 when none.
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

extern KMX kmx;          // link of the search and the server test
extern KMX_INFO kmx_info; // crate information block of the search
extern KMX hkmx[MaxDevices];      // link of each crate-controller row
extern std::array<KMX_CONF, MaxDevices> conf_kmx; // configuration of each crate row
extern double KmxTimeout;          // open time-out, ms

// A common start is pending. Written by the user-interface thread only.
extern std::int32_t KmxStartFlag;

// IPv4 address of a KmxServerIp row, first octet most significant.
std::uint32_t KmxServerAddress(int server_row);

// Rebuilds KmxActiveList from every enabled crate server.
void GetKmxActiveList();
// Appends the crates of KmxActiveList and their modules to the search list.
int InitKmx();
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
// 0 when the crate server answers, 1 when not.
int TestLinkWithServer(std::uint32_t address, std::int32_t port);
// Configures the outputs of crate `row` for its start mode and arms its
// first mark: 0, or 1 on a library error.
int PrepareKmxhubStart(int row);
// Issues the common start once every synchronised module of the run has
// delivered its first block (called every round of the run's wait loop).
void HandleCommonStart();

// Probe of one slot: 1 when the module of identifier `id` answers at the
// slot (1 to 16) of the crate, with its serial in `serial`; 0 otherwise
// (also for an identifier that is no known module). The search and the
// crate opening use this one rule.
int KmxProbeModule(std::uint16_t id, std::uint32_t address, std::uint16_t port, const char* crate_serial,
                   int slot, char serial[16]);

// Where the module of a device row is reached: its crate, its slot and the
// crate server of the crate.
struct KmxModulePlace {
    char crate[17];         // crate serial, terminated
    int slot;               // from 0
    std::uint32_t address;  // crate server
    std::uint16_t port;
};
// Fills `place` for the module of `row`: false when its crate is not in
// KmxActiveList or its slot is not known. The first steps of every module
// Init.
bool KmxFindModule(int row, KmxModulePlace& place);
// A module library open succeeded: 0, or -10 when another connection holds
// the module already.
inline bool KmxOpenAccepted(int rc) { return rc == KMX_OK || rc == KMX_ERR_ALREADY_OPEN; }
// First step of every module Close: false when the row is not open (nothing
// to close); else clears `opened` and returns true.
bool KmxBeginClose(int row);
// A firmware file beside the program: the program directory + `file`.
std::string KmxFirmwarePath(const char* file);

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
