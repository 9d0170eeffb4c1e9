// Record length: the duration and the frame count kept in step, their
// controls on the hardware-setup panel, and the check that the recording
// fits the free space of the data directory (or the free memory).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/ctrl_values.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/os/resources.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "hardware_setup/boardmenu.h"
#include "velmora_uir.h"

const char* const Menu12String[2] = {
    "Внимание! Длительность ввода (объём данных) превышает свободное место на диске. Уменьшите "
    "длительность ввода до %.4f (%.1f Мб)",
    "Attention! Input duration (resulting data bulk) exceeds the available disk space. Please decrease "
    "input duration to %.4f (%.1f Mb)"};
const char* const Menu13String[2] = {
    "Внимание! Длительность автосохранения (объём данных) превышает свободное место на диске. Уменьшите "
    "время ввода до %.4f минут (%.1f Мб)",
    "Attention! Duration of autosaving (resulting data bulk) exceeds the available disk space. Please "
    "decrease input time to %.4f minutes (%.1f Mb)"};

std::uint64_t TotalFileBytes = 0;

namespace {

// Controls of the hardware-setup panel that hold the record length.
constexpr int TimeValue = HARDWARE_DURATION;
constexpr int TimeUnitRing = HARDWARE_DURATIONUNIT;
constexpr int KadrModeSwitch = HARDWARE_KADRSMODE;
constexpr int KadrsValue = HARDWARE_KADRS;
constexpr int KadrDeviceRing = HARDWARE_KADRSDEVICE;

constexpr int LongestMode = 4;
// A shorter recording is never proposed: it would hold next to nothing.
constexpr double ShortestProposedMs = 1000.0;
// A data file on a volume that is not NTFS cannot pass 4 GiB.
constexpr std::uint64_t LargestNonNtfsFile = 4294967295ull;

// Share of the free memory a recording to memory may take, by mode.
double MemoryShare(int mode) { return mode == TimeCheckOfRecording || mode == TimeCheckOfDeviceTree ? 0.95 : 0.9; }

// The shortest recording (or period of periodic saving) worth proposing:
// a second, or one frame of the slowest device that records.
double ShortestRecordingMs()
{
    double shortest = ShortestProposedMs;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.in_run && d.no_disk == 0 && d.nch > 0) shortest = std::max(shortest, d.kadr_period / 1000.0);
    }
    return shortest;
}

// Truncates toward zero into the unsigned range, without overflow.
std::uint64_t ToUint64(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// The frame period of the counted device; 0 without one.
double CountedFramePeriod()
{
    const int r = AdcSettingKadrsDevicesIndex;
    if (r < 0 || r >= MaxDevices) return 0.0;
    return DevicesTree[r].kadr_period;
}

void SetKadrsFromDuration(double ms)
{
    const double t = CountedFramePeriod();
    if (t > 0.0) AdcSettingKadrs = ToUint64(1000.0 * ms / t);
}

} // namespace

std::optional<std::uint64_t> DataDirFreeBytes() { return FreeDiskBytes(AdcSetting.data_dir); }

namespace {

std::uint64_t AvailableMemory()
{
    const auto free = MenuAdcParmCalls.available_memory ? MenuAdcParmCalls.available_memory()
                                                        : os::AvailablePhysicalMemory();
    return free.value_or(0);
}

bool DataVolumeIsNtfs() { return (MenuAdcParmCalls.is_ntfs ? MenuAdcParmCalls.is_ntfs() : IsNtfs()) != 0; }

// Bytes the recording may fill; nothing when the data directory cannot be
// queried.
std::optional<std::uint64_t> Room(int mode, bool periodic)
{
    if (AdcSetting.ram_mode && !periodic) {
        const double free = static_cast<double>(AvailableMemory()) + static_cast<double>(GetAllocatedMemorySize());
        return ToUint64(free * MemoryShare(mode));
    }
    auto free = DataDirFreeBytes();
    if (!free) return std::nullopt;
    if (!DataVolumeIsNtfs() && *free > LargestNonNtfsFile) *free = LargestNonNtfsFile;
    return free;
}

std::string ShortenQuestion(double fit_ms, std::uint64_t room, bool periodic)
{
    char text[512];
    const double megabytes = static_cast<double>(room) / BytesPerMegabyte;
    if (periodic)
        std::snprintf(text, sizeof text, Msg(Menu13String), fit_ms / 60000.0, megabytes);
    else
        std::snprintf(text, sizeof text, Msg(Menu12String), fit_ms / TimeUnitFactor(AdcSetting.time_unit), megabytes);
    return text;
}

void RecheckAndShow()
{
    TestAndCorrectTime(0);
    ShowMenuTime();
}

} // namespace

double TimeUnitFactor(std::int32_t time_unit)
{
    switch (time_unit) {
    case 2: return 1000.0;
    case 3: return 60000.0;
    case 4: return 3600000.0;
    default: return 1.0;
    }
}

namespace {

// Bytes the recording as it is set now writes: one period in periodic mode.
std::uint64_t BytesOfTheRecording(bool periodic)
{
    return ToUint64(periodic ? DataStream * 60.0 * ZapuskPeriodMinutes : DataStream * AdcSetting.input_time_ms / 1000.0);
}

// A length set here shows the size of the new length, not of the old one.
void TakeFittedLength(double fit_ms, bool periodic)
{
    if (periodic)
        ZapuskPeriodMinutes = fit_ms / 60000.0;
    else
        AdcSetting.input_time_ms = fit_ms;
    SetKadrsFromDuration(fit_ms);
    TotalFileBytes = BytesOfTheRecording(periodic);
    ShowFileSize();
}

} // namespace

int TestAndCorrectTime(int mode)
{
    KeepRecordLengthInStep();
    const bool periodic = ZapuskMode == Periodic;
    if (periodic && mode == LongestMode) return TimeFits;
    if (DataStream == 0.0) return TimeFits;

    const std::uint64_t needed = BytesOfTheRecording(periodic);
    TotalFileBytes = needed;

    const auto room = Room(mode, periodic);
    if (!room) return TimeNoDisk;

    const double fit_ms = 1000.0 * static_cast<double>(*room) / DataStream;
    if (mode != LongestMode && needed <= *room) {
        ShowFileSize();
        return TimeFits;
    }
    if (mode == TimeCheckOfDeviceTree) return TimeDeclined;
    if (fit_ms < ShortestRecordingMs()) {
        // Nothing worth recording fits; the recording tells it in its own report.
        if (mode != TimeCheckOfRecording) MessagePopup(Msg(Block14String), Msg(Adc26String));
        return TimeNoRoom;
    }
    if (mode == LongestMode) {
        TakeFittedLength(fit_ms, periodic);
        return TimeFits;
    }

    const std::string question = ShortenQuestion(fit_ms, *room, periodic);
    if (ConfirmPopup(Msg(Block14String), question.c_str()) != 1) return TimeDeclined;
    TakeFittedLength(fit_ms, periodic);
    return TimeFits;
}

void ShowMenuTime()
{
    const int panel = SetupPanel();
    if (panel < 0) return;
    SetCtrlVal(panel, TimeValue, AdcSetting.input_time_ms / TimeUnitFactor(AdcSetting.time_unit));
    SetCtrlVal(panel, TimeUnitRing, AdcSetting.time_unit - 1);
    SetCtrlVal(panel, KadrModeSwitch, AdcSettingKadrsMode);
    SetCtrlVal(panel, KadrsValue, AdcSettingKadrs);
    const int frames = AdcSettingKadrsMode != 0 ? 1 : 0;
    SetInputMode(panel, TimeValue, !frames);
    SetInputMode(panel, TimeUnitRing, !frames);
    SetInputMode(panel, KadrsValue, frames);
    SetInputMode(panel, KadrDeviceRing, frames);
}

void FillKadrDeviceRing()
{
    const int panel = SetupPanel();
    if (panel < 0) return;
    ClearListCtrl(panel, KadrDeviceRing);
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        const HardwareStr& type = CatalogueOf(d);
        if (type.kind == KindCrate) continue; // crates have no frames of their own
        char label[128];
        std::snprintf(label, sizeof label, "%s (%s)", type.full_name, RowText(d.serial).c_str());
        InsertListItem(panel, KadrDeviceRing, -1, label, row);
    }
    SelectKadrDevice();
}

void SelectKadrDevice()
{
    const int panel = SetupPanel();
    if (panel < 0 || AdcSettingKadrsDevicesIndex == -1) return;
    int index = -1;
    if (GetIndexFromValue(panel, KadrDeviceRing, &index, AdcSettingKadrsDevicesIndex) >= 0 && index >= 0)
        SetCtrlIndex(panel, KadrDeviceRing, index);
}

int GET_TIME_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    AdcSetting.input_time_ms = value * TimeUnitFactor(AdcSetting.time_unit);
    RecheckAndShow();
    return 0;
}

int TIME_FORMAT_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    AdcSetting.time_unit = CtrlInt(panel, control) + 1;
    RecheckAndShow();
    return 0;
}

int GET_KADR_MODE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    AdcSettingKadrsMode = CtrlInt(panel, control);
    RecheckAndShow();
    return 0;
}

int GET_KADRS_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    std::uint64_t frames = 0;
    GetCtrlVal(panel, control, &frames);
    AdcSettingKadrs = frames;
    RecheckAndShow();
    return 0;
}

int HARD_KADR_DEVICE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = CtrlInt(panel, control);
    AdcSettingKadrsDevicesIndex = row;
    // The device check finds the counted row again by its serial.
    if (row >= 0 && row < MaxDevices) {
        std::memset(AdcSettingKadrsSerial, 0, sizeof AdcSettingKadrsSerial);
        std::memcpy(AdcSettingKadrsSerial, DevicesTree[row].serial, sizeof DevicesTree[row].serial);
    }
    RecheckAndShow();
    return 0;
}

int HARD_MAX_TIME_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    TestAndCorrectTime(LongestMode);
    ShowMenuTime();
    return 0;
}

int RAM_MODE_F(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    AdcSetting.ram_mode = CtrlInt(panel, control);
    return 0;
}
