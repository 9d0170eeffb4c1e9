// Data files of a run and run memory.
#include "adc_fixture.h"

namespace adc_test {
namespace {

using DatFilesTest = EngineTest;

// With one writing row the list name is that row's own .dat path; with more it becomes the base
// name with .gfl.
TEST_F(DatFilesTest, OnlyWritingRowsGetAFileAndTheListNameFollowsTheirCount)
{
    AddRow(2, 10, "_a");
    AddRow(2, 10, "_b");
    DevicesTree[1].no_disk = 1;
    AddRow(2, 10, "_c");
    // A hub row gets no file even though its no_disk is 0, so so far only the first row writes.
    DevicesTree[2].type_index = FindCatalogueRowByCode(TypeCodeHub4);
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk);
    EXPECT_EQ(list, DatPath("_a").string());
    EXPECT_STREQ(Memory[0].dat_path, DatPath("_a").c_str());
    EXPECT_STREQ(Memory[1].dat_path, "");
    EXPECT_STREQ(Memory[2].dat_path, "");
    EXPECT_STREQ(DevicesTree[0].dat_file_name, "rec_a");
    EXPECT_NE(Memory[0].dat_file, -1);

    // Now rows 0 and 1 both write while the hub still does not, and a count of two switches the
    // list name to the .gfl.
    DevicesTree[1].no_disk = 0;
    ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk);
    EXPECT_EQ(list, Base() + ".gfl");
}

// A first argument of 1 asks before overwriting. Rows are opened in order, so the first row's file
// is already open when the second is declined; it stays open until TearDown closes it.
TEST_F(DatFilesTest, DeclinedOverwriteKeepsTheExistingFile)
{
    AddRow(1, 10, "_a");
    AddRow(1, 10, "_b");
    { std::ofstream(DatPath("_b")) << "OLD"; }
    AdcCalls.confirm_popup = [](const char* title, const char* text) {
        g_popups.push_back(std::string(title) + "|" + text);
        // Zero is the answer that declines.
        return 0;
    };
    std::string list;
    char text[4096] = {};
    EXPECT_EQ(OpenDatFilesForWriting(1, Base().c_str(), text, sizeof text, list), DatFilesDeclined);
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0], "Confirm file overwrite|File " + DatPath("_b").string() + " exists. Overwrite?");
    EXPECT_NE(Memory[0].dat_file, -1);
    // Still the three bytes of "OLD": the file was not truncated before the question was put.
    EXPECT_EQ(std::filesystem::file_size(DatPath("_b")), 3u);
}

TEST_F(DatFilesTest, MissingDirectoryGivesTheCreateMessage)
{
    AddRow(1, 10, "_a");
    const std::string base = (dir_ / "absent" / "rec").string();
    std::string list;
    char text[4096] = {};
    EXPECT_EQ(OpenDatFilesForWriting(0, base.c_str(), text, sizeof text, list), DatFilesFailed);
    EXPECT_EQ(std::string(text), "Can't create file " + base + "_a.dat");
}

// The second row has no .par, which must not keep its .dat from being deleted.
TEST_F(DatFilesTest, DeleteRemovesARecordingsDataAndParameterFiles)
{
    AddRow(1, 10, "_a");
    AddRow(1, 10, "_b");
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk);
    CloseDatFiles();
    { std::ofstream(dir_ / "rec_a.par") << "par"; } // the second row has none
    DeleteDatFiles();
    EXPECT_FALSE(std::filesystem::exists(DatPath("_a")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "rec_a.par"));
    EXPECT_FALSE(std::filesystem::exists(DatPath("_b")));
}

TEST_F(DatFilesTest, APreviewLeavesAnEarlierRecordingOfTheSameNameAlone)
{
    AddRow(1, 10, "_a");
    { std::ofstream(DatPath("_a")) << "OLD"; }
    { std::ofstream(dir_ / "rec_a.par") << "PAR"; }
    // With writing off the open still succeeds and names the path, but neither it nor the later
    // delete may touch what is on disk.
    WriteEnable = 0;
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(1, Base().c_str(), text, sizeof text, list), DatFilesOk);
    EXPECT_EQ(list, DatPath("_a").string());
    EXPECT_EQ(std::filesystem::file_size(DatPath("_a")), 3u); // not truncated, no question
    EXPECT_TRUE(g_popups.empty());
    CloseDatFiles();
    DeleteDatFiles();
    EXPECT_EQ(std::filesystem::file_size(DatPath("_a")), 3u);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "rec_a.par"));
    // Just the .dat and .par made above: the preview left no file of its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
}

TEST_F(DatFilesTest, MemoryAccounting)
{
    AddRow(1, 10, "_a");
    AddRow(1, 10, "_b");
    for (int r = 0; r < 2; ++r) {
        // Only 16 bytes are really allocated; the totals below come from the stated sizes, so
        // large figures cost no memory.
        Memory[r].display_ring = std::make_unique<std::byte[]>(16);
        Memory[r].display_ring_size = 10'000'000; // a read cache as a loaded record states it
        Memory[r].sample_buffer = std::make_unique<std::byte[]>(16);
        Memory[r].sample_buffer_size = 3'000'000'000; // beyond 32 bits
    }
    std::string list;
    char text[4096] = {};
    WriteEnable = 0;
    ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk);
    DataOn = 1;
    DiskOn = 1;
    // With the disk on the display rings count: 2 x 10,000,000.
    EXPECT_EQ(GetAllocatedMemorySize(), 20'000'000u);
    DiskOn = 0;
    // With it off the sample buffers count instead: 2 x 3,000,000,000, a sum that 32 bits would
    // cut short.
    EXPECT_EQ(GetAllocatedMemorySize(), 6'000'000'000u);
    DataOn = 0;
    EXPECT_EQ(GetAllocatedMemorySize(), 0u);

    // The temporary memory is the display ring and the open file; the sample buffer outlives it
    // until FreeDevicesMemory.
    FreeDevicesTempMemory();
    EXPECT_EQ(Memory[0].dat_file, -1);
    EXPECT_FALSE(Memory[0].display_ring);
    EXPECT_TRUE(Memory[0].sample_buffer);
    FreeDevicesMemory();
    FreeDevicesMemory(); // twice is harmless
    EXPECT_FALSE(Memory[1].sample_buffer);
    EXPECT_EQ(Memory[1].sample_buffer_size, 0);
}

TEST_F(DatFilesTest, CurrentMaxSizeInAHardwareSeries)
{
    AddRow(1, 1'000'000, "_a");
    DevicesTree[0].temp_samples = 50'000;
    EXPECT_EQ(CurrentMaxSize(0), 50'000);
    GlobalHardwareSeriesEnabled = 1;
    // Samples handed on to the file count, written or still being written.
    SamplesHandedArray[0] = 999'000;
    // 1,000,000 to record less 999,000 handed on leaves 1000, below the 50,000 of temp_samples
    // that applied outside the series.
    EXPECT_EQ(CurrentMaxSize(0), 1000);
    SamplesHandedArray[0] = 1'000'000;
    EXPECT_EQ(CurrentMaxSize(0), 0);
    // This array is global and the fixture's SetUp does not clear it, so a leftover count would
    // reach later tests.
    SamplesHandedArray[0] = 0;
}

TEST(AdcTimes, DiffLongTimes)
{
    EXPECT_EQ(DiffLongTimes(5, 7, 5, 7), 0);
    // Each time is a pair of 32-bit halves: one pair here is 2^32 and the other 1, so the borrow
    // must cross the halves to give 4294967295.
    EXPECT_EQ(DiffLongTimes(0, 1, 1, 0), 4294967295);
}

} // namespace
} // namespace adc_test
