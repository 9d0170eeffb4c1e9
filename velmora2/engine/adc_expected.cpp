// Expected sizes of a recording: the samples all writing devices are
// expected to store, the denominator of the progress indicator.
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "platform/os/resources.h"

namespace {

// The cast drops the fraction. Converting a double outside the 64-bit range is undefined, so both
// ends are cut off first.
std::uint64_t TruncatedCount(double value)
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 too.
    if (!(value > 0.0)) return 0;
    // 2^64 is about 1.845e19, so this bound lies just below it.
    if (value >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

std::uint64_t FramesOfOneRun(const DeviceTreeStr& d)
{
    // With time_unit 0, input_time_ms holds the frame count itself.
    if (AdcSetting.time_unit == 0) return TruncatedCount(AdcSetting.input_time_ms);
    if (!(d.kadr_period > 0.0)) return 0;
    // The fraction of a millisecond is dropped before scaling: 10.7 with a kadr_period of 300
    // gives 10 * 1000 / 300 = 33.3, so 33 frames.
    const std::uint64_t ms = TruncatedCount(AdcSetting.input_time_ms);
    return TruncatedCount(static_cast<double>(ms * 1000) / d.kadr_period);
}

bool RunsUntilStopped()
{
    return (ZapuskMode == Series && ZapuskSynchroTimeMode == 0) || (ZapuskMode == Periodic && ZapuskPeriodTimeMode == 0);
}

} // namespace

std::uint64_t ExpectedSamplesOfRow(int row, double free_bytes)
{
    const DeviceTreeStr& d = DevicesTree[row];
    if (RunsUntilStopped()) {
        // Free space is split by stream rate: 1000000 bytes, a quarter of DataStream and 2-byte
        // points give 125000 samples.
        const double share = DataStream > 0.0 ? d.data_stream / DataStream : 0.0;
        return d.point_bytes > 0 ? TruncatedCount(free_bytes * share / d.point_bytes) : 0;
    }
    const std::uint64_t frames = FramesOfOneRun(d);
    const auto nch = static_cast<std::uint64_t>(d.nch > 0 ? d.nch : 0);
    switch (ZapuskMode) {
    case SingleRun: return frames * nch;
    case Scheduled: return frames * static_cast<std::uint64_t>(ZapuskScheduleN) * nch;
    case Series: return frames * static_cast<std::uint32_t>(ZapuskSynchroN) * nch;
    // The row's block size stands in for frames * nch here.
    case Periodic: return static_cast<std::uint64_t>(ZapuskPeriodN) * static_cast<std::uint64_t>(ZapuskPeriodBlockSizeArray[row]);
    default: return 0;
    }
}

int CalculateExpectedPoints()
{
    // Without a known free space a recording until stopped has no basis:
    // its share counts as 0.
    const auto space = os::DiskSpaceOf(AdcSetting.data_dir);
    const double free_bytes = space ? static_cast<double>(space->free_bytes) : 0.0;
    // Zeroed first, as the loop adds to it.
    ExpectedAllPoints = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.in_run && d.no_disk == 0) ExpectedAllPoints += ExpectedSamplesOfRow(r, free_bytes);
    }
    return 0;
}
