// The acquisition engine: the data files and memory of a run, the
// preparation and start of the devices, the acquisition thread, the wait
// for the end of input and the stop, the one-shot read service, and the
// expected size of a recording.
//
// Calling order of one run (the recording procedure drives it):
//   OpenDatFilesForWriting, InputPrepare, (waits), InputStart,
//   InputWaitForEnd, StopInput, CloseDatFiles, then DeleteDatFiles or
//   PutDatFilesInPlace as the run's outcome decides.
// A failed InputPrepare or InputStart has already stopped and joined the
// acquisition thread and stopped every device it started.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "hardware_records.h"
#include "platform/os/threads.h"

// ---- Messages ------------------------------------------------------------
extern const char* const Adc1String[2];   // "File %s exists. Overwrite?"
extern const char* const Adc2String[2];   // "Confirm file overwrite"
extern const char* const Adc3String[2];   // "Can't create file %s"
extern const char* const Adc5String[2];   // "Error writing file." (title)
extern const char* const Adc6String[2];   // "Failed to store the entire data file. ..."
extern const char* const U7014String[2];  // "Error setting parameters at module %s (%s). Error code %d."
extern const char* const U7015String[2];  // "Error starting module %s (%s). Error code %d."
extern const char* const U7016String[2];  // "Not enough memory for plugin."
extern const char* const U7017String[2];  // "Can't start the acquisition thread."
extern const char* const U7019String[2];  // a device's call of the last input has not answered (%s, %s)
extern const char* const U7020String[2];  // a device's stop after a failed start did not answer (%s, %s, %u s)
extern const char* const U7029String[2];  // a device's rate check did not answer (%s, %s, %u s)
extern const char* const U7030String[2];  // a device still in an earlier call: its rate not checked (%s, %s)
extern const char* const U7021String[2];  // during a run: a device's start did not answer (%s, %s, %u s)
extern const char* const U7023String[2];  // during a run: a crate's common start did not answer (%s, %s, %u s)
extern const char* const U7022String[2];  // a device's preparation did not answer (%s, %s, %u s)
extern const char* const U7024String[2];  // a one-shot read: a device's preparation did not answer (%s, %s, %u s)
extern const char* const U7025String[2];  // a one-shot read: a device's start did not answer (%s, %s, %u s)
extern const char* const U7026String[2];  // a one-shot read: a device's read held at its stop (%s, %s, %u s)
extern const char* const U705String[2];   // "Stored %.2f of %.2f (%s)"
extern const char* const U7018String[2];  // "... waiting for the plugins ... Stop ends the wait."
extern const char* const U708String[2];   // "Stored %.2f (%s)"
extern const char* const U709String[2];   // "Block %u from %u; "
extern const char* const U7010String[2];  // "Block %u; "
extern const char* const U7011String[2];  // preview buffer status
extern const char* const U7012String[2];  // "Paused! Stored %.2f of %.2f (%s)"

// ---- Calls into the user interface, the display, the segments and the
// plug-in host. A null entry is a part that is not linked in: it does
// nothing (questions answer "no", settings read as their defaults).
struct AdcHooks {
    // User interface (user-interface thread unless noted).
    void (*set_status_text)(const char* text) = nullptr;          // main panel status line
    int (*confirm_popup)(const char* title, const char* text) = nullptr; // 1 yes
    void (*message_popup)(const char* title, const char* text) = nullptr;
    void (*process_events)() = nullptr; // pending events and the user-event re-queue
    // Acquisition thread: Pause visible, Start recording hidden (current language).
    void (*show_pause_button)() = nullptr;
    // Acquisition thread: the segment list after a pause opened a segment.
    void (*create_panel_segments)(int) = nullptr;

    // Display.
    int (*show_at_write)() = nullptr;      // drawing during recording; default 1
    int (*x_units)() = nullptr;            // X unit of the status line; default 2 (s)
    const char* (*time_scale_name)(int unit) = nullptr;
    double (*native_to_div)(std::uint64_t native_100ns) = nullptr; // default: seconds
    void (*chart_thread)(int first) = nullptr;
    void (*update_stat_table)(int) = nullptr;

    // Segments during recording.
    void (*add_segment_in_real_time)(std::int32_t time) = nullptr; // acquisition thread
    void (*set_input_slider)(int row) = nullptr;
    // The parameter files of the recording brought up to the frames on disk
    // (the recording procedure's; about once a second while the run waits).
    void (*keep_par_files_current)() = nullptr;

    // Plug-in host.
    int (*exchange_plugin_data_info)(int row, char* text) = nullptr; // 0 ok, else text written
    int (*allocate_plugin_memory)(int row) = nullptr;                // 0 ok
    void (*start_plugin)(int row) = nullptr;
    void (*stop_plugin)(int row) = nullptr;
    void (*free_plugin_memory)() = nullptr;
    void (*plugin_thread)() = nullptr;
    // Acquisition thread: a served block of `count` samples of `row` for the
    // plug-ins fed by that row (input rings and exchanges).
    void (*feed_plugins)(int row, const void* block, std::uint32_t count) = nullptr;
    // Acquisition thread: the pending output of the plug-in device `row`,
    // copied as doubles to `out` (room for `limit` samples); returns the
    // samples copied (whole frames), 0 when nothing is pending.
    std::uint32_t (*take_plugin_output)(int row, double* out, std::uint32_t limit) = nullptr;
    // Acquisition thread, when the input ends: 1 lets each plug-in work
    // through what waits for it, 0 stops each after its call under way.
    void (*end_plugin_input)(int finish) = nullptr;
    // Acquisition thread: 1 once no plug-in of the run has anything left to
    // hand over.
    int (*plugin_input_done)() = nullptr;
    // Acquisition thread, once the plug-ins were told to stop: 1 once every
    // plug-in's thread has ended or hangs in a call.
    int (*plugin_threads_ended)() = nullptr;

    // Rate fit of the rows before a run, their devices asked all at once and
    // waited for one call limit in all: the rows whose devices did not
    // answer in time (their rates left as they were, the devices asked
    // nothing more until they answer). Default: each family's own fitting.
    std::vector<int> (*test_rates)(std::span<const int> rows) = nullptr;
};
extern AdcHooks AdcCalls;

// ---- Settings read by the engine -----------------------------------------
extern std::int32_t PreLookSizeMb; // preview memory of all devices, MiB (64)
extern std::int32_t ProcessorLoad; // 0: the acquisition thread sleeps 1 ms per pass
extern std::int32_t LookMode;      // the run was started as a preview
extern std::int32_t ChartMode;     // the run draws its data as strip charts

// ---- Type-code groups of the catalogue ---------------------------------------
// The groups themselves are in shared/hardware.h.
std::int32_t TypeCodeOf(int row);
// Families with preparation, reset, start, stop and read operations.
bool HasAcquisitionOps(std::int32_t code);

// ---- Run state -------------------------------------------------------------
// Writers and readers: "thread" is the acquisition thread, "UI" the
// user-interface thread.
extern std::atomic<std::int32_t> write_mode;     // UI at preparation, then thread; UI reads
extern std::atomic<std::int32_t> PauseMode;      // thread; UI reads
extern std::atomic<std::int32_t> StripTextEvent; // thread sets, the chart reader clears
extern std::atomic<double> StripTextLastX;
extern std::atomic<std::int32_t> AddSegmentFlag; // UI sets last, thread clears
extern std::atomic<std::int32_t> AddSegmentTime;
extern double Seconds, OldSeconds; // UI: clock of the status line
// The row whose device stopped delivering (a lost crate server or module),
// -1 none: InputPrepare clears it, the thread sets it and StopEvent, the
// recording procedure reads it after the input.
extern std::atomic<std::int32_t> LostDeviceRow;
// Set with LostDeviceRow when that device's buffer overflowed rather than
// its link broke.
extern std::atomic<bool> LostDeviceOverflowed;
// Thread: the input has reached its end and the run waits for its plug-ins
// to work through what they still hold; UI reads (the status line says so,
// and Stop ends the wait).
extern std::atomic<bool> PluginFinishWait;
// The user's Stop while the run already stops: it ends the wait for the
// plug-ins that a Stop began. InputPrepare clears it.
extern std::atomic<bool> PluginWaitStopEvent;
// UI thread: the user's Stop, or a close of the program during the run. The
// first ends the input (the plug-ins then work through what they were
// handed), a further one ends that wait.
enum class StopAsker : int { User, Close };
void AskRunToStop(StopAsker asker = StopAsker::User);
// Whether the first ask that ended the input of the last run was a close of
// the program (a Stop pressed before it is what ended it). UI thread.
bool StopAskedByClose();
// Clears StopEvent and who asked for it, as a run or read begins.
void ClearStopRequest();
// The block buffer the acquisition thread hands on (DataAdcTempPointer).
extern double* data_ptr;
extern std::atomic<std::uint64_t> WritedAllPoints;  // thread; UI reads
extern std::uint64_t ExpectedAllPoints;             // CalculateExpectedPoints

// The worker thread of a run or a one-shot read; joined by StopInput and
// every failure after its creation, and by U70GetAdcKadrsStop within the
// call limit (a read's thread may be left to a read that does not answer).
extern os::Thread hThread;
extern os::ThreadId Tid;

// Per-row run counters (index: device row).
template <class T>
using RowArray = std::array<T, MaxDevices>;
extern RowArray<std::atomic<std::int64_t>> BigIndexArray;       // memory record write position
extern RowArray<std::atomic<std::int64_t>> PointsInputedArray;  // samples taken in
extern RowArray<std::atomic<std::int64_t>> PointsBeforeBlockArray;
extern RowArray<std::atomic<std::int64_t>> n_pointsArray;
extern RowArray<std::atomic<std::int64_t>> current_segment_lengthArray; // samples
// Samples of each row's last written run (nch x frames), set after the run.
extern RowArray<std::int64_t> RealSamplesQuantityArray;
extern RowArray<std::atomic<std::uint64_t>> ZapuskPeriodSavedArray;
extern RowArray<std::int64_t> ZapuskPeriodBlockSizeArray;      // samples of one period
// Preview ring: the row's sample buffer as a ring of PreLookSizeArray samples.
extern RowArray<std::int64_t> PreLookSizeArray;
extern RowArray<std::atomic<std::int64_t>> PreLookIndexArray;
extern RowArray<std::atomic<std::int64_t>> PreLookNextSampleArray;
// Display ring: the thread writes at DataRealTimeIndexArray, the chart
// reader reads at RealTimeIndexArray; equal indexes mean empty. The thread
// sets the overflow flag, the reader clears it once it has drawn the ring.
extern RowArray<std::atomic<std::int64_t>> DataRealTimeIndexArray;
extern RowArray<std::atomic<std::int64_t>> RealTimeIndexArray;
extern RowArray<std::atomic<std::int32_t>> RealTimeOveflowFlagArray;
// Set by the DEBUG_F control, cleared by the acquisition thread when a
// display ring overflows: shows whether drawing kept up since it was set.
extern std::atomic<std::int32_t> DebugTestVar1;
int DEBUG_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
extern RowArray<std::atomic<std::int32_t>> RealTimeSuspendFlagArray;
extern RowArray<std::atomic<std::int64_t>> RealTimeFirstIndexArray;
extern RowArray<std::atomic<std::uint8_t>> UpdateStripFirstFlag;

// The stored-sample count of a row while a run is under way: the
// acquisition thread adds to the row's samples_inputed, the user-interface
// thread reads it for the status line, the statistics table and the
// parameter files kept current during the run.
static_assert(offsetof(DeviceTreeStr, samples_inputed) % std::atomic_ref<std::uint64_t>::required_alignment == 0);
inline std::uint64_t SamplesInputed(const DeviceTreeStr& d)
{
    return std::atomic_ref(const_cast<std::uint64_t&>(d.samples_inputed)).load(std::memory_order_acquire);
}
inline void AddSamplesInputed(DeviceTreeStr& d, std::uint64_t samples)
{
    std::atomic_ref(d.samples_inputed).fetch_add(samples, std::memory_order_release);
}
// A copy of a row whose samples_inputed may be growing on the acquisition
// thread, and whose start flags (a synchronised module's) it may be setting:
// every other field copied as it is, those read atomically.
inline DeviceTreeStr SnapshotOfRow(const DeviceTreeStr& d)
{
    static_assert(std::is_trivially_copyable_v<DeviceTreeStr>);
    struct Field {
        std::size_t at, size;
    };
    std::array<Field, 3> written = {{{offsetof(DeviceTreeStr, samples_inputed), sizeof d.samples_inputed},
                                     {offsetof(DeviceTreeStr, start_found), sizeof d.start_found},
                                     {offsetof(DeviceTreeStr, first_block_taken), sizeof d.first_block_taken}}};
    std::sort(written.begin(), written.end(), [](const Field& a, const Field& b) { return a.at < b.at; });
    DeviceTreeStr copy;
    const auto* from = reinterpret_cast<const std::byte*>(&d);
    auto* to = reinterpret_cast<std::byte*>(&copy);
    std::size_t next = 0;
    for (const Field& field : written) {
        std::memcpy(to + next, from + next, field.at - next);
        next = field.at + field.size;
    }
    std::memcpy(to + next, from + next, sizeof d - next);
    const auto load = [](const std::int32_t& flag) {
        return std::atomic_ref(const_cast<std::int32_t&>(flag)).load(std::memory_order_acquire);
    };
    copy.samples_inputed = SamplesInputed(d);
    copy.start_found = load(d.start_found);
    copy.first_block_taken = load(d.first_block_taken);
    return copy;
}

// ---- Data files and run memory (adc_files.cpp) ----------------------------
inline constexpr int DatFilesOk = 0;
inline constexpr int DatFilesFailed = 1;
inline constexpr int DatFilesDeclined = 2;

// Creates the data file of every row of the run that writes one. A preview
// (WriteEnable 0) writes into "<path>.preview" beside the final name, so a
// recording of the same name stays untouched until PutDatFilesInPlace.
// `list_name` receives the run's list name. Returns DatFiles*.
int OpenDatFilesForWriting(int ask, const char* base_name, char* error_text, std::size_t error_size,
                           std::string& list_name);
// As OpenDatFilesForWriting, but a recording's files too are made beside
// their final names ("<path>.starting") until PutDatFilesInPlace: a run that
// never starts leaves an earlier record of the same name whole. A failed or
// declined open removes the files it made.
int OpenDatFilesBeforeStart(int ask, const char* base_name, char* error_text, std::size_t error_size,
                            std::string& list_name);
void CloseDatFiles();
// Deletes the files a run wrote: a preview's own files only; a recording's
// data files and their parameter files.
void DeleteDatFiles();
// Once a recording has started, or after a preview in which writing was
// switched on: the run's files replace the files of the final names (open
// handles go on writing into them). Returns 0, or 1 with the text.
int PutDatFilesInPlace(char* error_text, std::size_t error_size);
// The data file of an earlier recording that the running preview's files
// would replace when writing is switched on; empty when none.
std::string RecordingAPreviewWouldReplace();
// Path the row's data file is written under now (the preview name in a
// preview), empty when none.
std::string DatWritePath(int row);

void FreeDevicesMemory();
void FreeDevicesTempMemory();
std::uint64_t GetAllocatedMemorySize();
// Most samples the acquisition thread may take from the row in one pass.
std::int32_t CurrentMaxSize(int row);
std::int64_t DiffLongTimes(std::uint32_t low1, std::uint32_t high1, std::uint32_t low2, std::uint32_t high2);

// Writes `count` samples of the row's block to its data file (or memory
// record); returns the samples actually stored. A failed or short write
// cuts the file back to whole frames and sets EndOfDiskFlag and StopEvent.
std::uint32_t Lwrite(const void* samples, std::int32_t bytes_per_sample, std::uint32_t count, int file, int row);

// Writes `count` samples (frames of `nch`) to the data file; a failed or
// short write cuts the file back to the last whole frame, so the file and
// the counted samples agree, and sets EndOfDiskFlag and StopEvent. Returns
// the samples that are in the file.
std::uint32_t WriteBlockToFile(int file, const void* samples, std::int32_t bytes_per_sample, std::uint32_t count,
                               std::int32_t nch);
// The same for consecutive blocks of one file in one write (each a whole
// number of frames); returns the samples of all of them that are in the file.
std::uint64_t WriteBlocksToFile(int file, std::span<const std::span<const std::byte>> blocks,
                                std::int32_t bytes_per_sample, std::int32_t nch);

// ---- Segments opened by frames (adc_thread.cpp) -------------------------------
// A device that records in frames with gaps between them (the KMX40 in a
// frame start mode) opens a segment at each of its frames, on the
// acquisition thread. A frame after the first of a run opens a new segment,
// which starts now on every row; the device's is `frame_frames` long, the
// other rows go on counting theirs. The first frame continues the segment the
// recording opened, which the other rows have been filling since the start.
// With the segment table full the frame goes on in the last segment, whose
// length the acquisition keeps counting.
void OpenFrameSegment(int row, bool first_frame, std::int64_t frame_frames);

// ---- Writers of the data files (adc_writers.cpp) ----------------------------
// Samples of each row the acquisition thread has handed on to its data file
// or memory record (thread only). Those on the disk are the row's
// samples_inputed; the two differ by the blocks still being written.
extern RowArray<std::uint64_t> SamplesHandedArray;
// At the start of the acquisition thread: a recording to data files gets
// its writer threads (not a memory record nor writing periods, which store
// on the thread itself), and data_ptr points at the first of the buffers
// the thread receives blocks into while they run.
void StartDataFileWriters();
// Stores the first `count` samples of the row's block at data_ptr: hands
// the buffer that holds them to the writer of the row's file, or stores
// them at once when the run has no writers. The samples are counted as
// stored (samples_inputed, current_segment_lengthArray, WritedAllPoints)
// once they are in the file. Returns the samples handed on.
std::uint32_t StoreBlockOfRow(int row, std::int32_t bytes_per_sample, std::uint32_t count);
// Once the thread is done with a block whose buffer went to a writer:
// points data_ptr at a free buffer for the next one, waiting while the
// writers are behind. Nothing when the buffer stayed.
void TakeReceiveBuffer();
// Returns once every block handed over is written (and counted): before a
// segment is closed, so that its length is what the file holds.
void WaitForDataFileWriters();
// Writes what is still handed over and ends the writer threads; data_ptr
// points at the block buffer again.
void StopDataFileWriters();
// The buffer a read receives into (data_ptr), set aside while the read is
// one the thread was left to (adc_held_reads.cpp): no other block goes into
// it, and its memory is kept, however long the read takes to answer.
struct SetAsideBuffer {
    std::shared_ptr<void> keeps;
    std::byte* data = nullptr;
    int index = -1; // the writers' receive buffer it is; -1 the block buffer
    std::uint64_t reservation = 0;
};
// Sets aside the buffer data_ptr points at; the next read goes into another:
// one of the writers' that TakeReceiveBuffer takes, else `spare` (a block
// buffer of DataAdcTempBytesN bytes), which becomes the block buffer.
void SetAsideReadBuffer(SetAsideBuffer& aside, std::unique_ptr<std::byte[]>& spare);
// Puts a set-aside buffer back in use once nothing is read into it any more.
void PutBackSetAsideBuffer(SetAsideBuffer& aside);
// Samples of the row's current segment handed over so far: those in its file
// and those still being written. For a request made while the run goes on
// (a segment added), which is about what has arrived, not what is written.
std::int64_t CurrentSegmentSamples(int row);


// ---- Preparation and start (adc_prepare.cpp) -------------------------------
// Buffer sizes of one row in bytes (0: that buffer is not made).
struct RowBufferSizes {
    std::uint64_t preview = 0; // P
    std::uint64_t memory = 0;  // M
    std::uint64_t write = 0;   // W
    std::uint64_t sample_buffer = 0;
    std::uint64_t display_ring = 0; // 0: leave the ring unchanged
};
RowBufferSizes RowBufferSizesOf(int row, int write_enable, int ram_mode, int show_at_write);

// Fits every hardware device of the run to a rate it can run, then plans
// the run at those rates, so frames to record, data streams and buffer
// sizes follow the real periods. The recording calls it before it plans
// anything from the periods; InputPrepare calls it again.
// A device still in an earlier call, or one that does not answer its rate
// check within the limit, is named in `error_text` (1): the run must not
// start at a rate its device was never asked about. 0 when every device
// answered.
int FitRatesOfRun(char* error_text, std::size_t error_size);
// Fits one hardware device to the rate it will run at (as FitRatesOfRun
// does for each row of a run): 0, or 1 with the device named in
// `error_text` as FitRatesOfRun names it.
int FitRateOfRow(int row, char* error_text, std::size_t error_size);
// 0 prepared and the thread runs; 1 with the text in `error_text`.
int InputPrepare(char* error_text, std::size_t error_size, int first_run);
// 0 started and StartFlag set; 1 with the text (devices started by this
// call are stopped again and the thread is ended).
int InputStart(char* error_text, std::size_t error_size);

// ---- Acquisition thread (adc_thread.cpp) ----------------------------------
int InputThread(void* unused);
// Starts InputThread as hThread; false when the thread cannot be created.
bool StartInputThread();
// Ends a thread still waiting or running (StopEvent, join). UI thread.
void EndInputThread();
// True while EndInputThread asks the worker thread to end.
bool ThreadEndRequested();
// The row takes part in the run and writes a data file (a plug-in row only
// with channels of its own).
bool WritesDataFile(const DeviceTreeStr& d);
// Periodic saving: the time the current period has spent writing (a pause
// or a preview that writes nothing does not count), and the start of the
// next period, which leaves the time the thread was held between the two
// out. Acquisition thread only.
std::uint64_t PeriodWritingNs();
void StartNextPeriodClock();

// ---- Wait and stop (adc_wait.cpp) -----------------------------------------
int InputWaitForEnd(int run_number, int run_count);
int StopInput();
// The status line of the wait loop for the reference row (-1 none).
std::string InputStatusText(int reference_row, int run_number, int run_count);
int InputReferenceRow();

// ---- One-shot read (adc_service.cpp) ----------------------------------------
using ServiceCallbackFn = void (*)(std::int32_t count);
extern std::atomic<std::int32_t> ServiceFamilyCode;
extern std::atomic<ServiceCallbackFn> ServiceCallback;
extern std::atomic<std::int32_t> ServiceThreadRunning;

// U70GetAdcKadrs: the read was not started and the user has been told why
// (a device call that did not answer within DeviceCallLimitMs, a device
// still held by one), or it was stopped while it started, or asked for
// while a device call of another read or stop was waited for.
inline constexpr std::int32_t ServiceReadNotStarted = -1001;

// The device's preparation and start are made on a call thread and waited
// for at most DeviceCallLimitMs while the window answers; so is the stop,
// which ends the read's thread and stops its device (a thread still in its
// read then is left to it, the device held until the read answers and
// stopped then). A device that does not answer is told (AdcCalls'
// message_popup). A stop asked while one of these waits is under way
// (from the window meanwhile) ends the read that is starting, and starts
// no other wait.
std::int32_t BoardGetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row);
std::int32_t U70GetAdcKadrs(std::int32_t frames, double* buffer, ServiceCallbackFn callback, int row);
std::int32_t U70GetAdcKadrsStop(int row);
// Stops the read while its thread runs, or while it starts.
void StopIfNotStoppedServiceThread(int row);
// The read's thread (its argument: what it shares with its stop).
int ServiceThread(void* read);
// A one-shot read started and not yet stopped (its device may stream even
// after another stop request ended the thread).
bool ServiceReadActive();
// Stops the read in progress and the device it was started for; nothing
// when none. A run calls it first: the two must never overlap.
void StopServiceRead();

// ---- Expected sizes (adc_expected.cpp) -------------------------------------
int CalculateExpectedPoints();
// The samples one row is expected to store, given the free bytes of the
// data drive (used only by recordings that run until stopped).
std::uint64_t ExpectedSamplesOfRow(int row, double free_bytes);
