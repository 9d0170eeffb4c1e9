// Saving the block as a new record and cutting it out of the record.
#include "analysis/block.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "analysis/segments.h"
#include "core/hardware.h"
#include "core/language.h"
#include "core/var.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"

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
const char* const Bitmap1String[2] = {"Выберите имя файла", "Choose file name"};

std::uint8_t BlockStartReady = 0;
std::uint8_t BlockEndReady = 0;
std::int32_t BlockPanel = 0;
char temp_par_name[MaxDevices][260] = {};

namespace {

namespace fs = std::filesystem;

constexpr int ProgressCtrl = 8;

void Error(const std::string& text) { MessagePopup(Msg(Adc7String), text.c_str()); }

std::string WithPath(const char* pattern, const std::string& path)
{
    std::string s = pattern;
    if (const auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, path);
    return s;
}

void ShowProgress(std::uint64_t cycle, std::uint64_t total)
{
    if (BlockPanel <= 0) return;
    std::string s = Msg(Block10String);
    for (std::uint64_t v : {cycle, total})
        if (const auto at = s.find("%u"); at != std::string::npos) s.replace(at, 2, std::to_string(v));
    SetCtrlVal(BlockPanel, ProgressCtrl, s.c_str());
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

// Copies `bytes` from `from` at `offset` to the end of `to`, in chunks,
// counting the cycles from `first_cycle` of `total`. False on a short read
// or write.
bool CopyChunks(os::FileHandle from, std::uint64_t offset, std::uint64_t bytes, os::FileHandle to,
                std::uint64_t first_cycle, std::uint64_t total)
{
    const std::span<std::byte> chunk = ChunkBuffer();
    const std::uint64_t chunks = (bytes + BlockChunkBytes - 1) / BlockChunkBytes;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        ShowProgress(first_cycle + i + 1, total);
        const std::uint64_t n = std::min(BlockChunkBytes, bytes - i * BlockChunkBytes);
        const auto part = chunk.first(static_cast<std::size_t>(n));
        const os::IoResult r = os::ReadAt(from, part, offset + i * BlockChunkBytes);
        if (!r.Ok() || r.bytes != n) return false;
        if (!os::Write(to, part).Ok()) return false;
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

} // namespace

std::uint64_t BlockBorderFrame(std::uint64_t border, int row)
{
    return analysis_display::FrameAtNative(border, row);
}

int save_part_to_bin(std::uint64_t sf, std::uint64_t ef, int row, const std::string& base)
{
    if (sf > ef) std::swap(sf, ef);
    DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t n = d.kadrs_inputed;
    if (sf >= n) {
        Error(Msg(Block6String));
        return 1;
    }
    if (ef > n) {
        Error(Msg(Block7String));
        return 1;
    }
    if (sf == ef) {
        Error(Msg(Block8String));
        return 1;
    }
    // The parameter file describes the range; the row is put back exactly.
    ReadParTemp = d;
    d.kadrs_inputed = ef - sf;
    d.samples_inputed = static_cast<std::uint64_t>(d.nch) * (ef - sf);
    const int par = WriteParFile((base + ".par").c_str(), row);
    d = ReadParTemp;
    if (par != 0) return 1;

    const std::uint64_t bytes = FrameBytes(row) * (ef - sf);
    os::OwnedFile out;
    if (os::CreateAlways(base + ".dat", out.Ref()) != 0) return 1;
    const DeviceMemoryStr& m = Memory[row];
    if (DiskOn.load()) {
        if (!CopyChunks(m.dat_file, FrameBytes(row) * sf, bytes, out.Get(), 0,
                        (bytes + BlockChunkBytes - 1) / BlockChunkBytes))
            return 1;
    } else {
        const std::uint64_t from = FrameBytes(row) * sf;
        if (!m.sample_buffer || from + bytes > static_cast<std::uint64_t>(m.sample_buffer_size)) return 1;
        if (!os::Write(out.Get(), {m.sample_buffer.get() + from, static_cast<std::size_t>(bytes)}).Ok()) return 1;
    }
    return os::CloseFile(out.Ref()) == 0 ? 0 : 1;
}

int erase_part(std::uint64_t sf, std::uint64_t ef, int, int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    DeviceMemoryStr& m = Memory[row];
    const std::string dat_path = m.dat_path;
    const std::string base = BaseOf(m.dat_path);
    if (sf > ef) std::swap(sf, ef);
    const std::uint64_t n = d.kadrs_inputed;
    if (sf >= n) {
        Error(Msg(Block19String));
        return 1;
    }
    if (ef >= n) ef = n - 1; // the last frame of the record always stays
    if (sf == ef) {
        Error(Msg(Block8String));
        return 1;
    }
    const std::uint64_t removed = ef - sf;
    BlockSettingNew.show = 0;
    const std::uint64_t frame_bytes = FrameBytes(row);

    if (!DiskOn.load()) {
        std::byte* buffer = m.sample_buffer.get();
        const std::uint64_t tail = frame_bytes * (n - ef);
        if (buffer && frame_bytes * n <= static_cast<std::uint64_t>(m.sample_buffer_size))
            std::memmove(buffer + frame_bytes * sf, buffer + frame_bytes * ef, static_cast<std::size_t>(tail));
        d.kadrs_inputed = n - removed;
        d.samples_inputed = static_cast<std::uint64_t>(d.nch) * d.kadrs_inputed;
        return 0;
    }

    // The cut record goes to a temporary file beside the data file and then
    // replaces it in one rename, so the data file is never lost: until the
    // rename succeeds the old file stays whole and open.
    const fs::path temp = fs::path(dat_path).parent_path() / EraseTempFile;
    os::OwnedFile out;
    if (os::CreateAlways(temp, out.Ref()) != 0) {
        Error(Msg(Adc11String));
        return 1;
    }
    const std::uint64_t before = frame_bytes * sf, after = frame_bytes * (n - ef);
    const std::uint64_t c1 = (before + BlockChunkBytes - 1) / BlockChunkBytes;
    const std::uint64_t c2 = (after + BlockChunkBytes - 1) / BlockChunkBytes;
    const bool copied = CopyChunks(m.dat_file, 0, before, out.Get(), 0, c1 + c2) &&
                        CopyChunks(m.dat_file, frame_bytes * ef, after, out.Get(), c1, c1 + c2);
    const bool closed = os::CloseFile(out.Ref()) == 0;
    if (!copied || !closed) {
        std::error_code ec;
        fs::remove(temp, ec); // the data file is intact; a partial copy is worth nothing
        Error(Msg(Block16String));
        return 1;
    }
    std::error_code ec;
    fs::rename(temp, dat_path, ec);
    if (ec) {
        Error(WithPath(Msg(Block17String), dat_path));
        return 1;
    }
    os::CloseFile(m.dat_file);
    d.kadrs_inputed = n - removed;
    d.samples_inputed = static_cast<std::uint64_t>(d.nch) * d.kadrs_inputed;
    FileCasheStartArray[row] = 0;
    FileCasheEndArray[row] = 0;
    if (os::OpenForRead(dat_path, m.dat_file) != 0) {
        Error(WithPath(Msg(Filenew1String), dat_path));
        return 1;
    }
    return WriteParFile((base + ".par").c_str(), row) == 0 ? 0 : 1;
}

bool PrepareNewRecordNames(const std::string& chosen, std::string& base)
{
    base = BaseOf(chosen.c_str());
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present)
            CopyTextField(temp_par_name[r], sizeof temp_par_name[r], (base + DevicesTree[r].file_suffix).c_str());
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

int WriteNewRecordList(const std::string& base)
{
    std::vector<std::string> pars;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present) pars.push_back(std::string(temp_par_name[r]) + ".par");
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

int SAVE_BLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (!DataOn.load()) {
        Error(Msg(Block5String));
        return 1;
    }
    std::string chosen;
    if (FileSelectPopup("", "*.gfl", "*.gfl", Msg(Bitmap1String), VAL_SAVE_BUTTON, &chosen) == VAL_NO_FILE_SELECTED)
        return 1;
    std::string base;
    if (!PrepareNewRecordNames(chosen, base)) return 1;
    const auto start = static_cast<std::uint64_t>(BlockSettingNew.start);
    const auto end = static_cast<std::uint64_t>(BlockSettingNew.end);
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present) continue;
        // The new parameter file carries one segment: the whole block.
        const std::int32_t kept_n = SegmentsN.load();
        const bool made = !SegmentsNew[0][r];
        if (made) SegmentsNew[0][r] = std::make_unique<SegmentStr>();
        SegmentStr& first = *SegmentsNew[0][r];
        const SegmentStr kept = first;
        const std::uint64_t sf = BlockBorderFrame(start, r), ef = BlockBorderFrame(end, r);
        SegmentsN = 1;
        first.seg_length = static_cast<std::int64_t>(std::max(sf, ef) - std::min(sf, ef));
        first.seg_first_frame = 0;
        const int rc = save_part_to_bin(sf, ef, r, temp_par_name[r]);
        first = kept;
        SegmentsN = kept_n;
        if (made) SegmentsNew[0][r].reset();
        if (rc != 0) return 1;
    }
    if (WriteNewRecordList(base) != 0) return 1;
    MessagePopup(Msg(Adc8String), Msg(Block11String));
    return 0;
}

namespace {

// Shortens or removes the segments the cut overlaps, judged on the
// segments of the current segment device.
void AdjustSegmentsForCut(const std::vector<std::uint64_t>& sf, const std::vector<std::uint64_t>& ef)
{
    const int si = SegmentIndex;
    for (std::int32_t s = 0; s < SegmentsN.load();) {
        const SegmentStr& seg = *SegmentsNew[s][si];
        const auto first = static_cast<std::uint64_t>(seg.seg_first_frame);
        const std::uint64_t last = first + static_cast<std::uint64_t>(seg.seg_length) - 1;
        if (sf[si] > last || ef[si] < first) {
            ++s;
            continue;
        }
        if (sf[si] <= first && ef[si] >= last) {
            const std::int32_t n = SegmentsN.load() - 1;
            for (std::int32_t k = s; k < n; ++k) {
                for (int r = 0; r < MaxDevices; ++r) *SegmentsNew[k][r] = *SegmentsNew[k + 1][r];
                std::memcpy(SegmentsComment[k], SegmentsComment[k + 1], sizeof SegmentsComment[k]);
            }
            SegmentsN = n;
            continue;
        }
        for (int p = 0; p < DevicesN; ++p) {
            if (!DevicesTree[p].data_present) continue;
            SegmentStr& own = *SegmentsNew[s][p];
            const auto old_length = own.seg_length;
            const auto f = static_cast<std::int64_t>(own.seg_first_frame);
            const std::int64_t l = f + old_length - 1;
            const auto a = static_cast<std::int64_t>(sf[p]), b = static_cast<std::int64_t>(ef[p]);
            std::int64_t length = 0;
            if (a <= f)
                length = l - b;
            else if (b >= l)
                length = a - f;
            else
                length = (a - f) + (l - b);
            // Another row's frames may fall on the other side of a border.
            own.seg_length = std::clamp<std::int64_t>(length, 0, old_length);
        }
        ++s;
    }
    CheckSegments();
}

} // namespace

int ERASE_BLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (!DataOn.load()) {
        Error(Msg(Block13String));
        return 0;
    }
    if (ConfirmPopup(Msg(Block14String), Msg(Block15String)) != 1) return 0;
    std::vector<std::uint64_t> sf(MaxDevices, 0), ef(MaxDevices, 0);
    for (int r = 0; r < DevicesN; ++r) {
        if (!DevicesTree[r].data_present) continue;
        sf[r] = BlockBorderFrame(static_cast<std::uint64_t>(BlockSettingNew.start), r);
        ef[r] = BlockBorderFrame(static_cast<std::uint64_t>(BlockSettingNew.end), r);
    }
    AdjustSegmentsForCut(sf, ef);
    bool ok = true;
    for (int r = 0; r < DevicesN && ok; ++r)
        if (DevicesTree[r].data_present) ok = erase_part(sf[r], ef[r], 0, r) == 0;
    BlockSettingNew.show = 0;
    GraphSetting.x_left = 0;
    analysis_display::Redraw();
    CreatePanelSegments(0);
    if (ok) MessagePopup("", Msg(Block18String));
    return 0;
}
