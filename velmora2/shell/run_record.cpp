// The recording procedure: every run of the chosen start mode, from the
// checks before the first run to the opening of the finished record.
#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/segments_table.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_short_write.h"
#include "engine/device_calls.h"
#include "shell/gps.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/graph.h"
#include "record_files/file.h"
#include "platform/os/files.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "platform/utility/paths.h"
#include "shared/file_samples_format.h"
#include "shared/file_new_vars.h"
#include "shared/file_error_text.h"
#include "velmora_uir.h"


namespace {

constexpr int ProgressSlider = MAINPANEL_PROGRESS;

// How often a running recording brings its parameter files up to date.
constexpr double ParUpdatePeriodSeconds = 2.0;

// The data file's directory, or the file alone, removed during the run.
MessageTable<2> DataDirGoneString = {
    "Директория данных %s удалена во время записи: ввод остановлен, записанное в неё потеряно.",
    "The data directory %s was removed during the recording: the input is stopped and what was written into it "
    "is lost."};
MessageTable<2> DataFileGoneString = {
    "Файл данных %s удалён во время записи: ввод остановлен, записанное в него потеряно.",
    "The data file %s was deleted during the recording: the input is stopped and what was written into it is "
    "lost."};

// What a recording, or one run of it, came to: the values GetAdcToFile
// returns, as the DatFiles* results of opening the data files have them.
enum RecordingResult : int {
    RecordingDone = DatFilesOk,
    RecordingFailed = DatFilesFailed,  // told with the error text, or without one
    RecordingDeclined = DatFilesDeclined // the user answered No: nothing to tell
};

// The files of one row in the recording.
struct RowFilesStr {
    // Its parameter file was written at the start of the run and is kept
    // current until the run's end.
    bool par_kept = false;
    // The frames that file names as last written whole.
    std::uint64_t par_frames = 0;
    // It could not be written at the end of the run: the row's files stay,
    // whatever the record's list names.
    bool par_unwritten = false;
    // The row took too few frames for a record in a run of the recording.
    bool left_out = false;
};

// State of one recording (user-interface thread only).
struct Recording {
    int run_count = 1;        // -1: until stopped
    int run_index = 0;
    bool files_per_run = false;
    int prepare = 1;          // InputPrepare's first-run argument
    bool one_file = false;    // a series into one set of files
    bool last_run = false;
    bool dir_existed = false;
    std::string series_dir;   // with its trailing separator
    std::string run_base;     // base path of the run's files
    std::string displayed;    // list name or single data file
    std::string run_list;     // run list written last
    std::string open_list;    // run list written as the run's files opened
    RecordingResult result = RecordingFailed; // no run at all is a failure without a text
    std::array<RowFilesStr, MaxDevices> rows{};
    double last_par_update_s = 0.0;
    // How the recording ended, its first cause.
    RunEndStr end;
    // A Stop was seen before the recording procedure ended the input itself:
    // the input of periodic saving, held between periods, is ended through
    // StopEvent too, which no one asked for.
    bool stop_asked = false;
};

// The recording under way, or the last one: the parameter files are kept
// current and the left-out rows told from it after GetAdcToFile returns.
Recording g_recording;

RowFilesStr& RowFiles(Recording& rec, int row) { return rec.rows[static_cast<std::size_t>(row)]; }

// A later cause follows from the first (a lost device stops the input,
// which a parameter file or a Stop then meets): it never replaces it.
void NoteRunEnd(Recording& rec, RunEndStr end)
{
    if (rec.end.cause == RunEndPlanReached) rec.end = std::move(end);
}

// The input ended by the recording procedure, a Stop asked before noted.
void StopRunInput(Recording& rec)
{
    if (StopEvent.load()) rec.stop_asked = true;
    StopInput();
}

template <class... Args>
void SetText(char* out, std::size_t size, const char* pattern, Args... args)
{
    if (size > 0) std::snprintf(out, size, pattern, args...);
}

template <class... Args>
std::string Formatted(const char* pattern, Args... args)
{
    char text[1024];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

bool FilesWritten(const Recording& rec) { return AdcSetting.ram_mode == 0 || rec.files_per_run; }

SegmentStr* Segment(int segment, int row)
{
    if (segment < 0 || segment >= MaxSegments) return nullptr;
    return SegmentsNew[segment][row].get();
}

SegmentStr* LastSegment(int row) { return Segment(SegmentsN.load() - 1, row); }

std::uint64_t SumOfSegments(int row)
{
    std::uint64_t frames = 0;
    for (int s = 0; s < SegmentsN.load(); ++s)
        if (const SegmentStr* seg = Segment(s, row)) frames += static_cast<std::uint64_t>(seg->seg_length);
    return frames;
}

std::string FormatStartText(std::int64_t seconds)
{
    const util::LocalDateTime t = util::ToLocalDateTime(seconds * 1'000'000'000);
    char text[128];
    std::snprintf(text, sizeof text, "  %02u-%02u-%04u %02u:%02u:%02u", unsigned(t.day), unsigned(t.month),
                  unsigned(t.year), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return text;
}

// The run's start: TimeS and the start of every running row's segment, as
// the end of the run states them again from the segment.
void TakeRunStartTime()
{
    const std::int64_t now = util::WallTimeSeconds();
    std::snprintf(TimeS, sizeof TimeS, "%s", FormatStartText(now).c_str());
    const auto t = static_cast<std::int32_t>(now);
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run)
            if (SegmentStr* seg = LastSegment(r)) seg->seg_start_time = t;
}

bool RowRecords(const DeviceTreeStr& d) { return d.in_run && !d.no_disk; }

// Run count and flags of the start mode; 1 with the text when refused.
int SetUpStartMode(Recording& rec, char* error_text, std::size_t size)
{
    rec.files_per_run = AdcSetting.ram_autosave != 0;
    switch (ZapuskMode) {
    case Scheduled:
        rec.run_count = std::min(std::max(ZapuskScheduleN, 0), MaxScheduledStarts);
        rec.files_per_run = true;
        break;
    case Series:
        rec.run_count = ZapuskSynchroTimeMode == 0 ? -1 : std::max(ZapuskSynchroN, 0);
        rec.one_file = WriteSerialSegmentsToOneFile != 0;
        rec.files_per_run = true;
        break;
    case Periodic: {
        if (AdcSetting.ram_mode) {
            SetText(error_text, size, "%s", Msg(Adc16String));
            return 1;
        }
        rec.run_count = ZapuskPeriodTimeMode == 0 ? -1 : std::max(ZapuskPeriodN, 0);
        rec.files_per_run = true;
        const auto period_us = static_cast<std::uint64_t>(60'000'000.0 * ZapuskPeriodMinutes);
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (!d.in_run) continue;
            std::uint64_t block = 0;
            if (d.nch > 0 && d.kadr_period > 0) {
                const std::uint64_t nch = static_cast<std::uint64_t>(d.nch);
                block = static_cast<std::uint64_t>(static_cast<double>(nch * period_us) / d.kadr_period);
                block -= block % nch;
            }
            ZapuskPeriodBlockSizeArray[r] = static_cast<std::int64_t>(block);
            ZapuskPeriodSavedArray[r] = 0;
        }
        ZapuskPeriodStopFlag = 0;
        ZapuskPeriodPauseFlag = 0;
        break;
    }
    default:
        rec.run_count = 1;
        break;
    }
    // A count of none (a damaged settings file can hold a negative one)
    // would end the recording before its first run without a reason.
    if (rec.run_count == 0) {
        const int count = ZapuskMode == Scheduled ? ZapuskScheduleN
                          : ZapuskMode == Series  ? ZapuskSynchroN
                                                  : ZapuskPeriodN;
        SetText(error_text, size, Msg(Adc31String), count);
        return 1;
    }
    return 0;
}

// The directory named after the record, beside the record's base path. The
// working directory of the program is never changed for it.
RecordingResult MakeSeriesDirectory(Recording& rec, char* file_path, char* error_text, std::size_t size)
{
    const util::PathParts parts = util::SplitPath(file_path);
    rec.series_dir = parts.directory.string();
    if (!rec.series_dir.empty() && rec.series_dir.back() != '/') rec.series_dir += '/';
    if (ZapuskMode == SingleRun || !ZapuskDirCreateOn) return RecordingDone;

    if (!util::IsDirectory(parts.directory)) {
        SetText(error_text, size, "%s", Msg(Adc18String));
        return RecordingFailed;
    }
    const std::string& name = parts.file_name;
    const std::filesystem::path dir = parts.directory / name;
    if (util::IsDirectory(dir)) {
        if (AdcSetting.ask_overwrite) {
            char question[2048];
            std::snprintf(question, sizeof question, Msg(Adc19String), name.c_str());
            if (ConfirmPopup(Msg(Adc2String), question) != 1) return RecordingDeclined;
        }
        rec.dir_existed = true;
    } else if (util::MakeDirectory(dir) != 0) {
        SetText(error_text, size, Msg(Adc20String), name.c_str());
        return RecordingFailed;
    }
    rec.series_dir = dir.string() + "/";
    const std::string path = ZapuskDirSimpleFile ? rec.series_dir : util::MakePathname(dir, name).string();
    std::snprintf(file_path, 1024, "%s", path.c_str());
    return RecordingDone;
}

// Base path of a run of a start mode: the series directory, the record
// name and the run suffix.
void NameRun(const Recording& rec, char* file_path)
{
    char name[256] = {};
    if (RunCalls.make_file_name) RunCalls.make_file_name(name, sizeof name);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%04u", static_cast<unsigned>(rec.one_file ? 1 : rec.run_index + 1));
    const std::string path = util::MakePathname(rec.series_dir, name).string() + suffix;
    std::snprintf(file_path, 1024, "%s", path.c_str());
}

// InputPrepare, the wait of the start mode and InputStart.
int PrepareAndStart(Recording& rec, char* error_text, std::size_t size)
{
    if (ZapuskMode == Periodic && rec.run_index > 0) {
        // The held acquisition thread writes the next period into the new files.
        ZapuskPeriodPauseFlag = 0;
        return 0;
    }
    int result = InputPrepare(error_text, size, rec.prepare);
    if (result != 0) return result;
    if (ZapuskMode == Scheduled) {
        result = WaitSheduleBeforeInput(rec.run_index, rec.run_count);
        TakeRunStartTime();
        if (WindowSetting.show_at_write && AdcCalls.chart_thread)
            AdcCalls.chart_thread(1);
    } else if (ZapuskMode == Series && rec.run_index > 0 && ZapuskSynchroDelay != 0) {
        result = WaitDelayBeforeInput(ZapuskSynchroDelay, rec.run_index);
    }
    if (result != 0) {
        // Stopped while waiting: the prepared thread sees StopEvent and ends.
        EndInputThread();
        return 1;
    }
    result = InputStart(error_text, size);
    if (result == 0 && GlobalHardwareSeriesEnabled.load()) GlobalHardwareInitDisable = 1;
    return result;
}

// A memory record goes to its data file after the run; false on a short write.
bool WriteMemoryRecords()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!RowRecords(d)) continue;
        DeviceMemoryStr& m = Memory[r];
        const std::uint64_t bytes = static_cast<std::uint64_t>(d.point_bytes) * static_cast<std::uint64_t>(d.nch) *
                                    d.kadrs_inputed;
        const std::uint64_t have = std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(m.sample_buffer_size));
        const os::IoResult written =
            have > 0 && m.sample_buffer ? os::Write(m.dat_file, {m.sample_buffer.get(), have}) : os::IoResult{};
        if (written.bytes < bytes) {
            // Reported once, with a data-file write of the run that fell short.
            NoteShortWrite(m.dat_file);
            return false;
        }
    }
    return true;
}

// The run's data of the row, in memory, are the record now.
void KeepRecordInMemory(DeviceTreeStr& d)
{
    DiskOn = 0;
    DataOn = 1;
    d.data_present = 1;
}

// After a preview the preview ring of each row becomes the record, in time order.
void KeepPreviewRings()
{
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (!RowRecords(d) || d.nch <= 0) continue;
        const std::int64_t next = PreLookNextSampleArray[r].load();
        if (next <= 10) continue;
        PointBytes = static_cast<std::int8_t>(d.point_bytes);
        const std::int64_t size = PreLookSizeArray[r];
        const std::uint64_t nch = static_cast<std::uint64_t>(d.nch);
        if (next > size && size > 0) {
            auto shift = static_cast<std::int32_t>(
                (nch * ((static_cast<std::uint64_t>(next - size)) / nch)) % static_cast<std::uint64_t>(size));
            if (shift < PreLookIndexArray[r].load()) shift += d.nch;
            if (shift >= size) shift -= static_cast<std::int32_t>(size);
            if (Lshift(Memory[r].sample_buffer.get(), static_cast<std::int32_t>(size), shift) == 0)
                d.kadrs_inputed = static_cast<std::uint64_t>(size) / nch - 1;
            const std::int64_t now = util::WallTimeSeconds();
            const double duration = static_cast<double>(d.kadrs_inputed) * d.kadr_period / 1'000'000.0;
            const std::int64_t start =
                static_cast<double>(now) > duration + 0.5 ? static_cast<std::int64_t>(now - duration - 0.5) : 0;
            if (SegmentStr* seg = Segment(0, r)) seg->seg_start_time = static_cast<std::int32_t>(start);
            std::snprintf(TimeS, sizeof TimeS, "%s", FormatStartText(start).c_str());
        } else {
            d.kadrs_inputed = static_cast<std::uint64_t>(next) / nch;
        }
        if (SegmentStr* seg = Segment(0, r)) seg->seg_length = static_cast<std::int64_t>(d.kadrs_inputed);
        KeepRecordInMemory(d);
    }
}

std::string ParPathOf(const char* dat_path) { return util::ReplaceExtension(dat_path, ".par").string(); }

double WallSeconds() { return static_cast<double>(util::WallTimeNs()) / 1e9; }

// Frames of the row that are in its data file now.
std::uint64_t FramesOnDisk(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const auto nch = static_cast<std::uint64_t>(d.nch);
    if (nch == 0) return 0;
    if (ZapuskMode == Periodic) return ZapuskPeriodSavedArray[row].load() / nch;
    return SamplesInputed(d) / nch;
}

// Writes the parameter file of the row as the record stands now: the last
// segment and the frame count as far as the data file has them. The row
// and its segment are left as they were. A data file just created holds
// nothing yet, while the run counters still tell of the previous run or
// period, so for it the file states no frames.
int RewriteCurrentParFile(Recording& rec, int row, bool new_data_file = false)
{
    DeviceTreeStr& d = DevicesTree[row];
    std::vector<std::byte> image;
    std::uint64_t named_frames = 0;
    {
        // The acquisition thread closes and opens segments while this runs.
        const std::scoped_lock hold(SegmentsMutex);
        SegmentStr* seg = LastSegment(row);
        const std::uint64_t kept_frames = d.kadrs_inputed;
        const std::int64_t kept_length = seg ? seg->seg_length : 0;
        if (seg) {
            seg->seg_length = new_data_file            ? 0
                              : ZapuskMode == Periodic ? static_cast<std::int64_t>(FramesOnDisk(row))
                                                       : current_segment_lengthArray[row].load() / std::max(d.nch, 1);
        }
        d.kadrs_inputed = new_data_file ? 0 : ZapuskMode == Periodic ? FramesOnDisk(row) : SumOfSegments(row);
        std::snprintf(d.start_time, sizeof d.start_time, "%.25s", TimeS);
        CopyGraphSettingToDevicesTree(row);
        image = MakeParFileImage(row);
        named_frames = d.kadrs_inputed;
        d.kadrs_inputed = kept_frames;
        if (seg) seg->seg_length = kept_length;
    }
    const int rc = RewriteParImageInPlace(ParPathOf(Memory[row].dat_path).c_str(), image);
    if (rc == 0) RowFiles(rec, row).par_frames = named_frames;
    return rc;
}

// No parameter file is kept current once the recording ends, or while a
// run's files are being reserved.
void ForgetKeptParFiles(Recording& rec)
{
    for (RowFilesStr& files : rec.rows) files.par_kept = false;
}

// A recording to files writes every parameter file as soon as its data file
// exists: a crash leaves a record that reopens, and a disk that fills up
// cannot take the room the parameter file needs at the end. 1 with the
// text when one cannot be written.
int ReserveParFiles(Recording& rec, char* error_text, std::size_t size)
{
    ForgetKeptParFiles(rec);
    if (AdcSetting.ram_mode || WriteEnable.load() == 0) return 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!RowRecords(d) || d.nch <= 0 || Memory[r].dat_path[0] == '\0') continue;
        if (RewriteCurrentParFile(rec, r, true) != 0) {
            SetText(error_text, size, Msg(Adc3String), ParPathOf(Memory[r].dat_path).c_str());
            ForgetKeptParFiles(rec);
            return 1;
        }
        RowFiles(rec, r).par_kept = true;
    }
    rec.last_par_update_s = WallSeconds();
    return 0;
}

// Whole frames the closed data file of `row` holds, or nothing when that
// cannot be told.
std::optional<std::uint64_t> FramesInDataFile(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t frame_bytes =
        static_cast<std::uint64_t>(std::max(d.nch, 0)) * static_cast<std::uint64_t>(SampleSizeOf(d.data_format));
    if (frame_bytes == 0 || Memory[row].dat_path[0] == '\0') return std::nullopt;
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(Memory[row].dat_path, error);
    if (error) return std::nullopt;
    return bytes / frame_bytes;
}

// A module that opens a segment per frame counts the frame before its
// words arrive; when the link gives out in the middle of one, the segments
// name frames the data file never got. They are cut back to what it holds,
// so the parameter file never names more than its data file.
void HoldRowToItsDataFile(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const std::optional<std::uint64_t> on_disk = FramesInDataFile(row);
    if (!on_disk || d.kadrs_inputed <= *on_disk) return;
    std::uint64_t left = *on_disk;
    for (int s = 0; s < SegmentsN.load(); ++s) {
        SegmentStr* seg = Segment(s, row);
        if (seg == nullptr) continue;
        const std::uint64_t length = std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(seg->seg_length, 0)), left);
        seg->seg_length = static_cast<std::int64_t>(length);
        left -= length;
    }
    d.kadrs_inputed = SumOfSegments(row);
}

// The parameter file of a row at the end of the run. One that cannot be
// written has been told and keeps the whole image it had: the row stays in
// the record as that names it, or, naming no frames, keeps its files out of
// the record's list without losing them. The errno value, 0 when written.
int WriteFinalParFile(Recording& rec, int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const std::string par = ParPathOf(Memory[row].dat_path);
    const int failed = RunCalls.write_par_file ? RunCalls.write_par_file(par.c_str(), row) : 0;
    RowFilesStr& files = RowFiles(rec, row);
    d.written = failed == 0 || (files.par_kept && files.par_frames > 0) ? 1 : 0;
    files.par_unwritten = failed != 0;
    return failed;
}

// What the accounting of a run's rows found.
struct RunAccount {
    bool recorded = false; // a row took enough frames for a record
    int par_error = 0;     // errno of the first parameter file not written, 0 when all were
    int par_row = -1;      // its row
};

// Segment accounting and parameter files of one run.
RunAccount AccountRows(Recording& rec)
{
    RunAccount account;
    bool segment_dropped = false;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        d.written = 0;
        // A row without channels has no frames to account for.
        if (!RowRecords(d) || d.nch == 0) continue;
        if (!(d.kadrs_inputed > MinRecordedFrames || (rec.one_file && SegmentsN.load() >= 2))) {
            if (WriteEnable.load()) RowFiles(rec, r).left_out = true;
            continue;
        }
        account.recorded = true;
        if (rec.one_file) {
            if (d.kadrs_inputed == 0) {
                if (!segment_dropped && SegmentsN.load() > 0) SegmentsN = SegmentsN.load() - 1;
                segment_dropped = true;
            } else if (SegmentStr* seg = LastSegment(r)) {
                seg->seg_length = static_cast<std::int64_t>(d.kadrs_inputed);
            }
            d.kadrs_inputed = SumOfSegments(r);
            if (!rec.last_run) continue;
        } else {
            SegmentStr* seg = LastSegment(r);
            if (ZapuskMode == Periodic) {
                if (seg) seg->seg_length = static_cast<std::int64_t>(d.kadrs_inputed);
            } else if (current_segment_lengthArray[r].load() != 0 && seg) {
                seg->seg_length = current_segment_lengthArray[r].load() / d.nch;
            }
            d.kadrs_inputed = SumOfSegments(r);
        }
        if (FilesWritten(rec) && WriteEnable.load() && !AdcSetting.ram_mode) HoldRowToItsDataFile(r);
        std::snprintf(d.start_time, sizeof d.start_time, "%.25s", TimeS);
        if (DeviceTreeVarsCalls.convert_time_string_to_seconds)
            SecondsOffset = DeviceTreeVarsCalls.convert_time_string_to_seconds(d.start_time);
        RealSamplesQuantityArray[r] = static_cast<std::int64_t>(d.nch) * static_cast<std::int64_t>(d.kadrs_inputed);
        if (FilesWritten(rec) && WriteEnable.load()) {
            const int failed = WriteFinalParFile(rec, r);
            if (account.par_error == 0 && failed != 0) {
                account.par_error = failed;
                account.par_row = r;
            }
        } else if (AdcSetting.ram_mode && WriteEnable.load()) {
            KeepRecordInMemory(d);
        }
    }
    return account;
}

// A row that took too little for a record keeps no files: the parameter
// file written at the start of the run goes, and its data file with it, as
// no list names it.
void DropUnwrittenFiles(Recording& rec)
{
    if (rec.one_file && !rec.last_run) return;
    const bool files_written = FilesWritten(rec) && WriteEnable.load();
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        RowFilesStr& files = RowFiles(rec, r);
        if (std::exchange(files.par_unwritten, false)) {
            files.par_kept = false;
            continue;
        }
        if (files.par_kept && !d.written) os::DeleteFile(ParPathOf(Memory[r].dat_path));
        files.par_kept = false;
        if (files_written && RowRecords(d) && d.nch != 0 && !d.written && Memory[r].dat_path[0] != '\0')
            os::DeleteFile(Memory[r].dat_path);
    }
}

template <class Pred>
bool AnyRow(Pred named)
{
    for (int r = 0; r < DevicesN; ++r)
        if (named(r)) return true;
    return false;
}

// The run list naming the parameter files of the rows `named` picks; 1
// with the text when it cannot be written.
template <class Pred>
int WriteRunListOf(const Recording& rec, Pred named, char* error_text, std::size_t size)
{
    std::vector<std::string> par_paths;
    for (int r = 0; r < DevicesN; ++r)
        if (named(r)) par_paths.push_back(ParPathOf(Memory[r].dat_path));
    const std::string path = rec.run_base + ".gfl";
    if (WriteGflFile(path.c_str(), par_paths) != 0) {
        SetText(error_text, size, Msg(Adc3String), path.c_str());
        return 1;
    }
    return 0;
}

// The run list as the run's files open, naming every parameter file written
// at the start: killed at any moment, the recording reopens whole with what
// reached the disk. 1 with the text when it cannot be written.
int WriteOpeningRunList(Recording& rec, char* error_text, std::size_t size)
{
    const auto reserved = [&rec](int r) { return RowFiles(rec, r).par_kept; };
    if (!AnyRow(reserved)) return 0;
    if (WriteRunListOf(rec, reserved, error_text, size) != 0) return 1;
    rec.open_list = rec.run_base + ".gfl";
    return 0;
}

// The list written as the files opened goes with the run's files.
void DeleteOpeningRunList(Recording& rec)
{
    if (!rec.open_list.empty()) os::DeleteFile(rec.open_list);
    rec.open_list.clear();
}

// The run list of the run's written rows, over the one written as the files
// opened; 1 with the text when it cannot be written.
int WriteRunList(Recording& rec, char* error_text, std::size_t size)
{
    rec.run_list.clear();
    const auto written = [](int r) { return DevicesTree[r].written != 0; };
    if (!AnyRow(written)) {
        // No row took enough for a record: there is nothing to list.
        DeleteOpeningRunList(rec);
        return 0;
    }
    if (WriteRunListOf(rec, written, error_text, size) != 0) return 1;
    rec.run_list = rec.run_base + ".gfl";
    rec.open_list.clear();
    return 0;
}

int InitialiseRecording(char* error_text, std::size_t size)
{
    CloseDatFiles();
    FreeDevicesMemory();
    if (RunCalls.show_file_name_in_panel) RunCalls.show_file_name_in_panel("");
    GlobalHardwareInitDisable = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run) DevicesTree[r].gps_start.rmc_count = 0;
    if (RunCalls.test_for_hardware_series) RunCalls.test_for_hardware_series();
    // The size check and the periods of periodic saving are planned from the
    // frame periods: a device found at first start has none until its rate
    // is fitted.
    return FitRatesOfRun(error_text, size);
}

int CheckRecordFits(char* error_text, std::size_t size)
{
    if (!DeviceTreeVarsCalls.test_and_correct_time) {
        KeepRecordLengthInStep();
        return 0;
    }
    const double length_ms = AdcSetting.input_time_ms;
    const double period_minutes = ZapuskPeriodMinutes;
    switch (DeviceTreeVarsCalls.test_and_correct_time(TimeCheckOfRecording)) {
    case TimeDeclined:
        SetText(error_text, size, "%s", Msg(Adc15String));
        return 1;
    case TimeNoDisk:
        SetText(error_text, size, Msg(Adc24String), AdcSetting.data_dir);
        return 1;
    case TimeNoRoom:
        SetText(error_text, size, "%s", Msg(Adc26String));
        return 1;
    default:
        // A recording the user agreed to shorten records the shorter length.
        if (AdcSetting.input_time_ms != length_ms || ZapuskPeriodMinutes != period_minutes) PlanRunAtFittedRates();
        return 0;
    }
}

// Every row that records plans at least one frame (one a period in
// periodic saving): a plan of none would end the run, or each period, after
// its first block. 1 with the text naming the row.
int CheckPlansHoldFrames(char* error_text, std::size_t size)
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // A plug-in row's plan follows its source; a KMX40 taking frames
        // records for the run's time.
        if (!RowRecords(d) || d.nch <= 0 || d.is_plugin || RowRecordsForRunLength(r)) continue;
        const auto nch = static_cast<std::uint64_t>(d.nch);
        const std::uint64_t frames = ZapuskMode == Periodic
                                         ? static_cast<std::uint64_t>(ZapuskPeriodBlockSizeArray[r]) / nch
                                         : d.kadrs_to_input;
        if (frames > 0) continue;
        SetText(error_text, size, Msg(ZapuskMode == Periodic ? Adc27String : Adc28String), CatalogueOf(d).full_name,
                RowText(d.serial).c_str());
        return 1;
    }
    return 0;
}

// The lock of the record at `file_path` (its base path): one copy of the
// program at a time writes the files of a record. The lock file sits
// beside the record's files, hidden, and goes when the lock is released.
int LockRecord(const char* file_path, os::ExclusiveLock& lock)
{
    const util::PathParts parts = util::SplitPath(file_path);
    return os::TryLockExclusive(parts.directory / ("." + parts.file_name + ".lock"), lock);
}

bool EveryRunningRowWritesNothing()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.in_run && !d.no_disk && !(d.is_plugin && d.nch == 0)) return false;
    }
    return true;
}

// Data files of the run.
RecordingResult OpenRunFiles(Recording& rec, char* file_path, char* error_text, std::size_t size)
{
    EraseSegments();
    AddOneSegment();
    rec.run_base = file_path;
    const int ask = AdcSetting.ask_overwrite && !rec.dir_existed ? 1 : 0;
    const int opened = OpenDatFilesBeforeStart(ask, file_path, error_text, size, rec.displayed);
    if (opened == DatFilesOk && RunCalls.show_file_name_in_panel)
        RunCalls.show_file_name_in_panel(rec.displayed.c_str());
    return static_cast<RecordingResult>(opened);
}

bool GpsRecords() { return GpsSynchroOn && GpsValid; }

// The GPS instant of a run and its start record in every used row; false
// when the wait was stopped.
bool WaitForGpsInstant(const Recording& rec)
{
    if (!GpsRecords()) return true;
    // A later run of a schedule started only once keeps the record of the first wait.
    const bool skip = ZapuskScheduleOnlyFirst && rec.run_index > 0 && GpsSynchroType != 2;
    if (!skip && WaitSheduleGps(rec.run_index) != 0) return false;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].used) DevicesTree[r].gps_start = StartGpsRmc;
    return true;
}

// The stamp file of the run beside its data files; 1 with the text when it
// cannot be created.
int WriteGpsStamp(const Recording& rec, char* error_text, std::size_t size)
{
    if (!GpsSynchroOn || rec.run_base.empty()) return 0;
    CloseGpsFile();
    if (GpsOpenFile(rec.run_base.c_str()) != 0) {
        SetText(error_text, size, "%s", Msg(Adc21String));
        return 1;
    }
    // A stamp that cannot be written does not stop the recording: the data
    // matter more, and the end of the run reports the stamp file.
    GpsWriteFileHeader();
    GpsWriteDataToFile(StartGpsRmc, StartGpsGsv);
    OldGpsRmc = StartGpsRmc;
    return 0;
}

// Once the run has started, and not before: its files take the names of the
// record they replace (a run refused on the way leaves that record whole),
// with the parameter files and the run list that describe them from the
// first moment, and the stamp file of its start. 1 with the text when one
// of them cannot be written.
int BeginRunFiles(Recording& rec, bool new_files, char* error_text, std::size_t size)
{
    if (WriteGpsStamp(rec, error_text, size) != 0) return 1;
    // A preview keeps its own names until writing is switched on.
    if (!new_files || WriteEnable.load() == 0) return 0;
    if (PutDatFilesInPlace(error_text, size) != 0) return 1;
    if (ReserveParFiles(rec, error_text, size) != 0) return 1;
    return WriteOpeningRunList(rec, error_text, size);
}

// A run that ends before its input: the acquisition of periodic saving
// stops, and the run's files are closed.
void EndRunEarly(Recording& rec)
{
    if (ZapuskMode == Periodic && rec.run_index > 0) StopRunInput(rec);
    CloseDatFiles();
    CloseGpsFile();
    rec.run_list.clear();
}

void EndRecording(Recording& rec)
{
    ForgetKeptParFiles(rec);
    // A recording that ended early with its input still running (periodic
    // saving held between periods) stops its devices and its thread.
    if (hThread.joinable()) StopRunInput(rec);
    CloseGpsFile();
    // The data are whole; the run goes on being reported as it went, and
    // this says which stamp file cannot be trusted.
    if (const std::string problem = GpsFileProblem(); !problem.empty() && AdcCalls.message_popup)
        AdcCalls.message_popup(Msg(Adc5String), problem.c_str());
    CheckDeviceTreeVars();
    if (DataOn.load() && !DiskOn.load())
        FreeDevicesTempMemory();
    else
        FreeDevicesMemory();
    CheckSegments();
    if (AdcCalls.update_stat_table) {
        AdcCalls.update_stat_table(1);
        AdcCalls.update_stat_table(0);
    }
    // A data file gone takes the run's record with it: no list of it is
    // opened, though the files still there reopen from their own.
    if (!rec.run_list.empty() && rec.end.cause != RunEndDataFileGone && RunCalls.load_gfl_file)
        RunCalls.load_gfl_file(rec.run_list.c_str(), 2);
    else if (std::error_code error; !rec.displayed.empty() && !std::filesystem::exists(rec.displayed, error) &&
                                    !error && RunCalls.show_file_name_in_panel)
        // The title named the run's files while they were written; once
        // they are gone (removed under the run, or deleted as it failed) it
        // names none.
        RunCalls.show_file_name_in_panel("");
}

} // namespace

int CheckRecordingMayStart(const char* file_path, os::ExclusiveLock& lock, char* error_text, std::size_t size)
{
    if (size > 0) error_text[0] = '\0';
    if (file_path != nullptr && file_path[0] != '\0') {
        const char* dir = AdcSetting.data_dir;
        if (!util::IsDirectory(dir)) {
            SetText(error_text, size, Msg(Adc24String), dir);
            return 1;
        }
        // Asked first: a directory that takes no file must not lead to a
        // question about the length of the recording.
        if (os::ProbeNewFile(dir) != 0) {
            SetText(error_text, size, Msg(Adc29String), dir);
            return 1;
        }
        const int locked = LockRecord(file_path, lock);
        if (locked != 0) {
            SetText(error_text, size, Msg(locked == EWOULDBLOCK ? Adc30String : Adc29String),
                    locked == EWOULDBLOCK ? file_path : dir);
            return 1;
        }
    }
    // The size check plans from the frame periods the devices will take,
    // and from the data streams of every row the run writes, a plug-in
    // device's among them: the figure asked is the one the run records.
    if (FitRatesOfRun(error_text, size) != 0) {
        lock.Release();
        return 1;
    }
    PlanRunAtFittedRates();
    const int fits = CheckRecordFits(error_text, size);
    if (fits != 0) lock.Release();
    return fits;
}

namespace {

// A data file gone from its path takes what the run writes into it with it:
// nobody can open it again.
bool DataFileGone(int row)
{
    std::error_code error;
    return !std::filesystem::exists(Memory[row].dat_path, error) && !error;
}

// The first row of the run's files whose data file is gone, or -1.
int RowWhoseDataFileIsGone(Recording& rec)
{
    for (int r = 0; r < DevicesN; ++r)
        if (RowFiles(rec, r).par_kept && DataFileGone(r)) return r;
    return -1;
}

// What the acquisition thread has met so far: a lost device or a full
// disk. Learned before each look for a gone data file, so that the cause
// that came first stands.
void NoteHowTheInputEnded(Recording& rec)
{
    if (const int lost = LostDeviceRow.load(); lost >= 0)
        NoteRunEnd(rec, {LostDeviceOverflowed.load() ? RunEndRingOverflow : RunEndLostDevice, lost, 0, {}});
    if (EndOfDiskFlag.load()) NoteRunEnd(rec, {RunEndDiskFull, ShortWriteRow(), 0, ShortWritePath()});
}

// A data file of the run gone from its path, learned once, unless the
// thread met its fault first.
void NoteDataFileGone(Recording& rec)
{
    NoteHowTheInputEnded(rec);
    if (const int row = RowWhoseDataFileIsGone(rec); row >= 0)
        NoteRunEnd(rec, {RunEndDataFileGone, row, 0, Memory[row].dat_path});
}

// The run's failure when a data file went: its directory named when that
// went with it.
void TellDataFileGone(const RunEndStr& end, char* error_text, std::size_t size)
{
    const std::filesystem::path dat = end.path;
    std::error_code error;
    if (!std::filesystem::exists(dat.parent_path(), error) && !error)
        SetText(error_text, size, Msg(DataDirGoneString), dat.parent_path().c_str());
    else
        SetText(error_text, size, Msg(DataFileGoneString), dat.c_str());
}

} // namespace

void KeepParFilesCurrent()
{
    const double now = WallSeconds();
    Recording& rec = g_recording;
    if (now - rec.last_par_update_s < ParUpdatePeriodSeconds) return;
    rec.last_par_update_s = now;
    // Writing on would lose the rest of the run as well.
    if (rec.end.cause == RunEndPlanReached) NoteDataFileGone(rec);
    if (rec.end.cause == RunEndDataFileGone) {
        StopEvent = 1;
        return;
    }
    // A file that cannot be brought up to date keeps its last state; the
    // end of the run writes it again.
    for (int r = 0; r < DevicesN; ++r)
        if (RowFiles(rec, r).par_kept) RewriteCurrentParFile(rec, r);
}

std::string LeftOutDevices()
{
    std::string names;
    for (int r = 0; r < DevicesN; ++r) {
        if (!RowFiles(g_recording, r).left_out) continue;
        if (!names.empty()) names += ", ";
        names += std::string(CatalogueOf(DevicesTree[r]).full_name) + " (" + RowText(DevicesTree[r].serial) + ")";
    }
    return names;
}

namespace {

// The checks and the set-up before the first run; RecordingDone when the
// runs may begin.
RecordingResult BeginRecording(Recording& rec, RecordLengthCheck length, char* file_path, char* error_text,
                               std::size_t size)
{
    if (size > 0) error_text[0] = '\0';
    if (InitialiseRecording(error_text, size) != 0) return RecordingFailed;
    ForgetGpsFileProblem();
    // The user agreed at the Start to any shortening: the question is asked once.
    if (length != RecordLengthCheckedAtStart && CheckRecordFits(error_text, size) != 0) return RecordingFailed;

    EndOfDiskFlag = 0;
    EraseSegments();
    OldGpsRmc.rmc_count = 0;
    if (RunCalls.create_panel_segments) RunCalls.create_panel_segments(0);
    SetCtrlVal(panelHandle, ProgressSlider, 0.0);
    InputEmptyMode = EveryRunningRowWritesNothing() ? 1 : 0;
    if (SetUpStartMode(rec, error_text, size) != 0) return RecordingFailed;
    if (CheckPlansHoldFrames(error_text, size) != 0) return RecordingFailed;
    if (const RecordingResult made = MakeSeriesDirectory(rec, file_path, error_text, size); made != RecordingDone)
        return made;
    CalculateExpectedPoints();
    if (RunCalls.create_stat_table) RunCalls.create_stat_table(1);
    return RecordingDone;
}

// The run's segment, its GPS instant and its name; false when the wait for
// the GPS instant was stopped.
bool BeginRun(Recording& rec, char* file_path)
{
    if (RunCalls.empty_plugin_windows) RunCalls.empty_plugin_windows();
    AddOneSegment();
    rec.last_run = (rec.run_count != -1 && rec.run_index == rec.run_count - 1) || StopEvent.load();
    if (!WaitForGpsInstant(rec)) return false;

    if (ZapuskMode != SingleRun) {
        NameRun(rec, file_path);
        if (rec.run_index > 0 && ((ZapuskMode == Series && ZapuskSynchroOnlyFirst) ||
                                  (ZapuskMode == Scheduled && ZapuskScheduleOnlyFirst) || ZapuskMode == Periodic))
            rec.prepare = 0;
    }
    for (int r = 0; r < DevicesN; ++r) DevicesTree[r].kadrs_inputed = 0;
    return true;
}

// The run's input from its start to its end, its files begun once the
// devices run; RecordingDone, or RecordingFailed with the text.
RecordingResult RunInput(Recording& rec, bool new_files, char* error_text, std::size_t size)
{
    // Before the parameter files are first written: a record the program
    // never finishes states its start, the same in every file.
    TakeRunStartTime();
    if (!GlobalHardwareInitDisable.load() && AdcCalls.update_stat_table) AdcCalls.update_stat_table(1);

    if (PrepareAndStart(rec, error_text, size) != 0) return RecordingFailed;
    if (BeginRunFiles(rec, new_files, error_text, size) != 0) {
        // The devices run, but their record cannot be kept: the run
        // fails and its files go.
        StopRunInput(rec);
        return RecordingFailed;
    }
    if (rec.run_index == rec.run_count - 1 || StopEvent.load()) GlobalHardwareInitDisable = 0;
    const int waited = InputWaitForEnd(rec.run_index, rec.run_count);
    const bool keep_running = ZapuskMode == Periodic && waited == 0 && !rec.last_run && !StopEvent.load();
    if (!keep_running) StopRunInput(rec);
    if (ZapuskMode == Periodic)
        for (int r = 0; r < DevicesN; ++r) {
            DeviceTreeStr& d = DevicesTree[r];
            if (RowRecords(d) && d.nch > 0)
                d.kadrs_inputed = ZapuskPeriodSavedArray[r].load() / static_cast<std::uint64_t>(d.nch);
        }
    return waited == 0 ? RecordingDone : RecordingFailed;
}

// The run's files closed and a preview's rings kept, after an input that
// came to `input`; RecordingFailed when a preview's files could not become
// the record's.
RecordingResult CloseRun(Recording& rec, RecordingResult input, char* error_text, std::size_t size)
{
    for (int r = 0; r < DevicesN; ++r)
        if (RowRecords(DevicesTree[r])) {
            if (const SegmentStr* seg = Segment(0, r))
                std::snprintf(TimeS, sizeof TimeS, "%s", FormatStartText(seg->seg_start_time).c_str());
            break;
        }
    if (StopEvent.load()) rec.last_run = true;
    if (PauseMode.load() && StopEvent.load() && SegmentsN.load() > 1) SegmentsN = SegmentsN.load() - 1;

    if (AdcSetting.ram_mode && rec.files_per_run) WriteMemoryRecords();
    if (FilesWritten(rec) && (!rec.one_file || rec.last_run)) {
        CloseDatFiles();
        CloseGpsFile();
    }

    if (WriteEnable.load() == 0) {
        if (!rec.displayed.empty()) DeleteDatFiles();
        KeepPreviewRings();
    } else if (LookMode && !rec.displayed.empty() && input == RecordingDone) {
        // Writing was switched on during the preview: its files become the record's.
        if (PutDatFilesInPlace(error_text, size) != 0) return RecordingFailed;
    }
    return input;
}

// A data file gone from its path ends the recording: the data files still
// there keep their record, each reopening from its parameter file. True
// when one went, with the text.
bool EndOnGoneDataFile(Recording& rec, char* error_text, std::size_t size)
{
    if (WriteEnable.load() != 0) NoteDataFileGone(rec);
    if (rec.end.cause != RunEndDataFileGone) return false;
    TellDataFileGone(rec.end, error_text, size);
    for (int r = 0; r < DevicesN; ++r)
        if (RowFiles(rec, r).par_kept && !DataFileGone(r)) RewriteCurrentParFile(rec, r);
    return true;
}

// A Stop is the cause only when no fault came with it: every fault stops
// the input through StopEvent as well. Outside periodic saving the
// procedure never raises StopEvent itself, so the flag still tells.
void NoteStopAsked(Recording& rec)
{
    if (ZapuskMode != Periodic && StopEvent.load()) rec.stop_asked = true;
    if (rec.stop_asked) NoteRunEnd(rec, {StopAskedByClose() ? RunEndProgramClosing : RunEndStopped, -1, 0, {}});
}

// A failed run keeps nothing, except in a series into one file, whose
// earlier runs stand.
bool RunKeepsNothing(const Recording& rec)
{
    if (rec.result == RecordingDone) return false;
    return !rec.one_file || rec.result != RecordingFailed || SegmentsN.load() <= 1;
}

void DropFailedRun(Recording& rec)
{
    if (!AdcSetting.ram_mode) {
        DeleteDatFiles();
        DeleteOpeningRunList(rec);
    }
    rec.run_list.clear();
}

// A full disk, told with the data file that could not be written.
void TellDiskFull(const RunEndStr& end)
{
    if (AdcCalls.message_popup) AdcCalls.message_popup(Msg(Adc5String), EndOfDiskText(end.path).c_str());
}

// A parameter file that could not be written has been told by its writer,
// a full disk as such; the record still lists what its parameter files
// name, and the run failed.
void NoteParFileNotWritten(Recording& rec, const RunAccount& account)
{
    if (account.par_error == 0) return;
    rec.result = RecordingFailed;
    NoteRunEnd(rec, {RunEndParFileNotWritten, account.par_row, account.par_error,
                     ParPathOf(Memory[account.par_row].dat_path)});
}

// What a device that lost part of its record lost: its link or samples
// unread, and, its end taken with every other device's, how much shorter
// its record is; or which call of its end failed.
std::string LostDeviceLine(int row, DeviceLoss loss)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const char* const name = CatalogueOf(d).full_name;
    const std::string serial = RowText(d.serial);
    const auto limit_s = static_cast<unsigned>(DeviceCallLimitMs / 1000);
    std::string line;
    switch (loss) {
    case DeviceLoss::StopRefused:
        return Formatted(Msg(Adc35String), name, serial.c_str(), RefusedEndCode(row));
    case DeviceLoss::StartUnanswered:
        return Formatted(Msg(Adc36String), name, serial.c_str(), limit_s);
    case DeviceLoss::EndUnanswered: {
        // Its end ended its input and only the stop after it is missing:
        // nothing is lost (a board's stop, too, only halts its writing into
        // a ring read up to its end). Otherwise a board's end is the
        // question where it writes, a module's its stop.
        const char* const(&text)[2] = DeviceEndAnsweredWhole(row)              ? Adc41String
                                      : IsBoardFamilyCode(TypeCodeOf(row)) ? Adc38String
                                                                           : Adc37String;
        line = Formatted(Msg(text), name, serial.c_str(), limit_s);
        break;
    }
    case DeviceLoss::ReadUnanswered:
        line = Formatted(Msg(Adc39String), name, serial.c_str(), limit_s);
        break;
    default:
        line = Formatted(Msg(loss == DeviceLoss::Overflow ? Adc32String : Adc25String), name, serial.c_str());
        break;
    }
    if (const RecordShortfall shorter = RecordShortfallOf(row); shorter.seconds > 0.0) {
        line += ' ';
        line += Formatted(Msg(shorter.against_the_others ? Adc33String : Adc34String), shorter.seconds);
    }
    return line;
}

// The device that ended the run first, then every other that lost part of
// its record with it (the modules behind one lost crate server).
std::string LostDevicesText(int cause_row)
{
    std::string text = LostDeviceLine(cause_row, DeviceLossOfRun(cause_row));
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceLoss loss = DeviceLossOfRun(r);
        if (r == cause_row || loss == DeviceLoss::None) continue;
        text += '\n';
        text += LostDeviceLine(r, loss);
    }
    return text;
}

// The run's record stands and is opened; a fault that ended the run is told
// (a full disk once) and fails it. False when the recording ends with it.
bool EndOnFault(Recording& rec, bool disk_told, char* error_text, std::size_t size)
{
    const RunEndStr& end = rec.end;
    switch (end.cause) {
    case RunEndLostDevice:
    case RunEndRingOverflow:
        SetText(error_text, size, "%s", LostDevicesText(end.row).c_str());
        break;
    case RunEndDiskFull:
        if (!disk_told) TellDiskFull(end);
        break;
    case RunEndParFileNotWritten:
        break;
    default:
        return true;
    }
    rec.result = RecordingFailed;
    return false;
}

// The record of a run that kept something: its rows accounted, their
// parameter files and the run list written, the rows that took too little
// dropped; then what ended the run early. False when the recording ends
// with this run, rec.result saying how.
bool KeepRunRecord(Recording& rec, char* error_text, std::size_t size)
{
    const RunAccount account = AccountRows(rec);
    // A series into one file whose later run failed stands with the runs
    // before it.
    if (account.recorded) rec.result = RecordingDone;
    NoteParFileNotWritten(rec, account);
    const bool disk_told = DiskFull(account.par_error);
    // The list first: until it is rewritten it names the parameter files of
    // the rows that took too little.
    if (FilesWritten(rec) && WriteEnable.load() && (!rec.one_file || rec.last_run)) {
        if (WriteRunList(rec, error_text, size) != 0) {
            // A full disk is told as what it is, before the list it kept
            // from being rewritten.
            if (rec.end.cause == RunEndDiskFull && !disk_told) TellDiskFull(rec.end);
            rec.result = RecordingFailed;
            return false;
        }
    }
    DropUnwrittenFiles(rec);
    return EndOnFault(rec, disk_told, error_text, size);
}

// One run of the recording, from its files to its record; false when the
// recording ends with it, rec.result saying how.
bool RecordRun(Recording& rec, char* file_path, char* error_text, std::size_t size)
{
    if (!BeginRun(rec, file_path)) {
        if (StopEvent.load()) rec.stop_asked = true;
        EndRunEarly(rec);
        rec.result = RecordingFailed;
        return false;
    }
    const bool new_files = FilesWritten(rec) && (!rec.one_file || rec.run_index == 0);
    if (new_files) {
        rec.result = OpenRunFiles(rec, file_path, error_text, size);
        if (rec.result != RecordingDone) {
            EndRunEarly(rec);
            return false;
        }
    }
    rec.result = CloseRun(rec, RunInput(rec, new_files, error_text, size), error_text, size);
    if (EndOnGoneDataFile(rec, error_text, size)) {
        rec.result = RecordingFailed;
        return false;
    }
    NoteHowTheInputEnded(rec);
    if (RunKeepsNothing(rec)) {
        DropFailedRun(rec);
        return false;
    }
    return KeepRunRecord(rec, error_text, size);
}

} // namespace

const RunEndStr& LastRunEnd() { return g_recording.end; }

std::string RunEndingLossLine(int row)
{
    // A read or a board's end given up is one of them once a Stop had
    // ended the input (NoteDeviceLost); given up before, it ended the run,
    // and the lost device's report names it.
    switch (const DeviceLoss loss = DeviceLossOfRun(row)) {
    case DeviceLoss::StopRefused:
    case DeviceLoss::StartUnanswered:
    case DeviceLoss::ReadUnanswered:
    case DeviceLoss::EndUnanswered:
        return LostDeviceLine(row, loss);
    default:
        return {};
    }
}

int GetAdcToFile(char* file_path, char* error_text, std::size_t size, RecordLengthCheck length)
{
    g_recording = Recording{};
    Recording& rec = g_recording;
    if (const RecordingResult begun = BeginRecording(rec, length, file_path, error_text, size); begun != RecordingDone)
        return begun;
    while ((rec.run_index < rec.run_count || rec.run_count == -1) && !StopEvent.load()) {
        if (!RecordRun(rec, file_path, error_text, size)) break;
        ++rec.run_index;
    }
    EndRecording(rec);
    NoteStopAsked(rec);
    return rec.result;
}
