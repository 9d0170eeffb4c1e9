// Saving the block as a new record and cutting it out of the record.
#include "analysis/block.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "analysis/segments.h"
#include "analysis/spektr.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/os/threads.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "velmora_uir.h"

const char* const Block1String[2] = {"Курсор не активен. Начало блока не отмечено.",
                                     "Cursor is not active. Block onset not marked."};
const char* const Block2String[2] = {"Нет данных. Начало блока не отмечено.", "No data. Block onset not marked."};
const char* const Block3String[2] = {"Конец блока", "Block end"};
const char* const Block4String[2] = {"Начало блока", "Block onset"};
const char* const Block5String[2] = {"Нечего сохранять!", "Nothing to save!"};
const char* const Block6String[2] = {"Начало блока за пределами данных.", "Block onset is beyond the data range."};
const char* const Block7String[2] = {"Конец блока за пределами данных.", "Block end is beyond the data range."};
const char* const Block8String[2] = {"Начало и конец блока совпадают.", "Block end and onset coincide."};
const char* const Block9String[2] = {"Нельзя записать блок в активный файл.", "Can't write block into the active file."};
const char* const Block10String[2] = {"Цикл %u из %u.", "Cycle %u of %u."};
const char* const Block11String[2] = {"Файл успешно создан.", "File created successfully."};
const char* const Block13String[2] = {"Нечего удалять", "Nothing to delete"};
const char* const Block15String[2] = {"Вы уверены, что хотите удалить блок?", "Are you sure you want to delete the block?"};
const char* const Block16String[2] = {"Ошибка создания временного файла.", "Temporary file creation error."};
const char* const Block17String[2] = {"Не могу изменить файл %s", "Can't change file %s"};
const char* const Block18String[2] = {"Блок успешно удален.", "Block deleted successfully."};
const char* const Block19String[2] = {"Начало сегмента за пределами данных.", "Segment onset is beyond the data range."};
const char* const Block20String[2] = {"Вы уверены, что хотите удалить сегмент %u",
                                      "Are you sure you want to delete the segment %u"};
const char* const Block21String[2] = {"В блоке нет данных этих устройств, в новой записи их нет: %s.",
                                      "These devices have no data in the block and are not in the new record: %s."};

std::int32_t BlockPanel = 0;

namespace {

namespace fs = std::filesystem;

constexpr int ProgressCtrl = BLOCK_P_PROGRESS;

void Error(const std::string& text) { MessagePopup(Msg(Adc7String), text.c_str()); }

std::string WithPath(const char* pattern, const std::string& path)
{
    std::string s = pattern;
    if (const auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, path);
    return s;
}

// An edit of the stored record under way. The user-interface thread sets
// and clears it around the copy; a close of the window meanwhile asks the
// copying thread to stop through g_cancel_edit.
bool g_edit_running = false;
std::atomic<bool> g_cancel_edit{false};

// How far a copy has come: in the block panel when it is open, else in the
// main panel's status line, where an erase from the main panel shows it.
void ShowProgress(std::uint64_t cycle, std::uint64_t total)
{
    std::string s = Msg(Block10String);
    for (std::uint64_t v : {cycle, total})
        if (const auto at = s.find("%u"); at != std::string::npos) s.replace(at, 2, std::to_string(v));
    if (BlockPanel > 0) SetCtrlVal(BlockPanel, ProgressCtrl, s.c_str());
    else if (RecordFileCalls.set_status_line) RecordFileCalls.set_status_line([s] { return s; });
    ProcessDrawEvents();
}

// The chunk buffer: the start of the preallocated sample buffer, or a
// buffer of our own where that was never allocated.
std::span<std::byte> ChunkBuffer()
{
    static std::vector<std::byte> own;
    if (DataAdcTempPointer && DataAdcTempBytes >= static_cast<std::int32_t>(BlockChunkBytes))
        return {DataAdcTempPointer.get(), BlockChunkBytes};
    if (own.size() != BlockChunkBytes) own.resize(BlockChunkBytes);
    return own;
}

std::uint64_t FrameBytes(int row)
{
    return static_cast<std::uint64_t>(DevicesTree[row].point_bytes) * static_cast<std::uint64_t>(DevicesTree[row].nch);
}

std::uint64_t ChunksOf(std::uint64_t bytes) { return (bytes + BlockChunkBytes - 1) / BlockChunkBytes; }

// Copies `bytes` from `from` at `offset` to the end of `to`, in chunks;
// `next_chunk(i)` comes before chunk i and stops the copy by returning
// false. False on a short read or write, or when stopped.
template <class NextChunk>
bool CopyChunks(os::FileHandle from, std::uint64_t offset, std::uint64_t bytes, os::FileHandle to,
                NextChunk&& next_chunk)
{
    const std::span<std::byte> chunk = ChunkBuffer();
    const std::uint64_t chunks = ChunksOf(bytes);
    for (std::uint64_t i = 0; i < chunks; ++i) {
        if (!next_chunk(i)) return false;
        const std::uint64_t n = std::min(BlockChunkBytes, bytes - i * BlockChunkBytes);
        // In the kernel where it can: the bytes need not pass through us.
        if (!os::CopyRange(from, offset + i * BlockChunkBytes, to, n, chunk).Ok()) return false;
    }
    return true;
}

std::string BaseOf(const char* path)
{
    const std::string s = path;
    const auto dot = s.find_last_of('.');
    const auto slash = s.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s;
    return s.substr(0, dot);
}

// Frames sf .. ef-1 of `row` into the new data file `path`; false when it
// cannot be created or a write comes up short.
bool WriteBlockData(std::uint64_t sf, std::uint64_t ef, int row, const std::string& path)
{
    const std::uint64_t bytes = FrameBytes(row) * (ef - sf);
    // Buffered writes and one flush to the disk before the file counts as
    // written: far cheaper than waiting for the disk after every chunk.
    os::OwnedFile out;
    if (os::CreateBuffered(path, out.Ref()) != 0) return false;
    const DeviceMemoryStr& m = Memory[row];
    if (DiskOn.load()) {
        const std::uint64_t total = ChunksOf(bytes);
        const auto show = [total](std::uint64_t i) {
            ShowProgress(i + 1, total);
            return true;
        };
        if (!CopyChunks(m.dat_file, FrameBytes(row) * sf, bytes, out.Get(), show)) return false;
    } else {
        const std::uint64_t from = FrameBytes(row) * sf;
        if (!m.sample_buffer || from + bytes > static_cast<std::uint64_t>(m.sample_buffer_size)) return false;
        if (!os::Write(out.Get(), {m.sample_buffer.get() + from, static_cast<std::size_t>(bytes)}).Ok()) return false;
    }
    return os::SyncData(out.Get()) == 0 && os::CloseFile(out.Ref()) == 0;
}

} // namespace

std::uint64_t BlockBorderFrame(std::uint64_t border, int row)
{
    return analysis_display::FrameAtNative(border, row);
}

const char* PartRefusal(std::uint64_t sf, std::uint64_t ef, int row)
{
    const std::uint64_t n = DevicesTree[row].kadrs_inputed;
    if (sf >= n) return Msg(Block6String);
    if (ef > n) return Msg(Block7String);
    if (sf == ef) return Msg(Block8String);
    return nullptr;
}

int save_part_to_bin(std::uint64_t sf, std::uint64_t ef, int row, const std::string& base)
{
    if (sf > ef) std::swap(sf, ef);
    if (const char* refusal = PartRefusal(sf, ef, row)) {
        Error(refusal);
        return 1;
    }
    DeviceTreeStr& d = DevicesTree[row];
    // The parameter file describes the range; the row is put back exactly.
    ReadParTemp = d;
    d.kadrs_inputed = ef - sf;
    d.samples_inputed = static_cast<std::uint64_t>(d.nch) * (ef - sf);
    const int par = WriteCopyParFile(base, row);
    d = ReadParTemp;
    if (par != 0) return 1;

    const std::string dat = base + ".dat";
    if (WriteBlockData(sf, ef, row, dat)) return 0;
    // A full disk must not pass for a saved block.
    Error(WithPath(Msg(FileWriteString), dat));
    return 1;
}

namespace {

// Holds an ordered range to a record of n frames: a cut that reaches the
// end stops exactly there, but a cut never takes the whole record (its last
// frame stays, so that the record still opens).
void HoldToRecord(std::uint64_t sf, std::uint64_t& ef, std::uint64_t n)
{
    if (ef > n) ef = n;
    if (sf == 0 && ef == n && n > 0) ef = n - 1;
}

// Orders one device's range and holds it to the record; false after the
// message when nothing can be cut.
bool CheckCutRange(std::uint64_t& sf, std::uint64_t& ef, int row)
{
    if (sf > ef) std::swap(sf, ef);
    const std::uint64_t n = DevicesTree[row].kadrs_inputed;
    if (sf >= n) {
        Error(Msg(Block19String));
        return false;
    }
    HoldToRecord(sf, ef, n);
    if (sf == ef) {
        Error(Msg(Block8String));
        return false;
    }
    return true;
}

void CutInMemory(std::uint64_t sf, std::uint64_t ef, int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    DeviceMemoryStr& m = Memory[row];
    const std::uint64_t n = d.kadrs_inputed, frame_bytes = FrameBytes(row);
    std::byte* buffer = m.sample_buffer.get();
    if (buffer && frame_bytes * n <= static_cast<std::uint64_t>(m.sample_buffer_size))
        std::memmove(buffer + frame_bytes * sf, buffer + frame_bytes * ef,
                     static_cast<std::size_t>(frame_bytes * (n - ef)));
    d.kadrs_inputed = n - (ef - sf);
    d.samples_inputed = static_cast<std::uint64_t>(d.nch) * d.kadrs_inputed;
}

// The parameter file of a cut device must take the new counts: a file that
// cannot be opened for writing refuses the cut before anything changes.
bool ParFileWritable(int row)
{
    const std::string par = BaseOf(Memory[row].dat_path) + ".par";
    os::FileHandle h = os::InvalidFile;
    const int rc = os::OpenForUpdate(par, h);
    os::CloseFile(h);
    if (rc == 0 || rc == ENOENT) return true;
    Error(Msg(Adc11String));
    return false;
}

// How the copy of the frames a cut keeps ended.
enum class CopyOutcome { Copied, NotCreated, Failed, Stopped };

// Writes the frames before sf and from ef on into `temp`: ordinary buffered
// writes and one flush to the disk at the end, before the copy may replace
// the data file. Counts the chunks it begins into `chunks_begun` and stops
// when the edit is cancelled. Runs on the copying thread: no message here,
// and no temporary file stays behind unless the copy is whole.
CopyOutcome WriteCutCopy(std::uint64_t sf, std::uint64_t ef, int row, const fs::path& temp,
                         std::atomic<std::uint64_t>& chunks_begun)
{
    const DeviceMemoryStr& m = Memory[row];
    os::OwnedFile out;
    if (os::CreateBuffered(temp, out.Ref()) != 0) return CopyOutcome::NotCreated;
    const std::uint64_t frame_bytes = FrameBytes(row);
    const std::uint64_t before = frame_bytes * sf, after = frame_bytes * (DevicesTree[row].kadrs_inputed - ef);
    const auto next_chunk = [&chunks_begun](std::uint64_t) {
        ++chunks_begun;
        return !g_cancel_edit.load();
    };
    const bool copied = CopyChunks(m.dat_file, 0, before, out.Get(), next_chunk) &&
                        CopyChunks(m.dat_file, frame_bytes * ef, after, out.Get(), next_chunk) &&
                        os::SyncData(out.Get()) == 0;
    const bool closed = os::CloseFile(out.Ref()) == 0;
    if (copied && closed) return CopyOutcome::Copied;
    std::error_code ec;
    fs::remove(temp, ec); // the data file is intact; a partial copy is worth nothing
    return g_cancel_edit.load() ? CopyOutcome::Stopped : CopyOutcome::Failed;
}

// Writes the cut copy of every row of `rows` on a thread of its own, while
// this thread keeps the windows drawn and shows how far the copy has come
// (the flush of a large copy to the disk alone takes seconds). Only draw
// events are handled meanwhile, so no command can start; a close of the
// window stops the copy. Copied, or how the first copy that did not finish
// ended; no temporary file stays behind then.
CopyOutcome WriteCutCopies(const std::uint64_t* sf, const std::uint64_t* ef, const std::vector<int>& rows,
                           const std::vector<fs::path>& temps)
{
    std::uint64_t total = 0;
    for (const int r : rows)
        total += ChunksOf(FrameBytes(r) * sf[r]) + ChunksOf(FrameBytes(r) * (DevicesTree[r].kadrs_inputed - ef[r]));
    std::atomic<std::uint64_t> chunks_begun{0};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable wake;
    CopyOutcome outcome = CopyOutcome::Copied;
    g_cancel_edit = false;
    g_edit_running = true;
    {
        const os::Thread copier = os::StartThread("velmora-cut", [&] {
            for (std::size_t i = 0; i < rows.size() && outcome == CopyOutcome::Copied; ++i)
                outcome = WriteCutCopy(sf[rows[i]], ef[rows[i]], rows[i], temps[i], chunks_begun);
            const std::scoped_lock hold(mutex);
            finished = true;
            wake.notify_all();
        });
        // At least once, however quick the copy: the user sees what happened.
        do {
            ShowProgress(std::clamp<std::uint64_t>(chunks_begun.load(), 1, std::max<std::uint64_t>(total, 1)), total);
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished.load(); });
        } while (!finished.load());
    }
    g_edit_running = false;
    // A close that came as the copy finished still finds the record as it
    // was: the program is ending, and no message may stand in its way.
    if (outcome == CopyOutcome::Copied && g_cancel_edit.load()) outcome = CopyOutcome::Stopped;
    if (outcome != CopyOutcome::Copied) {
        std::error_code ec;
        for (const fs::path& temp : temps) fs::remove(temp, ec);
    }
    return outcome;
}

// The cut copy replaces the data file in one rename and becomes the row's
// open data file with the new counts. False after the message.
bool SwapInCutCopy(std::uint64_t sf, std::uint64_t ef, int row, const fs::path& temp)
{
    DeviceTreeStr& d = DevicesTree[row];
    DeviceMemoryStr& m = Memory[row];
    const std::string dat_path = m.dat_path;
    if (os::RenameOver(temp, dat_path) != 0) {
        Error(WithPath(Msg(Block17String), dat_path));
        return false;
    }
    // The replaced file is freed by the file system when its descriptor
    // closes; the user need not wait for that.
    os::CloseInBackground(m.dat_file);
    d.kadrs_inputed -= ef - sf;
    d.samples_inputed = static_cast<std::uint64_t>(d.nch) * d.kadrs_inputed;
    FileCasheStartArray[row] = 0;
    FileCasheEndArray[row] = 0;
    if (os::OpenForRead(dat_path, m.dat_file) != 0) {
        Error(WithPath(Msg(Filenew1String), dat_path));
        return false;
    }
    return true;
}

// Temporary file of each device, beside its data file; devices that share
// a directory get one name each, so that every copy can wait for the others.
std::vector<fs::path> TempPaths(const std::vector<int>& rows)
{
    std::vector<fs::path> paths;
    for (const int r : rows) {
        fs::path p = fs::path(Memory[r].dat_path).parent_path() / EraseTempFile;
        if (std::find(paths.begin(), paths.end(), p) != paths.end())
            p.replace_filename(std::string("tmp$_8723_") + std::to_string(r) + ".tmp");
        paths.push_back(p);
    }
    return paths;
}

int CutRows(std::uint64_t* sf, std::uint64_t* ef, const std::vector<int>& all_rows)
{
    // A short segment may hold no frame of a slower device, which then
    // keeps its record as it is.
    std::vector<int> rows;
    for (const int r : all_rows)
        if (sf[r] != ef[r]) rows.push_back(r);
    for (const int r : rows)
        if (!CheckCutRange(sf[r], ef[r], r)) return 1;
    if (!DiskOn.load()) {
        for (const int r : rows) CutInMemory(sf[r], ef[r], r);
        return 0;
    }
    for (const int r : rows)
        if (!ParFileWritable(r)) return 1;
    const std::vector<fs::path> temps = TempPaths(rows);
    const auto remove_temps = [&](std::size_t from) {
        std::error_code ec;
        for (std::size_t i = from; i < temps.size(); ++i) fs::remove(temps[i], ec);
    };
    switch (WriteCutCopies(sf, ef, rows, temps)) {
    case CopyOutcome::Copied: break;
    case CopyOutcome::NotCreated: Error(Msg(Adc11String)); return 1;
    case CopyOutcome::Failed: Error(Msg(Block16String)); return 1;
    case CopyOutcome::Stopped: return 1; // the window is closing: the record stays as it was
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!SwapInCutCopy(sf[rows[i]], ef[rows[i]], rows[i], temps[i])) {
            remove_temps(i + 1);
            return 1;
        }
    }
    return 0;
}

} // namespace

bool BlockEditRunning() { return g_edit_running; }

void CancelBlockEdit() { g_cancel_edit = true; }

int CutRecordFrames(std::uint64_t* sf, std::uint64_t* ef)
{
    return CutRows(sf, ef, RowsHoldingData());
}

std::uint64_t RecordFramesTotal()
{
    std::uint64_t total = 0;
    for (const int r : RowsHoldingData()) total += DevicesTree[r].kadrs_inputed;
    return total;
}

void ShowCutRecord(bool data_changed)
{
    GraphSetting.x_left = 0;
    // A window as wide as the longer record would stretch the axis past
    // the shorter one's end.
    FitShortRecord();
    // Borders and intervals were set on frames that are gone or have moved:
    // shown again, they would mark other data than the user chose.
    if (data_changed) {
        ForgetBlock();
        SideIntervalsForNewRecord();
    }
    RedrawGraphs();
    ConfigSlaider();
    CreatePanelSegments(0);
    // The status line names the record's length.
    ShowFileInfo();
}

int WriteCutParFiles()
{
    if (!DiskOn.load()) return 0;
    int result = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present && WriteParFile((BaseOf(Memory[r].dat_path) + ".par").c_str(), r) != 0)
            result = 1;
    return result;
}

bool PrepareNewRecordNames(const std::string& chosen, std::string& base)
{
    base = BaseOf(chosen.c_str());
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present)
            CopyTextField(temp_par_name[r], sizeof temp_par_name[r], (base + RowText(DevicesTree[r].file_suffix)).c_str());
    if (!DiskOn.load()) return true;
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present) continue;
        const std::string dat = std::string(temp_par_name[r]) + ".dat";
        for (int q = 0; q < DevicesN; ++q) {
            if (DevicesTree[q].data_present && dat == Memory[q].dat_path) {
                Error(Msg(Block9String));
                return false;
            }
        }
    }
    return true;
}

std::vector<int> RowsHoldingData()
{
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present) rows.push_back(r);
    return rows;
}

int WriteNewRecordList(const std::string& base, const std::vector<int>& rows)
{
    std::vector<std::string> pars;
    for (const int r : rows) pars.push_back(std::string(temp_par_name[r]) + ".par");
    return WriteGflFile((base + ".gfl").c_str(), pars);
}

int BlockSizeChangeEvent()
{
    GistStart = BlockSettingNew.start;
    GistEnd = BlockSettingNew.end;
    if (SpektrBlockMode) {
        SpektrStart = BlockSettingNew.start;
        SpektrEnd = BlockSettingNew.end;
    }
    return 0;
}

namespace {

// Each row's frames at the block's borders, in the order the borders stand.
void BlockFrames(const std::vector<int>& rows, std::uint64_t* sf, std::uint64_t* ef)
{
    for (const int r : rows) {
        sf[r] = BlockBorderFrame(static_cast<std::uint64_t>(BlockSettingNew.start), r);
        ef[r] = BlockBorderFrame(static_cast<std::uint64_t>(BlockSettingNew.end), r);
    }
}

std::string DeviceNames(const std::vector<int>& rows)
{
    std::string names;
    for (const int r : rows) {
        if (!names.empty()) names += ", ";
        names += std::string(CatalogueOf(DevicesTree[r]).full_name) + " (" + RowText(DevicesTree[r].serial) + ")";
    }
    return names;
}

// The rows a save of the block takes: the time reference must hold the
// block, as a save of it alone would demand; the others give the frames
// they have inside it, and a row without any (a slow device in a short
// block, frames taken with gaps) stays out. Empty after the message when
// the reference refuses.
std::vector<int> RowsToSave(const std::vector<int>& rows, std::uint64_t* sf, std::uint64_t* ef,
                            std::vector<int>& left_out)
{
    const int ref = TimeReferenceRow(rows);
    std::vector<int> saved;
    for (const int r : rows) {
        if (sf[r] > ef[r]) std::swap(sf[r], ef[r]);
        const std::uint64_t n = DevicesTree[r].kadrs_inputed;
        if (r == ref) {
            if (const char* refusal = PartRefusal(sf[r], ef[r], r)) {
                Error(refusal);
                return {};
            }
        }
        ef[r] = std::min(ef[r], n);
        if (sf[r] < ef[r]) saved.push_back(r);
        else left_out.push_back(r);
    }
    return saved;
}

// Every new file of `rows` can be written: a file of that name is replaced
// only when it opens for writing. False after the message.
bool NewFilesWritable(const std::vector<int>& rows)
{
    for (const int r : rows) {
        for (const char* extension : {".par", ".dat"}) {
            const std::string path = std::string(temp_par_name[r]) + extension;
            std::error_code ec;
            if (!fs::exists(path, ec)) continue;
            os::FileHandle h = os::InvalidFile;
            const int rc = os::OpenForUpdate(path, h);
            os::CloseFile(h);
            if (rc != 0) {
                Error(Msg(Adc11String));
                return false;
            }
        }
    }
    return true;
}

void RemoveNewFiles(const std::vector<int>& rows)
{
    std::error_code ec;
    for (const int r : rows)
        for (const char* extension : {".par", ".dat"}) fs::remove(std::string(temp_par_name[r]) + extension, ec);
}

// Writes frames sf[r] .. ef[r]-1 of row `r` as the new record's files,
// whose one segment is the whole part, with the start time, flag and
// comment of segment `segment`. The record's own segment table is put back.
int SavePart(int r, const std::uint64_t* sf, const std::uint64_t* ef, int segment)
{
    const std::int32_t kept_n = SegmentsN.load();
    const bool made = !SegmentsNew[0][r];
    if (made) SegmentsNew[0][r] = std::make_unique<SegmentStr>();
    SegmentStr& first = *SegmentsNew[0][r];
    const SegmentStr kept = first;
    char kept_comment[sizeof SegmentsComment[0]];
    std::memcpy(kept_comment, SegmentsComment[0], sizeof kept_comment);
    SegmentStr part = kept;
    if (const SegmentStr* from = SegmentsNew[segment][r].get()) {
        part.seg_start_time = from->seg_start_time;
        part.seg_flag = from->seg_flag;
    }
    part.seg_length = static_cast<std::int64_t>(ef[r] - sf[r]);
    part.seg_first_frame = 0;
    if (segment != 0) std::memcpy(SegmentsComment[0], SegmentsComment[segment], sizeof kept_comment);
    first = part;
    SegmentsN = 1;
    const int rc = save_part_to_bin(sf[r], ef[r], r, temp_par_name[r]);
    first = kept;
    std::memcpy(SegmentsComment[0], kept_comment, sizeof kept_comment);
    SegmentsN = kept_n;
    if (made) SegmentsNew[0][r].reset();
    return rc;
}

// A list that could not be written whole names no record.
void RemovePartialList(const std::string& path)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
}

} // namespace

int SaveRecordParts(const std::string& base, const std::vector<int>& rows, const std::uint64_t* sf,
                    const std::uint64_t* ef, int segment)
{
    // Without the block panel the copy's progress stood in the status line,
    // which names the loaded record again once the save is over.
    struct StatusLineBack {
        ~StatusLineBack()
        {
            if (BlockPanel <= 0) ShowFileInfo();
        }
    } status_line_back;
    for (const int r : rows) {
        if (const char* refusal = PartRefusal(sf[r], ef[r], r)) {
            Error(refusal);
            return 1;
        }
    }
    if (!NewFilesWritable(rows)) return 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (SavePart(rows[i], sf, ef, segment) != 0) {
            RemoveNewFiles({rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(i) + 1});
            return 1;
        }
    }
    const std::string list = base + ".gfl";
    if (WriteNewRecordList(base, rows) != 0) {
        // Files that no list names would pass for a record nobody made.
        RemoveNewFiles(rows);
        RemovePartialList(list);
        Error(WithPath(Msg(FileWriteString), list));
        return 1;
    }
    return 0;
}

int SAVE_BLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (!DataOn.load() || !BlockSettingNew.show) {
        Error(Msg(Block5String));
        return 1;
    }
    std::string chosen;
    if (FileSelectPopup("", "*.gfl", "*.gfl", Msg(Bitmap1String), VAL_SAVE_BUTTON, &chosen) == VAL_NO_FILE_SELECTED)
        return 1;
    std::string base;
    if (!PrepareNewRecordNames(chosen, base)) return 1;
    // Everything is checked before the first file is written.
    std::vector<std::uint64_t> sf(MaxDevices, 0), ef(MaxDevices, 0);
    const std::vector<int> rows = RowsHoldingData();
    BlockFrames(rows, sf.data(), ef.data());
    std::vector<int> left_out;
    const std::vector<int> saved = RowsToSave(rows, sf.data(), ef.data(), left_out);
    if (saved.empty() || SaveRecordParts(base, saved, sf.data(), ef.data(), 0) != 0) return 1;
    std::string done = Msg(Block11String);
    if (!left_out.empty()) {
        done += '\n';
        done += WithPath(Msg(Block21String), DeviceNames(left_out));
    }
    MessagePopup(Msg(Adc8String), done.c_str());
    return 0;
}

namespace {

// Frames of [first, first + length) that the cut [sf, ef) removes.
std::int64_t CutFramesOf(std::int64_t first, std::int64_t length, std::uint64_t sf, std::uint64_t ef)
{
    const auto a = std::max<std::int64_t>(first, static_cast<std::int64_t>(sf));
    const auto b = std::min<std::int64_t>(first + length, static_cast<std::int64_t>(ef));
    return std::max<std::int64_t>(b - a, 0);
}

} // namespace

void AdjustSegmentsForCut(const std::uint64_t* sf, const std::uint64_t* ef, int judge)
{
    const std::int32_t n = std::min(SegmentsN.load(), MaxSegments);
    if (judge < 0 || judge >= MaxDevices || n <= 0) return;
    // Whether a segment goes is judged on one row: a segment wholly inside
    // its cut goes, the last one standing never does. Everything is read
    // from the table as it stood.
    std::vector<bool> gone(static_cast<std::size_t>(n), false);
    for (std::int32_t s = 0; s < n; ++s) {
        const SegmentStr* seg = SegmentsNew[s][judge].get();
        if (seg == nullptr) break;
        const std::int64_t cut = CutFramesOf(seg->seg_first_frame, seg->seg_length, sf[judge], ef[judge]);
        gone[static_cast<std::size_t>(s)] = cut > 0 && cut >= seg->seg_length;
    }
    if (std::find(gone.begin(), gone.end(), false) == gone.end()) gone.back() = false;

    // Every row loses exactly the frames of its own cut. What another row
    // keeps of a segment that goes (its borders fall a frame apart at
    // another rate, or its record is not on the time axis) joins the kept
    // segment before it, or after it for the first: the segments keep
    // adding up to each record.
    for (int p = 0; p < DevicesN; ++p) {
        if (!DevicesTree[p].data_present) continue;
        std::int64_t carried = 0;
        SegmentStr* last_kept = nullptr;
        for (std::int32_t s = 0; s < n; ++s) {
            SegmentStr* own = SegmentsNew[s][p].get();
            if (own == nullptr) continue;
            const std::int64_t keep =
                own->seg_length - std::min(own->seg_length, CutFramesOf(own->seg_first_frame, own->seg_length, sf[p], ef[p]));
            if (gone[static_cast<std::size_t>(s)]) {
                if (last_kept != nullptr) last_kept->seg_length += keep;
                else carried += keep;
                continue;
            }
            own->seg_length = keep + carried;
            carried = 0;
            last_kept = own;
        }
    }
    std::int32_t kept = 0;
    for (std::int32_t s = 0; s < n; ++s) {
        if (gone[static_cast<std::size_t>(s)]) continue;
        if (kept != s) {
            for (int r = 0; r < MaxDevices; ++r)
                if (SegmentsNew[kept][r] && SegmentsNew[s][r]) *SegmentsNew[kept][r] = *SegmentsNew[s][r];
            std::memcpy(SegmentsComment[kept], SegmentsComment[s], sizeof SegmentsComment[kept]);
        }
        ++kept;
    }
    SegmentsN = kept;
    CheckSegments();
}

namespace {

// The rows an erase of the block cuts: the time reference must hold the
// block, as an erase of it alone would demand; every other row loses the
// frames it has inside the block, and a row without any (a slow device in a
// short block, frames taken with gaps) keeps its record whole (its range
// comes back empty). Ranges are ordered and held to each record. Empty
// after the message when the reference refuses.
std::vector<int> RowsToCut(const std::vector<int>& rows, std::uint64_t* sf, std::uint64_t* ef)
{
    const int ref = TimeReferenceRow(rows);
    if (ref < 0 || !CheckCutRange(sf[ref], ef[ref], ref)) return {};
    std::vector<int> cut;
    for (const int r : rows) {
        if (sf[r] > ef[r]) std::swap(sf[r], ef[r]);
        HoldToRecord(sf[r], ef[r], DevicesTree[r].kadrs_inputed);
        if (sf[r] < ef[r]) cut.push_back(r);
        else sf[r] = ef[r] = 0;
    }
    return cut;
}

} // namespace

int ERASE_BLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Only a block whose markers are shown: after an erase hides them, a
    // second erase would cut a stretch nobody saw.
    if (!DataOn.load() || !BlockSettingNew.show) {
        Error(Msg(Block13String));
        return 0;
    }
    if (ConfirmPopup(Msg(Block14String), Msg(Block15String)) != 1) return 0;
    std::vector<std::uint64_t> sf(MaxDevices, 0), ef(MaxDevices, 0);
    const std::vector<int> rows = RowsHoldingData();
    const std::uint64_t frames_before = RecordFramesTotal();
    BlockFrames(rows, sf.data(), ef.data());
    const std::vector<int> cut = RowsToCut(rows, sf.data(), ef.data());
    // The table follows the files: it changes only once every file was cut.
    bool ok = !cut.empty() && CutRows(sf.data(), ef.data(), cut) == 0;
    if (ok) {
        AdjustSegmentsForCut(sf.data(), ef.data(), TimeReferenceRow(rows));
        ok = WriteCutParFiles() == 0;
    }
    BlockPlotSetting.near_start = BlockPlotSetting.near_end = 0;
    BlockPlotSetting.drag_start = BlockPlotSetting.drag_end = 0;
    BlockPlotSetting.dragging = 0;
    BlockSettingNew.show = 0;
    ShowCutRecord(RecordFramesTotal() != frames_before);
    if (ok) MessagePopup("", Msg(Block18String));
    return 0;
}
