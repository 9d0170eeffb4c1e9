// The acquisition thread over scripted sources: data files, the end of a
// run, round-robin serving, pause, preview, display ring and a full disk.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "adc_fixture.h"
#include "engine/adc_short_write.h"
#include "shared/segments_table.h"
#include "shell/main_start.h"
#include "shell/run.h"
#include "platform/ui/ui_gtest.h"
#include "tests/support/headless_ui.h"
#include "tests/support/numbered.h"
#include "velmora_uir.h"

namespace adc_test {
namespace {

using DataFileTest = EngineTest;

void ExpectPattern(const std::filesystem::path& path, int row, std::int64_t first, std::int64_t count)
{
    const std::vector<double> values = ReadDoubles(path);
    ASSERT_EQ(static_cast<std::int64_t>(values.size()), count) << path;
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(values[static_cast<std::size_t>(i)], PatternValue(row, first + i)) << path << " sample " << i;
}

TEST_F(DataFileTest, TwoRowsWriteTheirPlanExactlyFrameByFrame)
{
    // 7-frame blocks do not divide 1000 frames: the last block is cut.
    AddRow(2, 1000, "_a");
    AddRow(3, 500, "_b");
    Allow(0, 1'000'000);
    Allow(1, 1'000'000);
    Begin();
    Finish();

    EXPECT_EQ(std::filesystem::file_size(DatPath("_a")), 1000u * 2 * 8);
    EXPECT_EQ(std::filesystem::file_size(DatPath("_b")), 500u * 3 * 8);
    ExpectPattern(DatPath("_a"), 0, 0, 2000);
    ExpectPattern(DatPath("_b"), 1, 0, 1500);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 1000u);
    EXPECT_EQ(DevicesTree[1].kadrs_inputed, 500u);
    EXPECT_EQ(WritedAllPoints.load(), 3500u);
    EXPECT_EQ(complete.load(), 1);
}

// The data files of a run, and the check made on the acquisition thread
// after every block: a row's stored-sample counts never run ahead of its
// file, which is what a parameter file rewritten during the run states.
std::vector<std::filesystem::path> g_files;
std::atomic<int> g_counted_beyond_file{0};
std::atomic<int> g_checks{0};

void CheckCountsAgainstFiles(int, const void*, std::uint32_t)
{
    for (std::size_t r = 0; r < g_files.size(); ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // The counts first: the file only grows meanwhile.
        const std::uint64_t stored = SamplesInputed(d);
        const auto segment = static_cast<std::uint64_t>(current_segment_lengthArray[r].load());
        std::error_code ec;
        const std::uint64_t in_file = std::filesystem::file_size(g_files[r], ec) / 8;
        if (ec || stored > in_file || segment > in_file) ++g_counted_beyond_file;
        ++g_checks;
    }
}

TEST_F(DataFileTest, MoreFilesThanWritersKeepTheirOrderAndCountOnlyWhatIsOnDisk)
{
    // More files than there are writers: some share one.
    constexpr int Rows = 40;
    std::vector<std::string> suffixes;
    for (int r = 0; r < Rows; ++r) suffixes.push_back(testing_support::Numbered("_", r));
    g_files.clear();
    g_counted_beyond_file = 0;
    g_checks = 0;
    std::uint64_t all = 0;
    for (int r = 0; r < Rows; ++r) {
        AddRow(1 + r % 3, 200 + 20 * static_cast<std::uint64_t>(r % 6), suffixes[static_cast<std::size_t>(r)].c_str());
        Allow(r, 1'000'000);
        g_files.push_back(DatPath(suffixes[static_cast<std::size_t>(r)].c_str()));
        all += DevicesTree[r].samples_to_input;
    }
    AdcCalls.feed_plugins = CheckCountsAgainstFiles;
    Begin();
    Finish();

    for (int r = 0; r < Rows; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        ExpectPattern(g_files[static_cast<std::size_t>(r)], r, 0, static_cast<std::int64_t>(d.samples_to_input));
        EXPECT_EQ(d.samples_inputed, d.samples_to_input) << r;
        EXPECT_EQ(d.kadrs_inputed, 200 + 20 * static_cast<std::uint64_t>(r % 6)) << r;
    }
    EXPECT_EQ(WritedAllPoints.load(), all);
    EXPECT_GT(g_checks.load(), 0);
    EXPECT_EQ(g_counted_beyond_file.load(), 0);
}

TEST_F(DataFileTest, RowsAreServedInTurn)
{
    AddRow(1, 700, "_a");
    AddRow(1, 700, "_b");
    AddRow(1, 700, "_c");
    for (int r = 0; r < 3; ++r) Allow(r, 1'000'000);
    Begin();
    Finish();
    // While every row has data, no row gets a second block before the
    // others had theirs.
    std::lock_guard lock(g_order_mutex);
    ASSERT_GE(g_order.size(), 300u);
    for (std::size_t i = 0; i < 290; ++i) EXPECT_EQ(g_order[i], static_cast<int>(i % 3)) << "block " << i;
}

TEST_F(DataFileTest, StopBeforeTheStartEndsTheThread)
{
    AddRow(1, 100, "_a");
    Allow(0, 1000);
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk);
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0);
    StopEvent = 1;
    ASSERT_TRUE(WaitFor([] { return complete.load() == 1; }));
    StopInput();
    EXPECT_EQ(g_source[0].produced.load(), 0);
    EXPECT_EQ(DevicesTree[0].samples_inputed, 0u);
}

TEST_F(DataFileTest, RunWithoutAFileWritingRowGoesOnUntilStopped)
{
    AddRow(2, 10, "_a");
    DevicesTree[0].no_disk = 1;
    Allow(0, 20'000); // far beyond any plan
    Begin();
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(complete.load(), 0);
    StopEvent = 1;
    Finish();
    EXPECT_EQ(complete.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(DatPath("_a")));
}

TEST_F(DataFileTest, PauseWritesBothEdgeBlocksAndOpensASegment)
{
    AddRow(2, 1000, "_a");
    const std::int64_t block = 7 * 2;
    Begin();
    Allow(0, 3 * block);
    ASSERT_TRUE(Drained(0));
    PauseEvent = 1;
    Allow(0, block); // the block during which pause is pressed: written
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(PauseMode.load(), 1);
    EXPECT_EQ(SegmentsN.load(), 2);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 4 * 7);
    EXPECT_EQ(StripTextEvent.load(), 1);
    Allow(0, 2 * block); // paused: not written
    ASSERT_TRUE(Drained(0));
    PauseEvent = 1;
    Allow(0, block); // the block during which recording resumes: written
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(PauseMode.load(), 0);
    EXPECT_EQ(StripTextEvent.load(), 2);
    StopEvent = 1;
    Finish();

    const std::vector<double> values = ReadDoubles(DatPath("_a"));
    ASSERT_EQ(values.size(), static_cast<std::size_t>(5 * block));
    EXPECT_EQ(values[static_cast<std::size_t>(4 * block)], PatternValue(0, 6 * block)); // after the gap
    EXPECT_EQ(current_segment_lengthArray[0].load(), block);
}

TEST_F(DataFileTest, StartDuringAPreviewWritesFromTheNextBlock)
{
    // An earlier recording of the same name.
    AddRow(2, 1000, "_a");
    { std::ofstream(DatPath("_a")) << "OLD"; }
    WriteEnable = 0;
    LookMode = 1;
    const std::int64_t block = 7 * 2;
    Begin();
    Allow(0, 2 * block);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(PreLookNextSampleArray[0].load(), 2 * block);
    WriteEnable = 1;
    Allow(0, block);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(write_mode.load(), 1);
    EXPECT_EQ(StripTextEvent.load(), 3);
    StopEvent = 1;
    Finish();

    EXPECT_EQ(std::filesystem::file_size(DatPath("_a")), 3u); // untouched until kept
    char text[4096] = {};
    ASSERT_EQ(PutDatFilesInPlace(text, sizeof text), 0) << text;
    ExpectPattern(DatPath("_a"), 0, 2 * block, block);
}

TEST_F(DataFileTest, PreviewRingKeepsTheNewestSamplesOfALongBlock)
{
    AddRow(1, 1000, "_a");
    WriteEnable = 0;
    PreLookSizeMb = 1;
    g_source[0].block_frames = 200'000; // longer than the ring (131072 doubles)
    Begin();
    const std::int64_t ring = PreLookSizeArray[0];
    ASSERT_EQ(ring, 131072);
    Allow(0, 200'000);
    ASSERT_TRUE(Drained(0));
    StopEvent = 1;
    Finish();
    PreLookSizeMb = 64;

    const auto* samples = reinterpret_cast<const double*>(Memory[0].sample_buffer.get());
    const std::int64_t next = PreLookIndexArray[0].load();
    EXPECT_EQ(next, 200'000 % ring);
    // Oldest sample at the write index, newest just before it.
    EXPECT_EQ(samples[next], PatternValue(0, 200'000 - ring));
    EXPECT_EQ(samples[(next + ring - 1) % ring], PatternValue(0, 199'999));
}

TEST_F(DataFileTest, DisplayRingOverflowSuspendsAndResumes)
{
    g_show_at_write = 1;
    AddRow(2, 1'000'000, "_a");
    g_source[0].block_frames = 20'000; // 40000 samples; the ring holds 65536
    Begin();
    ASSERT_EQ(Memory[0].display_ring_len, 65536);
    Allow(0, 40'000);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(DataRealTimeIndexArray[0].load(), 40'000);
    Allow(0, 40'000); // does not fit
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(RealTimeOveflowFlagArray[0].load(), 1);
    EXPECT_EQ(DataRealTimeIndexArray[0].load(), 40'000);
    Allow(0, 40'000); // still suspended: the reader has not caught up
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(RealTimeSuspendFlagArray[0].load(), 1);

    RealTimeIndexArray[0] = 40'000; // the drawing has caught up
    RealTimeOveflowFlagArray[0] = 0;
    Allow(0, 40'000);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(RealTimeSuspendFlagArray[0].load(), 0);
    EXPECT_EQ(DataRealTimeIndexArray[0].load(), 40'000);
    EXPECT_EQ(RealTimeIndexArray[0].load(), 0);
    EXPECT_EQ(RealTimeFirstIndexArray[0].load(), 120'000);
    EXPECT_EQ(UpdateStripFirstFlag[0].load(), 1);
    const auto* ring = reinterpret_cast<const double*>(Memory[0].display_ring.get());
    EXPECT_EQ(ring[0], PatternValue(0, 120'000));
    StopEvent = 1;
    Finish();
}

// A block that would fill the display ring to the last sample leaves the
// write index on the read index, which reads as an empty ring: the block is
// an overflow. One sample more room and it is written.
TEST_F(DataFileTest, ABlockThatExactlyFillsTheDisplayRingIsAnOverflow)
{
    struct Case {
        std::int64_t reader;
        int overflow;
        std::int64_t writer_after;
    };
    const Case cases[] = {
        {14'464, 1, 40'000}, // 65536 - (40000 - 14464) = 40000 free for 40000 samples
        {14'465, 0, 14'464}, // 40001 free
    };
    g_show_at_write = 1;
    AddRow(2, 1'000'000, "_a");
    g_source[0].block_frames = 20'000; // 40000 samples; the ring holds 65536
    Begin();
    ASSERT_EQ(Memory[0].display_ring_len, 65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        // A ring that starts again at 0 with one block in it.
        RealTimeOveflowFlagArray[0] = 0;
        RealTimeSuspendFlagArray[0] = 0;
        DataRealTimeIndexArray[0] = 0;
        RealTimeIndexArray[0] = 0;
        Allow(0, 40'000);
        ASSERT_TRUE(Drained(0));
        ASSERT_EQ(DataRealTimeIndexArray[0].load(), 40'000);

        RealTimeIndexArray[0] = c.reader;
        Allow(0, 40'000);
        ASSERT_TRUE(Drained(0));
        EXPECT_EQ(RealTimeOveflowFlagArray[0].load(), c.overflow);
        EXPECT_EQ(DataRealTimeIndexArray[0].load(), c.writer_after);
    }
    StopEvent = 1;
    Finish();
}

TEST_F(DataFileTest, WritingToAFullDiskEndsTheRunOnWholeFrames)
{
    // The file-size limit stands in for a full disk: a write stops short at
    // 1000 bytes, in the middle of a 16-byte frame.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    AddRow(2, 1000, "_a");
    Allow(0, 1'000'000);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Begin();
    Finish();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(EndOfDiskFlag.load(), 1);
    EXPECT_EQ(StopEvent.load(), 1);
    EXPECT_EQ(std::filesystem::file_size(DatPath("_a")), 992u);
    EXPECT_EQ(DevicesTree[0].samples_inputed, 124u);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 62u); // what the parameter file will state
    ExpectPattern(DatPath("_a"), 0, 0, 124);
    EXPECT_EQ(ShortWritePath(), DatPath("_a").string());
    EXPECT_EQ(EndOfDiskText(ShortWritePath()),
              "Failed to store the entire data file. No free space on target disk.\n" + DatPath("_a").string())
        << "the file that could not be written is named";
}

TEST_F(DataFileTest, PluginStopRequestEndsTheRun)
{
    AddRow(1, 1000, "_a");
    Begin();
    Allow(0, 7);
    ASSERT_TRUE(Drained(0));
    HaltgateEvent = 1;
    Finish();
    EXPECT_EQ(HaltgateEvent.load(), 0);
    EXPECT_EQ(complete.load(), 1);
}

// A data file that is a pipe the test empties: its writer waits on it,
// with blocks handed over and not yet written, until the test reads.
class PipeFileTest : public DataFileTest {
protected:
    void TearDown() override
    {
        if (reader_ >= 0) close(reader_);
        DataFileTest::TearDown();
    }

    static constexpr std::int64_t Block = 512; // one 4 KiB block: as much as the pipe holds

    // Starts a run of one row whose data file is a pipe that holds one
    // block, and fills it: one block written and counted, the next one
    // handed over waits in the writer.
    void StartWithThePipeFull()
    {
        AddRow(1, 1'000'000, "_a");
        g_source[0].block_frames = Block;
        ASSERT_EQ(mkfifo(DatPath("_a").c_str(), 0600), 0);
        reader_ = open(DatPath("_a").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader_, 0);
        ASSERT_EQ(fcntl(reader_, F_SETPIPE_SZ, 4096), 4096);
        Begin();
        Allow(0, Block);
        ASSERT_TRUE(Drained(0));
        ASSERT_TRUE(WaitFor([] { return SamplesInputed(DevicesTree[0]) == Block; }));
    }

    // Takes what the writer has put into the pipe.
    void Drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(reader_, buffer, sizeof buffer);
            if (n <= 0) return;
            received_.insert(received_.end(), buffer, buffer + n);
        }
    }

    // Empties the pipe until the row's file has `samples` counted as stored.
    bool DrainUntilStored(std::int64_t samples)
    {
        return WaitFor([&] {
            Drain();
            return SamplesInputed(DevicesTree[0]) == static_cast<std::uint64_t>(samples);
        });
    }

    void StopAndDrain()
    {
        StopEvent = 1;
        Finish();
        Drain();
    }

    int reader_ = -1;
    std::vector<char> received_;
};

TEST_F(PipeFileTest, BlocksReceivedWhileTheWriterWaitsReachTheFileUnchangedAndInOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartWithThePipeFull());
    // The writer is stuck; the thread goes on receiving, each block into a
    // buffer of its own, without waiting for it...
    Allow(0, 4 * Block);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(SamplesInputed(DevicesTree[0]), Block); // counted only once written
    // ...and beyond what it may hand over it waits rather than lose a block.
    Allow(0, Block);
    ASSERT_TRUE(DrainUntilStored(6 * Block));
    StopAndDrain();

    ASSERT_EQ(received_.size(), 6u * Block * sizeof(double));
    for (std::int64_t i = 0; i < 6 * Block; ++i) {
        double value = 0;
        std::memcpy(&value, received_.data() + i * static_cast<std::int64_t>(sizeof value), sizeof value);
        ASSERT_EQ(value, PatternValue(0, i)) << "sample " << i;
    }
}

// A new segment asked for (Ins) while the writer is behind: the request
// splits the record where the recording stood when it was made, the samples
// still being written included, as the strip mark shows it.
class InsertWhileWritingTest : public PipeFileTest {
protected:
    void SetUp() override
    {
        testing_support::StartHeadlessUi();
        RegisterMainCallbacks();
        PipeFileTest::SetUp();
        RunCalls = RunHooks{};
        // The acquisition thread carries out the request as the program's wiring has it.
        AdcCalls.add_segment_in_real_time = [](std::int32_t start) { AddSegmentInRealTime(start); };
        PauseMode = 0;
        AddSegmentFlag = 0;
    }

    void TearDown() override
    {
        PipeFileTest::TearDown();
        ProcessSystemEvents();
        uitest::StopScript();
    }
};

TEST_F(InsertWhileWritingTest, SplitsWhereTheRecordingStoodWhenAsked)
{
    // One block written and counted (it fills the pipe), then two more
    // handed over: the writer waits with them, to write them together.
    ASSERT_NO_FATAL_FAILURE(StartWithThePipeFull());
    Allow(0, 2 * Block);
    ASSERT_TRUE(Drained(0));

    AddRunSegment();
    const int panel = GetActivePanel();
    ASSERT_GT(panel, 0) << GetLastUILoadError();
    uitest::PressButton(panel, ADDSEGMENT_ADD); // the start proposed: the moment of the request
    ASSERT_EQ(AddSegmentFlag.load(), 1);
    ASSERT_TRUE(WaitFor([&] {
        Drain();
        // Meanwhile the segments are read as the parameter file kept
        // current reads them: the split must not race with it.
        std::int64_t frames = 0;
        {
            const std::scoped_lock hold(SegmentsMutex);
            for (int s = 0; s < SegmentsN.load(); ++s)
                if (SegmentsNew[s][0]) frames += SegmentsNew[s][0]->seg_length;
        }
        EXPECT_GE(frames, 0);
        return AddSegmentFlag.load() == 0;
    }));
    Allow(0, Block);
    ASSERT_TRUE(DrainUntilStored(4 * Block));
    StopAndDrain();

    EXPECT_EQ(received_.size(), 4u * Block * 8);
    ASSERT_EQ(SegmentsN.load(), 2);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 3 * Block);
    EXPECT_EQ(current_segment_lengthArray[0].load(), Block);
    EXPECT_DOUBLE_EQ(StripTextLastX.load(), 3 * Block * 100.0 * 10.0 / 1e7); // the mark at the same sample
}

} // namespace
} // namespace adc_test
