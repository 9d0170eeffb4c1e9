// Record files: the parameter file of a device (three versions), opening a
// record from parameter files and run lists, comparing the record's settings
// with the present ones, record naming and record information.
//
// Everything that needs a dialog, a popup or the graph and statistics layer
// goes through `RecordFileCalls`, whose unset entries fall back to what the
// program does without a user interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "shared/segments_table.h"
#include "hardware_records.h"

// ---- Messages ----------------------------------------------------------------
extern const char* const Filenew2String[2]; // "Unknown file format %s"
extern const char* const Filenew3String[2]; // "Unknown ADC (file %s)"
extern const char* const Filenew4String[2]; // "Too many devices in hardware settings list. ..."
extern const char* const Filenew5String[2]; // "Errors occured during files loading."
extern const char* const Filenew7String[2]; // "The data file %s holds %llu frames, but its parameter file names %llu. ..."
extern const char* const Filenew8String[2]; // "The record %s was not closed: its recording did not end. ..."
extern const char* const Filenew6String[2]; // "Segments marks are different in loaded par files. ..."
extern const char* const FileDamagedString[2]; // "File %s is damaged or truncated"
extern const char* const FileWriteString[2];   // "Error writing file %s"
extern const char* const File1String[2];    // "Choose file name"
extern const char* const SelectDirectoryString[2]; // "Select Directory"
extern const char* const File5String[2];    // calibration of an old record differs
extern const char* const File6String[2];    // "Yes"
extern const char* const File7String[2];    // "No"
extern const char* const File8String[2];    // "Cancel file open"

// ---- Parameter file ------------------------------------------------------------
inline constexpr char ParSignatureV0[] = "2571090,1618190";
inline constexpr char ParSignatureV1[] = "2571090,7859525  ";
inline constexpr char ParSignatureV2[] = "3571090,7859525  ";

inline constexpr std::size_t ParHeaderV0Bytes = 223;
inline constexpr std::size_t ParSegmentCountOffset = 17131;
inline constexpr std::size_t ParSegmentsOffset = 17135;
inline constexpr std::size_t ParGpsBytes = 112;
inline constexpr std::size_t ParDeviceBlockBytes = 16713;
inline constexpr std::size_t ParCommentBytes = 256;
inline constexpr int ParUserCalibrEntries = 1024;

// Header of the parameter file last written or read.
struct OldVelmoraParsStr {
    char par_read_signature[20];
    char par_device_name[17];
    char par_time_text[26];
    std::uint16_t par_chan_capacity;
    std::uint16_t par_chan_n;
    std::uint32_t par_frames_32;  // 0xFFFFFFFF when the count does not fit
    std::uint32_t par_samples_32; // 0xFFFFFFFF when the count does not fit
    double par_duration;          // s
    float par_adc_rate_khz;
    float par_chan_delay_ms;
    float par_frame_rate_khz;
    std::uint8_t par_channel_tables[4][32]; // on flags, identity, ranges, zero
    std::int32_t par_type_index;  // catalogue row last written; not stored
    char par_signature[20];       // written first by the writer
    std::int32_t par_data_format;
    std::uint64_t par_frames_n;
    double par_calibr[2][32];     // factory scales, then offsets
};
extern OldVelmoraParsStr OldVelmoraPars;

// The GPS record taken at the start of the last run; its sentence count is
// 0 when the run had no GPS position. Every parameter file carries it; the
// run procedure sets it.
extern GpsRmcStr OldGpsRmc;

// A segment of the file last read, with its comment.
struct SegmentTempStr {
    SegmentStr segment;
    char comment[256];
};

// Results of the last successful read.
extern DeviceTreeStr ReadParTemp;
extern double TempCalibr[2][ParUserCalibrEntries]; // user offsets, then user scales
extern SegmentTempStr SegmentsTemp[MaxSegments];
extern std::int32_t SegmentsNewN;
extern std::int64_t ReadParTempTimePerDiv;

// Size of a file of `version` with `segments` segments of which `comments`
// carry a comment.
std::size_t ParFileSize(int version, std::size_t segments, std::size_t comments);

// The complete version-2 image of `row` (header filled into OldVelmoraPars).
std::vector<std::byte> MakeParFileImage(int row);

// Writes the version-2 parameter file of `row`, then the MATLAB script when
// that option is on. 0, or the errno value after a message when the file
// cannot be created or written whole.
int WriteParFile(const char* path, int row);
// The same at the end of a recording: a full disk is told as the run tells
// it, naming the file, whose last whole image stays. 0, or the errno value
// after the message.
int WriteRunParFile(const char* path, int row);
// WriteParFile of `base` + ".par" for a copy of `row`'s record (a saved
// record, block or segment) whose data file is `base` + ".dat": the file
// names that data file; the row itself keeps naming the one it shows.
int WriteCopyParFile(const std::string& base, int row);
// Sets the row's `dat_file_name` (its record files' path without extension).
void SetDatFileName(DeviceTreeStr& row, std::string_view base);

// Writes the parameter file of `row` over the one at `path` in place (or
// creates it), without messages and without the MATLAB script. A recording
// keeps its parameter file this way from its start: the file always
// describes the frames on disk, and the space it needs stays taken when
// the disk fills up. 0, else the error of the file layer.
int RewriteParFileInPlace(const char* path, int row);
// The same with an image made before.
int RewriteParImageInPlace(const char* path, std::span<const std::byte> image);

// The display settings as a record's view keeps them.
DeviceViewStr PresentView();
// Copies the display settings into `row`'s view_settings (-1: every row).
void CopyGraphSettingToDevicesTree(int row);

// Reads a parameter file of any version into the results above. 0, or 1
// after a message (none for a null path); nothing is changed on failure.
int OpenAndReadParFile(const char* path);

// Parses a file image; "" when it was accepted, else the message text
// (before the path is filled in) to show.
const char* ParseParFileImage(const std::vector<std::byte>& image, const std::string& path);

// ---- Opening records ---------------------------------------------------------
// FileConfirmSetting: saved answers for calibration, channels, windows, then
// the mode (0 ask, 1 answered during this load, 2 keep every present setting).
extern std::uint8_t FileConfirmSetting[4];

int LoadParFile(const char* path, int mode);
int LoadGflFile(const char* path, int mode);
int LoadNewVelmoraFile(const char* path);
int SubrLoadParFile(const char* path);
void CloseLoadedFiles();
void LOAD_FILE_F();
// Shows a record just opened (or the empty graphs after a failed attempt)
// from its own beginning: the left edge at 0, a screen no wider than the
// record, no block of an earlier record, and the graphs with their slider
// and segment list.
void ShowNewRecord();
// A record shorter than the screen fills it; a longer one keeps the scale
// the user chose and is reached with the slider.
void FitShortRecord();

// Writes a run list naming `par_paths`, one a line. 0, or 1 when it could
// not be created or written whole.
int WriteGflFile(const char* path, const std::vector<std::string>& par_paths);

int TestForEqualSegments();
void CopyTempSegments(int row);

// 1 when `aspect` (0 channel display, 1 windows and X scale, 2 user
// calibration, 3 acquisition parameters) of `record` differs from the
// present settings of tree row `row`.
int CompareSettings(const DeviceTreeStr* record, int aspect, int row);
int ConfirmForOverWrite(int channels_differ, int windows_differ, int calibration_differ, int hardware_differ,
                        int* keep_channels, int* keep_windows, int* keep_calibration);

// ---- Record naming -----------------------------------------------------------
// Writes the base name of the next record into `dest` (at most size - 1
// characters) and returns its length.
int MakeFileName(char* dest, std::size_t size);
// The name of the file system holding `path`; 0 when it cannot be asked.
int GetHDDFileSystem(const char* path, char* name, std::size_t size);
// 1 when the data directory can hold files over 4 GiB, as NTFS can.
int IsNtfs();

// The values FILENAME_P panel shows.
struct FileNameOptionsView {
    std::string data_dir;
    std::string file_name_base;
    std::int32_t use_counter, counter, append_time, append_date, use_base_name;
    std::int32_t ask_overwrite, ram_auto_save, dir_create_on, dir_simple_file, auto_load_file;
    bool name_options_dimmed;   // time, date and base-name switches
    bool series_options_dimmed; // the series-directory switches
    std::string preview;
};
FileNameOptionsView ShowFileNameOptions();
// Takes the edited values back into the settings (FILENAME_TESTVAR_F).
void ApplyFileNameOptions(const FileNameOptionsView& view);
int FileNameOptionStart();
void FILENAME_F();
// Panel 19 itself, loaded, filled and shown as a modal popup.
void ShowFileNamePanel();
void FileNamingRegisterCallbacks();

// ---- Record information -------------------------------------------------------
std::string MakeWindowTitle(const char* path);
std::string MakeStatusLine();
std::string MakeRecordInfoText();
void ShowFileNameInPanel(const char* path);
void ShowFileInfo();
void NEW_F();
void INFO_F();

struct LargeIntPair {
    std::uint32_t low_part;
    std::uint32_t high_part;
};
void ConvertToLargeInt(std::uint64_t value, LargeIntPair* out);

// ---- Calls into the user interface and the display -----------------------------
struct ConfirmAnswer {
    int result = 0; // 0 go on, 1 cancel
    int keep_channels = 0, keep_windows = 0, keep_calibration = 0;
};

struct RecordFileHooks {
    // A message box; default: nothing shown.
    std::function<void(const std::string& title, const std::string& text)> message;
    // The three-button question of an old record's calibration: 1 Yes, 2 No,
    // 3 cancel. Default: Yes.
    std::function<int(const std::string& title, const std::string& text)> ask_calibration;
    // Panel 11 with the preset answers; default: the presets, continue.
    std::function<ConfirmAnswer(int channels, int windows, int calibration, int hardware)> confirm_panel;
    // File dialog of LOAD_FILE_F; "" when cancelled. Default: "".
    std::function<std::string(const std::string& title, const std::string& start_dir)> select_record_file;
    // Panel 19; default: not shown.
    std::function<void()> file_name_panel;
    // The record-length check of the recording settings against the free
    // space (TestAndCorrectTime); default: no check.
    std::function<int(int mode)> test_and_correct_time;
    std::function<void(int keep)> create_graphs;
    // Draws the graphs again from the record; default: nothing drawn.
    std::function<void()> redraw_graphs;
    std::function<void(int mode)> create_stat_table;
    // Default: sets time_per_div when it is positive.
    std::function<void(std::int64_t x_left, std::int64_t time_per_div)> change_x_scale;
    std::function<void()> update_graph_channels;
    // The window title and the status line, each given as the call that
    // makes its text, so that it can be made again in another language.
    std::function<void(std::function<std::string()> make)> set_title;
    std::function<void(std::function<std::string()> make)> set_status_line;
    // Forgets the block of the record closed and disarms its controls.
    std::function<void()> forget_block;
    // Sets the spectrum's and the histogram's intervals within the record
    // just opened.
    std::function<void()> new_side_intervals;
};
extern RecordFileHooks RecordFileCalls;

// The dialogs behind `confirm_panel` and `ask_calibration`: CONFIRM panel until
// Continue or Cancel, and the three-button question (1 Yes, 2 No, 3 cancel).
ConfirmAnswer ShowConfirmPanel(int channels, int windows, int calibration, int hardware);
int AskOldCalibration(const std::string& title, const std::string& text);
void FileConfirmRegisterCallbacks();
