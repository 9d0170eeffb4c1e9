// Column extremes of a record, and the summary that spares a view of a long
// record on file the reading of all of it at every redraw.
#include "display/column_extremes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "record_files/file_samples.h"
#include "shared/var.h"

namespace {

template <class T>
void TakeAs(const std::byte* frames, std::uint64_t first, std::uint64_t n, int nch, std::span<ColumnExtremes> column)
{
    const auto stride = static_cast<std::uint64_t>(nch);
    const auto positions = std::min<std::size_t>(column.size(), static_cast<std::size_t>(nch));
    for (std::size_t c = 0; c < positions; ++c) {
        ColumnExtremes& e = column[c];
        for (std::uint64_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, frames + (i * stride + c) * sizeof(T), sizeof v);
            e.Take(static_cast<double>(v), first + i);
        }
    }
}

// Summary entries a row keeps at most: 2 MiB of memory, and still several
// blocks to every pixel column of a screen showing the whole record.
constexpr std::uint64_t SummaryEntries = 1 << 16;
// Shorter blocks would make the summary no cheaper to read than the frames.
constexpr std::uint64_t MinBlockFrames = 64;
// Frames read at a time while a summary is made.
constexpr std::uint64_t SummaryChunkBytes = 8 << 20;

// What a summary was made from: the file (by identity, size and change
// time, so a file replaced or written again is never read from an old
// summary) and the record's shape.
struct SummaryKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified_ns = 0;
    std::uint64_t frames = 0;
    int nch = 0, format = -1;
    bool operator==(const SummaryKey&) const = default;
};

struct Summary {
    SummaryKey key;
    std::vector<ColumnExtremes> blocks;
};
std::array<Summary, MaxDevices> Summaries;

bool KeyOf(int row, SummaryKey& key)
{
    const DeviceTreeStr& d = DevicesTree[row];
    struct stat st {};
    if (Memory[row].dat_file == -1 || ::fstat(Memory[row].dat_file, &st) != 0) return false;
    key = SummaryKey{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     d.kadrs_inputed, d.nch, d.data_format};
    return true;
}

void MakeSummary(int row, Summary& s)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const std::uint64_t block = SummaryBlockFrames(row);
    const auto nch = static_cast<std::uint64_t>(d.nch);
    const auto frame_bytes = nch * static_cast<std::uint64_t>(std::max(SampleSizeOf(d.data_format), 1));
    const std::uint64_t blocks = (d.kadrs_inputed + block - 1) / block;
    const std::uint64_t chunk_frames = std::max<std::uint64_t>(1, SummaryChunkBytes / (frame_bytes * block)) * block;
    s.blocks.assign(static_cast<std::size_t>(blocks * nch), ColumnExtremes{});
    std::vector<std::byte> chunk(static_cast<std::size_t>(std::min(chunk_frames, blocks * block) * frame_bytes));
    for (std::uint64_t at = 0; at < d.kadrs_inputed; at += chunk_frames) {
        const std::uint64_t want = std::min(chunk_frames, d.kadrs_inputed - at);
        const std::size_t got = GetRawFrames(row, at, static_cast<std::size_t>(want), chunk.data());
        // Frames beyond the data read as zero, as single samples do.
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(got, want) * frame_bytes),
                  chunk.begin() + static_cast<std::ptrdiff_t>(want * frame_bytes), std::byte{0});
        for (std::uint64_t from = 0; from < want; from += block) {
            const std::uint64_t b = (at + from) / block;
            TakeStoredFrames(chunk.data() + from * frame_bytes, at + from, std::min(block, want - from), d,
                             std::span(s.blocks).subspan(static_cast<std::size_t>(b * nch), static_cast<std::size_t>(nch)));
        }
    }
}

} // namespace

void TakeStoredFrames(const std::byte* frames, std::uint64_t first, std::uint64_t n, const DeviceTreeStr& d,
                      std::span<ColumnExtremes> column)
{
    switch (d.data_format) {
    case FormatInt16: TakeAs<std::int16_t>(frames, first, n, d.nch, column); break;
    case FormatInt32: TakeAs<std::int32_t>(frames, first, n, d.nch, column); break;
    case FormatFloat: TakeAs<float>(frames, first, n, d.nch, column); break;
    case FormatDouble: TakeAs<double>(frames, first, n, d.nch, column); break;
    default: // a format without values reads as zeros
        for (ColumnExtremes& e : column.first(std::min<std::size_t>(column.size(), static_cast<std::size_t>(std::max(d.nch, 0)))))
            e.Take(0.0, first);
        break;
    }
}

std::uint64_t SummaryBlockFrames(int row)
{
    if (row < 0 || row >= MaxDevices || !DiskOn || Memory[row].dat_file == -1) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    if (d.nch <= 0 || d.kadrs_inputed == 0) return 0;
    const std::uint64_t samples = d.kadrs_inputed * static_cast<std::uint64_t>(d.nch);
    return std::max(MinBlockFrames, (samples + SummaryEntries - 1) / SummaryEntries);
}

std::span<const ColumnExtremes> RowSummary(int row)
{
    SummaryKey key;
    if (SummaryBlockFrames(row) == 0 || !KeyOf(row, key)) return {};
    Summary& s = Summaries[static_cast<std::size_t>(row)];
    if (!(s.key == key) || s.blocks.empty()) {
        s.key = SummaryKey{};
        MakeSummary(row, s);
        s.key = key;
    }
    return s.blocks;
}
