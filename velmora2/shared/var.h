// Global settings, run state and their defaults.
//
// The recording settings, the record length in frames, the start-mode
// settings, the crate-server addresses, the defaults of the per-device option
// rows (the rows move with the device tree, shared/hardware.h), the
// legacy channel table, the large sample buffers and the run flags through
// which the user-interface thread and the worker threads talk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hardware_records.h"
#include "settings_records.h"

// ---- Messages ------------------------------------------------------------
#include "shared/adc_texts.h"  // Adc7String "ERROR", Adc8String "INFO", Adc11String
#include "shared/main_state.h" // VelmoraVersion, VelmoraBuild
#include "shared/main_texts.h" // Main6String: "Error allocating memory"
#include "shared/var_texts.h"  // Var1String: names of the X-axis units
extern const char* const Block14String[2]; // "Warning!" (title)

// ---- Recording settings --------------------------------------------------
extern AdcSettingStr AdcSetting;

// Record length in frames of one device instead of a duration.
extern std::int32_t AdcSettingKadrsMode;
extern std::uint64_t AdcSettingKadrs;
extern char AdcSettingKadrsSerial[64];
extern std::int32_t AdcSettingKadrsDevicesIndex; // -1 none; kept by CheckDeviceTreeVars

// ---- Start modes ---------------------------------------------------------
inline constexpr int MaxScheduledStarts = 20;
// What ZapuskMode holds: a single run, a start on schedule, a series of
// runs, or periodic saving. The mode ring shows them in this order, and
// each mode but the single run has its settings page (mode - 1).
enum StartMode : std::int32_t { SingleRun = 0, Scheduled = 1, Series = 2, Periodic = 3 };
extern std::int32_t ZapuskMode;
extern std::int32_t ZapuskScheduleN;
extern std::int32_t ZapuskScheduleOnlyFirst;
extern ScheduleTimeStr ZapuskScheduleDate[MaxScheduledStarts];
extern std::int32_t ZapuskSynchroDelay; // s
extern std::int32_t ZapuskSynchroOnlyFirst;
extern std::int32_t ZapuskSynchroTimeMode;
extern std::int32_t ZapuskSynchroN;
extern std::int32_t WriteSerialSegmentsToOneFile;
extern double ZapuskPeriodMinutes;
extern std::int32_t ZapuskPeriodTimeMode;
extern std::int32_t ZapuskPeriodN;
extern std::int32_t ZapuskDirCreateOn;
extern std::int32_t ZapuskDirSimpleFile;

// ---- Crate servers and per-device tables ---------------------------------
extern CrateServerStr KmxServerIp[CrateServerRows];
extern CrateServerStr KmxServerIpBackup[CrateServerRows];
extern DeviceMemoryStr Memory[MaxDevices];            // does not move with DevicesTree
extern ChannelSettingStr ChannelSetting;
extern std::uint8_t ChanExportOn[MaxDevices][MaxDeviceChannels];

// ---- Large buffers (allocated once by VarInit) ---------------------------
inline constexpr std::int32_t DataAdcTempBytes = 32'000'000;
inline constexpr std::size_t DoubleScreenDoubles = 500'000;
extern std::unique_ptr<std::byte[]> DataAdcTempPointer; // previews and one-shot reads
extern std::int32_t DataAdcTempBytesN;
extern std::int32_t DataAdcTempN;                       // samples of the current type
extern std::unique_ptr<double[]> DoubleScreenBufer;     // live views of the setup dialogs
// PointBytes and KadrBytes (shared/file_samples_format.h) from DataType,
// unknown codes keeping the last size, and DataAdcTempN in those samples.
void DefineDataSizes(int channels);

// ---- Run state -----------------------------------------------------------
// Each flag has one writer at a time; the other side polls. Stores use
// release and loads acquire ordering (the defaults of std::atomic are
// stronger and fine too).
extern std::atomic<std::int32_t> run_mode;     // UI: a recording or preview runs
extern std::atomic<std::int32_t> StopEvent;    // UI/threads: stop request
extern std::atomic<std::int32_t> StartFlag;    // UI sets after the start; acquisition thread reads
extern std::atomic<std::int16_t> complete;     // worker thread sets at its end; UI reads
extern std::atomic<std::int32_t> WriteEnable;  // 1 recording, 0 preview
extern std::atomic<std::int32_t> PauseEvent;   // UI sets; acquisition thread consumes
extern std::atomic<std::int32_t> HaltgateEvent; // plug-in stop request
extern std::atomic<std::int32_t> DataOn;       // a record is present
extern std::atomic<std::int32_t> DiskOn;       // the record lies in data files
extern std::atomic<std::int32_t> GlobalSync;   // some row waits for an external start
extern std::atomic<std::int32_t> GlobalHardwareSeriesEnabled;
extern std::atomic<std::int32_t> GlobalHardwareInitDisable;
extern std::atomic<std::int32_t> InputEmptyMode;
extern std::atomic<std::int32_t> ExitFlag;
extern std::atomic<std::int32_t> DemoAutoStart;
extern std::atomic<std::int32_t> ZapuskPeriodPauseFlag;
extern std::atomic<std::int32_t> ZapuskPeriodStopFlag;
extern std::atomic<std::int32_t> EndOfDiskFlag; // a data-file write failed or came up short
// Start text of the current run: the run procedure writes it, the strip
// charts and the parameter files show it.
extern char TimeS[128];

// ---- Program version and the loaded record --------------------------------
extern const std::int32_t Betta;
extern char LoadedFileName[1024]; // the last record path given to a loader
extern std::int32_t AutoLoadFile; // reopen the last record at start-up
extern std::int32_t Autoload;     // load records without the confirmation dialog
extern std::uint8_t first_flag;   // a file dialog has returned a file

// ---- Defaults ------------------------------------------------------------
inline constexpr int VarInitOk = 0;
inline constexpr int VarInitNoMemory = 1; // show Main6String under Adc7String, exit code 1

// Sets every default of the settings and run state and allocates the large
// buffers. `program_dir` (with its trailing separator) becomes the default
// data directory. Returns VarInitNoMemory when a buffer cannot be allocated.
int VarInit(const char* program_dir = "");

// Defaults of one option row (also used for a new row).
void SetDeviceOptionDefaults(DeviceOptionStr& option);

// ---- Stored images -------------------------------------------------------
// Writers fill the whole image; readers parse into a staging copy and
// commit only when the image was long enough (returning false otherwise).
void WriteAdcSettingImage(const AdcSettingStr& setting, std::span<std::byte, AdcSettingImageSize> image);
bool ReadAdcSettingImage(std::span<const std::byte> image, AdcSettingStr& setting);
void WriteCrateServerImage(const CrateServerStr& server, std::span<std::byte, CrateServerImageSize> image);
bool ReadCrateServerImage(std::span<const std::byte> image, CrateServerStr& server);
void WriteScheduleTimeImage(const ScheduleTimeStr& time, std::span<std::byte, ScheduleTimeImageSize> image);
bool ReadScheduleTimeImage(std::span<const std::byte> image, ScheduleTimeStr& time);
