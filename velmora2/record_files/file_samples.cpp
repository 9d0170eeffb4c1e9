// Access to recorded data: the read cache of each row's data file and the
// samples and frames read back.
#include "record_files/file_samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"

const char* const Filenew1String[2] = {"Ошибка открытия файла %s", "Error opening file %s"};
const char* const FileMissingString[2] = {"Файл не существует.", "The file does not exist."};

std::uint64_t FileCasheStartArray[MaxDevices] = {};
std::uint64_t FileCasheEndArray[MaxDevices] = {};
std::int32_t WasFileLoaded = 0;
std::unique_ptr<std::byte[]> BigFilePtr;
std::uint64_t BigFileBytes = 0;
int GlobalFile = -1;

namespace {

// Bytes a fetched sample occupies; 0 for codes that are read as nothing.
std::size_t FetchedBytes(int type)
{
    switch (type) {
    case FormatInt16: return 2;
    case FormatInt32: case FormatFloat: return 4;
    case FormatDouble: return 8;
    default: return 0;
    }
}

std::string FormatMessage(const char* pattern, const std::string& path)
{
    const int n = std::snprintf(nullptr, 0, pattern, path.c_str());
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, path.c_str());
    return text;
}

void CloseDataFile(DeviceMemoryStr& memory)
{
    if (memory.dat_file != -1) ::close(memory.dat_file);
    memory.dat_file = -1;
}

// Reads up to `length` bytes at `offset`; returns the bytes actually read
// (short at the end of the file or on an error).
std::size_t ReadAt(int fd, std::byte* into, std::size_t length, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A miss fills the whole cache only when that fill holds at least this many
// of the samples the caller steps through; farther apart, a fill of 10 MB
// would serve a handful of samples, and a whole-file view would read the
// whole record on every redraw. At this figure the samples are at most about
// 20 KB apart, where one read of 128 bytes per sample costs less than
// copying the bytes between them.
constexpr std::uint64_t kSamplesPerWholeFill = 512;
constexpr std::size_t kSparseFillBytes = 128;

// Makes the read cache of `row` hold `byte` onwards when it does not hold
// the `size` bytes there. `step_bytes` is the distance in the file to the
// sample the caller reads next. Returns false when the sample is not in the
// cache afterwards (no file, no cache, or beyond the end of the file).
bool CacheHolds(int row, std::uint64_t byte, std::size_t size, std::uint64_t step_bytes)
{
    DeviceMemoryStr& memory = Memory[row];
    std::uint64_t& start = FileCasheStartArray[row];
    std::uint64_t& end = FileCasheEndArray[row];
    if (byte >= start && byte + size <= end) return true;
    if (memory.dat_file == -1 || !memory.display_ring || memory.display_ring_size <= 0) return false;

    const auto cache_size = static_cast<std::uint64_t>(memory.display_ring_size);
    const bool dense = cache_size / std::max<std::uint64_t>(step_bytes, 1) >= kSamplesPerWholeFill;
    const std::size_t length = dense ? static_cast<std::size_t>(cache_size) : std::min<std::size_t>(kSparseFillBytes, cache_size);
    const std::size_t got = ReadAt(memory.dat_file, memory.display_ring.get(), length, byte);
    start = byte;
    end = byte + got;
    return byte + size <= end;
}

} // namespace

std::int64_t RowRecordLength(const DeviceTreeStr& d)
{
    if (!(d.kadr_period > 0.0)) return 0;
    const double length = static_cast<double>(d.kadrs_inputed) * 10.0 * d.kadr_period;
    return length < 9.2e18 ? static_cast<std::int64_t>(length) : INT64_MAX;
}

std::int64_t LoadedRecordLength()
{
    std::int64_t longest = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].data_present) longest = std::max(longest, RowRecordLength(DevicesTree[r]));
    return longest;
}

std::string FileOpenErrorText(const std::string& path, int error)
{
    std::string text = FormatMessage(Msg(Filenew1String), path);
    if (error == ENOENT || error == ENOTDIR) text += std::string(". ") + Msg(FileMissingString);
    return text;
}

int OpenDatFile(int row, const std::string& name, int has_extension, std::string* message)
{
    if (!IsRow(row)) return 1;
    DeviceMemoryStr& memory = Memory[row];
    const std::string path = has_extension == 0 ? name + ".dat" : name;
    CloseDataFile(memory);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (message) *message = FileOpenErrorText(path, errno);
        return 1;
    }
    memory.dat_file = fd;
    std::snprintf(memory.dat_path, sizeof memory.dat_path, "%s", path.c_str());

    memory.display_ring.reset();
    memory.display_ring_size = 0;
    try {
        // Not zero-filled: only the bytes a read put there are ever used.
        memory.display_ring = std::make_unique_for_overwrite<std::byte[]>(DatReadCacheBytes);
    } catch (const std::bad_alloc&) {
        if (message) *message = Msg(U7013String);
        CloseDataFile(memory);
        return 1;
    }
    memory.display_ring_size = DatReadCacheBytes;
    FileCasheStartArray[row] = 0;
    FileCasheEndArray[row] = 0;
    WasFileLoaded = 1;
    return 0;
}

void GetOneAdcPoint(std::int64_t frame, int position, std::int64_t step, void* sample, int row)
{
    if (!IsRow(row) || sample == nullptr) return;
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.data_present) return;

    const int format = d.data_format;
    DataType = static_cast<std::uint8_t>(format);
    PointBytes = static_cast<std::int8_t>(SampleSizeOf(format));
    const std::size_t size = FetchedBytes(format);
    std::memset(sample, 0, size == 0 ? 2 : size);
    if (size == 0 || frame < 0 || position < 0 || position >= std::max(d.nch, 1)) return;

    const std::uint64_t byte =
        (static_cast<std::uint64_t>(frame) * static_cast<std::uint64_t>(d.nch) + static_cast<std::uint64_t>(position)) *
        static_cast<std::uint64_t>(PointBytes);

    const DeviceMemoryStr& memory = Memory[row];
    if (!DiskOn) {
        if (!memory.sample_buffer || byte + size > static_cast<std::uint64_t>(std::max<std::int64_t>(memory.sample_buffer_size, 0)))
            return;
        std::memcpy(sample, memory.sample_buffer.get() + byte, size);
        return;
    }
    // The caller's step is in frames: the next sample it reads lies that many
    // whole frames further on.
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(std::max(d.nch, 1)) * static_cast<std::uint64_t>(PointBytes);
    const std::uint64_t step_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(step, 1)) * frame_bytes;
    if (!CacheHolds(row, byte, size, step_bytes)) return;
    std::memcpy(sample, memory.display_ring.get() + (byte - FileCasheStartArray[row]), size);
}

void HoldFramesInReadCache(int row, std::uint64_t first_frame, std::uint64_t last_frame, std::int64_t step)
{
    if (!IsRow(row) || !DiskOn || last_frame < first_frame) return;
    const DeviceTreeStr& d = DevicesTree[row];
    DeviceMemoryStr& memory = Memory[row];
    const std::size_t size = FetchedBytes(d.data_format);
    if (!d.data_present || size == 0 || memory.dat_file == -1 || !memory.display_ring || memory.display_ring_size <= 0)
        return;
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(std::max(d.nch, 1)) * size;
    const std::uint64_t start = first_frame * frame_bytes;
    const std::uint64_t end = (last_frame + 1) * frame_bytes;
    const auto cache_size = static_cast<std::uint64_t>(memory.display_ring_size);
    const std::uint64_t step_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(step, 1)) * frame_bytes;
    // Far apart, each sample is read on its own by the misses (CacheHolds).
    if (end - start > cache_size || cache_size / step_bytes < kSamplesPerWholeFill) return;
    if (start >= FileCasheStartArray[row] && end <= FileCasheEndArray[row]) return;
    const std::size_t got = ReadAt(memory.dat_file, memory.display_ring.get(), static_cast<std::size_t>(end - start), start);
    FileCasheStartArray[row] = start;
    FileCasheEndArray[row] = start + got;
}

namespace {

// Converts `count` samples `stride` bytes apart from `from` (the bytes of
// `available` that exist; later samples read as 0.0).
template <typename T>
void ConvertStrided(const std::byte* from, std::size_t available, std::size_t stride, int count, double* out)
{
    // Samples wholly inside `available`, then zeros.
    const std::size_t whole = available < sizeof(T) ? 0 : (available - sizeof(T)) / stride + 1;
    const int n = static_cast<int>(std::min<std::size_t>(whole, static_cast<std::size_t>(count)));
    for (int i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, from + static_cast<std::size_t>(i) * stride, sizeof(T));
        out[i] = static_cast<double>(v);
    }
    std::fill(out + n, out + count, 0.0);
}

// Runs of samples longer than this are read in pieces of LongRunPieceBytes.
constexpr std::uint64_t LongRunBytes = 1 << 20;
constexpr std::size_t LongRunPieceBytes = 256 << 10;

void ConvertSamples(int format, const std::byte* from, std::size_t available, std::size_t stride, int count,
                    double* out)
{
    switch (format) {
    case FormatInt16: ConvertStrided<std::int16_t>(from, available, stride, count, out); break;
    case FormatInt32: ConvertStrided<std::int32_t>(from, available, stride, count, out); break;
    case FormatFloat: ConvertStrided<float>(from, available, stride, count, out); break;
    case FormatDouble: ConvertStrided<double>(from, available, stride, count, out); break;
    default: std::fill(out, out + count, 0.0); break;
    }
}

} // namespace

int GetAdcDoubleDataFromFile(int position, int count, std::int64_t first_frame, double* out, int* out_count,
                             int row)
{
    if (!DataOn || !IsRow(row)) return 1;
    // Decode by the row's own format: the catalogue entry of an imported
    // file describes the last import, not necessarily this record.
    const DeviceTreeStr& d = DevicesTree[row];
    const int format = d.data_format;
    DataType = static_cast<std::uint8_t>(format);
    if (out_count) *out_count = std::max(count, 0);
    if (count <= 0) return 0;
    PointBytes = static_cast<std::int8_t>(SampleSizeOf(format));
    if (!d.data_present || FetchedBytes(format) == 0 || first_frame < 0 || position < 0 ||
        position >= std::max(d.nch, 1)) {
        std::fill(out, out + count, 0.0);
        return 0;
    }
    // Whole frames are read in large pieces and the one position is picked
    // out of them: one read per piece, not one per sample.
    const std::size_t stride = static_cast<std::size_t>(std::max(d.nch, 1)) * static_cast<std::size_t>(PointBytes);
    const std::uint64_t first_byte = static_cast<std::uint64_t>(first_frame) * stride +
                                     static_cast<std::uint64_t>(position) * static_cast<std::uint64_t>(PointBytes);
    const DeviceMemoryStr& memory = Memory[row];
    if (!DiskOn) {
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(memory.sample_buffer_size, 0));
        const std::byte* from = memory.sample_buffer ? memory.sample_buffer.get() + std::min(first_byte, size) : nullptr;
        const std::size_t available = from ? static_cast<std::size_t>(size - std::min(first_byte, size)) : 0;
        ConvertSamples(format, from, available, stride, count, out);
        return 0;
    }
    const std::size_t size = FetchedBytes(format);
    const std::uint64_t span = static_cast<std::uint64_t>(count - 1) * stride + size;
    if (span > LongRunBytes && memory.dat_file != -1) {
        // A long run is read straight in pieces small enough to stay in the
        // processor's cache while their samples are picked out; the read
        // cache is left to the short reads that come back to it.
        static std::vector<std::byte> piece(LongRunPieceBytes);
        const int frames_per_piece = static_cast<int>(std::max<std::size_t>((LongRunPieceBytes - size) / stride + 1, 1));
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, frames_per_piece);
            const std::size_t length = static_cast<std::size_t>(n - 1) * stride + size;
            const std::size_t got = ReadAt(memory.dat_file, piece.data(), length,
                                           first_byte + static_cast<std::uint64_t>(done) * stride);
            ConvertSamples(format, piece.data(), got, stride, n, out + done);
            done += n;
        }
        return 0;
    }
    // The read cache is refilled in large pieces and every sample it holds is
    // picked out of it in one strided pass: one read per piece, not per sample.
    for (int done = 0; done < count;) {
        const std::uint64_t byte = first_byte + static_cast<std::uint64_t>(done) * stride;
        if (!CacheHolds(row, byte, size, 1)) {
            out[done++] = 0.0; // beyond the end of the file
            continue;
        }
        const auto available = static_cast<std::size_t>(FileCasheEndArray[row] - byte);
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count - done),
                                                             (available - size) / stride + 1));
        ConvertSamples(format, memory.display_ring.get() + (byte - FileCasheStartArray[row]), available, stride, n,
                       out + done);
        done += n;
    }
    return 0;
}

std::size_t GetRawFrames(int row, std::uint64_t first_frame, std::size_t frames, std::byte* out)
{
    if (!DataOn || !IsRow(row) || !DevicesTree[row].data_present || frames == 0) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t frame_bytes =
        static_cast<std::uint64_t>(std::max(d.nch, 1)) * static_cast<std::uint64_t>(SampleSizeOf(d.data_format));
    const std::uint64_t offset = first_frame * frame_bytes;
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * frame_bytes;
    const DeviceMemoryStr& memory = Memory[row];
    std::uint64_t got = 0;
    if (!DiskOn) {
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(memory.sample_buffer_size, 0));
        if (memory.sample_buffer && offset < size) {
            got = std::min(bytes, size - offset);
            std::memcpy(out, memory.sample_buffer.get() + offset, static_cast<std::size_t>(got));
        }
    } else if (memory.dat_file != -1) {
        got = ReadAt(memory.dat_file, out, static_cast<std::size_t>(bytes), offset);
    }
    return static_cast<std::size_t>(got / frame_bytes);
}
