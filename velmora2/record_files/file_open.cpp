// Opening a record: parameter files and run lists merged into the device
// tree, the comparison of the record's settings with the present ones, and
// closing the loaded record.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/adc.h"
#include "engine/hardware_search.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/record_image.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "platform/utility/paths.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "record_files/file_par_format.h"
#include "record_files/file_samples.h"

std::uint8_t FileConfirmSetting[4] = {};

namespace {

constexpr int ConfirmKeepCalibration = 0;
constexpr int ConfirmKeepChannels = 1;
constexpr int ConfirmKeepWindows = 2;
constexpr int ConfirmMode = 3;
constexpr std::size_t MaxLoadErrorText = 9999;
// What the merging of a file that was read gave, besides its row.
constexpr int MergeFailed = -1;
constexpr int MergeCancelled = -2; // the user cancelled the opening

int SegmentsEqualFlag = 1; // the marks of the file just merged equal those present
// What the loading found worth telling besides its errors, shown once the
// whole record is loaded.
std::string LoadNotes;

void ShowMessage(const char* title, const std::string& text)
{
    if (RecordFileCalls.message) RecordFileCalls.message(title, text);
}

std::string FillPath(const char* pattern, const std::string& path)
{
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

void CreateGraphs(int keep)
{
    if (RecordFileCalls.create_graphs) RecordFileCalls.create_graphs(keep);
}

void CreateStatTable(int mode)
{
    if (RecordFileCalls.create_stat_table) RecordFileCalls.create_stat_table(mode);
}

void ChangeXScale(std::int64_t x_left, std::int64_t time_per_div)
{
    if (RecordFileCalls.change_x_scale) {
        RecordFileCalls.change_x_scale(x_left, time_per_div);
        return;
    }
    if (time_per_div > 0) GraphSetting.time_per_div = time_per_div;
}

// The engine's buffers, data files and plug-in rings go with the record;
// the file caches start empty for the next one.
void FreeRecordMemory()
{
    FreeDevicesMemory();
    for (int r = 0; r < MaxDevices; ++r) {
        FileCasheStartArray[r] = 0;
        FileCasheEndArray[r] = 0;
    }
}

// The record's view (window settings and the window options) as the device
// block stores it, so that two views compare byte for byte without padding.
std::vector<std::byte> ViewImage(const DeviceViewStr& view)
{
    DeviceTreeStr holder{};
    holder.view_settings = view;
    std::vector<std::byte> image(ParDeviceBlockBytes);
    fields::Writer out(image);
    parfile::VisitDeviceBlock(std::as_const(holder), ImageStore{out});
    return image;
}

bool ChannelDisplayDiffers(const DeviceTreeStr& a, const DeviceTreeStr& b)
{
    for (int c = 0; c < MaxDeviceChannels; ++c) {
        if (a.chan_window[c] != b.chan_window[c] || a.chan_color[c] != b.chan_color[c] ||
            a.chan_plot_style[c] != b.chan_plot_style[c] || a.chan_line_style[c] != b.chan_line_style[c] ||
            a.chan_line_width[c] != b.chan_line_width[c] || a.chan_point_style[c] != b.chan_point_style[c] ||
            a.chan_precision[c] != b.chan_precision[c] || a.chan_format[c] != b.chan_format[c] ||
            std::strncmp(a.chan_name[c], b.chan_name[c], sizeof a.chan_name[c]) != 0)
            return true;
    }
    return false;
}

// A record shorter than the screen is shown fitted to it (FitShortRecord),
// whatever the scale before: two scales that each show the whole record
// show it alike. The end of a recording fits the scale so, after the run's
// parameter files were written with the scale before.
bool XScaleDiffers(const DeviceTreeStr& record)
{
    const std::int64_t present = GraphSetting.time_per_div;
    if (ReadParTempTimePerDiv == present) return false;
    const std::int64_t length = RowRecordLength(record);
    if (length <= 0) return true;
    const std::int64_t divisions = std::max(WindowSetting.x_div_n, 1);
    const std::int64_t whole = (length + divisions - 1) / divisions; // the least span that shows it all
    const auto shows_whole = [whole](std::int64_t span) { return span > 0 && span >= whole; };
    return !(shows_whole(ReadParTempTimePerDiv) && shows_whole(present));
}

bool WindowsDiffer(const DeviceTreeStr& record)
{
    if (ViewImage(record.view_settings) != ViewImage(PresentView())) return true;
    return XScaleDiffers(record);
}

// != is true for a NaN on either side, as it must be.
bool CalibrationDiffers(const DeviceTreeStr& a, const DeviceTreeStr& b)
{
    for (int i = 0; i < MaxDeviceChannels; ++i)
        if (a.calibr_scale[i] != b.calibr_scale[i] || a.calibr_offset[i] != b.calibr_offset[i]) return true;
    return false;
}

bool AcquisitionDiffers(const DeviceTreeStr& a, const DeviceTreeStr& b)
{
    const int channels = std::clamp(CatalogueOf(b).channels, 0, MaxDeviceChannels);
    for (int c = 0; c < channels; ++c)
        if (a.chan_on[c] != b.chan_on[c]) return true;
    if (a.kadr_period != b.kadr_period || a.sync_channel != b.sync_channel || a.sync_range != b.sync_range ||
        a.sync_analog_mode != b.sync_analog_mode || a.sync_level_mode != b.sync_level_mode ||
        a.sync_cross_mode != b.sync_cross_mode || a.sync_mode != b.sync_mode || a.sync_threshold != b.sync_threshold)
        return true;
    for (int i = 0; i < 4; ++i)
        if (a.family_mode[i] != b.family_mode[i]) return true;
    for (int i = 0; i < 2; ++i)
        if (a.family_extra[i] != b.family_extra[i]) return true;
    for (int i = 0; i < 7; ++i)
        if (a.family_real[i] != b.family_real[i]) return true;
    for (int c = 0; c < MaxDeviceChannels; ++c)
        if (a.chan_int_a[c] != b.chan_int_a[c] || a.chan_int_b[c] != b.chan_int_b[c] || a.chan_int_c[c] != b.chan_int_c[c])
            return true;
    return a.chan_period != b.chan_period || a.start_sync != b.start_sync || a.kadr_sync != b.kadr_sync ||
           a.nch != b.nch || a.single_ended != b.single_ended;
}

void KeepChannelDisplay(DeviceTreeStr& into, const DeviceTreeStr& from)
{
    for (int c = 0; c < MaxDeviceChannels; ++c) {
        into.chan_window[c] = from.chan_window[c];
        into.chan_color[c] = from.chan_color[c];
        into.chan_plot_style[c] = from.chan_plot_style[c];
        into.chan_line_style[c] = from.chan_line_style[c];
        into.chan_line_width[c] = from.chan_line_width[c];
        into.chan_point_style[c] = from.chan_point_style[c];
        into.chan_precision[c] = from.chan_precision[c];
        into.chan_format[c] = from.chan_format[c];
        std::memcpy(into.chan_name[c], from.chan_name[c], sizeof into.chan_name[c]);
    }
}

void TakeWindowsFromRecord(const DeviceViewStr& view)
{
    const std::int32_t spec_on = WindowSetting.spec_window_on;
    const std::int32_t spec_kind = WindowSetting.spec_window_kind;
    const std::int32_t cursors = WindowSetting.cursors_on;
    WindowSetting = view.window;
    WindowSetting.spec_window_on = spec_on;
    WindowSetting.spec_window_kind = spec_kind;
    WindowSetting.cursors_on = cursors;
    ZoomType = view.zoom_type;
    WindowLastXAxe = view.last_x_axis;
    WindowNameRight = view.window_name_right;
    PreLookSizeMb = view.pre_look_size_mb;
    AxeYLeft = view.axis_y_left;
    ShowTimeMs = view.show_time_ms;
    NotEqualWindows = view.not_equal_windows;
    std::copy(std::begin(view.not_equal_k), std::end(view.not_equal_k), NotEqualK);
    KeepWindowSettingsInRange();
    ChangeXScale(GraphSetting.x_left, ReadParTempTimePerDiv);
}

int FindRowBySerial(const char* serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (!RecordRowLeftEmpty(DevicesTree[r]) &&
            std::strncmp(DevicesTree[r].serial, serial, sizeof DevicesTree[r].serial) == 0)
            return r;
    return -1;
}

bool OpenRowDataFile(int row)
{
    std::string message;
    const std::string name(ReadParTemp.dat_file_name, strnlen(ReadParTemp.dat_file_name, sizeof ReadParTemp.dat_file_name));
    if (OpenDatFile(row, name, 0, &message) == 0) return true;
    if (!message.empty()) ShowMessage(Msg(Adc7String), message);
    return false;
}

// Merges a version-2 file; returns the row, MergeFailed or MergeCancelled.
int MergeVersion2()
{
    int row = FindRowBySerial(ReadParTemp.serial);
    const bool known = row >= 0;
    int differ[4] = {0, 0, 0, 0};
    int keep_channels = 0, keep_windows = 0, keep_calibration = 0;
    if (known) {
        for (int aspect = 0; aspect < 4; ++aspect) differ[aspect] = CompareSettings(&ReadParTemp, aspect, row);
        if (differ[0] || differ[1] || differ[2] || differ[3]) {
            if (ConfirmForOverWrite(differ[0], differ[1], differ[2], differ[3], &keep_channels, &keep_windows,
                                    &keep_calibration) == 1)
                return MergeCancelled;
        }
        ReadParTemp.used = DevicesTree[row].used;
        ReadParTemp.opened = DevicesTree[row].opened;
    } else {
        if (DevicesN >= MaxDevices) {
            ShowMessage(Msg(Adc7String), Msg(Filenew4String));
            return MergeFailed;
        }
        differ[1] = CompareSettings(&ReadParTemp, 1, 0);
        if (differ[1] && ConfirmForOverWrite(0, 1, 0, 0, &keep_channels, &keep_windows, &keep_calibration) == 1)
            return MergeCancelled;
        row = DevicesN++;
        SetDeviceOptionDefaults(DevicesTreeOption[row]);
        ReadParTemp.used = 0;
        ReadParTemp.opened = 0;
    }
    if (differ[0] && keep_channels) KeepChannelDisplay(ReadParTemp, DevicesTree[row]);
    if (differ[1] && !keep_windows) TakeWindowsFromRecord(ReadParTemp.view_settings);
    if (differ[2] && keep_calibration) {
        for (int i = 0; i < MaxDeviceChannels; ++i) {
            ReadParTemp.calibr_scale[i] = DevicesTree[row].calibr_scale[i];
            ReadParTemp.calibr_offset[i] = DevicesTree[row].calibr_offset[i];
        }
    }
    if (!OpenRowDataFile(row)) {
        if (!known) --DevicesN;
        return MergeFailed;
    }
    DevicesTree[row] = ReadParTemp;
    DevicesTree[row].from_file = known ? 0 : 1;
    return row;
}

// Merges a version-0 or version-1 file: always a new file-only row.
int MergeOldVersion()
{
    if (DevicesN >= MaxDevices) {
        ShowMessage(Msg(Adc7String), Msg(Filenew4String));
        return MergeFailed;
    }
    DeviceTreeStr present{};
    for (int i = 0; i < MaxDeviceChannels; ++i) {
        present.calibr_scale[i] = ChannelSetting.chan_calibr_scale[i];
        present.calibr_offset[i] = ChannelSetting.chan_calibr_offset[i];
    }
    int answer = 1; // Yes
    if (CalibrationDiffers(ReadParTemp, present) && RecordFileCalls.ask_calibration)
        answer = RecordFileCalls.ask_calibration(Msg(Block14String), Msg(File5String));
    if (answer == 3) return MergeCancelled;

    const int row = DevicesN++;
    SetDeviceOptionDefaults(DevicesTreeOption[row]);
    DeviceTreeStr& d = DevicesTree[row];
    d = ReadParTemp;
    for (int c = 0; c < MaxDeviceChannels; ++c) {
        d.chan_window[c] = ChannelSetting.chan_window[c];
        d.chan_color[c] = ChannelSetting.chan_color[c];
        d.chan_plot_style[c] = ChannelSetting.chan_plot_style[c];
        d.chan_line_style[c] = ChannelSetting.chan_line_style[c];
        d.chan_line_width[c] = ChannelSetting.chan_line_width[c];
        d.chan_point_style[c] = ChannelSetting.chan_point_style[c];
        d.chan_precision[c] = ChannelSetting.chan_precision[c];
        d.chan_format[c] = ChannelSetting.chan_format[c];
        std::memcpy(d.chan_name[c], ChannelSetting.chan_name[c], sizeof d.chan_name[c]);
        if (answer == 2) {
            d.calibr_scale[c] = ChannelSetting.chan_calibr_scale[c];
            d.calibr_offset[c] = ChannelSetting.chan_calibr_offset[c];
        }
        // The calibrated units of the row follow the coefficients it keeps.
        d.chan_scale[c] = d.calibr_scale[c];
        d.chan_offset[c] = d.calibr_offset[c];
    }
    if (!OpenRowDataFile(row)) {
        --DevicesN;
        return MergeFailed;
    }
    d.from_file = 1;
    return row;
}

} // namespace

void FitShortRecord()
{
    const std::int64_t length = LoadedRecordLength();
    const std::int64_t divisions = std::max(WindowSetting.x_div_n, 1);
    if (length <= 0 || divisions * GraphSetting.time_per_div <= length) return;
    ChangeXScale(0, (length + divisions - 1) / divisions);
}

namespace {

void AfterLoad()
{
    CheckDeviceTreeVars();
    ShowNewRecord();
}

bool HasExtension(const char* path, const char* extension)
{
    std::string ext = util::ExtensionOf(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == extension;
}

void SetLoadedFileName(const char* path)
{
    // Start-up reopens the last record by handing over LoadedFileName
    // itself: take the name before the field is cleared.
    const std::string name(path, strnlen(path, sizeof LoadedFileName - 1));
    std::memset(LoadedFileName, 0, sizeof LoadedFileName);
    std::memcpy(LoadedFileName, name.data(), name.size());
}

// A run-list line names a file when it starts with a letter, a digit or the
// root of an absolute path and is longer than 3 characters.
bool IsRunListEntry(const std::string& line)
{
    if (line.size() <= 3) return false;
    const auto first = static_cast<unsigned char>(line[0]);
    return (first < 0x80 && std::isalnum(first)) || first == '/';
}

void DropLineEnd(std::string& line)
{
    for (int i = 0; i < 2 && !line.empty() && (line.back() == '\r' || line.back() == '\n'); ++i) line.pop_back();
}

enum class RunListRead { Read, NotOpened, NotAList };

// The entries of a run list, in order. A list is text: a file that holds a
// byte no text holds, or that names no file at all, is no run list, and
// opening it as one would show an empty record for a damaged file.
RunListRead ReadRunList(const char* path, std::vector<std::string>& entries)
{
    std::ifstream list(path, std::ios::binary);
    if (!list) return RunListRead::NotOpened;
    std::string line;
    while (std::getline(list, line)) {
        if (line.find('\0') != std::string::npos) return RunListRead::NotAList;
        DropLineEnd(line);
        if (IsRunListEntry(line)) entries.push_back(line);
    }
    if (list.bad()) return RunListRead::NotOpened;
    return entries.empty() ? RunListRead::NotAList : RunListRead::Read;
}

// The status line and the title tell the record present, and never the one
// a failed load closed.
void ShowLoadedRecordInfo()
{
    ShowFileInfo();
    if (!DataOn && RecordFileCalls.set_status_line) RecordFileCalls.set_status_line([] { return std::string(); });
}

// A file refused before anything of it was loaded leaves the record open
// as it was; with none open (a refused record at start-up) the next start
// does not try it again.
void KeepRecordOfRefusedFile()
{
    if (DataOn.load() == 0) WasFileLoaded = 0;
}

// A load that opened nothing: the record before it is closed already.
void ShowNoRecord()
{
    DataOn = 0;
    DiskOn = 0;
    AfterLoad();
    ShowLoadedRecordInfo();
    CreateStatTable(0);
}

} // namespace

int CompareSettings(const DeviceTreeStr* record, int aspect, int row)
{
    if (record == nullptr) return 0;
    if (aspect == 1) return WindowsDiffer(*record) ? 1 : 0;
    if (row < 0 || row >= MaxDevices) return 0;
    const DeviceTreeStr& present = DevicesTree[row];
    switch (aspect) {
    case 0: return ChannelDisplayDiffers(*record, present) ? 1 : 0;
    case 2: return CalibrationDiffers(*record, present) ? 1 : 0;
    case 3: return AcquisitionDiffers(*record, present) ? 1 : 0;
    default: return 0;
    }
}

int ConfirmForOverWrite(int channels_differ, int windows_differ, int calibration_differ, int hardware_differ,
                        int* keep_channels, int* keep_windows, int* keep_calibration)
{
    int channels = 0, windows = 0, calibration = 0, result = 0;
    switch (FileConfirmSetting[ConfirmMode]) {
    case 2:
        channels = windows = calibration = 1;
        break;
    case 1:
        channels = channels_differ ? FileConfirmSetting[ConfirmKeepChannels] : 0;
        windows = windows_differ ? FileConfirmSetting[ConfirmKeepWindows] : 0;
        calibration = calibration_differ ? FileConfirmSetting[ConfirmKeepCalibration] : 0;
        break;
    default:
        // The dialog proposes to keep every present setting that differs.
        channels = channels_differ ? 1 : 0;
        windows = windows_differ ? 1 : 0;
        calibration = calibration_differ ? 1 : 0;
        if (!Autoload && RecordFileCalls.confirm_panel) {
            const ConfirmAnswer answer =
                RecordFileCalls.confirm_panel(channels_differ, windows_differ, calibration_differ, hardware_differ);
            channels = answer.keep_channels;
            windows = answer.keep_windows;
            calibration = answer.keep_calibration;
            result = answer.result;
            FileConfirmSetting[ConfirmMode] = 1;
            FileConfirmSetting[ConfirmKeepChannels] = static_cast<std::uint8_t>(channels);
            FileConfirmSetting[ConfirmKeepWindows] = static_cast<std::uint8_t>(windows);
            FileConfirmSetting[ConfirmKeepCalibration] = static_cast<std::uint8_t>(calibration);
        }
        break;
    }
    if (keep_channels) *keep_channels = channels;
    if (keep_windows) *keep_windows = windows;
    if (keep_calibration) *keep_calibration = calibration;
    return result;
}

int TestForEqualSegments()
{
    int row = -1;
    for (int r = 0; r < DevicesN && row < 0; ++r)
        if (DevicesTree[r].data_present) row = r;
    if (row < 0) return 1;
    if (SegmentsN.load() != SegmentsNewN) return 0;
    for (int j = 0; j < SegmentsNewN; ++j) {
        const SegmentStr* s = SegmentsNew[j][row].get();
        const std::int32_t start = s ? s->seg_start_time : 0;
        if (start != SegmentsTemp[j].segment.seg_start_time) return 0;
        if (std::strncmp(SegmentsComment[j], SegmentsTemp[j].comment, sizeof SegmentsComment[j]) != 0) return 0;
    }
    return 1;
}

void CopyTempSegments(int row)
{
    if (row < 0 || row >= MaxDevices) return;
    for (int i = 0; i < SegmentsNewN; ++i) {
        if (SegmentsN.load() < i + 1 && AddOneSegment() != AddSegmentOk) break;
        const SegmentTempStr& from = SegmentsTemp[i];
        std::memcpy(SegmentsComment[i], from.comment, sizeof SegmentsComment[i]);
        SegmentStr* s = SegmentsNew[i][row].get();
        if (s == nullptr) continue;
        s->seg_length = from.segment.seg_length;
        s->seg_start_time = from.segment.seg_start_time;
        s->seg_offset = from.segment.seg_offset;
        s->seg_flag = from.segment.seg_flag;
    }
}

// The whole frames the data file of the parameter file just read holds, or
// -1 when that cannot be told (no file, no frame size); opening the file
// reports a missing one.
std::string DataPathOfReadPar()
{
    const DeviceTreeStr& d = ReadParTemp;
    return std::string(d.dat_file_name, strnlen(d.dat_file_name, sizeof d.dat_file_name)) + ".dat";
}

std::int64_t FramesInDataFile()
{
    const DeviceTreeStr& d = ReadParTemp;
    const std::uint64_t frame_bytes =
        static_cast<std::uint64_t>(std::max(d.nch, 0)) * static_cast<std::uint64_t>(SampleSizeOf(d.data_format));
    if (frame_bytes == 0) return -1;
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(DataPathOfReadPar(), error);
    if (error) return -1;
    return static_cast<std::int64_t>(bytes / frame_bytes);
}

// The segments of the file just read cover `frames`: a shorter record cuts
// them at its end, a longer one lengthens the last.
void FitSegmentsTo(std::int64_t frames)
{
    if (SegmentsNewN <= 0) return;
    std::int64_t left = frames;
    for (int i = 0; i < SegmentsNewN; ++i) {
        std::int64_t& length = SegmentsTemp[i].segment.seg_length;
        length = std::clamp<std::int64_t>(length, 0, left);
        left -= length;
    }
    SegmentsTemp[SegmentsNewN - 1].segment.seg_length += left;
}

// A parameter file is kept current only every few seconds during a run: a
// run that never ended leaves more frames in the data file than it names,
// and a damaged or cut file may name more than the data file holds. The
// record shows what the data file holds, and the user is told which.
void FitRecordToDataFile(const char* path)
{
    const std::int64_t on_disk = FramesInDataFile();
    const auto named = static_cast<unsigned long long>(ReadParTemp.kadrs_inputed);
    if (on_disk < 0 || static_cast<unsigned long long>(on_disk) == named) return;
    const bool not_closed = static_cast<unsigned long long>(on_disk) > named;
    char text[2048];
    if (not_closed)
        std::snprintf(text, sizeof text, Msg(Filenew8String), path, static_cast<unsigned long long>(on_disk), named);
    else
        std::snprintf(text, sizeof text, Msg(Filenew7String), DataPathOfReadPar().c_str(),
                      static_cast<unsigned long long>(on_disk), named);
    if (!LoadNotes.empty()) LoadNotes += "\n";
    LoadNotes += text;
    ReadParTemp.kadrs_inputed = static_cast<std::uint64_t>(on_disk);
    FitSegmentsTo(on_disk);
}

namespace {

// The line of the run-list summary for an entry that did not open.
std::string ParFileOpenError(const std::string& entry)
{
    return FileOpenErrorText(entry, util::FileExists(entry) ? 0 : ENOENT);
}

} // namespace

void ShowLoadNotes()
{
    if (!LoadNotes.empty()) ShowMessage(Msg(Block14String), LoadNotes);
    LoadNotes.clear();
}

namespace {

enum class EntryLoad { Loaded, Failed, Cancelled };

// Merges the parameter file just read (ReadParTemp) into the tree and opens
// its data file.
EntryLoad MergeReadParFile()
{
    const int row = ReadParTemp.par_version >= 2 ? MergeVersion2() : MergeOldVersion();
    if (row == MergeCancelled) return EntryLoad::Cancelled;
    if (row < 0) return EntryLoad::Failed;
    DevicesTree[row].data_present = 1;
    DiskOn = 1;
    DataOn = 1;
    SegmentsEqualFlag = TestForEqualSegments();
    CopyTempSegments(row);
    return EntryLoad::Loaded;
}

EntryLoad ReadParFile(const char* path)
{
    if (OpenAndReadParFile(path) != 0) return EntryLoad::Failed;
    FitRecordToDataFile(path);
    return EntryLoad::Loaded;
}

EntryLoad LoadOneParFile(const char* path)
{
    const EntryLoad read = ReadParFile(path);
    return read == EntryLoad::Loaded ? MergeReadParFile() : read;
}

} // namespace

int SubrLoadParFile(const char* path)
{
    return LoadOneParFile(path) == EntryLoad::Loaded ? 0 : 1;
}

void CloseLoadedFiles()
{
    WasFileLoaded = 0;
    // The block marks a stretch of this record: it goes with it, also when
    // a run takes the record's place.
    if (RecordFileCalls.forget_block) RecordFileCalls.forget_block();
    EraseSegments();
    FreeRecordMemory();
    if (DevicesN == 0) return;
    for (int r = 0; r < DevicesN; ++r) DevicesTree[r].data_present = 0;
    // DeleteDevice moves every table that belongs to a row along with it,
    // and every row after it up by one. A row whose device is still in a
    // call must not move, as that call writes into its row when it answers:
    // a record's row before it stays, empty and switched off, and goes at a
    // later close once no such row follows it.
    for (int r = DevicesN - 1; r >= 0; --r) {
        if (!DevicesTree[r].from_file) continue;
        if (FirstHeldRow(r) < 0)
            DeleteDevice(r);
        else
            DevicesTree[r].used = 0;
    }
}

void ShowNewRecord()
{
    GraphSetting.x_left = 0;
    FitShortRecord();
    if (RecordFileCalls.new_side_intervals) RecordFileCalls.new_side_intervals();
    CreateGraphs(0);
}

int LoadParFile(const char* path, int mode)
{
    if (path == nullptr) return 1;
    LoadNotes.clear();
    // A file the reader refuses has loaded nothing: the record open stays
    // as it was, and is the one the next start reopens.
    if (ReadParFile(path) != EntryLoad::Loaded) {
        KeepRecordOfRefusedFile();
        return 1;
    }
    CloseLoadedFiles();
    std::memset(FileConfirmSetting, 0, sizeof FileConfirmSetting);
    FileConfirmSetting[ConfirmMode] = static_cast<std::uint8_t>(mode);
    const bool failed = MergeReadParFile() != EntryLoad::Loaded;
    if (failed) {
        CloseLoadedFiles();
        DataOn = 0;
        DiskOn = 0;
        LoadNotes.clear();
    } else {
        ShowLoadNotes();
    }
    SetLoadedFileName(path);
    AfterLoad();
    ShowLoadedRecordInfo();
    CreateStatTable(0);
    return failed ? 1 : 0;
}

int LoadGflFile(const char* path, int mode)
{
    if (path == nullptr) return 1;
    // A file that is no run list, or cannot be read, has loaded nothing:
    // the record open stays as it was.
    std::vector<std::string> entries;
    switch (ReadRunList(path, entries)) {
    case RunListRead::Read: break;
    case RunListRead::NotOpened:
        ShowMessage(Msg(Adc7String), FillPath(Msg(Filenew1String), path));
        KeepRecordOfRefusedFile();
        return 1;
    case RunListRead::NotAList:
        ShowMessage(Msg(Adc7String), FillPath(Msg(Filenew2String), path));
        KeepRecordOfRefusedFile();
        return 1;
    }
    SegmentsEqualFlag = 1;
    CloseLoadedFiles();
    std::memset(FileConfirmSetting, 0, sizeof FileConfirmSetting);
    LoadNotes.clear();
    FileConfirmSetting[ConfirmMode] = static_cast<std::uint8_t>(mode);
    // A damaged entry (its parameter file cut, corrupted or gone, the list
    // cut in the middle of its path) costs that device alone: the others
    // open, and the message names every entry that did not. The user's
    // cancel ends the whole load.
    std::string errors;
    int differing_marks = 0;
    int loaded = 0;
    int failed = 0;
    bool cancelled = false;
    for (const std::string& entry : entries) {
        const EntryLoad result = LoadOneParFile(entry.c_str());
        if (result == EntryLoad::Cancelled) {
            cancelled = true;
            break;
        }
        if (result == EntryLoad::Failed) {
            ++failed;
            const std::string text = ParFileOpenError(entry) + "\n";
            if (errors.size() + text.size() < MaxLoadErrorText) errors += text;
            continue;
        }
        if (loaded++ > 0 && SegmentsEqualFlag == 0) ++differing_marks;
    }
    SetLoadedFileName(path);
    if (cancelled) {
        CloseLoadedFiles();
        ShowNoRecord();
        LoadNotes.clear();
        return 1;
    }
    if (failed != 0) ShowMessage(Msg(Filenew5String), errors);
    if (loaded == 0) {
        CloseLoadedFiles();
        DataOn = 0;
        DiskOn = 0;
        LoadNotes.clear();
    }
    ShowLoadNotes();
    AfterLoad();
    if (differing_marks != 0) ShowMessage(Msg(Filenew5String), Msg(Filenew6String));
    ShowLoadedRecordInfo();
    CreateStatTable(0);
    return failed != 0 ? 1 : 0;
}

int LoadNewVelmoraFile(const char* path)
{
    if (path == nullptr) return 1;
    if (HasExtension(path, ".par")) return LoadParFile(path, 0);
    if (HasExtension(path, ".gfl")) return LoadGflFile(path, 0);
    return 1;
}

void LOAD_FILE_F()
{
    // The record stays loaded, and is reopened at the next start, until a
    // loader forgets it for another: a cancelled dialog changes nothing.
    if (!RecordFileCalls.select_record_file) return;
    const std::string start = first_flag ? std::string() : std::string(AdcSetting.data_dir, strnlen(AdcSetting.data_dir, sizeof AdcSetting.data_dir));
    const std::string path = RecordFileCalls.select_record_file(Msg(File1String), start);
    if (path.empty() || !util::FileExists(path)) return;
    first_flag = 1;
    if (HasExtension(path.c_str(), ".par"))
        LoadParFile(path.c_str(), 0);
    else if (HasExtension(path.c_str(), ".gfl"))
        LoadGflFile(path.c_str(), 0);
}

namespace {

// A full disk has no room for a second copy of the list, but a list no
// longer than the one on disk fits in its place: a recording cut short by
// the disk names only what it kept. 1 when that cannot be done either.
int WriteListOverInPlace(const char* path, const std::string& text)
{
    os::OwnedFile file;
    std::uint64_t size = 0;
    if (os::OpenForUpdate(path, file.Ref()) != 0 || os::SizeOf(file.Get(), size) != 0 || size < text.size())
        return 1;
    const bool written = os::WriteAt(file.Get(), std::as_bytes(std::span(text)), 0).Ok() &&
                         os::Truncate(file.Get(), text.size()) == 0 && os::CloseFile(file.Ref()) == 0;
    return written ? 0 : 1;
}

} // namespace

int WriteGflFile(const char* path, const std::vector<std::string>& par_paths)
{
    if (path == nullptr) return 1;
    std::string text;
    for (const std::string& p : par_paths) text += p + "\r\n"; // the list's lines end in CR LF
    // Written beside and renamed over the old list: a program killed
    // meanwhile leaves one list or the other, never a part of one.
    const std::string temp = std::string(path) + ".tmp";
    os::OwnedFile file;
    if (os::CreateAlways(temp, file.Ref()) != 0) return 1;
    const bool written =
        os::Write(file.Get(), std::as_bytes(std::span(text))).Ok() && os::CloseFile(file.Ref()) == 0;
    if (written && os::RenameOver(temp, path) == 0) return 0;
    os::DeleteFile(temp);
    return WriteListOverInPlace(path, text);
}
