// Sample formats: the format of the samples the user-interface thread is
// handling, addressing and converting samples of any format, and copies
// between sample rings.
#pragma once

#include <cstddef>
#include <cstdint>

// The format of the samples the user-interface thread is handling now, and
// its size. Set by the one-shot read preparations, the import and the
// readers of record_files/file_samples.h through DefineDataSizes
// (shared/var.h); the acquisition thread never depends on them.
extern std::uint8_t DataType;
extern std::int8_t PointBytes;
extern std::int32_t KadrBytes;

extern const char* const U7013String[2]; // "Not enough memory."

// Address of sample `index` in a buffer of DataType / of an explicit format.
std::byte* MakeAddressFromIndex(void* buffer, std::int64_t index);
std::byte* MakeAddressFromIndexType(void* buffer, std::int64_t index, int type);

// Sample `index` widened to double; 0.0 for format 0 and unknown codes.
double GetDoubleValue(const void* buffer, std::int64_t index);
double GetDoubleValueType(const void* buffer, std::int64_t index, int type);

// Copies `count` samples of `sample_bytes` bytes from a ring of
// `source_length` samples starting at `source_index` into a ring of
// `destination_length` samples starting at `destination_index`, wrapping
// each side at its end. Arguments that would leave either ring (a count
// above a ring's length, an index outside it) copy nothing. Returns 0.
int LoopArrayCopy(const void* source, int source_length, void* destination, int destination_length,
                  int source_index, int destination_index, int count, int sample_bytes, int row);
