// The device tree in the settings file: three sections, each a row count
// followed by one record per row, and the merge of stored rows into the
// live tree.
//
// First section: the device rows (11643 bytes each; 8503 bytes in files
// of version 543 and earlier, 11579 bytes up to version 546). Second
// section: three runs of N records (33 bytes of options, 8 bytes of the
// fixed channel period, 664 bytes of DAC generator settings). Third
// section: the signal-processor area of each row, 1040 bytes. Fields are
// packed without alignment; the byte layout is in hardware_grb.cpp, one
// table per record used by reader, writer and checker alike.
//
// The sections are built into and read from an in-memory image of the
// settings file (record_files/file_new.h writes and reads the file whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hardware_records.h"

inline constexpr std::size_t DeviceRowBytesV543 = 8503;  // versions up to 543
inline constexpr std::size_t DeviceRowBytesV546 = 11579; // versions 544 to 546
inline constexpr std::size_t DeviceRowBytes = 11643;     // version 547 on, always written
inline constexpr std::size_t DeviceRow1Bytes = 33;
inline constexpr std::size_t DevicePeriodBytes = 8;
inline constexpr std::size_t DeviceDacBytes = 664;
inline constexpr std::size_t DeviceRow2Bytes = 1040;

// Bytes of one first-section row in a file of `version`.
std::size_t DeviceRowBytesFor(std::int32_t version);

// An image being built: each Append adds zeroed bytes at the end.
struct GrbImageOut {
    std::vector<std::byte>& bytes;
    std::span<std::byte> Append(std::size_t n);
};

// An image being read from its start. Take past the end yields an empty
// span and clears ok.
struct GrbImageIn {
    std::span<const std::byte> bytes;
    std::size_t pos = 0;
    bool ok = true;
    std::span<const std::byte> Take(std::size_t n);
    std::int32_t TakeInt32();
    std::size_t Remaining() const { return bytes.size() - pos; }
};

// ---- Writers: rows 0 to DevicesN-1 of DevicesTree / DevicesTreeOption ----
void WriteDeviceTree(GrbImageOut& out);
void WriteDeviceTree1(GrbImageOut& out);
void WriteDeviceTree2(GrbImageOut& out);

// ---- Checking before anything is read ------------------------------------
enum class DeviceSectionCheck {
    Ok,      // the section can be read; `count` rows
    Refused, // a count outside 0..100 or a catalogue index outside the catalogue
    Broken,  // the image ends inside the section, or a text lacks its terminator
};

// Checks the first section at in.pos without moving it. `count` receives
// the stored row count (also when refused).
DeviceSectionCheck CheckDevicesRead(std::int32_t version, const GrbImageIn& in, std::int32_t& count);
// Checks the texts of `count` third-section rows at in.pos.
bool CheckDevicesRead2(const GrbImageIn& in, std::int32_t count);

// ---- Readers ---------------------------------------------------------------
// Reads the first section into DevicesTreeCopy rows 0 to count-1, each row
// cleared first; the version decides the row length. Entries of
// chan_line_width below 1 become 1. Returns 1 (the rows before the bad one
// kept, `count` one less than that row) when the count is above 100 or a
// catalogue index lies outside the catalogue, else 0.
int ReadDevicesRead(std::int32_t version, GrbImageIn& in, std::int32_t& count);

// Reads the second section into DevicesTreeCopy and the DAC settings of
// `option_rows` (100 rows). A count outside 0..100 stops it unread.
int ReadDevicesRead1(GrbImageIn& in, std::span<DeviceOptionStr, MaxDevices> option_rows);

// Reads the third section: its own count is read and not used; `count`
// rows (the count of the first section) go into DevicesTreeCopy.
int ReadDevicesRead2(GrbImageIn& in, std::int32_t count);

// Merges DevicesTreeCopy rows 0 to count-1 into DevicesTree by serial: a
// live row of the same serial (the first, exact match) is replaced with the
// stored row and its option row with option_rows[i]; an unmatched row is
// appended while the tree has fewer than 100 rows, unless it is a row of a
// loaded file (from_file); live rows the file does not name stay.
void MergeDevicesTreeCopy(std::int32_t count, std::span<const DeviceOptionStr, MaxDevices> option_rows);

// The first live row still in a device call that a row of the first
// section at in.pos (checked) would replace in MergeDevicesTreeCopy, or -1.
int HeldRowReplacedByStored(std::int32_t version, GrbImageIn in);

extern const char* const Hardware2String[2]; // "Don't load hardware settings from grb file?"
