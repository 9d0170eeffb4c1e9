// Frame and time conversions of the recording settings.
#include "shared/menu_adc_parm_units.h"

#include "shared/hardware.h"
#include "shared/file_new_vars.h"
#include "platform/os/resources.h"

namespace {

// Powers of two are exact in a double, so the range tests below compare against the true limits.
constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo64 = 18446744073709551616.0;

} // namespace

double MicrosecondsPerUnit(std::int32_t unit)
{
    switch (unit) {
    case 0: return 1.0;
    case 1: return 1'000.0;
    // Units 2, 5 and 6 all convert as seconds.
    case 2: case 5: case 6: return 1'000'000.0;
    case 3: return 60'000'000.0;
    case 4: return 3'600'000'000.0;
    default: return 1.0;
    }
}

double WindowConvertKadrsToTime(std::uint64_t frames, std::int32_t unit, double microseconds_per_frame)
{
    return static_cast<double>(frames) * microseconds_per_frame / MicrosecondsPerUnit(unit);
}

std::uint64_t WindowConvertTimeToKadrs(double duration, std::int32_t unit, double microseconds_per_frame)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative periods.
    if (!(microseconds_per_frame > 0.0)) return 0;
    const double frames = duration / microseconds_per_frame * MicrosecondsPerUnit(unit);
    if (!(frames >= 0.0)) return 0;
    // Converting a double beyond the integer's range is undefined, so such counts, infinity
    // included, end at the largest value.
    if (frames >= TwoTo64) return UINT64_MAX;
    if (frames < TwoTo63) return static_cast<std::uint64_t>(frames);
    // The upper half is converted less 2^63, which is then added back as an integer, so the cast
    // stays within the signed range too.
    return static_cast<std::uint64_t>(frames - TwoTo63) + (std::uint64_t{1} << 63);
}

double ConvertKadrsToTimeAtRate(std::uint64_t frames, float rate_khz, std::int32_t unit)
{
    if (!(rate_khz > 0.0f)) return 0.0;
    // A rate in kHz becomes microseconds per frame: 50 kHz gives 20, so 100 frames last 2000 µs,
    // or 2 in unit 1.
    const double microseconds = static_cast<double>(frames) * (1'000'000.0 / (1000.0 * rate_khz));
    return microseconds / MicrosecondsPerUnit(unit);
}

double ConvertKadrsToTimeForRow(std::uint64_t frames, int row, std::int32_t unit)
{
    // The limit is the table size, not the number of rows in use.
    if (row < 0 || row >= MaxDevices) return 0.0;
    return ConvertKadrsToTimeAtRate(frames, DevicesTree[row].kadr_rate, unit);
}

double ConvertKadrsToTimeForDataOnIndex(std::uint64_t frames, int row)
{
    return ConvertKadrsToTimeForRow(frames, row, WindowSetting.x_units);
}

MenuAdcParmHooks MenuAdcParmCalls;

std::optional<std::uint64_t> FreeDiskBytes(const char* directory)
{
    // An installed hook replaces the system query entirely, and its empty answer is passed on.
    if (MenuAdcParmCalls.free_disk_bytes) return MenuAdcParmCalls.free_disk_bytes(directory);
    const auto space = os::DiskSpaceOf(directory);
    if (!space) return std::nullopt;
    return space->free_bytes;
}
