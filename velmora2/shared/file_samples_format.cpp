// Sample formats: the format of the samples in hand, addressing and
// converting samples, and ring copies.
#include "shared/file_samples_format.h"

#include <algorithm>
#include <cstring>

#include "hardware_records.h"

const char* const U7013String[2] = {"Не хватает памяти", "Not enough memory."};

// The format and the size start in agreement, 16-bit samples of 2 bytes, and have to be changed
// together. MakeAddressFromIndex and GetDoubleValue look only at DataType.
std::uint8_t DataType = FormatInt16;
std::int8_t PointBytes = 2;
std::int32_t KadrBytes = 0;

namespace {

// Bytes by which samples of `type` are addressed: unknown codes step by 2.
std::int64_t AddressStep(int type)
{
    switch (type) {
    case FormatInt32: case FormatFloat: return 4;
    case FormatDouble: return 8;
    default: return 2;
    }
}

} // namespace

// Sample 3 of FormatDouble lies 24 bytes into the buffer. The index is not checked; the caller
// keeps it inside.
std::byte* MakeAddressFromIndexType(void* buffer, std::int64_t index, int type)
{
    return static_cast<std::byte*>(buffer) + index * AddressStep(type);
}

std::byte* MakeAddressFromIndex(void* buffer, std::int64_t index)
{
    return MakeAddressFromIndexType(buffer, index, DataType);
}

double GetDoubleValueType(const void* buffer, std::int64_t index, int type)
{
    const auto* p = static_cast<const std::byte*>(buffer) + index * AddressStep(type);
    switch (type) {
    // memcpy reads the sample even where its address is not aligned for the type, which a cast
    // pointer may not do.
    case FormatInt16: { std::int16_t v; std::memcpy(&v, p, sizeof v); return v; }
    case FormatInt32: { std::int32_t v; std::memcpy(&v, p, sizeof v); return v; }
    case FormatFloat: { float v; std::memcpy(&v, p, sizeof v); return v; }
    case FormatDouble: { double v; std::memcpy(&v, p, sizeof v); return v; }
    // An unknown code returns before any byte of the buffer is read.
    default: return 0.0;
    }
}

double GetDoubleValue(const void* buffer, std::int64_t index)
{
    return GetDoubleValueType(buffer, index, DataType);
}

int LoopArrayCopy(const void* source, int source_length, void* destination, int destination_length,
                  int source_index, int destination_index, int count, int sample_bytes, int /*row*/)
{
    // The samples are addressed by the size the caller moves, which is the
    // row's sample size; no process-wide format is consulted.
    if (count <= 0 || sample_bytes <= 0 || count > source_length || count > destination_length) return 0;
    // These two tests also refuse a ring length of zero or less, since no index fits in it.
    if (source_index < 0 || source_index >= source_length) return 0;
    if (destination_index < 0 || destination_index >= destination_length) return 0;

    const auto* from = static_cast<const std::byte*>(source);
    auto* to = static_cast<std::byte*>(destination);
    const auto bytes = static_cast<std::size_t>(sample_bytes);
    int s = source_index, d = destination_index, left = count;
    while (left > 0) {
        // Each piece ends at the nearest of three limits. With 4 samples from index 8 of a ring of
        // 10 to index 5 of a ring of 6, the pieces are 1, 1 and 2.
        const int piece = std::min({left, source_length - s, destination_length - d});
        // The factors are widened before multiplying, so a large byte offset does not overflow
        // int. The rings must not overlap, as memcpy requires.
        std::memcpy(to + static_cast<std::size_t>(d) * bytes, from + static_cast<std::size_t>(s) * bytes,
                    static_cast<std::size_t>(piece) * bytes);
        left -= piece;
        s += piece;
        d += piece;
        // Wrapping at once keeps both positions below their lengths, so the next piece holds at
        // least one sample and the loop ends.
        if (s == source_length) s = 0;
        if (d == destination_length) d = 0;
    }
    return 0;
}
