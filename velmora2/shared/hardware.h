// The device catalogue and the device tree.
//
// `Hardware` is the fixed table of the 44 device types; a device-tree row
// keeps its catalogue row in `type_index`, and every per-family decision is
// a switch on that entry's `type_code`. `DevicesTree` holds the devices the
// system works with; every per-device table is parallel to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hardware_records.h"

// ---- Catalogue -------------------------------------------------------------
// Only row 0 (the imported file) changes at run time, by the raw-file import.
extern std::array<HardwareStr, CatalogueSize> Hardware;

extern const char* const DataFormatName[SampleFormatCount];
extern const std::int32_t PointSizeArray[SampleFormatCount];

// Bytes of one sample of `format`; 2 for a code outside the table (such a
// sample is addressed like int16 and read as 0).
std::int32_t SampleSizeOf(std::int32_t format);

// Catalogue entry of a row; row 0 (the imported file) for an index outside
// the table, so a damaged row never reads past the catalogue.
const HardwareStr& CatalogueOf(const DeviceTreeStr& row);
bool IsValidTypeIndex(std::int32_t type_index);

// Catalogue row of the first entry (from row 1 upward) of `kind` whose
// `driver_id` equals `identity`; -1 when none.
int FindCatalogueRowByIdentity(std::int32_t kind, std::int32_t identity);
// Catalogue row whose short name equals `short_name`; -1 when none.
int FindCatalogueRowByShortName(const char* short_name);
// First catalogue row of type code `code`; -1 when none.
int FindCatalogueRowByCode(std::int32_t code);

// ---- Type-code groups ------------------------------------------------------
// Boards and modules the board driver library opens and streams (the P34 and
// the module added by hand have no driver).
bool IsBoardFamilyCode(std::int32_t code);
bool IsHighSpeedCode(std::int32_t code); // the high-speed ADC family
// Crate modules that deliver samples (the digital I/O modules read none).
bool IsCrateModuleCode(std::int32_t code);
// Crate controllers that prepare a start of their modules (those with a start
// line of their own).
bool IsCrateStartCode(std::int32_t code);

// Frame periods a record may have, µs: from a frame rate of 1 GHz to one
// frame in about eleven days. A period outside them, read from a file or
// asked for in a dialog, is refused: every time and frame count the program
// derives from it then fits its integers.
inline constexpr double MinFramePeriodUs = 1e-3;
inline constexpr double MaxFramePeriodUs = 1e12;
inline bool IsFramePeriodInRange(double period_us)
{
    return period_us >= MinFramePeriodUs && period_us <= MaxFramePeriodUs;
}

// ---- Mezzanines of the KMX63 module ----------------------------------------
inline constexpr int M63Kinds = 12;
extern const double M63RangesMax[M63Kinds];
extern const char* const M63Names[M63Kinds];
extern const char* const M63RangesNames[2 * M63Kinds]; // Russian texts first

// ---- Device tree -----------------------------------------------------------
// A row number that indexes the device tree and its parallel tables.
inline bool IsRow(int row) { return row >= 0 && row < MaxDevices; }
extern DeviceTreeStr DevicesTree[MaxDevices];
extern std::int32_t DevicesN;
// The option rows of the tree: a row's options move with it.
extern DeviceOptionStr DevicesTreeOption[MaxDevices];
extern DeviceTreeStr DevicesTreeCopy[MaxDevices];
extern std::int32_t DevicesCopyN;

extern double DataStream;         // bytes per second of the rows written to disk
extern std::int32_t ActiveDevices; // rows switched on
extern std::int32_t OpenedDevices; // rows opened by their drivers
extern double SecondsOffset;      // start of the shown record, s

extern const char* const Hardware1String[2]; // "Channel %u"

// A range name of the catalogue as the current language shows it: the
// catalogue keeps the Russian unit letters (В, мВ, мА, Ом), English shows
// V, mV, mA and Om.
std::string RangeNameText(std::string_view name);

// Channel names and file suffixes of the device rows are held in code page
// 1251, one byte a letter, as the parameter and settings files and the
// plug-in records store them; the user interface and file paths speak UTF-8. RowText gives a field as UTF-8 for
// display; StoreRowText converts what the user typed and cuts it to the
// letters the field holds, always leaving a terminator.
std::string RowText(const char* field, std::size_t size);
void StoreRowText(char* field, std::size_t size, std::string_view utf8);
template <std::size_t N> std::string RowText(const char (&field)[N]) { return RowText(field, N); }
template <std::size_t N> void StoreRowText(char (&field)[N], std::string_view utf8) { StoreRowText(field, N, utf8); }

// The name channel `ch` of a row shows, as UTF-8: a default name ("Канал 3"
// or "Channel 3" for the third channel) in the language of the moment, any
// other name as the user gave it. The row keeps what it holds.
std::string ChanNameText(const DeviceTreeStr& d, int ch);

// Tables owned by other parts of the program that move with the rows
// (driver descriptors) and the plug-in records renumbered when a plug-in row
// is deleted. A null hook means that part is not linked in.
struct DeviceTreeMoveHooks {
    void (*move_row)(int from, int to) = nullptr;    // copy parallel row `from` over `to`
    std::int32_t* plugin_count = nullptr;            // PluginN of the plug-in host
    void (*plugin_move)(int from, int to) = nullptr; // copy plug-in record `from` over `to`
};
extern DeviceTreeMoveHooks DeviceTreeMoves;

// Fills a cleared row with its defaults; the caller has set type_index,
// serial and the identity fields.
void SetHardwareDefault(int row);
// The default plot colour at position `index` of the palette: clear on the
// default black graph background, neighbours told apart.
constexpr std::int32_t DefaultChanColor(int index)
{
    constexpr std::array<std::int32_t, 16> colours = {0xFFFF00, 0x00FF00, 0x00FFFF, 0xFF80FF, 0xFF8000, 0x8080FF,
                                                      0xFF6060, 0xFFFFFF, 0xA0FF60, 0x00A0FF, 0xFF00FF, 0xC08040,
                                                      0x00C080, 0xA060FF, 0xFF0060, 0xC0C0C0};
    return colours[static_cast<std::size_t>(index < 0 ? 0 : index) % colours.size()];
}
// The palette position of the first channel of `row`: one further for each
// row before it that records, so that the first channels of the devices
// (the ones a new device records) differ from each other.
int FirstDefaultColour(int row);
// The display settings every channel of a new row starts with: its default
// name, the colours of the palette from position `first_colour` on, window
// 1, volts, no user calibration (scale 1, offset 0).
void SetChannelDefaults(DeviceTreeStr& d, int first_colour);

// Whether `row` holds a device of the tree (0 to DevicesN - 1).
bool IsRowInTree(int row);

// Makes room at `row`; returns the new DevicesN, or 100 unchanged when full.
int InsertDevice(int row);

// Removes `row`; renumbers the plug-in records after a deleted plug-in row.
void DeleteDevice(int row);

// Whether the row is one of a closed record, kept in place (empty) because
// a row after it is still in a device call: it stands for no device, and
// no record opened nor device found is looked up in it by its serial.
inline bool RecordRowLeftEmpty(const DeviceTreeStr& d) { return d.from_file != 0 && d.data_present == 0; }

// Upper and lower limit of `channel` of `row` in its current range.
void GetMinMaxRange(int row, int channel, double* max, double* min);
// The row of the device with this serial (char[16], not a plug-in row), -1
// when there is none.
int RowOfDevice(const char* serial);

// Recomputes data_stream of every row and DataStream.
void CalculateDataStreams();

// ---- Derived values --------------------------------------------------------
// Modes of the record-length check (test_and_correct_time) that the engine
// uses: the recording's check before its first run may ask the user to
// shorten the recording; the device check after every change only keeps the
// length in step and sizes the recording, and never asks: a question there
// would come after a run that filled the disk, or several times a Start.
inline constexpr int TimeCheckOfRecording = 3;
inline constexpr int TimeCheckOfDeviceTree = 5;
// Results of the check: it fits (or was shortened to fit); too long and the
// user kept it; the data directory cannot be queried; even the shortest
// recording worth making does not fit (the user has not been asked).
inline constexpr int TimeFits = 0;
inline constexpr int TimeDeclined = 1;
inline constexpr int TimeNoDisk = 2;
inline constexpr int TimeNoRoom = 3;

// Calls into later subsystems; each defaults to its documented minimum.
struct DeviceTreeVarsHooks {
    void (*update_plugin_hardware)() = nullptr;          // plug-in rows: count, link, describe
    int (*test_and_correct_time)(int mode) = nullptr;    // default: KeepRecordLengthInStep
    void (*check_segments)() = nullptr;                  // default: CheckSegments
    double (*convert_time_string_to_seconds)(const char* text) = nullptr;
};
extern DeviceTreeVarsHooks DeviceTreeVarsCalls;

// Frame rates of the KMX41 rate rows (first column of its frequency table), Hz.
extern const double Kmx41FrameFrequencyHz[16];

// Makes the device tree consistent after any change of devices or settings.
void CheckDeviceTreeVars();

// Brings the two forms of the record length into step: in frame mode the
// duration follows the frames of the chosen device, otherwise the frames
// follow the duration. A zero or negative frame period changes nothing.
void KeepRecordLengthInStep();

// Plans the next run again from the periods the devices will really run at:
// data streams, the record length kept in step and every row's frames to
// record. The preparation of a run calls it after fitting the rates, since a
// fitted period differs from the one asked for (and a new device has none).
void PlanRunAtFittedRates();

// A KMX40 taking frames (any frame start mode but the continuous stream)
// records a frame of points at its sampling rate, then waits for the next
// frame: its frames at the sampling rate never add up to the run length. Such
// a row records for the run length instead, unless the record length is
// given in its own frames, which it does reach.
bool RowRecordsForRunLength(int row);

// The KMX40's frame start mode (`sync_analog_mode`) of a continuous stream
// without frames.
inline constexpr int Kmx40ContinuousStream = 8;

// A KMX40 taking frames: its record is frames with gaps between them, so
// its frame index is no measure of the time since the record's start.
bool RecordsInFramesWithGaps(const DeviceTreeStr& d);
// A KMX40 whose frames the module starts itself at its frame rate: true,
// with the time one frame of `family_mode[0]` points takes and the frame
// period (µs), when a frame lasts longer than the period, so that the
// module can never finish one frame before the next is due.
bool Kmx40FramesOverrun(const DeviceTreeStr& d, double& frame_us, double& period_us);

// The row whose frames count the time of a record shared by `rows`: the one
// with the shortest frame period (the earliest of equals), never a row
// recording in frames with gaps unless every row does, as its record would
// cut the others short. -1 for no rows.
int TimeReferenceRow(std::span<const int> rows);
