// Access to recorded data: opening a data file for reading through a per-row
// read cache, and reading samples and frames back as doubles. The sample
// formats themselves are shared/file_samples_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hardware_records.h"
#include "shared/file_samples_format.h"

// Byte window [start, end) of each row's data file held in its read cache;
// both 0 is an empty cache.
extern std::uint64_t FileCasheStartArray[MaxDevices];
extern std::uint64_t FileCasheEndArray[MaxDevices];
extern std::int32_t WasFileLoaded;

inline constexpr std::int32_t DatReadCacheBytes = 10'000'000;

// A record of the older single-file kind: its samples in memory (while
// DiskOn is 0), or its data file kept open for reading (-1 none). Frames of
// the header's samples per frame in the format DataType.
extern std::unique_ptr<std::byte[]> BigFilePtr;
extern std::uint64_t BigFileBytes;
extern int GlobalFile;

extern const char* const Filenew1String[2]; // "Error opening file %s"
extern const char* const FileMissingString[2]; // "The file does not exist."

// "Error opening file <path>", with the cause when the user can act on it
// (`error` is the errno value of the failed open; 0 when unknown).
std::string FileOpenErrorText(const std::string& path, int error);

// Opens the data file of `row` for reading (".dat" appended when
// `has_extension` is 0) and gives the row an empty read cache. Returns 0, or
// 1 with `message` (when given) set to the text to show under Adc7String.
int OpenDatFile(int row, const std::string& name, int has_extension, std::string* message = nullptr);

// Length of the loaded record in native units (100 ns): the longest row
// that holds data; 0 without a record.
std::int64_t LoadedRecordLength();
// Length of one row's record in native units: its frames at its frame
// period; 0 when it has no frame period.
std::int64_t RowRecordLength(const DeviceTreeStr& d);

// Copies the raw sample at `frame`, frame position `position` of `row` into
// `sample` (2, 4 or 8 bytes by the row's own format). `step` is the distance
// in frames to the next sample the caller will ask for: a miss of the read
// cache fills all of it when the caller's samples lie close together, else
// reads 128 bytes. A sample beyond the data (past the end of the file or
// buffer) reads as zero bytes.
void GetOneAdcPoint(std::int64_t frame, int position, std::int64_t step, void* sample, int row);

// Before a reader goes through frames [first_frame, last_frame] of `row`,
// `step` frames apart: when those frames fit in the read cache and lie close
// enough together to be read whole, the cache is filled with exactly their
// bytes (unless it holds them already), so a screen reads its own bytes and
// no more. Otherwise nothing is done and the misses fill the cache as ever.
void HoldFramesInReadCache(int row, std::uint64_t first_frame, std::uint64_t last_frame, std::int64_t step);

// One frame position over `count` frames from `first_frame`, as doubles in
// the row's own format. Returns 1 when no record is present, else 0.
int GetAdcDoubleDataFromFile(int position, int count, std::int64_t first_frame, double* out, int* out_count,
                             int row);

// Copies whole frames [first_frame, first_frame + frames) of the row's
// record, as they are stored (nch samples of the row's format each), into
// `out`; returns the frames copied, fewer where the data end.
std::size_t GetRawFrames(int row, std::uint64_t first_frame, std::size_t frames, std::byte* out);

