// Values derived from the device tree: counts, clamped periods, frame
// layouts, crate links, synchronisation, sample sizes, rates, the device that
// sets a record length in frames, the rows of the next run and their frames.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/var.h"

DeviceTreeVarsHooks DeviceTreeVarsCalls;

// Output frequencies of the KMX41 rate rows, Hz.
const double Kmx41FrameFrequencyHz[16] = {3.4,   150.2, 192,    192,    192,    320,  320,  320,
                                          698.2, 698.2, 1097.1, 1097.1, 1097.1, 1536, 1536, 7680};

namespace {

// Frames that `ms` milliseconds hold at `period_us`: truncated; none for a
// time that is not a positive number; a time from a damaged settings file
// beyond any recording gets a count that still multiplies by the channels.
std::uint64_t FramesIn(double ms, double period_us)
{
    constexpr double MostFrames = 7.2e16;
    const double frames = 1000.0 * ms / period_us;
    if (!(frames > 0.0)) return 0;
    return static_cast<std::uint64_t>(std::min(frames, MostFrames));
}

bool SameSerial(const char* a, std::size_t a_size, const char* b, std::size_t b_size)
{
    return std::strncmp(a, b, std::min(a_size, b_size)) == 0;
}

// Frames of the KMX40 frame mode per recorded frame (its first mode word).
double Kmx40FramesPerFrame(const DeviceTreeStr& d)
{
    return d.family_mode[0] > 0 ? d.family_mode[0] : 1;
}

// The KMX41 rate word: a row index 0 to 15, possibly stored in the high
// byte of the word by older settings.
std::int32_t NormalisedKmx41RateIndex(std::int32_t word)
{
    if (word >= 16 && (word & ~0xFF00) == 0 && (word >> 8) < 16) word >>= 8;
    if (word >= 16 || word < 0) word = 0;
    return word;
}

int FindRowBySerial(const char* serial, std::size_t size)
{
    for (int r = 0; r < DevicesN; ++r)
        if (SameSerial(DevicesTree[r].serial, sizeof DevicesTree[r].serial, serial, size)) return r;
    return -1;
}

void DeriveSynchronised(DeviceTreeStr& d, std::int32_t type_code)
{
    if (type_code == TypeCodeU72 || type_code == TypeCodeU72B) {
        d.synchronised = d.sync_analog_mode != 0 || d.start_sync >= 2 || d.kadr_sync >= 2;
    } else {
        d.synchronised = d.sync_mode != 0;
    }
}

void DeriveCrateModule(DeviceTreeStr& d, std::int32_t type_code)
{
    const int parent = FindRowBySerial(d.parent_serial, sizeof d.parent_serial);
    if (parent >= 0) d.parent_row = parent;

    switch (type_code) {
    case TypeCodeKmx7: case TypeCodeKmx5:
        d.synchronised = d.start_sync != 0 || d.kadr_sync != 0;
        break;
    case TypeCodeKmx63:
        for (int k = 0; k < 8; ++k)
            d.submodule_chan_on[2 * k] = d.submodule_chan_on[2 * k + 1] = d.submodules[k] != -1;
        break;
    case TypeCodeKmx90:
        for (int k = 0; k < 16; ++k)
            d.submodule_chan_on[k] = static_cast<std::uint8_t>(d.submodules[k / 2] & (1 << (k % 2)));
        break;
    case TypeCodeKmx41:
        d.family_mode[0] = NormalisedKmx41RateIndex(d.family_mode[0]);
        d.kadr_period = 1'000'000.0 / Kmx41FrameFrequencyHz[d.family_mode[0]];
        break;
    default:
        break;
    }
    d.crate_synchronised = IsRowInTree(d.parent_row) && DevicesTree[d.parent_row].sync_mode != 0;
}

std::int32_t ChannelsAvailable(const DeviceTreeStr& d, const HardwareStr& type)
{
    if (type.kind == KindCrate) return 0;
    std::int32_t n = type.channels;
    if (d.single_ended == 0 && type.diff_halves) n /= 2;
    if (type.type_code == TypeCodeKmx41) n = d.family_mode[0] != 0 ? 4 : 8;
    return std::clamp(n, 0, MaxDeviceChannels);
}

// A differential board scans only its first 16 inputs.
void BuildFrameLayout(DeviceTreeStr& d)
{
    int j = 0;
    for (int k = 0; k < d.nch_max && (d.single_ended || k < 16); ++k) {
        if (!d.chan_on[k]) continue;
        d.chan_kadr_offset[k] = j;
        d.kadr_chan[j] = k;
        ++j;
    }
    d.nch = j;
}

// A row whose data come from a file keeps the format its loader set; rows
// of hardware take the catalogue's.
std::int32_t RowDataFormat(const DeviceTreeStr& d, const HardwareStr& type)
{
    if (d.from_file && d.data_format >= FormatInt32 && d.data_format <= FormatDouble) return d.data_format;
    return type.data_format;
}

void DeriveRow(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);

    if (d.used) ++ActiveDevices;
    if (d.opened) ++OpenedDevices;

    if (d.chan_period_set < type.min_period) d.chan_period_set = type.min_period;
    if (d.chan_period_set > type.max_period) d.chan_period_set = type.max_period;

    d.samples_inputed = static_cast<std::uint64_t>(std::max(d.nch, 0)) * d.kadrs_inputed;

    DeriveSynchronised(d, type.type_code);
    if (type.kind == KindCrateModule) DeriveCrateModule(d, type.type_code);

    d.nch_max = ChannelsAvailable(d, type);
    BuildFrameLayout(d);

    if (SameSerial(AdcSettingKadrsSerial, sizeof AdcSettingKadrsSerial, d.serial, sizeof d.serial))
        AdcSettingKadrsDevicesIndex = row;

    d.data_format = RowDataFormat(d, type);
    d.point_bytes = SampleSizeOf(d.data_format);
    d.temp_samples = DataAdcTempBytesN / d.point_bytes;

    if (d.kadr_period > 0.0) {
        d.kadr_rate = static_cast<float>(1000.0 / d.kadr_period);
        d.real_input_time = static_cast<double>(d.kadrs_inputed) * d.kadr_period / 1'000'000.0;
    }
    if (d.synchronised) GlobalSync = 1;
}

void ChooseRecordLengthDevice()
{
    if (AdcSettingKadrsDevicesIndex == -1) {
        for (int r = 0; r < DevicesN; ++r) {
            if (CatalogueOf(DevicesTree[r]).kind != KindCrate) {
                AdcSettingKadrsDevicesIndex = r;
                break;
            }
        }
    }
    if (AdcSettingKadrsDevicesIndex != -1) {
        const DeviceTreeStr& d = DevicesTree[AdcSettingKadrsDevicesIndex];
        std::memset(AdcSettingKadrsSerial, 0, sizeof AdcSettingKadrsSerial);
        std::memcpy(AdcSettingKadrsSerial, d.serial, sizeof d.serial);
        AdcSettingKadrsSerial[sizeof d.serial] = '\0';
    }
}

// Frames and samples `row` records in the next run at its present period.
void PlanFrames(DeviceTreeStr& d, int row)
{
    if (!(d.kadr_period > 0.0)) return;
    if (AdcSettingKadrsMode == 0 || row != AdcSettingKadrsDevicesIndex) {
        d.kadrs_to_input = FramesIn(AdcSetting.input_time_ms, d.kadr_period);
    } else if (CatalogueOf(d).type_code == TypeCodeKmx40) {
        d.kadrs_to_input = static_cast<std::uint64_t>(Kmx40FramesPerFrame(d)) * AdcSettingKadrs;
    } else {
        d.kadrs_to_input = AdcSettingKadrs;
    }
    d.samples_to_input = static_cast<std::uint64_t>(std::max(d.nch, 0)) * d.kadrs_to_input;
}

void PlanRun(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    // A plug-in row is ready only when the set-up call of this check
    // succeeded: one still inside an earlier call stays open but out of the
    // run, and the devices record without it.
    const bool set_up = !d.is_plugin || d.in_run;
    d.in_run = 0;
    if (!d.used || !d.opened || !set_up) return;
    if (d.nch <= 0 && !d.is_plugin) return;
    d.in_run = 1;
    PlanFrames(d, row);
}

} // namespace

void KeepRecordLengthInStep()
{
    const int index = AdcSettingKadrsDevicesIndex;
    if (!IsRowInTree(index)) return;
    const DeviceTreeStr& d = DevicesTree[index];
    if (!(d.kadr_period > 0.0)) return;
    if (AdcSettingKadrsMode) {
        double ms = static_cast<double>(AdcSettingKadrs) * d.kadr_period / 1000.0;
        if (CatalogueOf(d).type_code == TypeCodeKmx40) ms *= Kmx40FramesPerFrame(d);
        AdcSetting.input_time_ms = ms;
    } else {
        AdcSettingKadrs = FramesIn(AdcSetting.input_time_ms, d.kadr_period);
    }
}

bool RecordsInFramesWithGaps(const DeviceTreeStr& d)
{
    return CatalogueOf(d).type_code == TypeCodeKmx40 && d.sync_analog_mode != Kmx40ContinuousStream;
}

bool Kmx40FramesOverrun(const DeviceTreeStr& d, double& frame_us, double& period_us)
{
    constexpr std::int32_t ProgramStartsFrames = 0;
    frame_us = period_us = 0.0;
    if (CatalogueOf(d).type_code != TypeCodeKmx40) return false;
    if (d.sync_analog_mode == ProgramStartsFrames || d.sync_analog_mode == Kmx40ContinuousStream) return false;
    // The frame divider counts 1 µs ticks.
    period_us = static_cast<double>(d.family_int[2]) + 1.0;
    frame_us = Kmx40FramesPerFrame(d) * d.kadr_period;
    return frame_us > period_us;
}

bool RowRecordsForRunLength(int row)
{
    if (!IsRowInTree(row) || !RecordsInFramesWithGaps(DevicesTree[row])) return false;
    return !(AdcSettingKadrsMode != 0 && row == AdcSettingKadrsDevicesIndex);
}

int TimeReferenceRow(std::span<const int> rows)
{
    // A row that keeps time comes before any that does not; among equals
    // the shorter frame period leads.
    const auto better = [](const DeviceTreeStr& a, const DeviceTreeStr& b) {
        const bool a_gaps = RecordsInFramesWithGaps(a), b_gaps = RecordsInFramesWithGaps(b);
        if (a_gaps != b_gaps) return !a_gaps;
        return a.kadr_period < b.kadr_period;
    };
    int best = -1;
    for (const int row : rows)
        if (best < 0 || better(DevicesTree[row], DevicesTree[best])) best = row;
    return best;
}

void PlanRunAtFittedRates()
{
    if (DeviceTreeVarsCalls.update_plugin_hardware) DeviceTreeVarsCalls.update_plugin_hardware();
    CalculateDataStreams();
    KeepRecordLengthInStep();
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run) PlanFrames(DevicesTree[row], row);
}

void CheckDeviceTreeVars()
{
    GlobalSync = 0;
    OpenedDevices = 0;
    ActiveDevices = 0;
    AdcSettingKadrsDevicesIndex = -1;

    for (int row = 0; row < DevicesN; ++row) {
        DeviceTreeStr& d = DevicesTree[row];
        if (d.no_disk > 1) d.no_disk = 0;
        if (d.is_plugin) continue; // the plug-in host counts and links them
        DeriveRow(row);
    }
    ChooseRecordLengthDevice();

    if (DeviceTreeVarsCalls.update_plugin_hardware) DeviceTreeVarsCalls.update_plugin_hardware();
    CalculateDataStreams();
    if (DeviceTreeVarsCalls.test_and_correct_time)
        DeviceTreeVarsCalls.test_and_correct_time(TimeCheckOfDeviceTree);
    else
        KeepRecordLengthInStep();

    for (int row = 0; row < DevicesN; ++row) PlanRun(row);

    if (DeviceTreeVarsCalls.check_segments)
        DeviceTreeVarsCalls.check_segments();
    else
        CheckSegments();

    if (DataOn && DeviceTreeVarsCalls.convert_time_string_to_seconds) {
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (d.data_present && !d.is_plugin) {
                char text[sizeof d.start_time + 1] = {};
                std::memcpy(text, d.start_time, sizeof d.start_time);
                SecondsOffset = DeviceTreeVarsCalls.convert_time_string_to_seconds(text);
                break;
            }
        }
    }
}
