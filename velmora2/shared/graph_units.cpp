// Positions and times on the X axis: display units, native units and the
// frames of a device row.
#include "shared/graph_units.h"

#include <cmath>
#include <cstdint>

#include "shared/hardware.h"
#include "shared/var.h"
#include "shared/file_new_vars.h"

namespace {

int CurrentUnit()
{
    return ValidXUnit(WindowSetting.x_units);
}

// The bound is the table size, not DevicesN. A row outside the table gets rate 0, which the
// conversions turn into 0.
double RowRate(int row)
{
    return row >= 0 && row < MaxDevices ? static_cast<double>(DevicesTree[row].kadr_rate) : 0.0;
}

// A double that becomes a 64-bit integer: truncated toward zero, a
// negative value as its two's-complement pattern, values from 2^63 up as
// unsigned; 0 for a value that is not finite.
std::uint64_t TruncateToNative(double value)
{
    // Casting a double that does not fit the integer type is undefined, so each cast below comes
    // after its range test.
    if (!std::isfinite(value)) return 0;
    if (value < 0.0) {
        if (value <= -9.2233720368547758e18) return static_cast<std::uint64_t>(INT64_MIN);
        // Going through the signed type gives the bit pattern: -1.5 becomes -1, which is
        // UINT64_MAX as unsigned.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
    if (value >= 1.8446744073709552e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

} // namespace

int ValidXUnit(int unit)
{
    return unit >= 0 && unit < XUnitsN ? unit : 2;
}

std::uint64_t DivToNativeMan(double value, int unit)
{
    // For example, 2.5 ms (unit 1) is 2.5 * 10,000 = 25,000 native units.
    return TruncateToNative(value * static_cast<double>(ScaleToNativeArray[ValidXUnit(unit)]));
}

double NativeToDivMan(std::uint64_t native, int unit)
{
    return static_cast<double>(native) / static_cast<double>(ScaleToNativeArray[ValidXUnit(unit)]);
}

std::uint64_t DivToNative(double value)
{
    return DivToNativeMan(value, CurrentUnit());
}

double NativeToDiv(std::uint64_t native)
{
    return NativeToDivMan(native, CurrentUnit());
}

double TimeAtRate(std::uint64_t index, int unit, double rate_khz)
{
    if (DataOn.load() == 0 || rate_khz == 0.0) return 0.0;
    // A rate in kHz times 1000 is frames per second: frame 500 at 2 kHz in milliseconds is 500 *
    // 1000 / 2000 = 250.
    return static_cast<double>(index) * IndexTScale[ValidXUnit(unit)] / (1000.0 * rate_khz);
}

std::uint64_t IndexAtTime(double time, double rate_khz)
{
    // The inverse of TimeAtRate in the current unit. It needs no test for rate 0, which makes the
    // product 0.
    return TruncateToNative(time * 1000.0 * rate_khz / IndexTScale[CurrentUnit()]);
}

std::uint64_t IndexAtTime10(std::uint64_t time, double rate_khz)
{
    // 10,000 native units make a millisecond, so the divisor is the length of a frame: 5,000 units
    // at 2 kHz. Time 12,000 gives 2.4, hence frame 2.
    return rate_khz == 0.0 ? 0 : TruncateToNative(static_cast<double>(time) / (10000.0 / rate_khz));
}

std::uint64_t Time10AtIndex(std::uint64_t index, double rate_khz)
{
    // The index passes through a double, so above 2^53 neighbouring frames can give the same time.
    return rate_khz == 0.0 ? 0 : TruncateToNative(static_cast<double>(index) / (rate_khz / 10000.0));
}

double GetTimeManIndex(std::uint64_t index, int unit, int row) { return TimeAtRate(index, unit, RowRate(row)); }
std::uint64_t GetIndexFromTimeIndex(double time, int row) { return IndexAtTime(time, RowRate(row)); }
std::uint64_t GetIndexFromTime10Index(std::uint64_t time, int row) { return IndexAtTime10(time, RowRate(row)); }
std::uint64_t GetTime10FromIndexIndex(std::uint64_t index, int row) { return Time10AtIndex(index, RowRate(row)); }
