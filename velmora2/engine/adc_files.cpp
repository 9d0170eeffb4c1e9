// Data files and run memory: creating, closing and deleting the data files
// of a run, freeing the run buffers, and the writer of data files.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/adc.h"
#include "engine/adc_short_write.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "platform/utility/clock.h"

const char* const Adc1String[2] = {"Файл %s уже существует. Перезаписать?", "File %s exists. Overwrite?"};
const char* const Adc2String[2] = {"Подтверждение перезаписи файла", "Confirm file overwrite"};
const char* const Adc3String[2] = {"Не могу создать файл %s", "Can't create file %s"};
const char* const Adc5String[2] = {"Ошибка записи файла.", "Error writing file."};
const char* const Adc6String[2] = {"Файл данных дописан не до конца. Коничилось место на диске.",
                                   "Failed to store the entire data file. No free space on target disk."};

namespace {

// A preview writes under this name beside the final one, so that the files
// of an earlier recording of the same name survive a preview.
constexpr const char* PreviewSuffix = ".preview";
// A recording writes under this name until its devices have started: a run
// refused on the way (a device, a plug-in, a stopped wait) leaves the
// earlier record of its name whole.
constexpr const char* StartingSuffix = ".starting";

// The name the row's data file is written under until it takes its final
// name (a preview's, or a recording's that has not started); empty when
// the file is written under its final name.
std::string DatStagedPath[MaxDevices];

// A failed or declined open leaves none of the files it made itself.
void RemoveStagedFiles(int rows)
{
    for (int r = 0; r < rows; ++r) {
        if (DatStagedPath[r].empty()) continue;
        os::CloseFile(Memory[r].dat_file);
        os::DeleteFile(DatStagedPath[r]);
        DatStagedPath[r].clear();
        Memory[r].dat_path[0] = '\0';
    }
}

void FormatPath(char* out, std::size_t size, const char* pattern, const std::string& path)
{
    if (out && size > 0) std::snprintf(out, size, pattern, path.c_str());
}

bool RowWritesDatFile(const DeviceTreeStr& row)
{
    // A module without input channels (the digital ones) delivers no data,
    // nor does a plug-in that makes no channels of its own (it only shows).
    const bool delivers = row.nch > 0;
    // A plug-in left out of the run (still inside an earlier call) records
    // nothing: the file an earlier record keeps under its name stays whole,
    // rather than emptied beside a parameter file that no longer tells it.
    const bool plugin_left_out = row.is_plugin && !row.in_run;
    return row.used && row.opened && CatalogueOf(row).kind != KindCrate && row.no_disk == 0 && delivers &&
           !plugin_left_out;
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) || std::filesystem::exists(path, ec);
}

// Parameter file of a data file: everything from the last dot of its last
// path component replaced by ".par".
std::string ParPathOf(const std::string& dat_path)
{
    std::filesystem::path p(dat_path);
    p.replace_extension(".par");
    return p.string();
}

void FreeBuffer(std::unique_ptr<std::byte[]>& buffer, std::int64_t& size)
{
    buffer.reset();
    size = 0;
}

} // namespace

std::string DatWritePath(int row)
{
    if (row < 0 || row >= MaxDevices) return {};
    if (!DatStagedPath[row].empty()) return DatStagedPath[row];
    return Memory[row].dat_path;
}

namespace {

// The two ways of opening the data files of a run: `before_start` names a
// recording's files for after its start and removes them again when the
// open fails or is declined.
int OpenDatFiles(int ask, const char* base_name, char* error_text, std::size_t error_size, std::string& list_name,
                 bool before_start)
{
    const bool preview = WriteEnable.load() == 0;
    const bool staged = preview || before_start;
    const auto give_up = [before_start](int rows) {
        if (before_start) RemoveStagedFiles(rows);
    };
    const std::string base = base_name ? base_name : "";
    std::string single_path;
    int created = 0;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceMemoryStr& memory = Memory[r];
        DeviceTreeStr& row = DevicesTree[r];
        memory.dat_path[0] = '\0';
        DatStagedPath[r].clear();
        os::CloseFile(memory.dat_file);
        if (!RowWritesDatFile(row)) continue;

        std::string path = base + RowText(row.file_suffix);
        const std::string file_part = std::filesystem::path(path).filename().string();
        std::snprintf(row.dat_file_name, sizeof row.dat_file_name, "%s", file_part.c_str());
        path += ".dat";
        if (path.size() >= sizeof memory.dat_path) {
            FormatPath(error_text, error_size, Msg(Adc3String), path);
            return DatFilesFailed;
        }

        if (!preview && ask && FileExists(path)) {
            char question[2048];
            std::snprintf(question, sizeof question, Msg(Adc1String), path.c_str());
            const int yes = AdcCalls.confirm_popup ? AdcCalls.confirm_popup(Msg(Adc2String), question) : 0;
            if (yes != 1) {
                give_up(r);
                return DatFilesDeclined;
            }
        }

        const std::string write_path = !staged ? path : path + (preview ? PreviewSuffix : StartingSuffix);
        if (os::CreateAlways(write_path, memory.dat_file) != 0) {
            memory.dat_file = -1;
            give_up(r);
            FormatPath(error_text, error_size, Msg(Adc3String), path);
            return DatFilesFailed;
        }
        std::snprintf(memory.dat_path, sizeof memory.dat_path, "%s", path.c_str());
        if (staged) DatStagedPath[r] = write_path;
        single_path = path;
        ++created;
    }
    list_name = created == 1 ? single_path : base + ".gfl";
    return DatFilesOk;
}

} // namespace

int OpenDatFilesForWriting(int ask, const char* base_name, char* error_text, std::size_t error_size,
                           std::string& list_name)
{
    return OpenDatFiles(ask, base_name, error_text, error_size, list_name, false);
}

int OpenDatFilesBeforeStart(int ask, const char* base_name, char* error_text, std::size_t error_size,
                            std::string& list_name)
{
    return OpenDatFiles(ask, base_name, error_text, error_size, list_name, true);
}

void CloseDatFiles()
{
    for (int r = 0; r < MaxDevices; ++r) os::CloseFile(Memory[r].dat_file);
}

void DeleteDatFiles()
{
    for (int r = 0; r < DevicesN; ++r) {
        const std::string dat_path = Memory[r].dat_path;
        if (dat_path.empty()) continue;
        if (!DatStagedPath[r].empty()) {
            // Only the run's own file: the final name may belong to an
            // earlier recording.
            os::DeleteFile(DatStagedPath[r]);
            DatStagedPath[r].clear();
            continue;
        }
        os::DeleteFile(dat_path);
        os::DeleteFile(ParPathOf(dat_path));
    }
}

std::string RecordingAPreviewWouldReplace()
{
    for (int r = 0; r < DevicesN; ++r)
        if (!DatStagedPath[r].empty() && FileExists(Memory[r].dat_path)) return Memory[r].dat_path;
    return {};
}

int PutDatFilesInPlace(char* error_text, std::size_t error_size)
{
    for (int r = 0; r < DevicesN; ++r) {
        if (DatStagedPath[r].empty()) continue;
        const std::string final_path = Memory[r].dat_path;
        if (os::RenameOver(DatStagedPath[r], final_path) != 0) {
            FormatPath(error_text, error_size, Msg(Adc3String), final_path);
            return 1;
        }
        DatStagedPath[r].clear();
    }
    return 0;
}

void FreeDevicesMemory()
{
    for (int r = 0; r < MaxDevices; ++r) {
        DeviceMemoryStr& memory = Memory[r];
        FreeBuffer(memory.sample_buffer, memory.sample_buffer_size);
        FreeBuffer(memory.display_ring, memory.display_ring_size);
        os::CloseFile(memory.dat_file);
    }
    if (AdcCalls.free_plugin_memory) AdcCalls.free_plugin_memory();
}

void FreeDevicesTempMemory()
{
    for (int r = 0; r < MaxDevices; ++r) {
        DeviceMemoryStr& memory = Memory[r];
        FreeBuffer(memory.display_ring, memory.display_ring_size);
        os::CloseFile(memory.dat_file);
    }
}

std::uint64_t GetAllocatedMemorySize()
{
    if (!DataOn.load()) return 0;
    std::uint64_t total = 0;
    const bool in_files = DiskOn.load() != 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceMemoryStr& memory = Memory[r];
        if (!in_files && memory.sample_buffer)
            total += static_cast<std::uint64_t>(memory.sample_buffer_size);
        else if (in_files && memory.dat_file != -1)
            total += static_cast<std::uint64_t>(memory.display_ring_size);
    }
    return total;
}

std::int32_t CurrentMaxSize(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t n = d.temp_samples;
    if (!GlobalHardwareSeriesEnabled.load()) return n;
    // Samples still being written count: they are on their way to the file.
    const std::uint64_t handed = SamplesHandedArray[row];
    if (d.samples_to_input <= handed) return 0;
    const std::uint64_t missing = d.samples_to_input - handed;
    return missing < static_cast<std::uint64_t>(std::max(n, 0)) ? static_cast<std::int32_t>(missing) : n;
}

std::int64_t DiffLongTimes(std::uint32_t low1, std::uint32_t high1, std::uint32_t low2, std::uint32_t high2)
{
    const std::uint64_t first = (static_cast<std::uint64_t>(high1) << 32) | low1;
    const std::uint64_t second = (static_cast<std::uint64_t>(high2) << 32) | low2;
    return static_cast<std::int64_t>(first - second);
}

namespace {

// The row whose data file a write of the run fell short in first (-1: none)
// and that file's name, copied by the thread that noted it before the run
// ends; read once the run is over. The name stays when the file is dropped.
std::atomic<int> EndOfDiskRow{-1};
char EndOfDiskPath[sizeof DeviceMemoryStr::dat_path] = {};

} // namespace

void NoteShortWrite(int file)
{
    for (int r = 0; r < DevicesN; ++r)
        if (Memory[r].dat_file == file) {
            int none = -1;
            if (EndOfDiskRow.compare_exchange_strong(none, r))
                std::snprintf(EndOfDiskPath, sizeof EndOfDiskPath, "%s", Memory[r].dat_path);
            break;
        }
    EndOfDiskFlag.store(1);
    StopEvent.store(1);
}

void ForgetShortWrite() { EndOfDiskRow.store(-1); }

int ShortWriteRow() { return EndOfDiskRow.load(); }

std::string ShortWritePath() { return EndOfDiskRow.load() >= 0 ? std::string(EndOfDiskPath) : std::string(); }

std::string EndOfDiskText(const std::string& path)
{
    // The file that could not be written is named, so that the user knows
    // which disk to free.
    const std::string text = Msg(Adc6String);
    return path.empty() ? text : text + "\n" + path;
}

namespace {

std::uint32_t StoreInMemory(const void* samples, std::int32_t bytes_per_sample, std::uint32_t count, int row)
{
    DeviceMemoryStr& memory = Memory[row];
    const std::uint64_t planned = DevicesTree[row].samples_to_input;
    const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(BigIndexArray[row].load(), 0));
    std::uint64_t n = count;
    if (at + count > planned) {
        if (planned <= at) return 0;
        n = planned - at;
    }
    // Never past the buffer, whatever the plan says.
    const std::uint64_t room_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(memory.sample_buffer_size, 0));
    const std::uint64_t bps = static_cast<std::uint64_t>(bytes_per_sample);
    const std::uint64_t room = room_bytes / bps > at ? room_bytes / bps - at : 0;
    n = std::min(n, room);
    if (n > 0 && memory.sample_buffer)
        std::memcpy(memory.sample_buffer.get() + at * bps, samples, static_cast<std::size_t>(n * bps));
    BigIndexArray[row] += count;
    return static_cast<std::uint32_t>(n);
}

// Holds the thread until the user-interface thread has switched the files
// of the period, or until the run ends: a recording that ends early never
// leaves the thread held.
void WaitForNextPeriod()
{
    while (ZapuskPeriodPauseFlag.load() && !ThreadEndRequested() && !StopEvent.load()) util::SleepMs(5);
    if (ZapuskPeriodPauseFlag.load()) ZapuskPeriodStopFlag.store(1);
}

// A period ends with its count of points, or, for a row whose frames come
// with gaps between them (it never gathers the period's points at its
// sampling rate), once it has recorded for the period's time.
bool PeriodComplete(int row)
{
    if (RowRecordsForRunLength(row)) {
        const double period_ns = 60e9 * ZapuskPeriodMinutes;
        return !(static_cast<double>(PeriodWritingNs()) < period_ns);
    }
    return ZapuskPeriodSavedArray[row].load() >= static_cast<std::uint64_t>(ZapuskPeriodBlockSizeArray[row]);
}

} // namespace

std::uint32_t WriteBlockToFile(int file, const void* samples, std::int32_t bytes_per_sample, std::uint32_t count,
                               std::int32_t nch)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bytes_per_sample);
    const std::span<const std::byte> block{static_cast<const std::byte*>(samples), static_cast<std::size_t>(bytes)};
    return static_cast<std::uint32_t>(WriteBlocksToFile(file, {&block, 1}, bytes_per_sample, nch));
}

std::uint64_t WriteBlocksToFile(int file, std::span<const std::span<const std::byte>> blocks,
                                std::int32_t bytes_per_sample, std::int32_t nch)
{
    std::uint64_t bytes = 0;
    for (const auto& block : blocks) bytes += block.size();
    const os::IoResult result = os::WriteGather(file, blocks);
    if (result.Ok() && result.bytes == bytes) return bytes / static_cast<std::uint64_t>(bytes_per_sample);

    NoteShortWrite(file);
    const std::uint64_t frame_bytes =
        static_cast<std::uint64_t>(std::max(nch, 1)) * static_cast<std::uint64_t>(bytes_per_sample);
    const std::uint64_t whole = result.bytes - result.bytes % frame_bytes;
    if (whole != result.bytes) {
        std::uint64_t end = 0;
        if (os::Tell(file, end) == 0 && end >= result.bytes - whole) {
            const std::uint64_t cut = end - (result.bytes - whole);
            os::Truncate(file, cut);
            os::Seek(file, cut);
        }
    }
    return whole / static_cast<std::uint64_t>(bytes_per_sample);
}

std::uint32_t Lwrite(const void* samples, std::int32_t bytes_per_sample, std::uint32_t count, int file, int row)
{
    if (bytes_per_sample <= 0) return 0;
    if (ZapuskMode == Periodic) {
        if (ZapuskPeriodStopFlag.load()) return 0;
        const std::uint32_t written = WriteBlockToFile(file, samples, bytes_per_sample, count, DevicesTree[row].nch);
        if (written != count) return written;
        ZapuskPeriodSavedArray[row] += count;
        if (PeriodComplete(row)) {
            // Held until the user-interface thread has switched the files.
            ZapuskPeriodPauseFlag.store(1);
            WaitForNextPeriod();
            if (ZapuskPeriodStopFlag.load()) return written;
            ZapuskPeriodSavedArray[row] = 0;
            StartNextPeriodClock();
        }
        return written;
    }
    if (AdcSetting.ram_mode) return StoreInMemory(samples, bytes_per_sample, count, row);
    return WriteBlockToFile(file, samples, bytes_per_sample, count, DevicesTree[row].nch);
}

