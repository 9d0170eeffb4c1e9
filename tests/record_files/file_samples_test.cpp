// Sample formats, ring copies and reading recorded data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "record_files/file_samples.h"

namespace fs = std::filesystem;

namespace {

// Checks how samples are copied between rings, how one value is read in each sample format, and
// how recorded data is read back from a file through a cache or from memory. The fixture works on
// one global device row. A test writes a file, opens it with OpenDatFile and describes its layout
// with UseRow before the first read. The bounds of the row's cache are global too, so the tests
// use them to tell how much a read brought in. TearDown closes the descriptor and clears the row,
// so that the next test starts from an empty one.
TEST(LoopArrayCopy, CopiesEverySampleOnceInOrder)
{
    struct Case {
        const char* what;
        int src_len, dst_len, src_index, dst_index, count;
    };
    // In the fourth case the source has 10 - 6 = 4 samples before its end and the destination 8 -
    // 5 = 3. Seven samples therefore go as runs of 3, 1 and 3.
    const Case cases[] = {
        {"no wrap", 10, 10, 2, 3, 5},
        {"source wraps", 10, 20, 7, 0, 6},
        {"destination wraps", 20, 10, 0, 7, 6},
        {"both wrap, destination in the first piece", 10, 8, 6, 5, 7},
        {"both wrap, destination in the second piece", 10, 12, 7, 9, 8},
        {"ends exactly at the destination end", 10, 10, 0, 4, 6},
        {"whole rings", 8, 8, 3, 5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> src(c.src_len);
        std::iota(src.begin(), src.end(), 100);
        // The source values start at 100, so -1 cannot come from it. Comparing whole vectors then
        // shows a missed sample as well as a write outside the wanted range.
        std::vector<std::int16_t> dst(c.dst_len, -1);
        EXPECT_EQ(LoopArrayCopy(src.data(), c.src_len, dst.data(), c.dst_len, c.src_index, c.dst_index, c.count, 2, 0),
                  0);
        std::vector<std::int16_t> expected(c.dst_len, -1);
        // The expected ring is built sample by sample with a modulo, so it does not depend on how
        // the copy splits its runs.
        for (int i = 0; i < c.count; ++i)
            expected[(c.dst_index + i) % c.dst_len] = src[(c.src_index + i) % c.src_len];
        EXPECT_EQ(dst, expected);
    }
}

TEST(LoopArrayCopy, DoublesAndArgumentsThatWouldLeaveARing)
{
    std::vector<double> src = {1.5, 2.5, 3.5, 4.5};
    std::vector<double> dst(3, 0.0);
    // Source index 3 is the last of four. 4.5 goes to slot 2, then both rings wrap and 1.5 goes to
    // slot 0, while slot 1 keeps its zero.
    LoopArrayCopy(src.data(), 4, dst.data(), 3, 3, 2, 2, 8, 0);
    EXPECT_EQ(dst, (std::vector<double>{1.5, 0.0, 4.5}));

    // Three refused calls share this destination, so a write by any of them fails the one check
    // below.
    std::vector<double> untouched(3, 0.0);
    LoopArrayCopy(src.data(), 4, untouched.data(), 3, 0, 0, 4, 8, 0); // count above the destination
    LoopArrayCopy(src.data(), 4, untouched.data(), 3, 4, 0, 1, 8, 0); // source index outside
    LoopArrayCopy(src.data(), 4, untouched.data(), 3, 0, -1, 1, 8, 0);
    EXPECT_EQ(untouched, (std::vector<double>(3, 0.0)));
}

TEST(SampleFormats, AddressingConversionAndSizes)
{
    std::byte buffer[32] = {};
    // The offset is the index times the sample size, so index 3 gives 6, 12 and 24 for sizes 2, 4
    // and 8. The unknown code 9 is addressed as two-byte samples.
    EXPECT_EQ(MakeAddressFromIndexType(buffer, 3, 0) - buffer, 6);
    EXPECT_EQ(MakeAddressFromIndexType(buffer, 3, 2) - buffer, 12);
    EXPECT_EQ(MakeAddressFromIndexType(buffer, 3, 4) - buffer, 24);
    EXPECT_EQ(MakeAddressFromIndexType(buffer, 3, 9) - buffer, 6);

    const std::int32_t i32 = -70000;
    const float f = 2.5f;
    const double d = -0.125;
    const std::int16_t i16 = -300;
    // Index 1 lies one sample size into the buffer, hence the offsets 4, 4, 8 and 2 in these
    // copies. -70000 does not fit in 16 bits, so a read of the wrong width would show.
    std::memcpy(buffer + 4, &i32, 4);
    EXPECT_EQ(GetDoubleValueType(buffer, 1, FormatInt32), -70000.0);
    std::memcpy(buffer + 4, &f, 4);
    EXPECT_EQ(GetDoubleValueType(buffer, 1, FormatFloat), 2.5);
    std::memcpy(buffer + 8, &d, 8);
    EXPECT_EQ(GetDoubleValueType(buffer, 1, FormatDouble), -0.125);
    std::memcpy(buffer + 2, &i16, 2);
    EXPECT_EQ(GetDoubleValueType(buffer, 1, FormatInt16), -300.0);
    // The buffer still holds -300 at byte 2, so these zeros come from the unknown format codes and
    // not from empty bytes.
    EXPECT_EQ(GetDoubleValueType(buffer, 1, 0), 0.0);
    EXPECT_EQ(GetDoubleValueType(buffer, 1, 7), 0.0);

    // DefineDataSizes takes the byte capacity and the format from globals and leaves its results
    // in globals. Three channels of 8 bytes make a 24-byte frame, and 32,000,000 / 8 gives
    // 4,000,000 samples.
    DataAdcTempBytesN = 32'000'000;
    DataType = FormatDouble;
    DefineDataSizes(3);
    EXPECT_EQ(PointBytes, 8);
    EXPECT_EQ(KadrBytes, 24);
    EXPECT_EQ(DataAdcTempN, 4'000'000);
    DataType = 0; // unknown: keeps the size, still recomputes the capacity
    DataAdcTempBytesN = 800;
    DefineDataSizes(0);
    EXPECT_EQ(PointBytes, 8);
    EXPECT_EQ(DataAdcTempN, 100);
    DataType = FormatInt16;
    DefineDataSizes(0);
    EXPECT_EQ(PointBytes, 2);
}

// A loaded record of one device row in a data file.
class RecordedFile : public ::testing::Test {
protected:
    static constexpr int kRow = 5;
    fs::path dir;

    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() / ("velmora_file_samples_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        DevicesTree[kRow] = DeviceTreeStr{};
        DataOn = 1;
        DiskOn = 1;
    }
    void TearDown() override
    {
        DeviceMemoryStr& m = Memory[kRow];
        // The descriptor has to be closed before the row is reset, because the reset overwrites
        // the last copy of its number. -1 means that no file is open.
        if (m.dat_file != -1) ::close(m.dat_file);
        m = DeviceMemoryStr{};
        DevicesTree[kRow] = DeviceTreeStr{};
        DataOn = 0;
        DiskOn = 0;
        fs::remove_all(dir);
    }
    // Gives the row a plain layout in which channel p sits at position p of each frame, so sample
    // p of frame k is at index k * nch + p.
    void UseRow(int format, int nch)
    {
        DeviceTreeStr& d = DevicesTree[kRow];
        d.data_present = 1;
        d.data_format = format;
        d.nch = nch;
        for (int p = 0; p < nch; ++p) {
            d.kadr_chan[p] = p;
            d.chan_kadr_offset[p] = p;
            d.chan_format[p] = 0;
        }
    }
    fs::path Write(const std::string& name, const void* data, std::size_t size)
    {
        const fs::path p = dir / name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        return p;
    }
};

TEST_F(RecordedFile, OpeningAMissingFileNamesThePathWithItsExtension)
{
    std::string message;
    const std::string base = (dir / "absent").string();
    // With 0 as the third argument ".dat" is added to the path. With 1 the path is used as it
    // stands, as later tests do.
    EXPECT_EQ(OpenDatFile(kRow, base, 0, &message), 1);
    EXPECT_EQ(Memory[kRow].dat_file, -1);
    // The expected text is the English one, so the language is switched for this call and then put
    // back.
    Language = 1;
    OpenDatFile(kRow, base, 0, &message);
    Language = 0;
    EXPECT_EQ(message, "Error opening file " + base + ".dat. The file does not exist.");
}

TEST_F(RecordedFile, OpeningTwiceLeavesOneEmptyCache)
{
    const std::int16_t data[4] = {1, 2, 3, 4};
    const fs::path p = Write("rec.dat", data, sizeof data);
    ASSERT_EQ(OpenDatFile(kRow, (dir / "rec").string(), 0), 0);
    const int first = Memory[kRow].dat_file;
    UseRow(FormatInt16, 1);
    double v = 0;
    int n = 0;
    // Reads one sample of channel 0 at frame 3. It also fills the cache, without which the check
    // for an empty cache after the second opening would prove nothing.
    GetAdcDoubleDataFromFile(0, 1, 3, &v, &n, kRow);
    EXPECT_EQ(v, 4.0);
    EXPECT_NE(FileCasheEndArray[kRow], 0u);

    ASSERT_EQ(OpenDatFile(kRow, p.string(), 1), 0);
    EXPECT_NE(::fcntl(Memory[kRow].dat_file, F_GETFD), -1);
    // The system may hand out the same descriptor number again. Only when the numbers differ can
    // the first one be tested for being closed.
    if (first != Memory[kRow].dat_file) {
        EXPECT_EQ(::fcntl(first, F_GETFD), -1);
    }
    EXPECT_EQ(Memory[kRow].display_ring_size, DatReadCacheBytes);
    EXPECT_EQ(FileCasheStartArray[kRow], 0u);
    EXPECT_EQ(FileCasheEndArray[kRow], 0u);
    EXPECT_STREQ(Memory[kRow].dat_path, p.c_str());
    EXPECT_EQ(WasFileLoaded, 1);
}

TEST_F(RecordedFile, ReadsSamplesAndFramesByTheRowsOwnFormat)
{
    // Three frames of two int32 samples; the catalogue's imported-file entry
    // says int16, the row says int32.
    const std::int32_t data[6] = {10, -20, 30, -40, 50, -60};
    Write("i32.dat", data, sizeof data);
    ASSERT_EQ(OpenDatFile(kRow, (dir / "i32").string(), 0), 0);
    UseRow(FormatInt32, 2);
    DevicesTree[kRow].type_index = 0;

    double column[3] = {};
    int n = 0;
    // Channel 1 is the second sample of each frame, so the column is -20, -40, -60.
    ASSERT_EQ(GetAdcDoubleDataFromFile(1, 3, 0, column, &n, kRow), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(column[0], -20.0);
    EXPECT_EQ(column[2], -60.0);

    // The imported-file entry delivers values, so frames come back raw.
    DevicesTree[kRow].type_index = 23; // plug-in entry: values, no code scale
    double frames[4] = {};
    // Two frames from frame 1 on give 30, -40, 50, -60. The return value counts frames, not
    // samples.
    EXPECT_EQ(GetDoubleKadrArray(1, 2, frames, 0, kRow), 2u);
    EXPECT_EQ(frames[0], 30.0);
    EXPECT_EQ(frames[3], -60.0);

    DataOn = 0;
    // The two readers report failure differently: this one returns 1, while the frame reader below
    // returns a count of 0 frames.
    EXPECT_EQ(GetAdcDoubleDataFromFile(1, 1, 0, column, &n, kRow), 1);
    DevicesTree[kRow].data_present = 0;
    EXPECT_EQ(GetDoubleKadrArray(0, 1, frames, 0, kRow), 0u);
}

TEST_F(RecordedFile, ReadsPastTheEndGiveZeroAndFrameZeroRefills)
{
    std::vector<std::int16_t> data(1000);
    std::iota(data.begin(), data.end(), 1);
    Write("tail.dat", data.data(), data.size() * 2);
    ASSERT_EQ(OpenDatFile(kRow, (dir / "tail").string(), 0), 0);
    UseRow(FormatInt16, 1);

    double v = 0;
    int n = 0;
    GetAdcDoubleDataFromFile(0, 1, 999, &v, &n, kRow);
    EXPECT_EQ(v, 1000.0);
    GetAdcDoubleDataFromFile(0, 1, 1000, &v, &n, kRow); // one past the end
    EXPECT_EQ(v, 0.0);
    // Going back to frame 0 after the failed read must load the file again. The cache end is then
    // the file size, 1000 samples of 2 bytes, although the cache could hold more.
    GetAdcDoubleDataFromFile(0, 1, 0, &v, &n, kRow);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(FileCasheStartArray[kRow], 0u);
    EXPECT_EQ(FileCasheEndArray[kRow], 2000u);
}

TEST_F(RecordedFile, ASparseFileBeyondFourGibibytesReadsTheRightSample)
{
    const fs::path p = dir / "big.dat";
    const int fd = ::open(p.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_NE(fd, -1);
    // Frames of 4 doubles; frame 150,000,000 starts at 4.8e9 bytes.
    const std::uint64_t frame = 150'000'000;
    const double values[4] = {1.0, 2.0, -3.75, 4.0};
    // An offset of 4,800,000,000 cut to 32 bits would become 505,032,704, which lies in the hole
    // and reads as zero.
    const off_t at = static_cast<off_t>(frame * 4 * 8);
    if (::ftruncate(fd, at + 64) != 0 || ::pwrite(fd, values, sizeof values, at) != sizeof values) {
        ::close(fd);
        GTEST_SKIP() << "no room for a sparse file";
    }
    ::close(fd);
    ASSERT_EQ(OpenDatFile(kRow, p.string(), 1), 0);
    UseRow(FormatDouble, 4);
    double v = 0;
    int n = 0;
    GetAdcDoubleDataFromFile(2, 1, static_cast<std::int64_t>(frame), &v, &n, kRow);
    EXPECT_EQ(v, -3.75);
    // Channel 2 starts 16 bytes into the frame. The fill begins at the wanted sample itself, not
    // at the start of its frame.
    EXPECT_EQ(FileCasheStartArray[kRow], static_cast<std::uint64_t>(at) + 16);
}

TEST_F(RecordedFile, ARecordInMemoryIsReadFromItsBuffer)
{
    DiskOn = 0;
    UseRow(FormatFloat, 2);
    const float data[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    Memory[kRow].sample_buffer = std::make_unique<std::byte[]>(sizeof data);
    Memory[kRow].sample_buffer_size = sizeof data;
    std::memcpy(Memory[kRow].sample_buffer.get(), data, sizeof data);
    double v = 0;
    int n = 0;
    // Frame 1, channel 1 is index 1 * 2 + 1 = 3, the last float. Frame 2 would need index 5 of a
    // buffer of four.
    GetAdcDoubleDataFromFile(1, 1, 1, &v, &n, kRow);
    EXPECT_EQ(v, 3.5);
    GetAdcDoubleDataFromFile(1, 1, 2, &v, &n, kRow); // beyond the buffer
    EXPECT_EQ(v, 0.0);
}

// A miss of the read cache fills all 10 MB only when the caller's samples lie
// close together, their distance counted in whole frames; far apart (a
// whole-file view of a large record) each miss reads 128 bytes, so one
// screen does not read the whole record.
TEST_F(RecordedFile, ACacheMissFillsTheWholeCacheOnlyForSamplesCloseTogether)
{
    std::vector<double> data(4 * 400'000); // 12.8 MB, more than the cache
    // Each value equals its own index in the file, so a wrong position shows directly in the value
    // read.
    std::iota(data.begin(), data.end(), 0.0);
    const fs::path p = Write("steps.dat", data.data(), data.size() * sizeof(double));
    struct Case {
        int nch;
        std::int64_t step; // frames
        std::uint64_t fill;
    };
    const Case cases[] = {
        {4, 1, DatReadCacheBytes},    // a reader going frame by frame
        {4, 600, DatReadCacheBytes},  // 19.2 KB apart
        {4, 1000, 128},               // 32 KB apart: as samples it would look like 8 KB
        {1, 1000, DatReadCacheBytes}, // one channel: 8 KB apart
        {4, 2097, 128},               // a whole-file view of 64 MB on 1000 pixels
    };
    for (const Case& c : cases) {
        // Opening again empties the cache, so each case starts with a miss. Otherwise a fill left
        // by an earlier case could already hold the sample.
        ASSERT_EQ(OpenDatFile(kRow, p.string(), 1), 0);
        UseRow(FormatDouble, c.nch);
        // With four channels this frame starts at byte 39,488, which leaves more than 10 MB up to
        // the end of the file. A full fill is therefore not cut short.
        const std::int64_t frame = 1234;
        double v = 0;
        GetOneAdcPoint(frame, c.nch - 1, c.step, &v, kRow);
        EXPECT_EQ(v, static_cast<double>(frame * c.nch + c.nch - 1)) << c.nch << " channels, step " << c.step;
        EXPECT_EQ(FileCasheEndArray[kRow] - FileCasheStartArray[kRow], c.fill) << c.nch << " channels, step " << c.step;
    }
}

} // namespace
