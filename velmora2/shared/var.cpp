// Global settings, run state and their defaults.
#include "shared/var.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "shared/hardware.h"
#include "shared/record_image.h"
#include "shared/var_image.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"

// Defines the global settings and run flags, gives them their defaults and converts three settings
// records to and from byte images. VarInit sets the sample size, allocates the two large buffers
// and then assigns the defaults, so a failed allocation returns before any default is touched.
// DefineDataSizes has to run again after DataType or the number of channels changes, because the
// sizes it derives are stored, not computed on use. Each image type uses one field visitor for
// both directions, and a read replaces the caller's record only when it succeeds.
const char* const Block14String[2] = {"Предупреждение!", "Warning!"};

const std::int32_t Betta = 0;
char LoadedFileName[1024] = {};
std::int32_t AutoLoadFile = 1;
std::int32_t Autoload = 0;
std::uint8_t first_flag = 0;

AdcSettingStr AdcSetting{};
std::int32_t AdcSettingKadrsMode = 0;
std::uint64_t AdcSettingKadrs = 10000;
char AdcSettingKadrsSerial[64] = {};
std::int32_t AdcSettingKadrsDevicesIndex = -1;

// The initialisers from here to ZapuskDirSimpleFile repeat what SetStartModeDefaults assigns, so a
// changed default has to be changed in both places.
std::int32_t ZapuskMode = SingleRun;
std::int32_t ZapuskScheduleN = 1;
std::int32_t ZapuskScheduleOnlyFirst = 0;
ScheduleTimeStr ZapuskScheduleDate[MaxScheduledStarts] = {};
std::int32_t ZapuskSynchroDelay = 0;
std::int32_t ZapuskSynchroOnlyFirst = 0;
std::int32_t ZapuskSynchroTimeMode = 0;
std::int32_t ZapuskSynchroN = 0;
std::int32_t WriteSerialSegmentsToOneFile = 0;
double ZapuskPeriodMinutes = 0.1;
std::int32_t ZapuskPeriodTimeMode = 0;
std::int32_t ZapuskPeriodN = 0;
std::int32_t ZapuskDirCreateOn = 1;
std::int32_t ZapuskDirSimpleFile = 0;

CrateServerStr KmxServerIp[CrateServerRows] = {};
CrateServerStr KmxServerIpBackup[CrateServerRows] = {};
DeviceMemoryStr Memory[MaxDevices];
ChannelSettingStr ChannelSetting{};
std::uint8_t ChanExportOn[MaxDevices][MaxDeviceChannels] = {};

std::unique_ptr<std::byte[]> DataAdcTempPointer;
std::int32_t DataAdcTempBytesN = 0;
std::int32_t DataAdcTempN = 0;
std::unique_ptr<double[]> DoubleScreenBufer;

std::atomic<std::int32_t> run_mode{0};
std::atomic<std::int32_t> StopEvent{0};
std::atomic<std::int32_t> StartFlag{0};
std::atomic<std::int16_t> complete{0};
std::atomic<std::int32_t> WriteEnable{0};
std::atomic<std::int32_t> PauseEvent{0};
std::atomic<std::int32_t> HaltgateEvent{0};
std::atomic<std::int32_t> DataOn{0};
std::atomic<std::int32_t> DiskOn{0};
std::atomic<std::int32_t> GlobalSync{0};
std::atomic<std::int32_t> GlobalHardwareSeriesEnabled{0};
std::atomic<std::int32_t> GlobalHardwareInitDisable{0};
std::atomic<std::int32_t> InputEmptyMode{0};
std::atomic<std::int32_t> ExitFlag{0};
std::atomic<std::int32_t> DemoAutoStart{0};
std::atomic<std::int32_t> ZapuskPeriodPauseFlag{0};
std::atomic<std::int32_t> ZapuskPeriodStopFlag{0};
std::atomic<std::int32_t> EndOfDiskFlag{0};
char TimeS[128] = {};

namespace {

// The large buffers are always written before they are read (a block
// received, a preview computed), so they are not zero-filled: filling 68 MB
// was most of start-up's work, and untouched pages cost no memory.
template <class T>
std::unique_ptr<T[]> TryAllocate(std::size_t count)
{
    // Turns a failed allocation into a null pointer, so that VarInit can return a code instead of
    // letting the exception escape.
    try {
        return std::make_unique_for_overwrite<T[]>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Allocates the two large buffers in their documented order; stops at the
// first failure.
bool AllocateLargeBuffers()
{
    DataAdcTempPointer = TryAllocate<std::byte>(DataAdcTempBytes);
    if (!DataAdcTempPointer) return false;
    DataAdcTempBytesN = DataAdcTempBytes;
    // Counts two-byte samples, 16,000,000 in the full buffer, until DefineDataSizes runs again. On
    // the first start VarInit called that function while DataAdcTempBytesN was still 0, so its
    // count could not serve.
    DataAdcTempN = DataAdcTempBytesN / 2;
    DoubleScreenBufer = TryAllocate<double>(DoubleScreenDoubles);
    return DoubleScreenBufer != nullptr;
}

void SetChannelSettingDefaults(ChannelSettingStr& cs)
{
    cs.chan_n = 32;
    cs.range_n = 3;
    std::strcpy(cs.range_name[0], "+/- 10 V");
    std::strcpy(cs.range_name[1], "+/- 5V");
    std::strcpy(cs.range_name[2], "+/- 1 V");
    for (int c = 0; c < 8; ++c) cs.chan_window[c] = c + 1;
    for (int c = 0; c < 32; ++c) {
        cs.chan_color[c] = DefaultChanColor(c);
        // The width of 2 pads with a space, so c = 0 and c = 9 give names of equal length, the
        // second being "Ch 10".
        std::snprintf(cs.chan_name[c], sizeof cs.chan_name[c], "Ch %2u", static_cast<unsigned>(c + 1));
        cs.chan_calibr_offset[c] = 0.0;
        cs.chan_calibr_scale[c] = 1.0;
        // A width that is already set survives another call; only 0, as in the zeroed global,
        // becomes 1.
        if (cs.chan_line_width[c] == 0) cs.chan_line_width[c] = 1;
        cs.chan_format[c] = 1;
        cs.chan_precision[c] = 3;
    }
    cs.use_calibration = 1;
}

void SetAdcSettingDefaults(AdcSettingStr& s, const char* program_dir)
{
    // Resets the whole record first, so that nothing from an earlier setting remains in the fields
    // that are not assigned below.
    s = AdcSettingStr{};
    s.legacy_chan_on[0] = 1;
    s.legacy_chan_on[1] = 1;
    s.legacy_kadr_period = 10.0;
    s.rate_unit = 1;
    s.input_time_ms = 60000.0;
    s.time_unit = 2;
    s.legacy_chan_period = 2.5;
    s.legacy_chan_n = 16;
    s.preview_autoscale = 1;
    s.preview_mode = 1;
    std::strcpy(s.file_name_base, "test");
    // Passing the path through "%s" keeps percent signs in it literal, and a path longer than the
    // field is cut but still terminated.
    std::snprintf(s.data_dir, sizeof s.data_dir, "%s", program_dir);
    s.name_use_base = 1;
    s.reserved_3404 = 1;
    s.reserved_3408 = 1;
}

// The start-mode settings as they stand before a settings file is read.
void SetStartModeDefaults()
{
    ZapuskMode = SingleRun;
    ZapuskScheduleN = 1;
    ZapuskScheduleOnlyFirst = 0;
    for (auto& date : ZapuskScheduleDate) date = ScheduleTimeStr{};
    ZapuskSynchroDelay = 0;
    ZapuskSynchroOnlyFirst = 0;
    ZapuskSynchroTimeMode = 0;
    ZapuskSynchroN = 0;
    WriteSerialSegmentsToOneFile = 0;
    ZapuskPeriodMinutes = 0.1;
    ZapuskPeriodTimeMode = 0;
    ZapuskPeriodN = 0;
    ZapuskDirCreateOn = 1;
    ZapuskDirSimpleFile = 0;
}

void SetCrateServerDefaults()
{
    // After the reset only row 0 is filled, with the loopback address, so the default server is on
    // this machine. KmxServerIpBackup is not changed here.
    for (auto& row : KmxServerIp) row = CrateServerStr{};
    KmxServerIp[0].ip[0] = 127;
    KmxServerIp[0].ip[3] = 1;
    KmxServerIp[0].port = 11111;
    KmxServerIp[0].enabled = 1;
}

} // namespace

// Assigns only the fields named here and does not reset the record first, unlike
// SetAdcSettingDefaults: a reused row keeps whatever its other fields held.
void SetDeviceOptionDefaults(DeviceOptionStr& option)
{
    option.dac_panel_on = 0;
    option.dac_second_value = 1.0;
    option.dac_second_mode = 1;
    option.dac_second_count = 10;
    for (int k = 0; k < 16; ++k) {
        option.dac_frequency[k] = 100.0;
        option.dac_amplitude[k] = 5.0;
    }
}

void DefineDataSizes(int channels)
{
    switch (DataType) {
    case FormatInt32: case FormatFloat: PointBytes = 4; break;
    case FormatInt16: PointBytes = 2; break;
    case FormatDouble: PointBytes = 8; break;
    default: break; // keeps the size of the last known format
    }
    // 32 channels of FormatInt16 give 64 bytes per frame.
    KadrBytes = channels * PointBytes;
    // The test avoids a division by zero while PointBytes is 0. With the full buffer, FormatDouble
    // gives 32,000,000 / 8 = 4,000,000 samples.
    if (PointBytes > 0) DataAdcTempN = DataAdcTempBytesN / PointBytes;
}

int VarInit(const char* program_dir)
{
    // With 0 channels KadrBytes becomes 0; it gets a real value once a caller passes the number of
    // channels.
    DefineDataSizes(0);
    if (!AllocateLargeBuffers()) return VarInitNoMemory;

    SetChannelSettingDefaults(ChannelSetting);
    SetAdcSettingDefaults(AdcSetting, program_dir ? program_dir : "");
    AdcSettingKadrs = 10000;
    SetStartModeDefaults();
    SetCrateServerDefaults();
    // No device row exists before discovery or the settings file makes one.
    DevicesN = 0;

    // Covers all MaxDevices rows although DevicesN is 0, so a row that comes into use later
    // already holds its defaults.
    for (int row = 0; row < MaxDevices; ++row) {
        Memory[row].dat_file = -1;
        SetDeviceOptionDefaults(DevicesTreeOption[row]);
    }
    // memset fills bytes, and this works because the elements are one byte wide: each becomes 1.
    // In a wider element type every byte would be 1, which is a different value.
    std::memset(ChanExportOn, 1, sizeof ChanExportOn);
    SetSettingsFileVarDefaults();
    return VarInitOk;
}

// ---- Stored images -------------------------------------------------------

namespace {

template <class Rec, std::size_t N, class Visitor>
void WriteImage(const Rec& rec, std::span<std::byte, N> image, Visitor visit)
{
    fields::Writer out(image);
    visit(rec, ImageStore{out});
}

template <class Rec, std::size_t N, class Visitor>
bool ReadImage(std::span<const std::byte> image, Rec& rec, Visitor visit)
{
    // N is the full size of the record's image. A shorter image is refused before anything is
    // parsed; bytes beyond N are ignored.
    if (image.size() < N) return false;
    fields::Reader in(image.first(N));
    Rec staged{};
    visit(staged, ImageLoad{in});
    // Tested after all fields are loaded but before the commit, so a failed load leaves the
    // caller's record as it was.
    if (!in.ok()) return false;
    rec = staged;
    return true;
}

} // namespace

void WriteAdcSettingImage(const AdcSettingStr& setting, std::span<std::byte, AdcSettingImageSize> image)
{
    // The lambda is needed because a function template cannot itself be passed as an argument. Its
    // auto& parameter takes the const record when writing and the staging copy when reading.
    WriteImage(setting, image, [](auto& r, auto&& f) { VisitAdcSetting(r, f); });
}

bool ReadAdcSettingImage(std::span<const std::byte> image, AdcSettingStr& setting)
{
    // The image span has no fixed extent here, so N cannot be deduced and the template arguments
    // are written out.
    return ReadImage<AdcSettingStr, AdcSettingImageSize>(image, setting,
                                                         [](auto& r, auto&& f) { VisitAdcSetting(r, f); });
}

void WriteCrateServerImage(const CrateServerStr& server, std::span<std::byte, CrateServerImageSize> image)
{
    WriteImage(server, image, [](auto& r, auto&& f) { VisitCrateServer(r, f); });
}

bool ReadCrateServerImage(std::span<const std::byte> image, CrateServerStr& server)
{
    return ReadImage<CrateServerStr, CrateServerImageSize>(image, server,
                                                           [](auto& r, auto&& f) { VisitCrateServer(r, f); });
}

void WriteScheduleTimeImage(const ScheduleTimeStr& time, std::span<std::byte, ScheduleTimeImageSize> image)
{
    WriteImage(time, image, [](auto& r, auto&& f) { VisitScheduleTime(r, f); });
}

bool ReadScheduleTimeImage(std::span<const std::byte> image, ScheduleTimeStr& time)
{
    return ReadImage<ScheduleTimeStr, ScheduleTimeImageSize>(image, time,
                                                             [](auto& r, auto&& f) { VisitScheduleTime(r, f); });
}
