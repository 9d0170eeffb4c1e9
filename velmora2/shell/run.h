// The run commands of the main window, the run procedure that frames every
// recording and preview, the recording procedure with its start modes, the
// waits before a run, and the segments added during a recording.
//
// Everything here runs on the user-interface thread except
// AddSegmentInRealTime, which the acquisition thread calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hardware_records.h"
#include "platform/os/files.h"
#include "settings_records.h"

// ---- Calls into other subsystems ------------------------------------------
// Start-up fills every entry (main_wiring.cpp); a null entry does nothing,
// with the default answer given beside it.
struct RunHooks {
    // Record files.
    int (*make_file_name)(char* dest, std::size_t size) = nullptr; // length of the base name; default ""
    void (*show_file_name_in_panel)(const char* path) = nullptr;
    // 0 written, else the errno value once told (default: 0, nothing written)
    int (*write_par_file)(const char* path, int row) = nullptr;
    int (*load_gfl_file)(const char* path, int mode) = nullptr;
    void (*close_loaded_files)() = nullptr;
    void (*copy_graph_setting_to_devices_tree)(int row) = nullptr;
    // Graph display and statistics.
    void (*create_charts)() = nullptr;
    void (*erase_charts)() = nullptr; // the run's strips off the graph windows
    void (*create_graphs)(int keep_plugin_view) = nullptr;
    void (*redraw_graphs)() = nullptr;
    void (*enable_cursor)() = nullptr;
    void (*config_slaider)() = nullptr;
    void (*update_chanel_menu)() = nullptr;
    void (*demo_switch)() = nullptr;
    void (*set_graph_inputs)(int enabled) = nullptr; // the graph control of every graph window
    void (*create_stat_table)(int) = nullptr;
    double (*native_to_div)(std::uint64_t native_100ns) = nullptr; // default: seconds
    // Segments panel of the main window.
    void (*create_panel_segments)(int count_only) = nullptr;
    // Plug-in windows.
    void (*empty_plugin_windows)() = nullptr;
    // What the plug-ins lost in the recording (a line each, empty when
    // nothing) and the plug-in whose stop request ended it (empty when none).
    void (*take_plugin_run_report)(std::string& losses, std::string& stopped_by, bool* left_out) = nullptr;
    // Board family: marks a hardware series of start mode 2.
    void (*test_for_hardware_series)() = nullptr;
};
extern RunHooks RunCalls;

// ---- Messages --------------------------------------------------------------
extern const char* const Run1String[2];   // drawing during input is off
extern const char* const Run2String[2];   // "Empty file name"
extern const char* const Run3String[2];   // "Data input completed successfully. Collected %.2f %s"
extern const char* const Run5String[2];   // "Error - data collection interrupted."
extern const char* const Run6String[2];   // "Data input failed."
extern const char* const Run7String[2];   // "Failed to open COM port of the GPS module"
extern const char* const Run8String[2];   // "No data from the GPS module"
extern const char* const Run9String[2];   // "No ADC modules"
extern const char* const Run10String[2];  // "No active ADC modules"
extern const char* const Run11String[2];  // "No connection with module %s (%s). "
extern const char* const Run12String[2];  // "No input chanels selected for the module %s (%s). "
extern const char* const Run13String[2];  // "Modules %s (%s) and %s (%s) have the same suffixes. "
extern const char* const Run14String[2];  // periodic saving needs one module
extern const char* const Run15String[2];  // "Data write disabled for all modules."
extern const char* const Run16String[2];  // devices left out for too few frames (%u frames, %s names)
extern const char* const Run17String[2];  // a segment confirmed after the recording ended
extern const char* const Run18String[2];  // "Data input stopped by plugin %s. Collected %.2f %s"
extern const char* const Run19String[2];  // "Data input completed, but plugins lost data. Collected %.2f %s"
extern const char* const Run20String[2];  // "Module %s (%s) cannot keep up: a frame of %d points lasts %.1f µs, ..."
extern const char* const Run21String[2];  // "Data input completed, but not all frames were recorded. Collected %.2f %s"
extern const char* const Run22String[2];  // frames a module's memory could not hold (%s name, %s serial, %llu at least)
extern const char* const Run23String[2];  // frames left in a module's memory at the end (%s, %s, %llu)
extern const char* const Run24String[2];  // frames dropped as damaged (%s, %s, %llu)
extern const char* const Run25String[2];  // "Data input completed, but not all plugins took part in the recording. ..."
extern const char* const Run26String[2];  // a module's record shorter than the others' (%s, %s, %.2f seconds)
extern const char* const Run27String[2];  // a module's record longer than the others' (%s, %s, %.2f seconds)
extern const char* const Run28String[2];  // a device's start answered late (%s, %s, %.2f seconds after the input began)
extern const char* const Run29String[2];  // a device's end answered late, its record runs on (%s, %s, %.2f seconds)
extern const char* const Run30String[2];  // a device's record shorter than its input lasted (%s, %s, %.2f seconds)
extern const char* const Run31String[2];  // a device's record longer than its input lasted (%s, %s, %.2f seconds)
extern const char* const Run32String[2];  // "Data input completed, but not every module ended its input in time. ..."
extern const char* const Run33String[2];  // "Data input completed, but not every module started its input in time. ..."
extern const char* const Adc12String[2];  // "Starting input block %u"
extern const char* const Adc13String[2];  // waiting for a GPS period instant
extern const char* const Adc14String[2];  // waiting for a GPS date
extern const char* const Adc15String[2];  // insufficient disk space
extern const char* const Adc16String[2];  // periodic saving in RAM mode
extern const char* const Adc17String[2];  // "The specified disk not found"
extern const char* const Adc18String[2];  // "The specified directory not found"
extern const char* const Adc19String[2];  // "Directory %s exists, ..."
extern const char* const Adc20String[2];  // "Can't create directory %s"
extern const char* const Adc21String[2];  // "Can't open file to store GPS information"
extern const char* const Adc22String[2];  // scheduled wait
extern const char* const Adc23String[2];  // start delay
extern const char* const Adc24String[2];  // data directory missing
extern const char* const Adc25String[2];  // connection with a module lost during the input
extern const char* const Adc32String[2];  // a device's buffer overflowed during the input
extern const char* const Adc33String[2];  // how much shorter that module's record is than the others' (%.2f s)
extern const char* const Adc34String[2];  // how much shorter that device's record is than its input lasted (%.2f s)
extern const char* const Adc35String[2];  // a device refused to stop its input (%s name, %s serial, %d code)
extern const char* const Adc36String[2];  // a device's start did not answer in time (%s, %s, %u s)
extern const char* const Adc37String[2];  // a device's stop did not answer in time (%s, %s, %u s)
extern const char* const Adc38String[2];  // a board's end of input did not answer in time (%s, %s, %u s)
extern const char* const Adc39String[2];  // a read of a device's data did not answer in time (%s, %s, %u s)
extern const char* const Adc41String[2];  // a device's stop after an end that ended its input did not answer (%s, %s, %u s)
extern const char* const Adc40String[2];  // a crate's common start did not answer in time (%s, %s, %u s)
extern const char* const Adc27String[2];  // a period of periodic saving holds no frame of a module
extern const char* const Adc28String[2];  // the record length holds no frame of a module
extern const char* const Adc29String[2];  // the data directory takes no files
extern const char* const Adc30String[2];  // another copy of the program writes the record
extern const char* const Adc31String[2];  // a start mode with no runs

// ---- Run state -------------------------------------------------------------
// A row must have taken more than this many frames to count as recorded.
inline constexpr std::uint64_t MinRecordedFrames = 10;
inline constexpr std::size_t RunErrorTextSize = 4096;
extern char RunErrorText[RunErrorTextSize];
extern std::int32_t DevicesWriteN; // switched-on rows that are not crates

// Status lamp colours.
inline constexpr int RunLampBusy = 0xC0C0C0;
inline constexpr int RunLampOk = 0x00FF00;
inline constexpr int RunLampFailed = 0xFF0000;

// ---- Commands of the main panel (act on commit) -----------------------------
int RUN_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int LOOK_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PAUSE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int STOP_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Deferred calls: the Start command without its event (command line
// "start"), and the next run after F8 toggled the plug-in view.
void DeferredRun(void* unused);
void ReRunInput(void* unused);

// The run procedure; always 0.
int RunInput();

// Readiness of the device tree: 0 ready, 1 no devices or periodic saving
// with several, 2 nothing active or nothing writes, 3 a device without
// connection, 4 a device without channels, 5 equal file suffixes, 6 a
// module whose frames come faster than it takes them, 7 a device whose call
// of the last input has not answered.
int CheckReadyToInput(char* error_text, std::size_t size);

// The program named by "runbat=", started without waiting and without a
// shell; the result of the launch.
int StartExternalProgram(const char* path);

// ---- How the recording ended -------------------------------------------------
// What ended the last recording. The first cause the recording procedure
// learns stands: every fault stops the input, and what follows from that
// (a Stop flag raised, records of unequal length, files not written in
// full) is never taken for the cause.
enum RunEndCause : int {
    RunEndPlanReached = 0,   // no cause: every run took its length, or none ran
    RunEndStopped,           // Stop, or a switch of the view (a plug-in's stop request reads as the
                             // plan reached: the report names the plug-in)
    RunEndLostDevice,        // row: the device stopped delivering
    RunEndRingOverflow,      // row: the device's buffer overflowed
    RunEndDiskFull,          // row, path: a write into that data file fell short
    RunEndDataFileGone,      // row, path: that data file, or its directory, was removed
    RunEndParFileNotWritten, // row, error, path: that parameter file failed at the run's end
    RunEndProgramClosing,    // the user closed the program during the run
};
struct RunEndStr {
    RunEndCause cause = RunEndPlanReached;
    int row = -1;     // the device row the cause concerns, -1 none
    int error = 0;    // errno value, 0 none
    std::string path; // the file the cause concerns, "" none
};
// How the last recording ended (user-interface thread).
const RunEndStr& LastRunEnd();
// The line that tells how the device of `row` failed a call at the edges of
// the last run without ending it: it refused its stop, its start was given
// up, or its read or a board's end was given up after the Stop. "" for any
// other device.
std::string RunEndingLossLine(int row);
// How many seconds shorter the record of `row` in the last recording is
// than it should be, when it lacks samples beyond its allowance (its frame
// and 0.05 s); 0 when it does not, or cannot be measured (a device started
// at an outside edge, frames with gaps, a preview, periodic saving, a
// pause). A device that converts from its own start is measured against
// the least span its start and end calls' moments allow
// (`against_the_others` false); a module of a synchronised crate, whose
// common start the program does not see, against the other such modules'
// records (true).
struct RecordShortfall {
    double seconds = 0.0;
    bool against_the_others = false;
};
RecordShortfall RecordShortfallOf(int row);

// ---- Recording procedure ---------------------------------------------------
// Every run of the chosen start mode. `file_path` (1024 bytes) is the base
// path of the record, empty when nothing is written to files. 0 success,
// 1 failure (text in error_text or empty), 2 the user declined a question.
// A recording whose Start has checked its length against the disk
// (CheckRecordingMayStart) takes that length without asking again.
enum RecordLengthCheck : int { RecordLengthToCheck, RecordLengthCheckedAtStart };
int GetAdcToFile(char* file_path, char* error_text, std::size_t error_size,
                 RecordLengthCheck length = RecordLengthToCheck);
// Before anything of the loaded record or the settings changes: the data
// directory takes files, no other copy of the program writes the record at
// `file_path` (its lock is taken into `lock` and held by the caller for the
// recording) and the recording fits, shortened if the user agrees. 0 may
// start, 1 refused with the text.
int CheckRecordingMayStart(const char* file_path, os::ExclusiveLock& lock, char* error_text, std::size_t size);
// During the input of a run: rewrites the parameter files of the run with
// the frames on disk, at most every two seconds (user-interface thread).
void KeepParFilesCurrent();
// The devices of the last recording that took too few frames for a record
// in a run and so have no files of it ("KMX41 (41001), ..."), "" for none.
std::string LeftOutDevices();

// ---- Waits before a run ------------------------------------------------------
// 0 when the moment has come, else the value of StopEvent.
int WaitDelayBeforeInput(std::int32_t seconds, std::int32_t run);
int WaitSheduleBeforeInput(std::int32_t run, std::int32_t runs);
// The next GPS synchronisation instant of run `run` (from 0); at the
// instant StartGpsRmc and StartGpsGsv hold the receiver's record.
int WaitSheduleGps(std::int32_t run);
// The next RMC record of the receiver, without waiting for an instant.
int ReadGpsData();
// GpsSynchroDate advanced by `seconds`, as the calendar counts (no time
// zone, no daylight saving).
ScheduleTimeStr AddSecondsToDate(const ScheduleTimeStr& date, std::int64_t seconds);
// Handles pending events and puts a pending user event back as event 1000.
void ProcessRunEvents();
// One pass of a wait loop: the events, then a short rest, so that a wait
// never spins.
void KeepInterfaceAlive();

// ---- Segments during recording ---------------------------------------------
extern std::int32_t AddSegmentTimeSamples;
extern std::int64_t AddSegmentSamples[MaxDevices];
extern std::int64_t AddSegmentAllSamples[MaxDevices];
extern std::int32_t AddSegmentsN;

void AddRunSegment();
void ADD_SEGMENT_BAR_F(int menuBar, int menuItem, void* callbackData, int panel);
int ADD_SEGMENT_CLOCK_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SEGMENT_PNL_DONE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SEGMENT_PNL_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Acquisition thread: carries out a confirmed request.
int AddSegmentInRealTime(std::int32_t start);
int SetInputSlider(int unused);
// Rotates the first n samples (PointBytes each, file_samples.h) left by `shift`; 0 done,
// 1 no scratch memory.
int Lshift(void* ring, std::int32_t n, std::int32_t shift);

// Registers the callbacks of this module that "velmora.uir" names.
void RunRegisterCallbacks();
// Acquisition thread: Pause shown, Start hidden (in the current language).
void ShowRunPauseButton();
