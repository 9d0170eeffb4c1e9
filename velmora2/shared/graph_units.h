// Positions and times on the X axis of the graphs: the display units, and
// conversions between them, native units and the frames of a device row.
#pragma once

#include <array>
#include <cstdint>

// Positions on the X axis count native units of 100 ns from the first frame
// of the shown record. Indexed by `x_units` (0 µs .. 6 absolute time).
inline constexpr int XUnitsN = 7;
inline constexpr std::array<std::int64_t, XUnitsN> ScaleToNativeArray = {
    10, 10'000, 10'000'000, 600'000'000, 36'000'000'000, 10'000'000, 10'000'000};
// Display units per second.
inline constexpr std::array<double, XUnitsN> IndexTScale = {1e6, 1e3, 1.0, 1.0 / 60, 1.0 / 3600, 1.0, 1.0};

// `unit` when it is one of the display units, else 2 (seconds).
int ValidXUnit(int unit);

// Conversions between the display unit and native units; a unit outside
// 0..6 counts as seconds. Results that become 64-bit integers truncate
// toward zero and wrap like the unsigned type.
std::uint64_t DivToNative(double value);
double NativeToDiv(std::uint64_t native);
std::uint64_t DivToNativeMan(double value, int unit);
double NativeToDivMan(std::uint64_t native, int unit);

// Frame indexes and times at a frame rate in kHz. Times are in the display
// unit (`unit`, or the current one), "10" variants in native units. A rate
// of 0 gives 0 (callers convert only while a record with a rate is shown),
// and so does TimeAtRate while no record is present.
double TimeAtRate(std::uint64_t index, int unit, double rate_khz);
std::uint64_t IndexAtTime(double time, double rate_khz);
std::uint64_t IndexAtTime10(std::uint64_t time, double rate_khz);
std::uint64_t Time10AtIndex(std::uint64_t index, double rate_khz);

// The same at the kadr_rate of device row `row`.
double GetTimeManIndex(std::uint64_t index, int unit, int row);
std::uint64_t GetIndexFromTimeIndex(double time, int row);
std::uint64_t GetIndexFromTime10Index(std::uint64_t time, int row);
std::uint64_t GetTime10FromIndexIndex(std::uint64_t index, int row);
